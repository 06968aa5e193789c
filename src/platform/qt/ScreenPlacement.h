#pragma once
#include <QList>
#include <QRect>

// A window whose stored place lies off every screen (a monitor unplugged since, a smaller desktop)
// would open where nobody can reach it. The place is kept when the strip along its top edge, where
// the window is grabbed, shows enough on some screen; otherwise the window moves onto the nearest
// screen's free area, its size kept as far as that area allows.
QRect KeepReachable(const QRect& window, const QList<QRect>& screens);

// The same against the screens the application has now (their areas without panels and docks).
QRect KeepReachableOnScreens(const QRect& window);
