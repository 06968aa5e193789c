#pragma once
#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame would cover `frame` goes so that a person can reach it: where it is
// when the strip along its top edge (where the caption is) lies on a screen; otherwise moved the
// shortest way into the screen nearest to it. A stored position can come from a screen that is no
// longer attached.
QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& screens);

// Moves the window where PlaceOnScreens puts it among the screens now attached.
void KeepOnScreens(QWidget& window);
