// Scheduled jobs that really run: the launch hands the backup set to the run core, and the stand-in
// tool and service carry the transfer. The tool's recorded argument vectors and password
// variables, the shared chunk queue, the end report and "bckp", the retries on a pinned clock with
// the give-up, the error-file rules, the cancel and the cut-off.
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using settings::DaemonPreferences;
using Item = VudizuvScheduleItem;

class RunningController : public VudizuvDaemonController {
 public:
  using VudizuvDaemonController::VudizuvDaemonController;
  void launchStunnel() override { ++tunnels; }
  void sendNotificationReports(const QString& message) override {
    reports << message;
    VudizuvDaemonController::sendNotificationReports(message);
  }
  void showDesktopNotification(const QVariantMap& info) override { notifications << info; }
  void writeBackupFailureCountToFile(const Item&, const QString& message) override { failures << message; }
  void checkBackupFailurNotification(const Item&) override {}
  void generateAndBackupThumbnails(const QVariantMap&) override {}

  QStringList reports, failures;
  QList<QVariantMap> notifications;
  int tunnels = 0;
};

class ScheduledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << world.error().toStdString();
    KVLocalizedStringResetForTesting();
    ASSERT_TRUE(world.service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(world.service.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"},
                                             {"enctype", "DEFAULT"}}));
    world.service.mapToolPort(KVLocalizedString("NonSSLPort").toInt());
    world.service.mapToolPort(KVLocalizedString("DSSLPort").toInt());
    world.service.mapToolPort(443);
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [this](int status) { exits << status; };
    controller = std::make_unique<RunningController>(system);
    controller->initLDB();
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, false);
  }
  void TearDown() override {
    OnlineLogController::SharedOnlineLogController().waitForUpload();
    platform::Clock::reset();
  }

  QString path(int id) { return controller->pathForApplicationFile(id); }
  engines::ScheduledBackupRun& run() { return *controller->backupRun(); }
  QString state() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"); }
  QString session() { return vztest::readText(controller->sessionFilePath()); }

  // The job of `login` (a classic account unless `tav`) on the files of `set`, launched as the
  // due check does after its checks.
  void launch(const QString& login, const QString& password, const QStringList& set, bool tav = false) {
    controller->setAccountNames(login, login);
    ScheduleJob& job = controller->scheduleJob();
    job.gServerName = "127.0.0.1";
    job.gPasswordString = password;
    job.mIsTAVUser = tav;
    job.gSchedulerReferenceFilePath = world.root.path() + "/" + login + "-set.plist";
    ASSERT_TRUE(platform::plist::writeFile(job.gSchedulerReferenceFilePath, QVariant(set)));
    Item item;
    item.setUsername(login);
    item.setVudizuvUserName(login);
    item.setScheduleTime(platform::Clock::now());
    item.setFrequency(Item::Daily);
    job.gCurrentSchedule = item;
    controller->setSessionFilePath(world.root.path() + "/session.txt");
    if (tav) controller->setTAVBandwidthFileForUser(login);
    controller->startProcessForUser(login, login + "@127.0.0.1");
  }
  // Waits for the job's end: nothing running, state "0".
  void waitForEnd(std::chrono::seconds bound = std::chrono::seconds(120)) {
    ASSERT_TRUE(vztest::waitUntil([&] { return !controller->isRunning() && !controller->isBackupRunning(); }, bound))
        << session().toStdString();
    run().waitForListWriter();
  }
  QStringList files(const QString& folder, int count, int bytes = 3) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
      const QString file = folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
      vztest::writeText(file, QString(bytes, u'x'));
      out << file;
    }
    return out;
  }
  // The engines' runs of the tool (the session record's upload is a run of its own).
  QList<QJsonObject> engineRuns(qsizetype from = 0) {
    QList<QJsonObject> out;
    for (const QJsonObject& r : world.service.toolRuns().mid(from))
      if (argv(r).join(' ').contains(QRegularExpression("--errlog-from=\\S*/Scheduler/Engine[12]Error.txt"))) out << r;
    return out;
  }
  static QString describe(const QList<QJsonObject>& runs) {
    QString out;
    for (const QJsonObject& r : runs) out += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    return out;
  }
  static QStringList argv(const QJsonObject& run) {
    QStringList out;
    for (const QJsonValue& v : run.value("argv").toArray()) out << v.toString();
    return out;
  }

  vztest::StandinSetup world;
  std::unique_ptr<RunningController> controller;
  QList<int> exits;
};

