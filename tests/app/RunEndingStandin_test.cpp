// Whole backup runs through the stand-in service and tool, ended by RunEnding: a three-chunk run
// that completes with its report record on the service, and a Cancel during a paced transfer.
#include "QuietRunHosts.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"

#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using runs::InteractiveBackupRun;
using runs::RunEnding;

using Controller = vztest::BackupRunController;
using Database = vztest::RecordingDatabase;

// Processes this program started and that have not ended, the stand-in service aside.
qsizetype livingChildren() {
  QList<QByteArray> names = vztest::livingChildCommands();
  names.removeAll("vz-standin-serv");
  return names.size();
}

class RunEndingStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    ASSERT_TRUE(
        service.createAccount({{"login", "jkey"}, {"password", "tavpw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}}));
    service.mapToolPort(443);
    platform::setComputerNameForTesting(QString("Lab & <Co>"));
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts << r.title + ": " + r.text;
      return platform::kAlertFirstButtonReturn;
    });
    paths = runs::interactiveRunPaths("jkey");
    account.accountName = account.user = "jkey";
    account.server = "127.0.0.1";
    account.password = "tavpw";
    account.executerPath = service.vptavTool();
    account.tav = true;
    account.defaultKey = true;
    account.proxyArgument = "--proxy=";
    account.bandwidthArguments = {"--bw-file=" + paths.processFolder + "/bw_tav.txt",
                                  "--bw-file=" + paths.processFolder + "/VPThrottleB.txt"};

    RunReports& reports = ending.reports();
    reports.account() = {};
    reports.account().userName = reports.account().loginName = "jkey";
    reports.account().password = "tavpw";
    reports.account().server = "127.0.0.1";
    reports.account().executorPath = service.vptavTool();
    reports.account().tav = true;
    reports.account().defaultKey = true;
    reports.account().rootUserFolder = root.path() + "/root";
    reports.account().remoteFolderName = [](const QString&) { return QString("Lab_MAC"); };
    OnlineLogController::sharedOnlineLogController().setSessionPath(root.path() + "/messages");

    controller.run = &run;
    controller.setEnding(&ending);
    start.userName = "jkey";
    start.sessionFile = root.path() + "/session.txt";
    start.processFolder = paths.processFolder;
    start.tav = true;
    settings::CancelFile::startRSyncOperation();
    settings::ApplicationStatus::setInteractiveBackupStatus("jkey");
  }
  void TearDown() override {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    OnlineLogController::sharedOnlineLogController().setSessionPath({});
    platform::setAlertResponder({});
    platform::setComputerNameForTesting(std::nullopt);
    platform::Clock::reset();
  }
  using RunReports = runs::RunReports;
  QString session() { return QString::fromUtf8(platform::readWholeFile(start.sessionFile)); }

  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
  session::Services services = vztest::servicesWithRecordingDatabase();
  Database* database = vztest::recordingDatabase(services);
  Controller controller;
  InteractiveBackupRun run{controller, *services.localDatabase, &controller};
  vztest::QuietRunNeighbours neighbours;
  vztest::QuietRunSearch search;
  RunEnding ending{run, services, neighbours, search};
  RunEnding::Start start;
  run::RunPaths paths;
  InteractiveBackupRun::Account account;
  QStringList alerts;
};

TEST_F(RunEndingStandinTest, AThreeChunkRunCompletesAndLeavesOneRecordOnTheService) {
  QTemporaryDir set;
  for (int i = 0; i < 1901; ++i) vztest::writeText(set.path() + QString("/f%1.txt").arg(i), "x");
  run.prepare(paths, account);
  ending.startRun(start);
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return database->codes.contains("bckp"); }, std::chrono::seconds(120)))
      << session().toStdString();
  run.waitForListWriter();

  EXPECT_EQ(service.toolRuns().size(), 3);
  const QString text = session();
  EXPECT_TRUE(text.contains("Successfully completed backup")) << text.toStdString();
  EXPECT_TRUE(text.contains("Number of files considered for backup: 1901  file(s)"));
  EXPECT_TRUE(text.contains("Number of files backed up: 1901  file(s)"));
  EXPECT_EQ(database->codes, QStringList({"bckp"}));
  EXPECT_FALSE(QFileInfo::exists(paths.processFolder));

  ASSERT_TRUE(
      vztest::waitUntil([&] { return service.events("session-record").size() == 1; }, std::chrono::seconds(60)));
  EXPECT_TRUE(QFile::exists(root.path() + "/root/SessionUpload/Lab/BackupTime.txt"));
  const QJsonObject record = service.events("session-record")[0].toObject();
  EXPECT_EQ(record.value("machineFolder").toString(), "Lab");
  EXPECT_EQ(record.value("status").toString(), "Success");
  EXPECT_EQ(record.value("optype").toString(), "Interactive Backup");
  EXPECT_TRUE(record.value("lpath").toString().endsWith(".txt")) << record.value("lpath").toString().toStdString();
  const QJsonArray content = record.value("content").toArray();
  EXPECT_TRUE(content.contains("Computer Name : Lab & <Co>")) << QJsonDocument(content).toJson().toStdString();
  EXPECT_TRUE(content.contains("Number of files considered for backup: 1901 file(s)"));
  EXPECT_TRUE(content.contains("Number of files backed up now: 1901 file(s)"));
}

