// The status-menu monitor and the web-management agent with the daemon, as the user's session
// runs them: the monitor's tray item and its Backup Now, the agent's commands from the service's
// web management, and the monitor's answer to the agent's refused sign-in.
#include "AgentInstance.h"
#include "EndToEnd.h"
#include "MonitorInstance.h"

#include "common/schedules/SchedulerState.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;
using Item = VudizuvScheduleItem;

constexpr std::chrono::seconds kMonitorPoll{60};  // the monitor polls every 10 s
// An item of Backup Now is due 45 s after the click; the daemon's due check runs every 5 s.
constexpr std::chrono::seconds kImmediateJob{180};

class MonitorWithDaemon : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    if (!monitor.available()) GTEST_SKIP() << monitor.error().toStdString();
  }
  vztest::MonitorInstance monitor;
};

TEST_F(MonitorWithDaemon, BackupNowFromTheTrayIsStartedByTheDaemonAndShownAsInProgress) {
  ASSERT_TRUE(daemon.start());
  ASSERT_TRUE(monitor.start()) << monitor.error().toStdString();
  EXPECT_TRUE(monitor.toolTip().contains("Vudizuv Monitor")) << monitor.toolTip().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return monitor.menuLabels().contains("Backup Now"); }, kMonitorPoll))
      << monitor.menuLabels().join(" | ").toStdString();
  EXPECT_FALSE(monitor.menuLabels().contains("Show Progress..."));

  const QDateTime before = platform::Clock::now();
  ASSERT_TRUE(monitor.click("Backup Now"));
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::DaemonInstance::schedules().size() == 1; }, kMonitorPoll));
  const QDateTime after = platform::Clock::now();
  const Item job = vztest::DaemonInstance::schedules().first();
  EXPECT_EQ(job.frequency(), Item::Once);
  EXPECT_EQ(job.vudizuvUserName(), kAccount);
  EXPECT_EQ(job.processReferenceFile(), account.backupSetFile);
  EXPECT_GE(job.scheduleTime(), before.addSecs(45).addSecs(-1));
  EXPECT_LE(job.scheduleTime(), after.addSecs(45).addSecs(1));
  // "2" asks the daemon to run it (the daemon may have taken it up already: "1").
  EXPECT_TRUE(vztest::waitUntil([&] { return daemon.schedulerState() == "2" || daemon.schedulerState() == "1"; }))
      << daemon.schedulerState().toStdString();

  ASSERT_TRUE(daemon.waitForSchedulerState(SchedulerState::kRunning, kImmediateJob)) << daemon.trace().toStdString();
  ASSERT_TRUE(daemon.waitForTrace("writeBackupsetObjectsToFile: 1 items"));
  EXPECT_EQ(vztest::DaemonInstance::schedules().first().status(), Item::InProgress);
  EXPECT_TRUE(vztest::waitUntil([&] { return monitor.menuLabels().contains("Show Progress..."); }, kMonitorPoll))
      << monitor.menuLabels().join(" | ").toStdString();
}

}  // namespace
