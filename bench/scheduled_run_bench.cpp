// The daemon's run of a backup set that is already in sync, beside the transfer tool's own pass
// over the same lists, against the stand-in service and tool: per set size, the wall time of
// both and the cost per file, so that a run's overhead and whether it grows with the set can be
// read off one output.
//
// The run is the daemon's backup run as its controller starts it (executeBackup, the list
// writer's thread, the engine pair, the progress records) for a TAV account. Each size's set is
// put into the stand-in's store directly, as its finished upload would leave it (hard links to the
// local files, the store's index in one go), so every measured file is in sync without sending a
// million files through the stand-in first. The tool's pass runs the same tool with the engines'
// own arguments (taken from the run log of a daemon's run that sends a small set for real) on
// lists written by the same list writer, in as many lanes as the daemon ran engines (each lane
// starts its next list when its own tool exits). Rounds alternate which goes first; medians are
// printed.
//
//   scheduled_run_bench [rounds, default 3] [files per set ...: default 1000000]
#include "BandwidthFiles.h"
#include "BenchRounds.h"
#include "ChunkLists.h"
#include "EventWait.h"
#include "QuietHosts.h"
#include "StandinService.h"
#include "ToolLanes.h"
#include "ToolTimeline.h"
#include "common/run/ChunkListWriter.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kAccount = QStringLiteral("bench");

double seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

