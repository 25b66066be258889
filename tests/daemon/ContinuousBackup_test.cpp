// Continuous backup: the set-up from the account's settings, the watcher's callback, and the pass
// with its spill file, schedule guard and account-check failures, on a pinned clock and a real
// watched folder.
#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <stdexcept>

namespace {

class FakeHost : public ContinuousBackup::Host {
 public:
  void cancelBackupProcess() override { ++cancels; }
  bool shouldExecuteBackupForUser(const QString&) override { return !interactiveRun; }
  void setUserData(const QVariantMap& lastLogin) override { userData = lastLogin; }
  bool isValidTavUser(const QString&) override { return valid; }
  void accountCheckFailed(const QString& account) override { failedAccount = account; }
  void setTAVBandwidthFileForUser(const QString&) override {}
  void setOperationStartTime(const QString& time) override { startTime = time; }
  void executeBackup(const ContinuousBackup::Pass& pass) override {
    if (failRun) throw std::runtime_error("the run failed");
    passes.push_back(pass);
  }
  void endProcess(int status) override { exitStatus = status; }
  void guarded(const std::function<void()>& work) override {
    try {
      work();
    } catch (const std::exception&) {
      ++caught;
    }
  }

  bool interactiveRun = false, valid = true, failRun = false;
  int cancels = 0, exitStatus = -1, caught = 0;
  QString failedAccount, startTime;
  QVariantMap userData;
  std::vector<ContinuousBackup::Pass> passes;
};

class Continuous : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    watched = root.path() + "/watched";
    ASSERT_TRUE(QDir().mkpath(watched));
    signIn("alice");
  }
  void TearDown() override { platform::Clock::reset(); }

  // The account of the last log-in, a TAV account with `watched` as its backup set.
  void signIn(const QString& account, bool tav = true) {
    ASSERT_TRUE(platform::plist::writeFile(context.applicationFile(daemonfile::LastUserLoginDetailsFilePath, {}),
                                           QVariantMap{{"VudizuvUsername", account}, {"DerivudUserName", QString(account + "-t")}}));
    ASSERT_TRUE(platform::plist::writeFile(context.applicationFile(daemonfile::BackupsetPath, account), QStringList{watched}));
    const QString marker = context.applicationFile(daemonfile::TavUserDetails, account);
    if (tav) {
      ASSERT_TRUE(platform::writeFileAtomically(marker, "tav"));
    } else {
      QFile::remove(marker);
    }
    setSettings(account, "1", "1");
  }
  void setSettings(const QString& account, const QString& enabled, const QString& frequency) {
    ASSERT_TRUE(platform::plist::writeFile(cdp.CDPStateFilePathForUser(account),
                                           QVariantMap{{"Enabled", enabled}, {"Frequency", frequency}, {"Username", account}}));
  }
  QString write(const QString& name, const QByteArray& bytes = "x") {
    const QString path = watched + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Waits until the watcher hears of `path` (written again until it does, since the watcher may
  // still be setting up its watches).
  void waitForEvent(const QString& name) {
    const QString path = watched + "/" + name;
    ASSERT_TRUE(vztest::waitUntil([&] {
      write(name);
      return cdp.filesToBackup().contains(path);
    }));
  }
  // Moves the pinned clock on by the pass interval until `passes` passes have run.
  bool passesRun(size_t passes) {
    return vztest::waitUntil([&] {
      if (host.passes.size() < passes) platform::Clock::advance(qint64(cdp.timeInterval()) * 1000);
      return host.passes.size() >= passes;
    });
  }

  vztest::ScopedStateRoot root;
  FakeHost host;
  // The daemon's files of console user "tester" in the test's home.
  DaemonContext context{[] { return QStringLiteral("tester"); }};
  JobState state;
  ContinuousBackup cdp{context, host, state};
  QString watched;
};

}  // namespace

