// A scheduled job of a classic account through the daemon's real SSL tunnel: stunnel on the
// daemon's accept port carries both engines to the stand-in service, the job completes once and
// stays on the tunnel.
#include "common/network/OnlineLogController.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include "ReporterDoubles.h"
#include "StandinSetup.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using settings::DaemonPreferences;

class ScheduledRunTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("stunnel4").isEmpty())
      GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    // The service's test authority is the one extra authority the tunnel trusts.
    const QString table = world_.service.resourceFolder() + "/Localizable.plist";
    // The whole table is read and written back with one entry added, so its other strings survive.
    // The reset comes after the write, so that a table loaded earlier does not hide the new entry.
    QVariantMap strings = platform::plist::readDictionary(table);
    strings.insert("TrustedAuthorityFile", vztest::StandinInstance::caFile());
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    resetStringTableForTesting();
    // A port this process cannot bind says nothing about the daemon, so a refusal skips the test
    // instead of failing it.
    const QJsonObject answer = world_.service.control("POST", "/control/tunnel-end", {{"port", 10900}});
    if (!answer.value("ok").toBool())
      GTEST_SKIP() << "this process may not listen on 10900 (" << answer.value("error").toString().toStdString() << ")";
    ASSERT_TRUE(world_.service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    // With the plain port mapped as well, a direct connection could also succeed. A completed job
    // therefore does not prove that the tunnel was used; the port checks on the tool's arguments
    // do.
    world_.service.mapToolPort(localizedString("NonSSLPort").toInt());
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    // An exit asked for by the controller must not end the test process.
    system.exit = [](int) {};
    controller_ = std::make_unique<VudizuvDaemonController>(vztest::watchReports(system, reports_));
    controller_->initLDB();
    DaemonPreferences::setUseSSLTunnel(true);
  }
  // This also runs when SetUp has skipped; controller_ is then still null and its reset does
  // nothing.
  void TearDown() override {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    controller_.reset();  // stops the tunnel it started
    resetStringTableForTesting();
  }

  QString path(int id) { return controller_->context().pathForApplicationFile(id); }
  QString session() { return vztest::readText(controller_->context().sessionFile()); }

  vztest::StandinSetup world_;
  vztest::ReportWatch reports_;
  std::unique_ptr<VudizuvDaemonController> controller_;
};

TEST_F(ScheduledRunTunnel, BothEnginesGoThroughTheTunnelAndTheJobCompletes) {
  QTemporaryDir set;
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    files << set.path() + QStringLiteral("/f%1.txt").arg(i);
    vztest::writeText(files.last(), "abc");
  }
  ScheduledJob job;
  job.account = job.login = "ann";
  job.serverName = "127.0.0.1";
  job.userAtServer = "ann@127.0.0.1";
  job.password = "annpw";
  job.backupSetFile = world_.root.path() + "/ann-set.plist";
  ASSERT_TRUE(platform::plist::writeFile(job.backupSetFile, QVariant(files)));
  VudizuvScheduleItem item;
  item.setUsername("ann");
  item.setVudizuvUserName("ann");
  item.setScheduleTime(platform::Clock::now());
  job.item = item;
  job.sessionFile = world_.root.path() + "/session.txt";
  // Tool runs recorded before the launch are left out of the checks below.
  const qsizetype before = world_.service.toolRuns().size();
  controller_->launcher().startProcessForUser(job);

  // Both conditions must hold in the same poll; on a timeout the session text is printed.
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return !controller_->jobState().isJobInHand() && !controller_->jobState().isTransferring(); },
      vztest::kRunBound))
      << session().toStdString();
  controller_->backupRun()->waitForListWriter();

  // Both engines' chunks went through the tunnel's port, to the local end, once each.
  const QString tunnelPort = "--port=" + localizedString("DSSLPort");
  int engineRuns = 0;
  for (const QJsonObject& r : world_.service.toolRuns().mid(before)) {
    QStringList argv;
    for (const QJsonValue& v : r.value("argv").toArray()) argv << v.toString();
    // Runs of the tool outside the engines' folders are passed over. The count after the loop
    // keeps it from passing with no engine run at all, and a third run, such as a restart, fails
    // it too.
    if (!argv.join(' ').contains("/Scheduler/Engine")) continue;
    ++engineRuns;
    EXPECT_TRUE(argv.contains(tunnelPort)) << argv.join(' ').toStdString();
    EXPECT_EQ(argv.last(), "ann@localhost::derivud");
    EXPECT_EQ(r.value("exit").toInt(), 0);
  }
  EXPECT_EQ(engineRuns, 2);
  // Comparing the whole list also catches a second report.
  EXPECT_EQ(reports_.reports, QStringList({"Completed Successfully"})) << session().toStdString();
  EXPECT_TRUE(reports_.failures.isEmpty());
  // One success for each of the files f0.txt to f2.txt.
  EXPECT_EQ(controller_->backupRun()->progress().mSuccessCount, 3);
  EXPECT_EQ(controller_->backupRun()->ending().finish().retryCount(1) +
                controller_->backupRun()->ending().finish().retryCount(2),
            0);
  // No fall-back: later jobs keep the tunnel.
  EXPECT_TRUE(DaemonPreferences::useSSLTunnel());
  // A file that cannot be read shows up as "<missing>" in the failure and cannot pass for "0".
  EXPECT_EQ(SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"), "0");
}

}  // namespace