TEST_F(RunEndingStandinTest, CancelDuringAPacedTransferStopsBothToolsAndEndsTheRun) {
  QTemporaryDir set;
  for (int i = 0; i < 4; ++i) vztest::writeText(set.path() + QString("/big%1.bin").arg(i), QString(2 << 20, u'a'));
  ASSERT_TRUE(service.setLinkKBps(64));
  run.prepare(paths, account);
  ending.startRun(start);
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        return run.engines().engine(1).isRunning() && run.engines().engine(2).isRunning() &&
               run.progress().display().progressShown;
      },
      std::chrono::seconds(60)));

  QElapsedTimer clock;
  clock.start();
  ending.cancelBackupProcess();
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts.isEmpty(); }, std::chrono::seconds(60)));
  std::printf("cancel to the run's end: %lld ms\n", static_cast<long long>(clock.elapsed()));
  run.waitForListWriter();

  EXPECT_FALSE(run.engines().engine(1).isRunning());
  EXPECT_FALSE(run.engines().engine(2).isRunning());
  // No tool of the run is left (the report's upload, a child too, may come and go meanwhile).
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        OnlineLogController::sharedOnlineLogController().waitForUpload();
        return livingChildren() == 0;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(alerts, QStringList({"Backup canceled!: Some files selected for backup may not have been backed up as the "
                                 "operation was manually canceled, while it was underway."}));
  EXPECT_TRUE(session().contains("Backup operation canceled by user"));
  EXPECT_EQ(database->codes, QStringList({"bckp"}));
  EXPECT_FALSE(QFileInfo::exists(paths.processFolder));
  EXPECT_FALSE(QFileInfo::exists(paths.privateKeyFile));
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Interactive"));
  // Nothing partial reached the store.
  for (const QJsonValue& file : service.dump("jkey").value("files").toArray())
    EXPECT_EQ(file.toObject().value("size").toInteger(), 2 << 20)
        << file.toObject().value("path").toString().toStdString();
  ASSERT_TRUE(
      vztest::waitUntil([&] { return service.events("session-record").size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(service.events("session-record")[0].toObject().value("status").toString(), "Failure");
}

// The service refuses connections: a one-file run retries its engine sixteen times, waiting 10 s
// for the first six, 120 s for the next eight and 10 s for the last two (the clock is pinned, so
// only the test's advances let a retry start), goes direct from the second retry on, and gives up.
TEST_F(RunEndingStandinTest, ARefusedRunRetriesSixteenTimesThenGivesUp) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/one.txt", "x");
  ASSERT_TRUE(service.addFault({{"target", "transfer"}, {"action", "refuse"}}));
  settings::DaemonPreferences::setUseSSLTunnel(true);
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  run.prepare(paths, account);
  ending.startRun(start);
  run::RunFinish& finish = ending.finish();
  run.writeBackupsetObjectsToFile({set.path()});

  const auto advance = [](qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
  };
  QList<qint64> waits;
  for (int retry = 1; retry <= 16; ++retry) {
    ASSERT_TRUE(vztest::waitUntil([&] { return finish.isRetryPending(1); }, std::chrono::seconds(60)))
        << "retry " << retry;
    EXPECT_EQ(finish.retryCount(1), retry);
    const qint64 wait = run::RunFinish::retryDelay(retry).count();
    advance(wait - 1);
    EXPECT_TRUE(finish.isRetryPending(1)) << "retry " << retry;
    advance(1);
    ASSERT_TRUE(vztest::waitUntil([&] { return !finish.isRetryPending(1); })) << "retry " << retry;
    waits << wait;
    if (retry == 2) {
      EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(false));
    }
  }
  EXPECT_EQ(waits, QList<qint64>({10000, 10000, 10000, 10000, 10000, 10000, 120000, 120000, 120000, 120000, 120000,
                                  120000, 120000, 120000, 10000, 10000}));
  // The seventeenth end: no retry is left, and after its pause the run gives up.
  ASSERT_TRUE(vztest::waitUntil([&] { return finish.isPaused(); }, std::chrono::seconds(60)));
  advance(2000);
  ASSERT_TRUE(vztest::waitUntil([&] { return database->codes.contains("bckp"); }));
  run.waitForListWriter();
  EXPECT_FALSE(finish.isRetryPending(1));
  EXPECT_EQ(session().count("Retrying..."), 1);
  EXPECT_TRUE(
      session().contains("Unable to continue  backup operation. Reason: Connection Failed. Unable to connect to "
                         "the server. Try later."));
  EXPECT_EQ(database->codes, QStringList({"bckp"}));
}

}  // namespace
