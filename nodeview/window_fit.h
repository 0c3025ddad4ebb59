#pragma once
// Opening a window at a size that fits the screen it opens on.

#include <QGuiApplication>
#include <algorithm>
#include <QScreen>
#include <QWidget>

namespace nodeview {

// Room for the frame a window manager puts around a window (title bar and borders).
inline const QSize kFrameAllowance(16, 48);

// Gives window its opening size, made smaller where the screen is, and centres it on the
// screen; the window keeps its layout's minimum, which must fit any screen it opens on.
inline void openWithin(QWidget& window, QSize opening) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return window.resize(opening);
    const QRect area = screen->availableGeometry();
    const QSize size = opening.boundedTo(area.size() - kFrameAllowance).expandedTo(window.minimumSizeHint());
    window.resize(size);
    window.move(area.left() + std::max(0, (area.width() - size.width() - kFrameAllowance.width()) / 2),
                area.top() + std::max(0, (area.height() - size.height() - kFrameAllowance.height()) / 2));
}

}  // namespace nodeview
