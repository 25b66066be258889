/*
 * Decides whether a window may have clear parts and otherwise cuts it to an outline.
 * setTranslucentBackground takes the answer of compositorRunning once per call, so a compositor
 * that starts or stops later does not change a window already set up. In the opaque case a
 * ShapeMask becomes the window's child and follows its events.
 */
#include "widgets/Compositor.h"

#include "widgets/X11Calls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>

namespace widgets {

namespace {

bool x11CompositorRunning() {
  void* display = x11::display();
  const x11::Calls* calls = x11::calls();
  if (!display || !calls) return false;
  // For default screen 0 the name is _NET_WM_CM_S0.
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(calls->defaultScreen(display));
  const unsigned long atom = calls->internAtom(display, name.constData(), 0);
  return atom != 0 && calls->selectionOwner(display, atom) != 0;
}

// Keeps an opaque window's mask on its shape as the window changes size.
class ShapeMask : public QObject {
 public:
  ShapeMask(QWidget* window, WindowShape shape) : QObject(window), window_(window), shape_(std::move(shape)) {
    window->installEventFilter(this);
    apply();
  }

 protected:
  // Returns false so that the window still receives the event it is being watched for.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) apply();
    return false;
  }

 private:
  void apply() {
    // Without an area there is nothing to cut; the next Resize or Show tries again.
    if (window_->size().isEmpty()) return;
    window_->setMask(QRegion(shape_(window_->rect()).toFillPolygon().toPolygon()));
  }

  QWidget* window_;
  WindowShape shape_;
};

}  // namespace

bool compositorRunning() {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) return true;
  if (platform == QLatin1String("xcb")) return x11CompositorRunning();
  return false;
}

void setTranslucentBackground(QWidget* window, WindowShape shape) {
  if (!window) return;
  if (compositorRunning()) {
    window->setAttribute(Qt::WA_TranslucentBackground);
    return;
  }
  window->setAttribute(Qt::WA_TranslucentBackground, false);
  // An empty function would throw when called, hence the test; the window, as parent, deletes the
  // mask object.
  if (shape) new ShapeMask(window, std::move(shape));
}

}  // namespace widgets
