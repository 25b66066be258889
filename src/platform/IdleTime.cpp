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

  // True when a display was opened and the extension answers.
  bool available() {
    std::call_once(once_, [this] { open(); });
    return display_ != nullptr;
  }

  qint64 idleMilliseconds() {
    if (!available()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Info* info = allocInfo_();
    if (!info) return 0;
    qint64 idle = 0;
    if (queryInfo_(display_, rootWindow_(display_), info)) idle = static_cast<qint64>(info->idle);
    free_(info);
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

  void open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xss = x11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!xss) return;
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    rootWindow_ = reinterpret_cast<RootWindow>(dlsym(x11, "XDefaultRootWindow"));
    free_ = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    auto queryExtension = reinterpret_cast<QueryExtension>(dlsym(xss, "XScreenSaverQueryExtension"));
    allocInfo_ = reinterpret_cast<AllocInfo>(dlsym(xss, "XScreenSaverAllocInfo"));
    queryInfo_ = reinterpret_cast<QueryInfo>(dlsym(xss, "XScreenSaverQueryInfo"));
    if (!openDisplay || !closeDisplay || !rootWindow_ || !free_ || !queryExtension || !allocInfo_ ||
        !queryInfo_)
      return;
    void* display = openDisplay(nullptr);
    if (!display) return;
    int eventBase = 0, errorBase = 0;
    if (!queryExtension(display, &eventBase, &errorBase)) {
      closeDisplay(display);
      return;
    }
    display_ = display;  // kept open for the life of the process
  }

  std::once_flag once_;
  std::mutex mutex_;  // one X connection, used from whichever thread asks
  void* display_ = nullptr;
  RootWindow rootWindow_ = nullptr;
  Free free_ = nullptr;
  AllocInfo allocInfo_ = nullptr;
  QueryInfo queryInfo_ = nullptr;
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
    if (x11_.available()) return x11_.idleMilliseconds();
    return logindIdleMilliseconds();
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
