// The built daemon in a state folder of its own: start-up files, the ticks acting on the shared
// files, its script commands on the session bus, the single-instance guard, a restart after it
// was killed, and its systemd unit.
#include "TestSupport.h"
#include "common/DaemonCommands.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

namespace {

// A daemon starting on a busy machine may take more than a minute to its first tick.
constexpr std::chrono::seconds kTickWait{300};

bool hasSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

class Daemon {
 public:
  Daemon() {
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(VZ_BIN_DIR "/VudizuvDaemon"), {});
  }
  ~Daemon() {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) process.kill(), process.waitForFinished(5000);
  }
  QProcess process;
};

class DaemonProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hasSessionBus()) GTEST_SKIP() << "no session bus";
    resetStringTableForTesting();
  }
  QString support() const { return root_.supportFolder(); }
  QString trace() const { return vztest::readText(localizedPath("DaemonTraceFilePath")); }
  QString schedulerState() const { return vztest::readText(localizedPath("SchedulerState")); }
  // True once the daemon has started up (and so owns its bus name).
  bool startedUp(int times = 1) const { return trace().count("End of awakeFromNib  ") >= times; }
  // Waits for the show-progress tick to run twice (it makes the session-log folder again).
  bool twoShowProgressTicks() {
    const QString sessions = localizedPath("SessionLogsFolderPath");
    for (int i = 0; i < 2; ++i) {
      QDir(sessions).removeRecursively();
      if (!vztest::waitUntil([&] { return QFileInfo::exists(sessions); }, kTickWait)) return false;
    }
    return true;
  }
  // Sends a script command the way a script would.
  bool sendCommand(const char* command) {
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    if (gdbus.isEmpty()) return daemoncommands::send(command);
    return QProcess::execute(gdbus, {"call", "--session", "--dest", daemoncommands::busName(), "--object-path",
                                     daemoncommands::kObjectPath, "--method",
                                     QString(daemoncommands::kInterface) + "." + command}) == 0;
  }

  vztest::ScopedStateRoot root_;
};

TEST_F(DaemonProgram, StartUpTicksAndScriptCommands) {
  Daemon daemon;
  ASSERT_TRUE(daemon.process.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return startedUp(); }, kTickWait));
  EXPECT_EQ(schedulerState(), "0");
  EXPECT_EQ(vztest::readText(support() + "/userhomePath.txt"), root_.homeFolder());

  // The four shared folders come with the first show-progress tick; nothing is open to others.
  ASSERT_TRUE(twoShowProgressTicks());
  for (const char* key :
       {"ApplicationRootFolderPath", "ApplicationUserFolderPath", "SessionLogsFolderPath", "LogsFolderPath"})
    EXPECT_EQ(vztest::modeOf(localizedPath(key)), 0700) << key;
  QDirIterator all(support(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (all.hasNext()) {
    const QFileInfo entry(all.next());
    EXPECT_EQ(vztest::modeOf(entry.filePath()), entry.isDir() ? 0700 : 0600) << entry.filePath().toStdString();
  }

  // The console user's entry: one, with the three flags NO (logind's view changes the log-out
  // flag only where logind can be asked).
  const QVariantList entries = platform::plist::readFile(localizedPath("LogoutStatePath")).toList();
  ASSERT_EQ(entries.size(), 1);
  const QVariantMap entry = entries.first().toMap();
  EXPECT_FALSE(entry.value("BackupProgressState").toBool());
  EXPECT_FALSE(entry.value("LoginState").toBool());
  if (!QDBusConnection::systemBus().isConnected()) {
    EXPECT_FALSE(entry.value("LogoutState").toBool());
  }

  // Cut-off and stop requests without a running job return to "0".
  vztest::writeText(localizedPath("SchedulerState"), "5");
  ASSERT_TRUE(vztest::waitUntil([&] { return schedulerState() == "0"; }, kTickWait));
  vztest::writeText(localizedPath("SchedulerState"), "3");
  ASSERT_TRUE(vztest::waitUntil([&] { return schedulerState() == "0"; }, kTickWait));
  // With no job in hand the request is only cleared: no cancel is reported into a log that ended.
  EXPECT_TRUE(trace().contains("A stop request with no scheduled backup in hand is cleared"));
  EXPECT_FALSE(trace().contains(" The scheduled backup has been canceled."));

  // The progress request "1" is taken and deleted; any other value stays.
  const QString progress = localizedPath("SchedulerProgress");
  vztest::writeText(progress, "1");
  ASSERT_TRUE(vztest::waitUntil([&] { return !QFileInfo::exists(progress); }, kTickWait));
  vztest::writeText(progress, "2");
  ASSERT_TRUE(twoShowProgressTicks());
  EXPECT_EQ(vztest::readText(progress), "2");

  ASSERT_TRUE(sendCommand(daemoncommands::kCancelBackup));
  EXPECT_TRUE(trace().contains("Start of cancelBackups  "));
  ASSERT_TRUE(sendCommand(daemoncommands::kShowProgress));
  EXPECT_TRUE(trace().contains("Start of showProgress  "));
  EXPECT_EQ(daemon.process.state(), QProcess::Running);
}

TEST_F(DaemonProgram, SecondInstanceLeavesAndAKilledDaemonRestartsClean) {
  auto first = std::make_unique<Daemon>();
  ASSERT_TRUE(vztest::waitUntil([&] { return startedUp(); }, kTickWait));

  Daemon second;
  ASSERT_TRUE(second.process.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(trace().count("Start of awakeFromNib  "), 1);
  EXPECT_EQ(first->process.state(), QProcess::Running);

  // Killed outright, as a crash would: the next daemon takes the name and starts up as usual.
  first->process.kill();
  ASSERT_TRUE(first->process.waitForFinished(vztest::kRunBoundMs));
  vztest::writeText(localizedPath("SchedulerState"), "3");
  Daemon restarted;
  ASSERT_TRUE(vztest::waitUntil([&] { return startedUp(2); }, kTickWait));
  EXPECT_EQ(schedulerState(), "0");
  EXPECT_TRUE(sendCommand(daemoncommands::kCancelBackup));
  EXPECT_EQ(QDBusConnection::sessionBus().interface()->servicePid(daemoncommands::busName()).value(),
            uint(restarted.process.processId()));
  ::kill(pid_t(restarted.process.processId()), SIGTERM);
  ASSERT_TRUE(restarted.process.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(restarted.process.exitCode(), 0);
}

TEST_F(DaemonProgram, ClockStartsAtTheTimeTheEnvironmentNames) {
  vztest::ScopedEnv start("VUDIZUV_CLOCK_START", "2030-01-01T10:00:00");
  Daemon daemon;
  ASSERT_TRUE(vztest::waitUntil([&] { return startedUp(); }, kTickWait));
  EXPECT_TRUE(trace().startsWith("Tue Jan 01 2030 10:0")) << trace().toStdString();
}

TEST(DaemonUnit, SystemdUnitVerifies) {
  const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
  if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze missing";
  const QString unit = QStringLiteral(VZ_BIN_DIR "/../packaging/build-tree/vudizuv-daemon.service");
  ASSERT_TRUE(QFileInfo::exists(unit));
  QProcess verify;
  verify.start(analyze, {"verify", unit});
  ASSERT_TRUE(verify.waitForFinished(vztest::kRunBoundMs));
  const QString output = QString::fromLocal8Bit(verify.readAllStandardOutput() + verify.readAllStandardError());
  EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains("vudizuv-daemon.service")) << output.toStdString();
  EXPECT_TRUE(vztest::readText(unit).contains("Restart=always"));
}

}  // namespace
