#include "widgets/Compositor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

namespace widgets {

namespace {

// The two calls of libX11 that the question needs, taken from the copy the platform plug-in has
// already loaded: the program is neither built nor linked against it.
struct X11Calls {
  using InternAtom = unsigned long (*)(void*, const char*, int);
  using GetSelectionOwner = unsigned long (*)(void*, unsigned long);
  using DefaultScreen = int (*)(void*);
  InternAtom internAtom = nullptr;
  GetSelectionOwner selectionOwner = nullptr;
  DefaultScreen defaultScreen = nullptr;

  X11Calls() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!x11) return;
    internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    selectionOwner = reinterpret_cast<GetSelectionOwner>(dlsym(x11, "XGetSelectionOwner"));
    defaultScreen = reinterpret_cast<DefaultScreen>(dlsym(x11, "XDefaultScreen"));
  }
  bool ok() const { return internAtom && selectionOwner && defaultScreen; }
};

bool x11CompositorRunning() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return false;
  static const X11Calls calls;
  if (!calls.ok()) return false;
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(calls.defaultScreen(display));
  const unsigned long atom = calls.internAtom(display, name.constData(), 0);
  return atom != 0 && calls.selectionOwner(display, atom) != 0;
}

// Keeps an opaque window's mask on its shape as the window changes size.
class ShapeMask : public QObject {
 public:
  ShapeMask(QWidget* window, WindowShape shape) : QObject(window), window_(window), shape_(std::move(shape)) {
    window->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) apply();
    return false;
  }

 private:
  void apply() {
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
  if (shape) new ShapeMask(window, std::move(shape));
}

}  // namespace widgets
