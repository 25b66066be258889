#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int gSignalPipe[2] = {-1, -1};
std::function<void()> gTerminationAction;

void onSignal(int signo) {
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

}  // namespace

void quitOnTerminationSignals() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || gSignalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[1], &byte, 1);
    // quit() would be a request that a window's close may refuse (a question, a refused close);
    // exit() ends every event loop, nested ones included.
    if (gTerminationAction)
      gTerminationAction();
    else
      QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

void setTerminationAction(std::function<void()> action) { gTerminationAction = std::move(action); }

}  // namespace platform