// A set of `count` empty files in folders of 1,000.
QStringList makeSet(const QString& root, int count) {
  QStringList folders;
  for (int i = 0; i < count; ++i) {
    const QString folder = QStringLiteral("%1/folder%2").arg(root).arg(i / 1000, 4, 10, QLatin1Char('0'));
    if (i % 1000 == 0) {
      QDir().mkpath(folder);
      folders << folder;
    }
    QFile f(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 7, 10, QLatin1Char('0')));
    f.open(QIODevice::WriteOnly);
  }
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // Keep the folder (the daemon's trace, the tool's run log) for a look afterwards.
  if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
    dir.setAutoRemove(false);
    std::printf("folder: %s\n", qPrintable(dir.path()));
  }
  qputenv("VUDIZUV_ROOT", (dir.path() + "/state").toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(1000000);

  const QString bin = QCoreApplication::applicationDirPath();
  QProcess service;
  const QJsonObject ports = bench::startStandinWithBundle(service, bin, dir.path());
  if (ports.isEmpty()) return 1;
  const QString tools = dir.path() + "/tools";
  const QString toolLog = QJsonDocument::fromJson(platform::readWholeFile(tools + "/vz-standin-tool.json"))
                              .object()
                              .value("log")
                              .toString();
  bench::control(ports.value("control").toInt(), "POST", "/control/accounts",
                 {{"login", kAccount}, {"password", "pw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}});

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("bench"); };
  system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
  system.exit = [](int) {};
  VudizuvDaemonController controller(bench::quietSystem(system));
  controller.context().setAccountNames(kAccount, kAccount);
  controller.jobState().job.account = controller.jobState().job.login = kAccount;
  controller.jobState().job.serverName = "127.0.0.1";
  controller.jobState().job.password = "pw";
  controller.jobState().bandwidthFiles = vztest::bandwidthFileOptions(kAccount);
  // A continuous pass's start, as continuous backup makes it: the pass's job with its own
  // session log, tool and files, started without the steps before the transfer.
  const auto startPass = [&controller](const ContinuousBackup::Pass& pass) {
    ContinuousBackup::startPass(controller.jobState(), controller.launcher(), pass);
  };
  // The account's key is the default one, as a sign-in in the main application records it.
  const QString keys = controller.context().applicationFile(daemonfile::DefaultKeyPath, kAccount);
  QDir().mkpath(QFileInfo(keys).path());
  platform::plist::writeFile(keys, QVariantMap{{kAccount, QStringLiteral("DEFAULT")}});

  // One run of the daemon over `folders`: its wall time, or -1 when not every file was in sync
  // (`expectInSync`) or the run did not end.
  const auto daemonRun = [&](const QStringList& folders, int count, bool expectInSync) {
    ContinuousBackup::Pass pass;
    pass.account = kAccount;
    pass.executorPath = tools + "/vz-vptav";
    pass.portArgument = "--port=443";
    pass.sessionFile = dir.path() + "/session.txt";
    pass.paths = folders;
    QElapsedTimer clock;
    clock.start();
    controller.jobState().setContinuousPass(true);
    controller.jobState().setJobInHand(true);
    startPass(pass);
    if (!bench::runUntil(
            [&] { return !controller.jobState().isJobInHand() && !controller.jobState().isTransferring(); },
            6 * 3600 * 1000)) {
      std::fprintf(stderr, "the run did not end\n");
      return -1.0;
    }
    const double elapsed = seconds(clock);
    controller.backupRun()->waitForListWriter();
    const qint64 inSync = controller.backupRun()->progress().syncFileList().size();
    if (expectInSync && inSync != count) {
      std::fprintf(stderr, "the run found %lld of %d files in sync\n", qlonglong(inSync), count);
      return -1.0;
    }
    return elapsed;
  };

  std::printf("a run of a set already in sync: the daemon's run beside the tool's own pass over the same lists, "
              "medians of %d alternating rounds\n",
              rounds);
  // A small set sent for real: its tool runs give the engines' arguments, how many engines a run
  // uses, and where the store keeps what they send.
  QStringList engineArguments;
  int engines = 0;
  {
    const int mark = bench::logLines(toolLog);
    if (daemonRun(makeSet(dir.path() + "/first", 2000), 2000, false) < 0) return 1;
    QStringList lists;
    for (const QByteArray& line : platform::readWholeFile(toolLog).split('\n').mid(mark)) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      QStringList argv;
      for (const QJsonValue& a : o.value("argv").toArray()) argv << a.toString();
      const QString list = argv.filter(QRegularExpression("^--files-from=")).value(0);
      if (list.isEmpty() || argv.contains("-n") || argv.contains("--dry-run")) continue;
      if (!lists.contains(list)) lists << list;
      if (engineArguments.isEmpty()) engineArguments = argv;
    }
    engines = std::max<int>(1, int(lists.size()));
  }
  if (engineArguments.isEmpty()) {
    std::fprintf(stderr, "the daemon's run started no tool; its session log:\n%s\n",
                 platform::readWholeFile(dir.path() + "/session.txt").right(3000).constData());
    return 1;
  }
  // The remote operand "<user>@<host>::derivud<path>": files are stored at the path followed by
  // their local paths.
  const QString remotePath = QRegularExpression("::derivud[0-9]*(/.*)?$").match(engineArguments.last()).captured(1);

  for (const int count : sizes) {
    const QString set = dir.path() + QString("/set%1").arg(count);
    QElapsedTimer clock;
    clock.start();
    const QStringList folders = makeSet(set, count);
    const double made = seconds(clock);
    clock.restart();
    qint64 seeded = 0;
    for (const QString& folder : folders)
      seeded += qint64(bench::control(ports.value("control").toInt(), "POST", "/control/seed/tree",
                                      {{"login", kAccount}, {"local", folder}, {"remote", remotePath}})
                           .value("written")
                           .toDouble());
    const double seeding = seconds(clock);
    if (seeded != count) {
      std::fprintf(stderr, "the store took %lld of %d files\n", qlonglong(seeded), count);
      return 1;
    }

    // The same lists by the same writer, for the tool's own pass.
    const bench::ChunkLists lists = bench::writeChunkLists(dir.path() + QString("/lists%1").arg(count), folders);
    const int listIndex = int(engineArguments.indexOf(QRegularExpression("--files-from=.*")));
    // The tool's pass counts only when every list ran to a clean end: one logged run a list, each
    // with exit status 0, the password accepted and no error line.
    bool toolFailed = false;
    const auto toolPass = [&] {
      const int at = bench::logLines(toolLog);
      QElapsedTimer pass;
      pass.start();
      bench::runInLanes(engines, lists.count, [&](QProcess& p, int k) {
        QObject::connect(&p, &QProcess::finished, [&toolFailed](int code, QProcess::ExitStatus status) {
          if (code != 0 || status != QProcess::NormalExit) toolFailed = true;
        });
        QStringList arguments = engineArguments;
        arguments[listIndex] = "--files-from=" + lists.paths.chunkPath(k);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAV_PASSWORD", "pw");
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(tools + "/vz-vptav", arguments);
      });
      const double elapsed = seconds(pass);
      // Runs of other tools (a run of the daemon's ending meanwhile) are not the pass's.
      QSet<QString> ran;
      for (const QByteArray& line : platform::readWholeFile(toolLog).split('\n').mid(at)) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QString list;
        for (const QJsonValue& a : o.value("argv").toArray())
          if (a.toString().startsWith("--files-from=")) list = a.toString().mid(13);
        if (list.isEmpty() || !list.startsWith(lists.paths.processFolder + '/')) continue;
        ran.insert(list);
        if (o.value("exit").toInt(-1) != 0 || !o.value("passwordMatched").toBool() ||
            !o.value("errors").toArray().isEmpty()) {
          std::fprintf(stderr, "the tool's pass ended badly: %s\n", line.constData());
          toolFailed = true;
        }
      }
      if (ran.size() != lists.count) {
        std::fprintf(stderr, "the tool's pass ran %lld of %d lists\n", qlonglong(ran.size()), lists.count);
        toolFailed = true;
      }
      return elapsed;
    };

    std::vector<bench::Timeline> daemonLines;
    bool failed = false;
    const bench::PairedRounds times = bench::alternate(
        rounds,
        [&] {
          const int at = bench::logLines(toolLog);
          const double elapsed = daemonRun(folders, count, true);
          if (elapsed < 0) failed = true;
          daemonLines.push_back(bench::timeline(bench::toolRuns(toolLog, at)));
          return elapsed;
        },
        toolPass);
    if (failed || toolFailed) return 1;
    const double daemon = bench::median(times.a), tool = bench::median(times.b);
    std::printf("%8d files (%d lists, %d engines; set made in %.1f s, put into the store in %.1f s):\n", count,
                lists.count, engines, made, seeding);
    for (size_t r = 0; r < times.a.size(); ++r) {
      std::printf("  round %zu: daemon's run %7.2f s, tool's pass %7.2f s, ratio %.2f\n", r + 1, times.a[r], times.b[r],
                  times.a[r] / times.b[r]);
      bench::printTimeline("daemon's run", daemonLines[r]);
    }
    std::printf("  medians: daemon's run %.2f s (%.3f ms a file), tool's pass %.2f s (%.3f ms a file), ratio %.2f "
                "(median of the rounds' ratios), overhead %.3f ms a file\n",
                daemon, daemon * 1000 / count, tool, tool * 1000 / count, bench::median(times.ratios()),
                (daemon - tool) * 1000 / count);
  }
  service.terminate();
  service.waitForFinished(10000);
  return 0;
}
