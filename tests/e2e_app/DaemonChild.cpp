#include "DaemonChild.h"

#include <csignal>

namespace e2e {

bool startDaemon(QProcess& daemon) {
  daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon.setStandardOutputFile(QProcess::nullDevice());
  daemon.start(QStringLiteral(VZ_BIN_DIR "/VudizuvDaemon"), {});
  return daemon.waitForStarted();
}

void stopDaemon(QProcess& daemon) {
  if (daemon.state() == QProcess::NotRunning) return;
  ::kill(pid_t(daemon.processId()), SIGTERM);
  if (!daemon.waitForFinished(20000)) {
    daemon.kill();
    daemon.waitForFinished(5000);
  }
}

}  // namespace e2e
