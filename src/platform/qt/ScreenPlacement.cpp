/*
 * Moves a window rectangle only when no screen shows enough of its top strip.
 * KeepReachableOnScreens collects the screens' free areas; KeepReachable tests them and, if all
 * fail, clamps the window into the one nearest its centre.
 */
#include "platform/qt/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace {

constexpr int GripHeight = 24;  // about a title bar
constexpr int GripWidth = 48;   // enough to take hold of

bool Reachable(const QRect& window, const QRect& screen)
{
    QRect grip = QRect(window.left(), window.top(), window.width(), GripHeight).intersected(screen);
    // A window narrower than GripWidth must show its full width; parts on two screens are not
    // added up.
    return grip.width() >= std::min(GripWidth, window.width()) && grip.height() > 0;
}

qint64 DistanceSquared(const QPoint& point, const QRect& area)
{
    qint64 dx = point.x() < area.left() ? area.left() - point.x() : point.x() > area.right() ? point.x() - area.right() : 0;
    qint64 dy = point.y() < area.top() ? area.top() - point.y() : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
    return dx * dx + dy * dy;
}

}  // namespace

QRect KeepReachable(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty() || std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return Reachable(window, s); }))
        return window;
    const QRect* nearest = &screens.front();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& screen : screens) {
        qint64 distance = DistanceSquared(window.center(), screen);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    QRect placed(window.topLeft(), window.size().boundedTo(nearest->size()));
    // QRect's right() is left + width - 1, hence the + 1. Bounding the size first keeps clamp's
    // upper limit from falling below its lower one. On a screen spanning 0 to 1919, a window 300
    // wide gets a left of at most 1620.
    placed.moveLeft(std::clamp(placed.left(), nearest->left(), nearest->right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), nearest->top(), nearest->bottom() + 1 - placed.height()));
    return placed;
}

QRect KeepReachableOnScreens(const QRect& window)
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return KeepReachable(window, areas);
}
