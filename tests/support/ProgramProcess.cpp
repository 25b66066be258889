#include "ProgramProcess.h"

#include "TestSupport.h"

#include <QProcessEnvironment>

#include <csignal>

#include <sys/prctl.h>

namespace vztest {

void endWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ProgramProcess::ProgramProcess(QString program) : program_(std::move(program)) {
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  endWithTheTest(process_);
}

ProgramProcess::~ProgramProcess() {
  if (isRunning()) terminate(std::chrono::seconds(15));
}

bool ProgramProcess::start(const QMap<QString, QString>& extra, const QStringList& arguments) {
  if (isRunning()) return false;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) environment.insert(it.key(), it.value());
  process_.setProcessEnvironment(environment);
  process_.start(program_, arguments);
  return process_.waitForStarted(30000);
}

bool ProgramProcess::waitForEnd(std::chrono::milliseconds bound) {
  return waitUntil([this] { return !isRunning(); }, bound);
}

bool ProgramProcess::terminate(std::chrono::milliseconds bound) {
  if (!isRunning()) return false;
  ::kill(pid_t(process_.processId()), SIGTERM);
  if (waitForEnd(bound)) return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  kill();
  return false;
}

void ProgramProcess::kill() {
  if (!isRunning()) return;
  process_.kill();
  if (!waitForEnd(std::chrono::seconds(30))) process_.waitForFinished(5000);
}

}  // namespace vztest
