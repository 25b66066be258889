#include "ProgramProcess.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace vztest {

void endWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

QList<qint64> processesOf(const QString& program, const QString& root) {
  const QByteArray executable = QFile::encodeName(QFileInfo(program).canonicalFilePath());
  const QByteArray rootEntry = "VUDIZUV_ROOT=" + QFile::encodeName(root);
  QList<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    const QByteArray folder = "/proc/" + entry.toLatin1();
    // The link's own text, read without following it (a look through QFileInfo would).
    char target[4096];
    const QByteArray link = folder + "/exe";
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || QByteArray(target, int(length)) != executable) continue;
    QFile environ(QString::fromLatin1(folder + "/environ"));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    if (environ.readAll().split('\0').contains(rootEntry)) found << pid;
  }
  return found;
}

StrayProcesses::~StrayProcesses() {
  for (const qint64 pid : processesOf(program_, root_)) ::kill(pid_t(pid), SIGKILL);
  waitUntil([this] { return processesOf(program_, root_).isEmpty(); }, vztest::kRunBound);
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
  return process_.waitForStarted(vztest::kRunBoundMs);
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
  if (!waitForEnd(vztest::kRunBound)) process_.waitForFinished(5000);
}

}  // namespace vztest
