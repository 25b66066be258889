// Prints what a whole Backup Now costs through the main application's controller, against its
// own stand-in service (link unlimited):
// - 10,000 files of 4 KiB in 100 folders: the time from the click (the controller's onBackup) to
//   the run's end ("Successfully completed backup" and the daemon's "bckp"), beside the stand-in
//   tool run directly on the same chunk lists in two lanes, as the two engines run them (the
//   ratio and the client's overhead per file), and the program's memory growth per file;
// - Cancel during a paced transfer: the time from the click to the last tool process gone.
#include "BenchRounds.h"
#include "ChildProcesses.h"
#include "ChunkLists.h"
#include "EventWait.h"
#include "IdleServices.h"
#include "StandinService.h"
#include "ToolLanes.h"
#include "ToolTimeline.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRuns.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionServices.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/run/ChunkListWriter.h"
#include "common/settings/DaemonPreferences.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/IdleTime.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr int kCancelTries = 5;

double seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

// The processor time the calling thread has used, in seconds: the bench drives the controller on
// its main thread, so this is the main application's main thread.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// "VmRSS" or "VmHWM" of this process in KiB.
qint64 memoryKiB(const char* field) {
  for (const QByteArray& line : platform::readWholeFile("/proc/self/status").split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Children of this process running the transfer tool.
qsizetype toolChildren() { return vztest::livingChildCommands().count("vz-transfer"); }

// Runs the event loop until `done` holds (or `limitMs` passed); false on the limit.
bool runUntil(const std::function<bool()>& done, qint64 limitMs) { return bench::runUntil(done, limitMs, 2); }

struct SetDouble : vztest::IdleBackupSet {
  QStringList selectedFilePaths() override { return selection; }
  QStringList selection;
};

// The end of a run is told to the daemon with "bckp".
struct DatabaseDouble : vztest::IdleLocalDatabase {
  void notifyDaemonWithOpCode(const QString& code) override { codes << code; }
  QStringList codes;
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", (dir.path() + "/state").toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QString bin = QCoreApplication::applicationDirPath();
  QProcess service;
  const QJsonObject ports = bench::startStandinWithBundle(service, bin, dir.path());
  if (ports.isEmpty()) return 1;
  const QString tools = dir.path() + "/tools";

  auto control = [&](const QString& path, const QJsonObject& body) {
    bench::control(ports.value("control").toInt(), "POST", path, body);
  };
  control("/control/accounts", {{"login", "cancel"}, {"password", "pw"}, {"type", "KVWIN"}});

  const QString set = dir.path() + "/set";
  const QByteArray content(4096, 'b');
  for (int f = 0; f < kFolders; ++f) {
    QDir().mkpath(set + QString("/d%1").arg(f));
    for (int i = 0; i < kFilesPerFolder; ++i)
      platform::writeFileAtomically(set + QString("/d%1/f%2.bin").arg(f).arg(i), content);
  }

  // The program as main() makes it, with the backup set and the daemon's database as doubles.
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
  session::Services services = vztest::idleServices();
  auto backupSet = std::make_unique<SetDouble>();
  SetDouble* selection = backupSet.get();
  services.backupSet = std::move(backupSet);
  auto database = std::make_unique<DatabaseDouble>();
  DatabaseDouble* daemon = database.get();
  services.localDatabase = std::move(database);
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  controller->setExitHandler([](int) {});
  controller->awakeFromNib();
  auto owned = std::make_unique<runs::InteractiveRuns>(*controller, std::make_unique<ControllerRunsWindow>(*controller),
                                                       std::make_shared<platform::ManualIdleTimeSource>());
  runs::InteractiveRuns* interactive = owned.get();
  controller->services().runs = std::move(owned);
  settings::DaemonPreferences::setUseSSLTunnel(false);
  const auto signIn = [&](const QString& login) {
    SessionAccount& a = controller->account();
    a.setCurrentVudizuvUserName(login);
    a.setCurrentVudizuvPassword("pw");
    a.setCurrentTransferLogin(login);
    a.setCurrentDerivudUserPassword("pw");
    a.setCurrentDerivudServer("127.0.0.1");
    controller->setTavUserStatus(false, false);
    accountfiles::writeTavStatusToFile(controller->pathForApplicationFile(appfile::TavUserDetails), false);
  };
  const auto sessionLog = [&] {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);
    return QString::fromUtf8(
        platform::readWholeFile(controller->pathForApplicationFile(appfile::InteractiveSessionLog)));
  };

  // ---- Backup Now of 10,000 files -------------------------------------------------------------
  // The time from the click to the run's end, for an account whose plan has its quota checked
  // before each chunk (a dry run of the tool per engine start) and for a business account. The
  // click's and the end's wall-clock times (seconds since the epoch) are kept for the timeline.
  double clickedAt = 0, endedAt = 0;
  const auto wallClock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; };
  // The files the stand-in's store holds for `login`: a run that sent nothing measured nothing.
  const auto storedFiles = [&](const QString& login) {
    int count = 0;
    for (QDirIterator it(dir.path() + "/service/store/accounts/" + login + "/files", QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
      ++count;
    return count;
  };
  // The share of a core the main thread was busy for, from the click to the run's end.
  std::vector<double> checkedBusy, businessBusy;
  const auto backupNow = [&](const QString& login, bool business) -> double {
    signIn(login);
    controller->account().setIsBusinessUser(business ? "Business" : "Personal");
    selection->selection = {set};
    daemon->codes.clear();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    clickedAt = wallClock();
    const double busyBefore = threadSeconds();
    controller->onBackup();
    if (!runUntil([&] { return daemon->codes.contains("bckp"); }, 600000)) {
      std::fprintf(stderr, "the run did not end\n%s\n", qPrintable(sessionLog()));
      return -1;
    }
    const double elapsed = seconds(clock);
    (business ? businessBusy : checkedBusy).push_back((threadSeconds() - busyBefore) / elapsed);
    endedAt = wallClock();
    interactive->run()->waitForListWriter();
    if (!sessionLog().contains("Successfully completed backup")) {
      std::fprintf(stderr, "the run did not complete:\n%s\n", qPrintable(sessionLog()));
      return -1;
    }
    if (storedFiles(login) != kFiles) {
      std::fprintf(stderr, "the run stored %d of %d files for %s\n", storedFiles(login), kFiles, qPrintable(login));
      return -1;
    }
    return elapsed;
  };
  const QString toolLog = QJsonDocument::fromJson(platform::readWholeFile(tools + "/vz-standin-tool.json"))
                              .object()
                              .value("log")
                              .toString();

  // The same chunk lists, written by the run's list writer, sent by the tool directly in two
  // lanes with the engines' arguments.
  const bench::ChunkLists chunks = bench::writeChunkLists(dir.path() + "/chunks", {set});
  const QString cancelFile = dir.path() + "/Cancel.txt";
  platform::writeFileAtomically(cancelFile, "1");
  const auto toolDirectly = [&](const QString& login) {
    QElapsedTimer clock;
    clock.start();
    bench::runInLanes(2, chunks.count, [&](QProcess& p, int k) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("RSYNC_PASSWORD", "pw");
      p.setProcessEnvironment(env);
      p.setStandardOutputFile(QProcess::nullDevice());
      p.start(tools + "/vz-transfer",
              {"--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative", "--timeout=900", "--port=873",
               "--errlog-from=" + dir.path() + QString("/Engine%1Error.txt").arg(k % 2 + 1), "--progress",
               "--block-size=30720", "--files-from=" + chunks.paths.chunkPath(k), "--chk-cancel=" + cancelFile, "/",
               login + "@127.0.0.1::derivud/"});
    });
    return seconds(clock);
  };

  // Rounds: each sends the set to fresh accounts, once through the controller with the quota
  // checked, once for a business account, and once by the tool directly; the rounds alternate
  // whether the tool or the controller goes first. The memory figure is the first round's.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> business, checkedRatios, businessRatios;
  std::vector<bench::Timeline> checkedLines, businessLines, directLines;
  // Where a run's time goes outside the tool's runs: from the click to the first tool's start
  // (the walk, the first chunk's dry run), and from the last tool's end to the run's end.
  struct Edges {
    double lead = 0, tail = 0;
  };
  std::vector<Edges> checkedEdges, businessEdges;
  const auto edges = [&](const std::vector<bench::ToolRun>& runs) {
    Edges e;
    if (runs.empty()) return e;
    double last = 0;
    for (const bench::ToolRun& r : runs) last = std::max(last, r.end);
    e.lead = runs.front().start - clickedAt;
    e.tail = endedAt - last;
    return e;
  };
  qint64 rssGrowth = 0, peakGrowth = 0;
  bool failed = false;
  int aRound = 0, bRound = 0;
  const auto lineCount = [&] { return bench::logLines(toolLog); };
  const bench::PairedRounds times = bench::alternate(
      rounds,
      [&] {
        const int round = aRound++;
        for (const QString& login : {QString("bench%1").arg(round), QString("business%1").arg(round)})
          control("/control/accounts", {{"login", login}, {"password", "pw"}, {"type", "KVWIN"}});
        const qint64 rssBefore = memoryKiB("VmRSS:");
        const qint64 peakBefore = memoryKiB("VmHWM:");
        int mark = lineCount();
        const double checked = backupNow(QString("bench%1").arg(round), false);
        if (round == 0) {
          rssGrowth = memoryKiB("VmRSS:") - rssBefore;
          peakGrowth = memoryKiB("VmHWM:") - peakBefore;
        }
        checkedLines.push_back(bench::timeline(bench::toolRuns(toolLog, mark)));
        checkedEdges.push_back(edges(bench::toolRuns(toolLog, mark)));
        mark = lineCount();
        business.push_back(backupNow(QString("business%1").arg(round), true));
        businessLines.push_back(bench::timeline(bench::toolRuns(toolLog, mark)));
        businessEdges.push_back(edges(bench::toolRuns(toolLog, mark)));
        if (checked < 0 || business.back() < 0) failed = true;
        return checked;
      },
      [&] {
        const QString login = QString("direct%1").arg(bRound++);
        control("/control/accounts", {{"login", login}, {"password", "pw"}, {"type", "KVWIN"}});
        const int mark = lineCount();
        const double direct = toolDirectly(login);
        if (storedFiles(login) != kFiles) {
          std::fprintf(stderr, "the tool stored %d of %d files for %s\n", storedFiles(login), kFiles,
                       qPrintable(login));
          failed = true;
        }
        directLines.push_back(bench::timeline(bench::toolRuns(toolLog, mark)));
        return direct;
      });
  if (failed) return 1;
  std::printf("Backup Now of %d files of 4 KiB in %d folders (%d chunk lists), link unlimited, %d alternating rounds\n",
              kFiles, kFolders, chunks.count, rounds);
  for (size_t r = 0; r < times.a.size(); ++r) {
    checkedRatios.push_back(times.a[r] / times.b[r]);
    businessRatios.push_back(business[r] / times.b[r]);
    std::printf("  round %zu: tool directly %6.2f s, quota checked %6.2f s (%.2f), business %6.2f s (%.2f)\n", r + 1,
                times.b[r], times.a[r], checkedRatios.back(), business[r], businessRatios.back());
    bench::printTimeline("tool directly", directLines[r]);
    bench::printTimeline("quota checked", checkedLines[r]);
    bench::printTimeline("business", businessLines[r]);
    std::printf("    click -> first tool start: quota checked %4.0f ms, business %4.0f ms; last tool end -> run's end: "
                "quota checked %4.0f ms, business %4.0f ms\n",
                checkedEdges[r].lead * 1000, businessEdges[r].lead * 1000, checkedEdges[r].tail * 1000,
                businessEdges[r].tail * 1000);
  }
  const double toolDirect = bench::median(times.b);
  std::printf("  tool directly, two lanes                               %7.2f s (median)\n", toolDirect);
  const auto line = [&](const char* what, double elapsed, double ratio) {
    std::printf("  %-52s %7.2f s (median)  ratio %.2f (median of the rounds' ratios), overhead %.3f ms per file\n",
                what, elapsed, ratio, (elapsed - toolDirect) * 1000 / kFiles);
  };
  line("click to \"Successfully completed backup\", quota checked", bench::median(times.a),
       bench::median(checkedRatios));
  line("the same, business account (no quota dry runs)", bench::median(business), bench::median(businessRatios));
  std::printf("  main thread busy during the run (share of a core, median): quota checked %.3f, business %.3f\n",
              bench::median(checkedBusy), bench::median(businessBusy));
  std::printf("  memory (first run): resident %+lld KiB (%.1f bytes per file), peak %+lld KiB\n", rssGrowth,
              double(rssGrowth) * 1024 / kFiles, peakGrowth);

  // ---- Cancel during a paced transfer ---------------------------------------------------------
  QElapsedTimer clock;
  const QByteArray block(2 << 20, 'c');
  control("/control/link", {{"kbps", 256}});
  signIn("cancel");
  std::vector<double> cancelMs;
  for (int t = 0; t < kCancelTries; ++t) {
    // Files the service has not seen, so that each try transfers.
    const QString big = dir.path() + QString("/big%1").arg(t);
    QDir().mkpath(big);
    for (int i = 0; i < 4; ++i) platform::writeFileAtomically(big + QString("/%1.bin").arg(i), block);
    selection->selection = {big};
    daemon->codes.clear();
    controller->onBackup();
    if (!runUntil(
            [&] {
              return interactive->run() && interactive->run()->engines().engine(1).isRunning() &&
                     interactive->run()->engines().engine(2).isRunning();
            },
            60000)) {
      std::fprintf(stderr, "both tools did not start\n%s\n", qPrintable(sessionLog().right(2000)));
      break;
    }
    runUntil([] { return false; }, 300);  // both tools under way
    clock.restart();
    controller->services().runs->cancelBackupProcess();
    runUntil([] { return toolChildren() == 0; }, 60000);
    cancelMs.push_back(seconds(clock) * 1000);
    runUntil([&] { return daemon->codes.contains("bckp"); }, 60000);
    interactive->run()->waitForListWriter();
  }
  if (!cancelMs.empty())
    std::printf("Cancel during a paced transfer (%zu tries): click to the last tool process gone  median %.0f ms, "
                "max %.0f ms\n",
                cancelMs.size(), bench::median(cancelMs), *std::max_element(cancelMs.begin(), cancelMs.end()));

  OnlineLogController::sharedOnlineLogController().waitForUpload();
  ZedividivoRidController::destroyForTesting();
  platform::setAlertResponder({});
  service.terminate();
  service.waitForFinished(10000);
  return 0;
}
