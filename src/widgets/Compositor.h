#pragma once
// Translucent windows only where something blends them. On X11 a window with an alpha channel is
// drawn blended onto what lies below it only while a compositing manager runs; without one its
// clear parts show black, over whatever other windows lie below. A compositing manager owns the
// selection _NET_WM_CM_S<screen> of its screen while it runs.
#include <QPainterPath>
#include <QRect>

#include <functional>

class QWidget;

namespace widgets {

// True when the display blends translucent windows: Wayland, or X11 with a compositing manager
// (asked afresh each time). False on any other platform (offscreen, for instance).
bool compositorRunning();

// The shape of a window of the given size, for windows whose corners or arrows are clear.
using WindowShape = std::function<QPainterPath(const QRect&)>;

// Makes `window` translucent where a compositor runs. Elsewhere the window is opaque and, when a
// shape is given, cut to that shape (an X11 shape mask, which needs no compositor), kept up to
// date as the window is resized. Call before the window is first shown.
void setTranslucentBackground(QWidget* window, WindowShape shape = {});

}  // namespace widgets
