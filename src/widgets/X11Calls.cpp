/*
 * Finds libX11's functions at run time and supplies the X connection to pass them. Each function
 * here returns null when it has nothing usable, so callers such as embeddedInForeignWindow() test
 * both results before making a call.
 */
#include "widgets/X11Calls.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

namespace widgets::x11 {

// The first call decides for the whole run: the static result, a failure included, is not looked
// up again.
const Calls* calls() {
  static const Calls loaded = [] {
    Calls c;
    // RTLD_NOLOAD: only the copy already in the process, never one loaded for this.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return c;
    c.internAtom = reinterpret_cast<Calls::InternAtom>(dlsym(library, "XInternAtom"));
    c.selectionOwner = reinterpret_cast<Calls::GetSelectionOwner>(dlsym(library, "XGetSelectionOwner"));
    c.defaultScreen = reinterpret_cast<Calls::DefaultScreen>(dlsym(library, "XDefaultScreen"));
    c.queryTree = reinterpret_cast<Calls::QueryTree>(dlsym(library, "XQueryTree"));
    c.getWindowProperty = reinterpret_cast<Calls::GetWindowProperty>(dlsym(library, "XGetWindowProperty"));
    c.free = reinterpret_cast<Calls::Free>(dlsym(library, "XFree"));
    return c;
  }();
  const bool complete = loaded.internAtom && loaded.selectionOwner && loaded.defaultScreen && loaded.queryTree &&
                        loaded.getWindowProperty && loaded.free;
  return complete ? &loaded : nullptr;
}

void* display() {
  // Also null before the application object exists.
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

}  // namespace widgets::x11
