#include "widgets/WindowPlacement.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace widgets {

namespace {

// How long after it is shown a window counts as settling.
constexpr qint64 kSettlingMs = 3000;
const char* const kShownAt = "vzShownAtMs";

bool isPlacedWindow(const QWidget* w) {
  if (!w->isWindow()) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return true;
  }
}

}  // namespace

QPoint frameInside(const QRect& frame, const QRect& available) {
  const int x = frame.width() <= available.width()
                    ? std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width())
                    : available.left();
  const int y = frame.height() <= available.height()
                    ? std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height())
                    : available.top();
  return QPoint(x, y);
}

WindowPlacement::WindowPlacement(QObject* parent) : QObject(parent) {}

void WindowPlacement::keepInside(QWidget* window) {
  if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = window->frameGeometry();
  const QPoint inside = frameInside(frame, screen->availableGeometry());
  // move() places a window by its frame, which the window manager keeps where it is put.
  if (inside != frame.topLeft()) window->move(inside);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
  auto* window = qobject_cast<QWidget*>(watched);
  if (!window || !isPlacedWindow(window)) return false;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (type == QEvent::Show) window->setProperty(kShownAt, now);
  const QVariant shown = window->property(kShownAt);
  if (!shown.isValid() || now - shown.toLongLong() > kSettlingMs) return false;
  // After the event is handled: the window manager's frame and position are known by then.
  QTimer::singleShot(0, window, [window] { keepInside(window); });
  return false;
}

}  // namespace widgets
