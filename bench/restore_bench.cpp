// Restores at scale through the stand-in service and tool:
// - the expansion of one remote folder of 200,000 files into restore chunks (the classic
//   dry-run listing, parsed and written by the restore list writer on its thread), beside the
//   listing's parse alone on the same tool output, and the longest stall of the main thread's
//   event loop meanwhile;
// - a restore of 10,000 files of 4 KiB from one folder on the two engines, beside the tool run
//   directly on the same restore lists in two lanes, in alternating rounds (the ratio's median),
//   with where the engines' time went (the tool's runs as a timeline, the time before the first
//   transfer starts, and the CPU time of the client and of the tools).
// It starts its own stand-in service in a temporary folder.
//
//   restore_bench [rounds, default 3] [--restore-only: without the expansion of 200,000 files]
#include "StandinService.h"
#include "ToolLanes.h"
#include "ToolTimeline.h"
#include "common/KVUtility.h"
#include "common/run/EnginePair.h"
#include "common/run/RestoreListWriter.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr int kHugeFolder = 200000;
constexpr int kRestoreFiles = 10000;

double seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

// CPU seconds (user and system) of this process, or of its ended children.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
struct Cpu {
  double self = 0, tools = 0;
};
Cpu cpuNow() { return {cpuSeconds(RUSAGE_SELF), cpuSeconds(RUSAGE_CHILDREN)}; }
Cpu operator-(Cpu a, Cpu b) { return {a.self - b.self, a.tools - b.tools}; }

// Seconds from `started` (since the epoch) to the first transfer's start: what ran before it.
double firstTransferAfter(const std::vector<bench::ToolRun>& runs, double started) {
  for (const bench::ToolRun& run : runs)  // sorted by start
    if (!run.dryRun) return std::max(0.0, run.start - started);
  return 0;
}

class Host : public run::RestoreListWriter::Host, public run::RestoreEnumerator::Host {
 public:
  bool isCancelled() override { return false; }
  bool isUnderMaintenance() override { return false; }
  bool isRemoteDirectory(const QString&) override { return true; }
  double remoteFileSize(const QString&) override { return 0; }
  run::RestoreEnumerator::Result expandFolder(const QString& folder,
                                              const run::RestoreEnumerator::EntrySink& sink) override {
    run::RestoreEnumerator enumerator(account, *this);
    return enumerator.remoteRestoreEnumeratorAtPath(folder, {}, sink);
  }
  void startEngine(int engine, const QString& chunk) override {
    if (engines) platform::runOnMainThreadAndWait([&] { engines->firstStart(engine, chunk); });
  }
  void sessionLine(const QString& line) override { std::fprintf(stderr, "%s\n", qPrintable(line)); }
  void alert(const QString& text) override { std::fprintf(stderr, "alert: %s\n", qPrintable(text)); }
  void trace(const QString&) override {}
  bool isNoSpaceLeft() override { return false; }
  void totalsChanged(qint64, double) override {}
  // The bench's account has the default key: no key file.
  QString createKeyFile() override { return {}; }
  void removeKeyFile(const QString&) override {}
  bool shouldStop() override { return false; }

  run::RestoreEnumerator::Account account;
  run::EnginePair* engines = nullptr;
};

class Engines : public VudizuvProcessLibController, public run::EnginePair::Host {
 public:
  void processFinishedOfEngine(VudizuvProcessLib* runner) override {
    const int n = pair->engineNumber(runner);
    if (pair->continueBackupOrRestoreForEngine(n)) {
      pair->restart(n);
      return;
    }
    ++ended;
  }
  void getError(const QString& text, VudizuvProcessLib*) override { std::fprintf(stderr, "%s", qPrintable(text)); }
  void updateProgress(const QString&, VudizuvProcessLib*) override {}
  void trace(const QString&) override {}
  void checkQuotaBeforeStart(int) override {}
  void startClockIfStopped() override {}
  void sourceListMissing(int) override {}
  void chunkNotHandedOver(const QString&, qint64, const QString&) override {}
  run::EnginePair* pair = nullptr;
  int ended = 0;
};

