/*
 * Simulates a window growing or shrinking by animating the geometry of a temporary frameless
 * window that paints a stretched snapshot of it. Both zoom functions create that window, show it
 * and hand it to animate(), which returns at once. The real window is hidden before a shrink
 * starts, but shown only once a growth has finished.
 */
#include "widgets/NoodleZoomWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include "widgets/Compositor.h"
#include "widgets/WindowFade.h"

namespace {

std::function<Qt::KeyboardModifiers()>& modifiersSource() {
  static std::function<Qt::KeyboardModifiers()> source = [] { return QGuiApplication::queryKeyboardModifiers(); };
  return source;
}

// Animates `zoom` to `target`, then runs `done` and closes the zoom window.
void animate(NoodleZoomWindow* zoom, const QRect& target, std::function<void()> done) {
  // The zoom window is both the animation's parent and the connection's context, so destroying it
  // early ends the animation without running `done`.
  auto* animation = new QPropertyAnimation(zoom, "geometry", zoom);
  animation->setDuration(int(NoodleZoomWindow::animationResizeTime(target) * 1000));
  animation->setStartValue(zoom->geometry());
  animation->setEndValue(target);
  QObject::connect(animation, &QPropertyAnimation::finished, zoom, [zoom, done = std::move(done)] {
    done();
    zoom->close();
  });
  animation->start();
}

}  // namespace

NoodleZoomWindow::NoodleZoomWindow(const QRect& rect, const QPixmap& snapshot)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), snapshot_(snapshot) {
  widgets::setTranslucentBackground(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setGeometry(rect);
}

double NoodleZoomWindow::animationResizeTime(const QRect&) {
  const bool shift = modifiersSource()().testFlag(Qt::ShiftModifier);
  // Normally 0.5 x 0.4 = 0.2 s, which animate() turns into 200 ms; with Shift 0.5 x 5.0 = 2.5 s.
  return kStandardResizeTime * (shift ? 5.0 : 0.4);
}

void NoodleZoomWindow::setKeyModifiersSource(std::function<Qt::KeyboardModifiers()> source) {
  modifiersSource() = source ? std::move(source) : [] { return QGuiApplication::queryKeyboardModifiers(); };
}

void NoodleZoomWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), snapshot_);
}

namespace widgets {

NoodleZoomWindow* createZoomWindowWithRect(QWidget* window, const QRect& rect) {
  auto* zoom = new NoodleZoomWindow(rect, window->grab());
  setWindowLevel(zoom, windowLevel(window));
  return zoom;
}

void zoomOnFromRect(QWidget* window, const QRect& rect) {
  if (window->isVisible()) return;
  NoodleZoomWindow* zoom = createZoomWindowWithRect(window, rect);
  zoom->show();
  zoom->raise();
  // The window may be deleted while the animation runs; the guarded pointer is then null and the
  // callback does nothing.
  QPointer<QWidget> target(window);
  animate(zoom, window->geometry(), [target] {
    if (!target) return;
    target->show();
    target->raise();
    target->activateWindow();
  });
}

void zoomOffToRect(QWidget* window, const QRect& rect) {
  if (!window->isVisible()) return;
  // The snapshot has to be on screen at the window's own place before hide(), or the window would
  // vanish before the shrink begins.
  NoodleZoomWindow* zoom = createZoomWindowWithRect(window, window->geometry());
  zoom->show();
  zoom->raise();
  window->hide();
  animate(zoom, rect, [] {});
}

}  // namespace widgets
