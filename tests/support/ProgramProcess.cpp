/*
 * Starts one program as a child of the test, finds its processes through /proc and ends them by
 * signal. A ProgramProcess sets its child up in a modifier that runs between fork and exec, and
 * terminate falls back to kill when SIGTERM does not end the child in time. Processes that are not
 * the test's own children cannot be reaped here, so StrayProcesses scans /proc until none is left.
 */
#include "ProgramProcess.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vztest {

void endWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

QList<qint64> processesOf(const QString& program, const QString& root) {
  // The exe links in /proc hold resolved paths, so the program's path is resolved too. For a
  // missing program it is empty and matches nothing.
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
    // readlink adds no terminating null, so the length bounds the text. Processes whose link
    // cannot be read are skipped.
    if (length <= 0 || QByteArray(target, int(length)) != executable) continue;
    QFile environ(QString::fromLatin1(folder + "/environ"));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    // Entries are compared whole: a root of /tmp/a does not match a process with /tmp/ab.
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

void ProgramProcess::obeyFileModes() {
  // A QProcess holds one modifier, so this replaces the constructor's and must set the death
  // signal again.
  process_.setChildProcessModifier([] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Out of the bounding, inheritable and ambient sets, the rights do not come back with the
    // program's exec, whoever its user is.
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the 64 capability bits over two 32-bit words.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        // CAP_DAC_READ_SEARCH is 2, so it clears bit 2 of word 0.
        data[cap / 32].inheritable &= ~(1u << (cap % 32));
      }
      ::syscall(SYS_capset, &header, data);
    }
  });
}

bool ProgramProcess::start(const QMap<QString, QString>& extra, const QStringList& arguments) {
  if (isRunning()) return false;
  // Read at each start, so variables the fixture set since construction count; `extra` wins over
  // them.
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
  // A program that dies of the SIGTERM itself counts as a crash exit, so this is false.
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