TEST_F(Continuous, IntervalsRestartsAndStops) {
  cdp.initializeCDP();
  EXPECT_TRUE(cdp.isWatching());
  EXPECT_EQ(cdp.timeInterval(), 30);
  EXPECT_EQ(cdp.previousUser(), "alice");

  setSettings("alice", "1", "5");
  cdp.initializeCDP();
  EXPECT_EQ(cdp.timeInterval(), 300);
  setSettings("alice", "1", "61");  // 3660 s: the same account keeps its timer
  cdp.initializeCDP();
  EXPECT_EQ(cdp.timeInterval(), 300);
  EXPECT_TRUE(cdp.isWatching());

  signIn("bob");
  setSettings("bob", "1", "61");  // a new account with it starts nothing
  state.setContinuousPass(true);
  cdp.initializeCDP();
  EXPECT_FALSE(cdp.isWatching());
  EXPECT_EQ(host.cancels, 1);
  EXPECT_FALSE(state.isContinuousPass());

  setSettings("bob", "1", "2");
  cdp.initializeCDP();
  EXPECT_EQ(cdp.timeInterval(), 120);
  EXPECT_EQ(cdp.previousUser(), "bob");
  setSettings("bob", "0", "2");
  cdp.initializeCDP();
  EXPECT_FALSE(cdp.isWatching());

  signIn("carol", false);  // not a TAV account: no watcher
  cdp.initializeCDP();
  EXPECT_FALSE(cdp.isWatching());
}

TEST_F(Continuous, WatcherCallbackQueuesWhatAPassMaySend) {
  struct Case {
    FSData event;
    QString queued;  // "" for nothing
  };
  const std::vector<Case> cases = {
      {FSData("/d/a.txt", "", 0), "/d/a.txt"},
      {FSData("/d/a.txt", "", 4), "/d/a.txt"},
      {FSData("/d/Backups.backupdb/x", "", 4), ""},
      {FSData("/d/.a.txt.tmp1", "/d/a.txt", 3), "/d/a.txt"},  // an editor's save
      {FSData("/d/.a.txt.tmp1", "/d/a.doc", 3), "/d/a.doc"},
      {FSData("/d/.hidden", "/d/b.txt", 3), "/d/b.txt"},
      {FSData("", "/d/in.txt", 11), "/d/in.txt"},
      {FSData("/d/out.txt", "", 12), ""},
      {FSData("/d/gone.txt", "", 1), ""},
      {FSData("/d/folder", "", 7), ""},
  };
  for (const Case& c : cases) {
    cdp.fileChanged(c.event);
    const QStringList queued = cdp.filesToBackup().dataArray();
    EXPECT_EQ(queued, c.queued.isEmpty() ? QStringList() : QStringList{c.queued}) << c.event.Path1().toStdString();
  }
}

TEST_F(Continuous, APassSendsEachChangedFileOnceAndLeavesOutHugeOnes) {
  cdp.initializeCDP();
  waitForEvent("ready.txt");
  QFile::remove(watched + "/ready.txt");
  cdp.filesToBackup().dataArray();
  const QString notes = write("notes.txt", "one");
  write("notes.txt", "two");
  QFile huge(watched + "/huge.bin");
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(600LL * 1024 * 1024));  // sparse
  huge.close();
  waitForEvent("sentinel.txt");
  QFile::remove(watched + "/sentinel.txt");  // gone by the pass: left out

  ASSERT_TRUE(passesRun(1));
  // A copy: the next pass appended to host.passes may move the first.
  const ContinuousBackup::Pass pass = host.passes[0];
  EXPECT_EQ(pass.paths, QStringList{notes});
  EXPECT_EQ(pass.account, "alice");
  EXPECT_EQ(pass.portArgument, "--port=443");
  EXPECT_TRUE(state.isJobInHand());
  EXPECT_TRUE(state.isContinuousPass());
  EXPECT_EQ(host.userData.value("VudizuvUsername").toString(), "alice");
  EXPECT_EQ(host.startTime, QLocale::c().toString(platform::Clock::now(), "MM/dd/yyyy hh:mm:ss AP"));
  EXPECT_TRUE(host.startTime.startsWith("12/14/2026 10:0"));
  EXPECT_TRUE(vztest::readText(pass.sessionFile).contains("Successfully logged on to 'alice' account"));

  // The run ends; a later change goes in the next pass, logged in the same day's session log.
  state.setJobInHand(false);
  state.setContinuousPass(false);
  waitForEvent("later.txt");
  ASSERT_TRUE(passesRun(2));
  EXPECT_EQ(host.passes[1].paths, QStringList{watched + "/later.txt"});
  EXPECT_EQ(host.passes[1].sessionFile, pass.sessionFile);
}

