// Process look-up by executable name, and the kill helpers, which end only what the daemon
// started.
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/system/ProcessLookup.h"
#include "platform/Clock.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

struct Child {
  ~Child() {
    process.kill();
    process.waitForFinished(2000);
  }
  QProcess process;
};

// A process name of this test program's own, so tests running beside it never meet its children.
QString ownName(const char* stem) {
  return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid());
}

}  // namespace

TEST(ProcessHelpers, LookUpByExecutableName) {
  QTemporaryDir dir;
  const QString sleepPath = QStandardPaths::findExecutable("sleep");
  if (sleepPath.isEmpty()) GTEST_SKIP() << "sleep missing";
  const QString name = ownName("vzdcopy");
  ASSERT_TRUE(QFile::copy(sleepPath, dir.path() + "/" + name));

  QList<qint64> pids{42};
  int count = 7;
  EXPECT_EQ(getAllPidsForProcessName(name, &pids, 4, &count), NoProcessFound);
  EXPECT_TRUE(pids.isEmpty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(getAllPidsForProcessName("", &pids, 4, &count), MissingArgument);
  EXPECT_EQ(getAllPidsForProcessName(name, nullptr, 4, &count), MissingArgument);
  EXPECT_FALSE(VudizuvDaemonController::isApplicationRunning(name));

  Child one, two;
  one.process.start(dir.path() + "/" + name, {"30"});
  ASSERT_TRUE(one.process.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return getPidForProcessName(name) == one.process.processId(); }));
  two.process.start(dir.path() + "/" + name, {"30"});
  ASSERT_TRUE(two.process.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return getPidForProcessName(name) == -1; }));

  // Two copies: no single id, but the program runs.
  EXPECT_TRUE(VudizuvDaemonController::isApplicationRunning(name));
  EXPECT_EQ(getAllPidsForProcessName(name, &pids, 1, &count), TooManyProcesses);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(getAllPidsForProcessName(name, &pids, 4, &count), ProcessesFound);
  EXPECT_EQ(count, 2);
  const QList<qint64> expected{one.process.processId(), two.process.processId()};
  EXPECT_TRUE(pids.contains(expected[0]) && pids.contains(expected[1]));
  const QList<qint64> ofUser = processIDsForUserName(name, platform::system::effectiveUserName());
  EXPECT_EQ(ofUser.size(), 2);
  EXPECT_TRUE(processIDsForUserName(name, "no-such-user-zq").isEmpty());
}

TEST(ProcessHelpers, KillHelpersLeaveBystandersAlone) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  const QString tailPath = QStandardPaths::findExecutable("tail");
  if (tailPath.isEmpty()) GTEST_SKIP() << "tail missing";
  VudizuvDaemonController::System system;
  system.exit = [](int) {};
  VudizuvDaemonController controller(system);
  controller.awakeFromNib();

  // A process whose command line names the tunnel's program, and whose id the daemon's tunnel
  // pid file holds (a pid file left behind, its id since given to another program).
  const QString tunnelName = localizedString("SchedulerSTunnelName");
  const QString log = root.path() + "/" + tunnelName + ".log";
  vztest::writeText(log, "");
  Child bystander;
  bystander.process.start(tailPath, {"-f", log, "--", tunnelName});
  ASSERT_TRUE(bystander.process.waitForStarted());
  const qint64 pid = bystander.process.processId();
  vztest::writeText(controller.context().pathForApplicationFile(daemonfile::SchedulerSTunnelPIDName),
                    QString::number(pid));

  controller.launcher().tunnel().stop();
  controller.killPreviousDerivudSchRsyncExecutables();
  controller.killFileManagerWithProcessID(pid);
  controller.killFileManagerWithProcessID(controller.launcher().sizes().helperProcess());
  EXPECT_FALSE(bystander.process.waitForFinished(500));
  EXPECT_EQ(bystander.process.state(), QProcess::Running);
  // The daemon's own transfers are told to stop.
  EXPECT_EQ(vztest::readText(controller.context().pathForApplicationFile(daemonfile::SchedulerRSyncCancelFilePath)),
            "3");
}
