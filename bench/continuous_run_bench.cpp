// Prints the event-to-run latency of continuous backup with "Frequency" 1 (a pass every 30 s),
// through the daemon's controller against its own stand-in service and tool: for each of 10
// changes, the time from the file being closed to the tool being started on it and to the file
// being stored, beside the bound of one interval plus the run (the pass's start to the file
// stored: the account check, the lists and the tool).
// The changes are written at staggered points of the interval, so the wait for the pass covers
// the whole interval. Usage: continuous_run_bench [changes]
#include "BenchRounds.h"
#include "EventWait.h"
#include "QuietHosts.h"
#include "StandinService.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kAccount = QStringLiteral("bench");
const QString kPassword = QStringLiteral("pw");
constexpr int kIntervalSeconds = 30;

// Runs the event loop until `condition` holds; the seconds it took, or -1 after `limitSeconds`.
double secondsUntil(const std::function<bool()>& condition, const QElapsedTimer& since, double limitSeconds = 300) {
  const qint64 leftMs = qint64(limitSeconds * 1000) - since.elapsed();
  if (!bench::runUntil(condition, std::max<qint64>(0, leftMs), 2)) return -1;
  return since.nsecsElapsed() / 1e9;
}

double maximum(const std::vector<double>& values) {
  double out = 0;
  for (const double v : values) out = std::max(out, v);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", (dir.path() + "/state").toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int changes = argc > 1 ? std::atoi(argv[1]) : 10;
  const QString bin = QCoreApplication::applicationDirPath();
  QProcess service;
  const QJsonObject ports = bench::startStandinWithBundle(service, bin, dir.path());
  if (ports.isEmpty()) return 1;
  bench::control(ports.value("control").toInt(), "POST", "/control/accounts",
                 {{"login", kAccount}, {"password", kPassword}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}});

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("bench"); };
  system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
  system.exit = [](int) {};
  VudizuvDaemonController controller(bench::quietSystem(system));
  controller.initLDB();
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kUseSSLTunnelKey, false);
  const auto file = [&](int id) { return controller.context().applicationFile(id, kAccount); };

  // What a sign-in leaves for the daemon, with continuous backup on at "Frequency" "1".
  const QString set = dir.path() + "/set";
  QDir().mkpath(set);
  platform::plist::writeFile(file(daemonfile::LastUserLoginDetailsFilePath),
                             QVariantMap{{"VudizuvUsername", kAccount},
                                         {"DerivudUserName", kAccount},
                                         {"VudizuvPassword", encryptedString(kPassword)},
                                         {"UserAtServer", QString(kAccount + "@127.0.0.1::derivud")},
                                         {"serverName", QStringLiteral("127.0.0.1")}});
  platform::writeFileAtomically(file(daemonfile::TavUserDetails), "tav");
  QDir().mkpath(QFileInfo(file(daemonfile::DefaultKeyPath)).path());
  platform::plist::writeFile(file(daemonfile::DefaultKeyPath), QVariantMap{{kAccount, QStringLiteral("DEFAULT")}});
  platform::plist::writeFile(file(daemonfile::BackupsetPath), QStringList{set});
  settings::ContinuousBackupSettings::update(kAccount, true);

  controller.initializeCDP();
  ContinuousBackup* cdp = controller.continuousBackup();
  if (!cdp || !cdp->isWatching() || cdp->timeInterval() != kIntervalSeconds) {
    std::fprintf(stderr, "continuous backup did not start\n");
    return 1;
  }
  // The watches are set up on the watcher's thread: a sentinel is written until it is heard.
  const QString sentinel = set + "/.sentinel";
  QElapsedTimer setUp;
  setUp.start();
  if (secondsUntil(
          [&] {
            platform::writeFileAtomically(sentinel, "s");
            return cdp->filesToBackup().contains(sentinel);
          },
          setUp, 60) < 0) {
    std::fprintf(stderr, "the watcher heard nothing\n");
    return 1;
  }
  QFile::remove(sentinel);
  cdp->filesToBackup().dataArray();

  const QString store = dir.path() + "/service/store/accounts/" + kAccount + "/files";
  const auto engineRunning = [&] {
    return (controller.engineOne() && controller.engineOne()->isRunning()) ||
           (controller.engineTwo() && controller.engineTwo()->isRunning());
  };
  std::vector<double> toStart, toStored, runs, bounds;
  int within = 0;
  for (int i = 0; i < changes; ++i) {
    // Each change lands at another point of the interval.
    QElapsedTimer pause;
    pause.start();
    secondsUntil([&] { return pause.elapsed() >= (i * 7 % kIntervalSeconds) * 1000; }, pause);
    const QString path = set + QString("/change%1.txt").arg(i);
    QElapsedTimer sinceClose;
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write("changed content");
    out.close();
    sinceClose.start();
    const double passed =
        secondsUntil([&] { return controller.jobState().isContinuousPass() || engineRunning(); }, sinceClose);
    const double started = secondsUntil(engineRunning, sinceClose);
    const double stored = secondsUntil([&] { return QFileInfo::exists(store + path); }, sinceClose);
    secondsUntil([&] { return !controller.jobState().isJobInHand() && !controller.jobState().isTransferring(); },
                 sinceClose);
    if (passed < 0 || started < 0 || stored < 0) {
      std::fprintf(stderr, "change %d: the pass did not %s\n", i, started < 0 ? "start" : "store the file");
      return 1;
    }
    const double run = stored - passed;
    const double bound = kIntervalSeconds + run;
    if (stored <= bound) ++within;
    toStart.push_back(started);
    toStored.push_back(stored);
    runs.push_back(run);
    bounds.push_back(bound);
    std::printf("change %2d: closed -> tool started %6.2f s, -> stored %6.2f s; bound (interval + run) %6.2f s\n", i,
                started, stored, bound);
  }
  std::printf("closed -> tool started: median %.2f s, max %.2f s\n", bench::median(toStart), maximum(toStart));
  std::printf("closed -> stored: median %.2f s, max %.2f s; run (pass started -> stored): median %.2f s\n",
              bench::median(toStored), maximum(toStored), bench::median(runs));
  std::printf("bound one interval (%d s) plus the run: median %.2f s; %d of %d changes stored within it\n",
              kIntervalSeconds, bench::median(bounds), within, changes);
  cdp->stopCDP();
  service.terminate();
  service.waitForFinished(5000);
  return 0;
}
