// The daemon's peak memory per file for a large backup set that is all in sync:
//  1. the peak resident size the daemon's run of the set adds (list writer, both engines' chunks,
//     the progress records of every file), per file;
//  2. the peak resident size a list of the same paths alone takes (the bare list), per file.
// The engines run this program itself as their tool: in replay mode it prints an in-sync record
// for every path of its "--files-from=" list, so every figure is the daemon's own. The goal is
// under 300 bytes per file.
//
//   scheduled_run_memory_bench [files, default 1000000]
#include "BandwidthFiles.h"
#include "EventWait.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Replay mode: one in-sync record per listed path, in the tool's bracket form.
int replay(int argc, char** argv) {
  const char* list = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--files-from=", 13) == 0) list = argv[i] + 13;
  if (!list) return 0;
  FILE* in = std::fopen(list, "r");
  if (!in) return 0;
  char line[8192];
  while (std::fgets(line, sizeof line, in)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0) continue;
    const char* file = line[0] == '/' ? line + 1 : line;
    std::printf("[000000000000][000000000003][000000000000][000000000003][000000000003][100.0][1.00MB/s]"
                "[00:00:00][Sync File][%s]\n",
                file);
  }
  std::fclose(in);
  return 0;
}

// The process's peak resident size in bytes since the last reset.
qint64 peakBytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return 0;
}

qint64 residentBytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return 0;
}

// The peak resident size starts again from the current one.
void resetPeak() {
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--files-from=", 13) == 0) return replay(argc, argv);

  QTemporaryDir dir;
  // Keep the run's folder (its logs) for a look afterwards.
  if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
    dir.setAutoRemove(false);
    std::printf("folder: %s\n", qPrintable(dir.path()));
  }
  qputenv("VUDIZUV_ROOT", (dir.path() + "/state").toUtf8());
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;

  // The set: folders of 1,000 empty files.
  const QString set = dir.path() + "/set";
  QElapsedTimer clock;
  clock.start();
  QStringList folders;
  for (int i = 0; i < count; ++i) {
    const QString folder = QStringLiteral("%1/folder%2").arg(set).arg(i / 1000, 4, 10, QLatin1Char('0'));
    if (i % 1000 == 0) {
      QDir().mkpath(folder);
      folders << folder;
    }
    QFile f(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 7, 10, QLatin1Char('0')));
    f.open(QIODevice::WriteOnly);
  }
  std::printf("set of %d files made in %.1f s\n", count, clock.elapsed() / 1000.0);

  // 1. The daemon's run of the set, a continuous pass of a TAV account with this program as its
  // tool.
  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("bench"); };
  system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
  VudizuvDaemonController controller(system);
  controller.context().setAccountNames("bench", "bench");
  controller.jobState().job.account = controller.jobState().job.login = "bench";
  controller.jobState().job.serverName = "127.0.0.1";
  controller.jobState().job.password = "pw";
  controller.jobState().bandwidthFiles = vztest::bandwidthFileOptions("bench");
  // A continuous pass's start, as continuous backup makes it: the pass's job with its own
  // session log, tool and files, started without the steps before the transfer.
  const auto startPass = [&controller](const ContinuousBackup::Pass& pass) {
    ContinuousBackup::startPass(controller.jobState(), controller.launcher(), pass);
  };
  // The account's key is the default one, as a sign-in in the main application records it:
  // without that record the run stops at once, before any file is listed.
  const QString keys = controller.context().applicationFile(daemonfile::DefaultKeyPath, "bench");
  QDir().mkpath(QFileInfo(keys).path());
  platform::plist::writeFile(keys, QVariantMap{{"bench", QStringLiteral("DEFAULT")}});
  ContinuousBackup::Pass pass;
  pass.account = "bench";
  pass.executorPath = QCoreApplication::applicationFilePath();
  pass.portArgument = "--port=443";
  pass.sessionFile = dir.path() + "/session.txt";
  pass.paths = folders;
  folders.clear();
  folders.squeeze();

  resetPeak();
  const qint64 before = residentBytes();
  clock.restart();
  controller.jobState().setContinuousPass(true);
  controller.jobState().setJobInHand(true);
  startPass(pass);
  pass.paths = {};
  if (!bench::runUntil([&] { return !controller.jobState().isJobInHand() && !controller.jobState().isTransferring(); },
                       6 * 3600 * 1000, 20)) {
    std::fprintf(stderr, "the run did not end\n");
    return 1;
  }
  controller.backupRun()->waitForListWriter();
  const qint64 runBytes = peakBytes() - before;
  const int inSync = int(controller.backupRun()->progress().syncFileList().size());
  const double runSeconds = clock.elapsed() / 1000.0;

  // 2. The bare list of the same paths, measured after the run: memory the run gave back to the
  // allocator would otherwise count for the list.
  qint64 bareBytes = 0;
  {
    resetPeak();
    const qint64 start = residentBytes();
    QStringList paths;
    for (int i = 0; i < count; ++i)
      paths << QStringLiteral("%1/folder%2/file%3.txt")
                   .arg(set)
                   .arg(i / 1000, 4, 10, QLatin1Char('0'))
                   .arg(i, 7, 10, QLatin1Char('0'));
    bareBytes = peakBytes() - start;
  }

  std::printf("run of %d files (%d in sync) in %.1f s\n", count, inSync, runSeconds);
  // A run that stopped early (no key, no tool, no list) measures nothing: no figure is printed.
  if (inSync != count) {
    std::fprintf(stderr, "the run found %d of %d files in sync: it did not do the work measured\n", inSync, count);
    return 1;
  }
  std::printf("bare list of the paths: %.1f bytes per file\n", double(bareBytes) / count);
  std::printf("daemon's run (peak over the start): %.1f bytes per file (goal: under 300)\n", double(runBytes) / count);
  return 0;
}
