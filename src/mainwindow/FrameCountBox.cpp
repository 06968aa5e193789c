#include "mainwindow/FrameCountBox.h"

#include <QLineEdit>

TFrameCountBox::TFrameCountBox(QWidget* parent) : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        ForgetRefusedText();
        emit Edited();
    });
}

std::optional<QString> TFrameCountBox::RefusedText() const
{
    if (!hasAcceptableInput())
        return text();
    return refused_;
}

QValidator::State TFrameCountBox::validate(QString& text, int& position) const
{
    const QValidator::State state = QSpinBox::validate(text, position);
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

void TFrameCountBox::fixup(QString& text) const
{
    // Called when the box is about to put its value back in place of a text it cannot take.
    refused_ = text;
}
