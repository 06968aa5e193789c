/*
 * Brings a window whose top strip lies on no screen into the nearest one. KeepOnScreens collects
 * the screens' available areas, PlaceOnScreens works out the position from rectangles alone, and
 * the window moves only if that position differs.
 */
#include "aviwindow/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

constexpr int CaptionStrip = 24;

// Squared distance between two rectangles; 0 when they meet.
long long Distance(const QRect& a, const QRect& b)
{
    const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

// The first coordinate at which length fits from low to high, the current one when it does.
int Clamp(int at, int length, int low, int high)
{
    // QRect's right and bottom are the last pixels inside, hence the + 1: at 1900 with length 400
    // on 0 to 1919 gives 1520. A length of 2000 gives -80, which max raises to low, so the near
    // edge stays in view.
    return std::max(low, std::min(at, high - length + 1));
}

}  // namespace

QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& screens)
{
    const QRect caption(frame.topLeft(), QSize(frame.width(), std::min(frame.height(), CaptionStrip)));
    if (screens.isEmpty() || std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.intersects(caption); }))
        return frame.topLeft();
    const QRect nearest = *std::min_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
        return Distance(frame, a) < Distance(frame, b);
    });
    return {Clamp(frame.x(), frame.width(), nearest.left(), nearest.right()),
            Clamp(frame.y(), frame.height(), nearest.top(), nearest.bottom())};
}

void KeepOnScreens(QWidget& window)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect frame = window.frameGeometry();
    const QPoint placed = PlaceOnScreens(frame, screens);
    if (placed != frame.topLeft())
        window.move(placed);
}
