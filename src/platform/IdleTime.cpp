#include "platform/IdleTime.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

#include <dlfcn.h>
#include <mutex>
#include <time.h>

namespace platform {
namespace {

// The screen-saver extension, reached through dlopen so that neither library is a build or run
// dependency. The declarations below are the libraries' stable C interface.
//
// Xlib ends the whole process when a connection breaks (the X server stops at log-out, while the
// daemon goes on). So each query opens its own short connection, and where Xlib lets a
// connection's breakage be survived (its per-connection exit handler), a broken query
// connection makes that one query fail instead.
class X11IdleSource {
 public:
  struct Info {  // XScreenSaverInfo
    unsigned long window;
    int state;
    int kind;
    unsigned long tilOrSince;
    unsigned long idle;  // milliseconds
    unsigned long eventMask;
  };

  // Milliseconds since the last input on the display; -1 when no X display answers.
  qint64 idleMilliseconds() {
    std::call_once(once_, [this] { load(); });
    if (!loaded_ || qEnvironmentVariableIsEmpty("DISPLAY")) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    void* display = openDisplay_(nullptr);
    if (!display) return -1;
    if (setExitHandler_) {
      queryDisplay().store(display);
      setExitHandler_(display, &keepRunning, nullptr);
    }
    qint64 idle = -1;
    int eventBase = 0, errorBase = 0;
    if (queryExtension_(display, &eventBase, &errorBase)) {
      if (Info* info = allocInfo_()) {
        if (queryInfo_(display, rootWindow_(display), info)) idle = static_cast<qint64>(info->idle);
        free_(info);
      }
    }
    closeDisplay_(display);
    queryDisplay().store(nullptr);
    return idle;
  }

 private:
  using OpenDisplay = void* (*)(const char*);
  using CloseDisplay = int (*)(void*);
  using RootWindow = unsigned long (*)(void*);
  using Free = int (*)(void*);
  using QueryExtension = int (*)(void*, int*, int*);
  using AllocInfo = Info* (*)();
  using QueryInfo = int (*)(void*, unsigned long, Info*);
  using IOErrorHandler = int (*)(void*);
  using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
  using ExitHandler = void (*)(void*, void*);
  using SetExitHandler = void (*)(void*, ExitHandler, void*);

  static std::atomic<void*>& queryDisplay() {
    static std::atomic<void*> display{nullptr};
    return display;
  }
  static IOErrorHandler& previousIOErrorHandler() {
    static IOErrorHandler previous = nullptr;
    return previous;
  }
  // Xlib's I/O error handler, process-wide: for the query connection it returns, so that the
  // connection's own exit handler (below) decides; every other connection goes to the handler
  // that was installed before.
  static int onIOError(void* display) {
    if (display != nullptr && display == queryDisplay().load()) return 0;
    const IOErrorHandler previous = previousIOErrorHandler();
    return previous ? previous(display) : 0;
  }
  static void keepRunning(void*, void*) {}

  void load() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xss = x11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!xss) return;
    openDisplay_ = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    closeDisplay_ = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    rootWindow_ = reinterpret_cast<RootWindow>(dlsym(x11, "XDefaultRootWindow"));
    free_ = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    queryExtension_ = reinterpret_cast<QueryExtension>(dlsym(xss, "XScreenSaverQueryExtension"));
    allocInfo_ = reinterpret_cast<AllocInfo>(dlsym(xss, "XScreenSaverAllocInfo"));
    queryInfo_ = reinterpret_cast<QueryInfo>(dlsym(xss, "XScreenSaverQueryInfo"));
    if (!openDisplay_ || !closeDisplay_ || !rootWindow_ || !free_ || !queryExtension_ || !allocInfo_ || !queryInfo_)
      return;
    // Present from libX11 1.8 on; without it a broken connection still ends the process, and
    // only the short life of each query connection keeps that unlikely.
    const auto setIOErrorHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    const auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    if (setIOErrorHandler && setExitHandler) {
      previousIOErrorHandler() = setIOErrorHandler(&onIOError);
      setExitHandler_ = setExitHandler;
    }
    loaded_ = true;
  }

  std::once_flag once_;
  std::mutex mutex_;  // one query at a time, from whichever thread asks
  bool loaded_ = false;
  OpenDisplay openDisplay_ = nullptr;
  CloseDisplay closeDisplay_ = nullptr;
  RootWindow rootWindow_ = nullptr;
  Free free_ = nullptr;
  QueryExtension queryExtension_ = nullptr;
  AllocInfo allocInfo_ = nullptr;
  QueryInfo queryInfo_ = nullptr;
  SetExitHandler setExitHandler_ = nullptr;
};

// logind's idle hint of the caller's session: idle since a monotonic time stamp, or not idle.
qint64 logindIdleMilliseconds() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return 0;
  QDBusInterface session(QStringLiteral("org.freedesktop.login1"),
                         QStringLiteral("/org/freedesktop/login1/session/auto"),
                         QStringLiteral("org.freedesktop.login1.Session"), bus);
  if (!session.isValid()) return 0;
  session.setTimeout(1000);
  const QVariant idle = session.property("IdleHint");
  if (!idle.isValid() || !idle.toBool()) return 0;
  const QVariant since = session.property("IdleSinceHintMonotonic");
  if (!since.isValid()) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const qint64 nowUs = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  const qint64 sinceUs = static_cast<qint64>(since.toULongLong());
  return sinceUs > 0 && nowUs > sinceUs ? (nowUs - sinceUs) / 1000 : 0;
}

class SystemIdleTimeSource : public IdleTimeSource {
 public:
  qint64 idleMilliseconds() override {
    const qint64 x11 = x11_.idleMilliseconds();
    return x11 >= 0 ? x11 : logindIdleMilliseconds();
  }

 private:
  X11IdleSource x11_;
};

}  // namespace

std::shared_ptr<IdleTimeSource> systemIdleTimeSource() {
  static const std::shared_ptr<IdleTimeSource> source = std::make_shared<SystemIdleTimeSource>();
  return source;
}

}  // namespace platform