// Runs the event loop until `done` holds; the longest gap between two ticks of a 1 ms timer.
double runLoopUntil(const std::function<bool()>& done) {
  QElapsedTimer gap;
  gap.start();
  double longest = 0;
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, seconds(gap));
    gap.restart();
    if (done()) loop.quit();
  });
  tick.start();
  loop.exec();
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir dir;
  const QString tools = dir.path() + "/tools";
  QDir().mkpath(tools);
  QFile::link(bin + "/vz-transfer", tools + "/vz-transfer");
  QProcess service;
  const QJsonObject ports = bench::startStandinService(service, bin, dir.path(), tools);
  if (ports.isEmpty()) return 1;
  const int controlPort = ports.value("control").toInt();
  auto control = [&](const QString& path, const QJsonObject& body) { bench::control(controlPort, "POST", path, body); };
  control("/control/accounts", {{"login", "bench"}, {"password", "pw"}, {"type", "KVWIN"}});
  const bool expand = !(argc > 2 && QByteArray(argv[2]) == "--restore-only");
  if (expand)
    control("/control/seed/bulk", {{"login", "bench"}, {"folder", "/Huge"}, {"count", kHugeFolder}, {"size", 1}});
  control("/control/seed/bulk", {{"login", "bench"}, {"folder", "/Ten"}, {"count", kRestoreFiles}, {"size", 4096}});

  Host host;
  host.account.tool = tools + "/vz-transfer";
  host.account.user = "bench";
  host.account.server = "127.0.0.1";
  host.account.password = "pw";
  host.account.directPort = "873";

  run::RunPaths paths;
  paths.processFolder = dir.path() + "/run";
  paths.chunkTemplate = paths.processFolder + "/Chunk_%d.txt";
  run::RestoreListWriter::Options options{paths, false, {}, {}};
  run::RestoreListWriter::Result result;
  std::atomic<bool> written{false};
  if (expand) {
    // ---- The expansion of 200,000 files ---------------------------------------------------------
    VPCommandExecuter tool;
    tool.setCommandString(host.account.tool);
    tool.setCommandArguments(run::RestoreEnumerator::classicArguments(host.account, "/Huge"));
    tool.setPassword("pw");
    QElapsedTimer clock;
    clock.start();
    const QString output = tool.execute(nullptr, nullptr);
    const double toolAlone = seconds(clock);
    clock.restart();
    int parsed = 0;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
      if (!line.startsWith(u'[')) continue;
      QString size, path, date, v1, perm, v2;
      KVUtility::parsedEntriesForOutputInfoSearch(line, &size, &path, &date, &v1, &perm, &v2, false);
      if (!perm.startsWith(u'd')) ++parsed;
    }
    const double parseAlone = seconds(clock);

    std::atomic<int> chunks{0};
    clock.restart();
    std::thread writer([&] {
      run::RestoreListWriter w(host, options, chunks);
      result = w.run({"/Huge"});
      written = true;
    });
    const double stall = runLoopUntil([&] { return written.load(); });
    writer.join();
    const double expansion = seconds(clock);
    std::printf("expansion of a folder of %d files: tool and writer %.2f s (%d chunks), tool alone %.2f s, "
                "parse alone %.2f s (%d files); main thread's longest stall %.1f ms\n",
                kHugeFolder, expansion, chunks.load(), toolAlone, parseAlone, parsed, stall * 1000);
    if (result.totalFileCount != kHugeFolder) {
      std::fprintf(stderr, "the writer dealt %lld files\n", qlonglong(result.totalFileCount));
      return 1;
    }
  }

  // ---- A restore of 10,000 files of 4 KiB -----------------------------------------------------
  // Rounds alternate the engines' restore (the folder's expansion into lists included) and the
  // tool run directly on the same lists, each into a fresh folder.
  QDir(paths.processFolder).removeRecursively();
  paths.engines = {run::EngineFiles{dir.path() + "/SourceA.txt", dir.path() + "/Engine1Error.txt"},
                   run::EngineFiles{dir.path() + "/SourceB.txt", dir.path() + "/Engine2Error.txt"}};
  paths.cancelFile = dir.path() + "/Cancel.txt";
  platform::writeFileAtomically(paths.cancelFile, "1");
  const QString toolLog = QJsonDocument::fromJson(platform::readWholeFile(tools + "/vz-standin-tool.json"))
                              .object()
                              .value("log")
                              .toString();
  std::vector<bench::Timeline> engineLines, directLines;
  std::vector<Cpu> engineCpu, directCpu, pipedCpu;
  std::vector<double> engineFirst, directFirst;
  int engineRound = 0, directRound = 0, lists = 0;
  bool failed = false;
  const auto engineRestore = [&] {
    const QString into = dir.path() + QString("/into%1").arg(engineRound++);
    QDir().mkpath(into);
    QDir(paths.processFolder).removeRecursively();
    Engines engineHost;
    run::EnginePair pair(&engineHost, engineHost);
    engineHost.pair = &pair;
    pair.resetForRun();
    auto& s = pair.settings();
    s.paths = paths;
    s.direction = run::Direction::Restore;
    s.password = "pw";
    s.values.tool = host.account.tool;
    s.values.user = "bench";
    s.values.server = "127.0.0.1";
    s.values.directPort = "873";
    s.values.cancelFile = paths.cancelFile;
    s.values.restoreInto = into;
    host.engines = &pair;
    options.paths = paths;
    written = false;
    const int mark = bench::logLines(toolLog);
    const Cpu cpu = cpuNow();
    const double started = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QElapsedTimer clock;
    clock.start();
    std::thread restoreWriter([&] {
      run::RestoreListWriter w(host, options, pair.mBackupsetFileCount);
      result = w.run({"/Ten"});
      written = true;
    });
    runLoopUntil([&] {
      return written && !pair.engine(1).isRunning() && !pair.engine(2).isRunning() &&
             !pair.isContinueBackupOrRestoreForEngineRequire(1);
    });
    restoreWriter.join();
    const double restore = seconds(clock);
    engineCpu.push_back(cpuNow() - cpu);
    host.engines = nullptr;
    lists = pair.mBackupsetFileCount.load();
    engineLines.push_back(bench::timeline(bench::toolRuns(toolLog, mark)));
    engineFirst.push_back(firstTransferAfter(bench::toolRuns(toolLog, mark), started));
    if (QDir(into + "/Ten").entryList(QDir::Files).size() != kRestoreFiles) {
      std::fprintf(stderr, "the engines restored %lld files\n",
                   qlonglong(QDir(into + "/Ten").entryList(QDir::Files).size()));
      failed = true;
    }
    // The lists the tool runs directly, without the restore list's first line (its folder).
    for (int k = 0; k < lists; ++k) {
      QList<QByteArray> lines = platform::readWholeFile(paths.chunkPath(k)).split('\n');
      lines.removeFirst();
      platform::writeFileAtomically(dir.path() + QString("/direct%1.txt").arg(k), lines.join('\n'));
    }
    return restore;
  };
  // The tool alone on the same lists, in two lanes, its output thrown away (`piped` false) or read
  // through a pipe by this bench, which keeps nothing of it: what reading the output costs the
  // tool, apart from what the client does with it.
  const auto toolDirectly = [&](bool piped) {
    const QString direct = dir.path() + QString("/direct%1").arg(directRound++);
    QDir().mkpath(direct);
    const int mark = bench::logLines(toolLog);
    const Cpu cpu = cpuNow();
    const double started = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QElapsedTimer clock;
    clock.start();
    bench::runInLanes(2, lists, [&](QProcess& p, int k) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("RSYNC_PASSWORD", "pw");
      p.setProcessEnvironment(env);
      if (!piped)
        p.setStandardOutputFile(QProcess::nullDevice());
      else
        QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&p] { p.readAllStandardOutput(); });
      p.start(host.account.tool,
              {"--compress", "-v", "-t", "--timeout=900", "--port=873", "--progress", "--block-size=30720",
               "--files-from=" + dir.path() + QString("/direct%1.txt").arg(k), "bench@127.0.0.1::derivud", direct});
    });
    const double elapsed = seconds(clock);
    if (piped) {
      pipedCpu.push_back(cpuNow() - cpu);
    } else {
      directCpu.push_back(cpuNow() - cpu);
      directLines.push_back(bench::timeline(bench::toolRuns(toolLog, mark)));
      directFirst.push_back(firstTransferAfter(bench::toolRuns(toolLog, mark), started));
    }
    if (QDir(direct + "/Ten").entryList(QDir::Files).size() != kRestoreFiles) {
      std::fprintf(stderr, "the tool restored %lld files\n",
                   qlonglong(QDir(direct + "/Ten").entryList(QDir::Files).size()));
      failed = true;
    }
    return elapsed;
  };
  // The direct side needs the lists of an engine round: the first round's are written before.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> engineTimes, directTimes, pipedTimes;
  for (int r = 0; r < rounds && !failed; ++r) {
    if (r % 2 == 0) {
      engineTimes.push_back(engineRestore());
      directTimes.push_back(toolDirectly(false));
      pipedTimes.push_back(toolDirectly(true));
    } else {
      pipedTimes.push_back(toolDirectly(true));
      directTimes.push_back(toolDirectly(false));
      engineTimes.push_back(engineRestore());
    }
  }
  if (failed) return 1;
  std::vector<double> ratios, pipedRatios;
  std::printf("restore of %d files of 4 KiB (%d lists), %d alternating rounds:\n", kRestoreFiles, lists, rounds);
  for (int r = 0; r < rounds; ++r) {
    ratios.push_back(engineTimes[r] / directTimes[r]);
    pipedRatios.push_back(engineTimes[r] / pipedTimes[r]);
    std::printf("  round %d: engines %6.2f s, tool directly in two lanes %6.2f s, ratio %.2f; "
                "its output read through a pipe %6.2f s (%.2f s CPU in the tools), ratio %.2f\n",
                r + 1, engineTimes[r], directTimes[r], ratios.back(), pipedTimes[r], pipedCpu[r].tools,
                pipedRatios.back());
    std::printf("    first transfer after: engines %.2f s, directly %.2f s; CPU: engines' run %.2f s in the client, "
                "%.2f s in its tools, directly %.2f s in the bench, %.2f s in the tools\n",
                engineFirst[r], directFirst[r], engineCpu[r].self, engineCpu[r].tools, directCpu[r].self,
                directCpu[r].tools);
    bench::printTimeline("tool directly", directLines[r]);
    bench::printTimeline("engines", engineLines[r]);
  }
  std::printf("  medians: engines %.2f s, tool directly %.2f s, ratio %.2f (median of the rounds' ratios); "
              "first transfer after %.2f s (directly %.2f s); tool directly with its output read through a "
              "pipe %.2f s, ratio %.2f\n",
              bench::median(engineTimes), bench::median(directTimes), bench::median(ratios), bench::median(engineFirst),
              bench::median(directFirst), bench::median(pipedTimes), bench::median(pipedRatios));
  service.terminate();
  service.waitForFinished(10000);
  return 0;
}