// The classic argument vectors: 16 elements in the daemon's order, no cancel file, the bare
// destination at a first start, and the password only in the engine's environment.
TEST_F(ScheduledRun, ClassicFirstStartsDirectThroughTheTunnelAndForThisMac) {
  struct Case {
    const char* name;
    bool tunnel;
    QString folder;
    QString destination;
  };
  const QString direct = KVLocalizedString("NonSSLPort"), tunnel = KVLocalizedString("DSSLPort");
  const QList<Case> cases = {
      {"direct", false, "", "ann@127.0.0.1::derivud"},
      {"tunnel", true, "", "ann@localhost::derivud"},
      {"multiple-Mac", false, "LAB_MAC", "ann@127.0.0.1::derivud/LAB_MAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype before = world.service.toolRuns().size();
    const int tunnelsBefore = controller->tunnels;
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, c.tunnel);
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& map) {
      map.insert("ann", QVariantMap{{settings::MultipleMacState::kEnableKey, c.folder.isEmpty() ? "0" : "1"},
                                    {settings::MultipleMacState::kFolderNameKey, c.folder}});
      return true;
    }));
    QTemporaryDir set;
    launch("ann", "annpw", files(set.path(), 2));
    if (c.tunnel) {
      // No tunnel runs here: both first starts fail, and the job is cancelled while they wait.
      ASSERT_TRUE(vztest::waitUntil([&] { return engineRuns(before).size() >= 2; }, std::chrono::seconds(60)))
          << describe(world.service.toolRuns()).toStdString() << session().toStdString();
      controller->cancelBackupProcess(QString());
    }
    waitForEnd();
    const QList<QJsonObject> runs = engineRuns(before).mid(0, 2);
    ASSERT_EQ(runs.size(), 2) << describe(world.service.toolRuns()).toStdString();
    for (const QJsonObject& r : runs) {
      const QStringList a = argv(r);
      const bool one = a.value(12).endsWith("SchedSourceA.txt");
      EXPECT_EQ(r.value("argv0").toString(), KVLocalizedPath("SchedulerExecuterPath"));
      EXPECT_EQ(a, QStringList({"--relative", "-z", "--compress", "-v", "-t",
                                "--inplace", "--bwlimit=32765", "--timeout=900", "--port=" + (c.tunnel ? tunnel : direct),
                                "--errlog-from=" + path(one ? daemonfile::SchedulerEngine1ErrorPath
                                                            : daemonfile::SchedulerEngine2ErrorPath),
                                "--progress", "--block-size=30720",
                                "--files-from=" + path(one ? daemonfile::SchedulerSourceAFilePath
                                                           : daemonfile::SchedulerSourceBFilePath),
                                "/", c.destination}));
      EXPECT_FALSE(a.join(' ').contains("annpw"));
      EXPECT_EQ(r.value("passwordVariable").toString(), "RSYNC_PASSWORD");
      EXPECT_TRUE(r.value("passwordSet").toBool());
      if (!c.tunnel) EXPECT_TRUE(r.value("passwordMatched").toBool());
      if (!one) EXPECT_EQ(r.value("shell").toString(), "/bin/sh");
    }
    EXPECT_EQ(controller->tunnels - tunnelsBefore, c.tunnel ? 1 : 0);
    EXPECT_EQ(state(), "0");
    if (c.tunnel) EXPECT_EQ(controller->reports.count(engines::ScheduledRunEnding::kCancelled), 1);
  }
}

// 1,901 files: chunks of 950, 950 and 1; the engine that ends first takes chunk 2 with the
// restart's line; one "Backup completed successfully." record goes up and "bckp" is queued.
TEST_F(ScheduledRun, ThreeChunksShareOneQueueAndTheRunCompletesOnce) {
  ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& map) {
    map.insert("ann", QVariantMap{{settings::MultipleMacState::kEnableKey, "1"},
                                  {settings::MultipleMacState::kFolderNameKey, "LAB_MAC"}});
    return true;
  }));
  QTemporaryDir set;
  files(set.path(), 1901);
  launch("ann", "annpw", {set.path()});
  waitForEnd();

  const QList<QJsonObject> runs = engineRuns();
  ASSERT_EQ(runs.size(), 3) << describe(world.service.toolRuns()).toStdString();
  // The log holds each run at its end: the first line is the engine that ended first.
  EXPECT_EQ(argv(runs[0]).last(), "ann@127.0.0.1::derivud/LAB_MAC");
  EXPECT_EQ(argv(runs[1]).last(), "ann@127.0.0.1::derivud/LAB_MAC");
  EXPECT_EQ(argv(runs[2]).last(), "ann@127.0.0.1::derivud/LAB_MAC/");
  EXPECT_EQ(argv(runs[2]).value(12), argv(runs[0]).value(12));
  EXPECT_EQ(run().engines().mBackupsetFileCount.load(), 3);
  EXPECT_EQ(run().totalFileCount(), 1901);
  EXPECT_EQ(run().progress().mSuccessCount, 1901);
  EXPECT_EQ(world.service.dump("ann").value("entries").toArray().size() >= 1901, true);

  EXPECT_EQ(controller->reports, QStringList({"Completed Successfully"}));
  EXPECT_TRUE(session().contains("Successfully completed backup"));
  EXPECT_TRUE(session().contains("Number of files considered for backup: 1901  file(s)"));
  EXPECT_TRUE(session().contains("ann has logged out"));
  EXPECT_EQ(state(), "0");
  EXPECT_FALSE(QFileInfo::exists(path(daemonfile::ScheduleBackupFolderPath)));
  EXPECT_EQ(controller->localDatabase()->firstQueuedUser(), "ann");
  OnlineLogController::SharedOnlineLogController().waitForUpload();
  ASSERT_TRUE(vztest::waitUntil([&] { return world.service.events("session-record").size() == 1; },
                                std::chrono::seconds(60)))
      << describe(world.service.toolRuns()).toStdString();
  const QJsonObject record = world.service.events("session-record")[0].toObject();
  EXPECT_TRUE(record.value("content").toVariant().toStringList().join('|').contains("Backup completed successfully."))
      << QJsonDocument(record).toJson().toStdString();
}

}  // namespace