TEST_F(Continuous, ChangesDuringAJobGoToTheSpillFileAndTheNextPassTakesThem) {
  QStringList files;
  for (int i = 0; i < 1000; ++i) {
    files << watched + QStringLiteral("/f%1").arg(i);
    cdp.filesToBackup().pushDataAtEnd(files.last());
  }
  state.setJobInHand(true);
  cdp.startCDPBackup();
  const QString spillFile = context.applicationFile(daemonfile::CDPTempFile, "alice");
  ASSERT_TRUE(QFileInfo::exists(spillFile));
  EXPECT_EQ(vztest::modeOf(spillFile), 0600);
  EXPECT_TRUE(cdp.collectedFiles().isEmpty());

  for (const QString& file : files) vztest::writeText(file, "x");
  state.setJobInHand(false);
  cdp.startCDPBackup();
  EXPECT_FALSE(QFileInfo::exists(spillFile));
  ASSERT_EQ(host.passes.size(), 1u);
  QStringList sent = host.passes[0].paths;
  sent.sort();
  files.sort();
  EXPECT_EQ(sent, files);
}

TEST_F(Continuous, NoPassRightBeforeAScheduleOrDuringAnInteractiveRun) {
  VudizuvScheduleItem item;
  item.setScheduleTime(platform::Clock::now().addSecs(3 * 60 + 20));
  ASSERT_TRUE(writeToArchivedFile({item}, context.applicationFile(daemonfile::SchedulerSettingsFile, {}), kSchedulesKey));
  cdp.filesToBackup().pushDataAtEnd(write("a.txt"));
  cdp.startCDPBackup();
  EXPECT_TRUE(host.passes.empty());
  EXPECT_EQ(cdp.collectedFiles().size(), 1) << "kept for a later pass";

  item.setScheduleTime(platform::Clock::now().addSecs(10 * 60));
  ASSERT_TRUE(writeToArchivedFile({item}, context.applicationFile(daemonfile::SchedulerSettingsFile, {}), kSchedulesKey));
  host.interactiveRun = true;
  cdp.startCDPBackup();
  EXPECT_TRUE(host.passes.empty());
  host.interactiveRun = false;
  cdp.startCDPBackup();
  EXPECT_EQ(host.passes.size(), 1u);
}

TEST_F(Continuous, AccountCheckFailures) {
  host.valid = false;
  const QString list = context.applicationFile(daemonfile::LoggedInUserNamesListPath, {});
  vztest::writeText(list, "alice2\nalice\nbob");
  const QString output = context.applicationFile(daemonfile::SchedulerLoginInfo, {});
  vztest::writeText(output, "@ERROR: account has been cancelled\n");
  cdp.filesToBackup().pushDataAtEnd(write("a.txt"));
  state.setJobInHand(false);
  cdp.startCDPBackup();
  EXPECT_TRUE(host.passes.empty());
  EXPECT_EQ(host.failedAccount, "alice");
  EXPECT_EQ(platform::plist::readDictionary(cdp.CDPStateFilePathForUser("alice")).value("Enabled").toString(), "0");
  EXPECT_EQ(vztest::readText(list), "alice2\nbob");
  EXPECT_TRUE(cdp.collectedFiles().isEmpty());

  vztest::writeText(output, "@ERROR: protocol version mismatch -- is your shell clean?\n");
  cdp.filesToBackup().pushDataAtEnd(write("b.txt"));
  cdp.startCDPBackup();
  EXPECT_EQ(host.exitStatus, -1) << "the reports get their time first";
  platform::Clock::advance(11000);
  EXPECT_TRUE(vztest::waitUntil([&] { return host.exitStatus == 0; }));
}

// The pass timer's work runs inside the daemon's guard: an exception in a pass reaches it instead
// of leaving through the event loop.
TEST_F(Continuous, APassRunsUnderTheDaemonsGuard) {
  host.failRun = true;
  cdp.initializeCDP();
  waitForEvent("a.txt");
  EXPECT_TRUE(vztest::waitUntil([&] {
    if (host.caught == 0) platform::Clock::advance(qint64(cdp.timeInterval()) * 1000);
    return host.caught == 1;
  }));
}
