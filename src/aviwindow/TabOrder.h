#pragma once
#include <QWidget>

#include <initializer_list>

// Puts the widgets one after the other in the keyboard's tab order.
inline void SetTabChain(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
