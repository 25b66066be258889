// Continuous backup: the set-up from the account's settings, the watcher's callback, and the pass
// with its spill file, schedule guard and account-check failures, on a pinned clock and a real
// watched folder, with the daemon's own files and job state; the launch, the scheduled run, the
// account service and the daemon's end are recording doubles.
#include "daemon/continuous/ContinuousBackup.h"
#include "AccountServiceDoubles.h"
#include "DaemonParts.h"
#include "TestSupport.h"
#include "common/network/OnlineLogController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/StatusFiles.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <stdexcept>

namespace {

// What a pass started: the job it handed to the launch and its files as the run book had them.
struct Started {
  ScheduledJob job;
  QStringList paths;
  QString executorPath;
};

class Continuous : public ::testing::Test {
 protected:
  Continuous() { parts_.console = "tester"; }

  void SetUp() override {
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    watched_ = root_.path() + "/watched";
    ASSERT_TRUE(QDir().mkpath(watched_));
    signIn("alice");
    parts_.launches.atStart = [this](const ScheduledJob& job) {
      if (failRun_) throw std::runtime_error("the run failed");
      started_.push_back({job, parts_.state.run.mSelectedFilePaths, parts_.state.executorPath});
    };
  }
  void TearDown() override { platform::Clock::reset(); }

  // The account of the last log-in, a TAV account with `watched` as its backup set.
  void signIn(const QString& account, bool tav = true) {
    ASSERT_TRUE(platform::plist::writeFile(context_.applicationFile(daemonfile::LastUserLoginDetailsFilePath, {}),
                                           QVariantMap{{"VudizuvUsername", account},
                                                       {"DerivudUserName", QString(account + "-t")},
                                                       {"VudizuvPassword", encryptedString("pw of " + account)},
                                                       {"serverName", "tav.example"}}));
    ASSERT_TRUE(platform::plist::writeFile(context_.applicationFile(daemonfile::BackupsetPath, account),
                                           QStringList{watched_}));
    const QString marker = context_.applicationFile(daemonfile::TavUserDetails, account);
    if (tav) {
      ASSERT_TRUE(platform::writeFileAtomically(marker, "tav"));
    } else {
      QFile::remove(marker);
    }
    setSettings(account, "1", "1");
  }
  void setSettings(const QString& account, const QString& enabled, const QString& frequency) {
    ASSERT_TRUE(
        platform::plist::writeFile(cdp_.cdpStateFilePathForUser(account),
                                   QVariantMap{{"Enabled", enabled}, {"Frequency", frequency}, {"Username", account}}));
  }
  QString write(const QString& name, const QByteArray& bytes = "x") {
    const QString path = watched_ + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Sets continuous backup up and returns once the watcher hears the watched folder, with its
  // queue empty. A sentinel is written until it is queued (the watches may still be being set
  // up), then removed; the later events of its last writes may still be on their way, so a
  // file moved in from outside, which is one event, is waited for: once it is queued, every
  // earlier event is too.
  void startWatching() {
    cdp_.initializeCDP();
    ASSERT_TRUE(cdp_.isWatching());
    const QString sentinel = watched_ + "/.sentinel";
    ASSERT_TRUE(vztest::waitUntil([&] {
      vztest::writeText(sentinel, "s");
      return cdp_.filesToBackup().contains(sentinel);
    }));
    QFile::remove(sentinel);
    moveIn(".drain");
    QFile::remove(watched_ + "/.drain");
    cdp_.filesToBackup().dataArray();
  }
  // A change of `name` that is one event of the watcher: the file is written outside the watched
  // folder and moved in. Waits until it is queued; nothing of it comes later.
  QString moveIn(const QString& name, const QByteArray& bytes = "x") {
    const QString outside = root_.path() + "/outside-" + name, path = watched_ + "/" + name;
    vztest::writeText(outside, QString::fromUtf8(bytes));
    EXPECT_TRUE(::rename(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()) == 0);
    EXPECT_TRUE(vztest::waitUntil([&] { return cdp_.filesToBackup().contains(path); })) << name.toStdString();
    return path;
  }
  // Moves the pinned clock on by the pass interval until `passes` passes have run.
  bool passesRun(size_t passes) {
    return vztest::waitUntil([&] {
      if (started_.size() < passes) platform::Clock::advance(qint64(cdp_.timeInterval()) * 1000);
      return started_.size() >= passes;
    });
  }

  vztest::ScopedStateRoot root_;
  // The daemon's files of console user "tester" in the test's home.
  vztest::DaemonParts parts_;
  vztest::AccountServiceDouble accounts_;
  DaemonContext& context_ = parts_.context;
  JobState& state_ = parts_.state;
  ContinuousBackup cdp_{parts_.continuous(accounts_)};
  QString watched_;
  std::vector<Started> started_;
  bool failRun_ = false;
};

}  // namespace

TEST_F(Continuous, IntervalsRestartsAndStops) {
  cdp_.initializeCDP();
  EXPECT_TRUE(cdp_.isWatching());
  EXPECT_EQ(cdp_.timeInterval(), 30);
  EXPECT_EQ(cdp_.previousUser(), "alice");

  setSettings("alice", "1", "5");
  cdp_.initializeCDP();
  EXPECT_EQ(cdp_.timeInterval(), 300);
  setSettings("alice", "1", "61");  // 3660 s: the same account keeps its timer
  cdp_.initializeCDP();
  EXPECT_EQ(cdp_.timeInterval(), 300);
  EXPECT_TRUE(cdp_.isWatching());

  signIn("bob");
  setSettings("bob", "1", "61");  // a new account with it starts nothing
  state_.setContinuousPass(true);
  cdp_.initializeCDP();
  EXPECT_FALSE(cdp_.isWatching());
  EXPECT_EQ(parts_.run.cancels, QStringList{"CDP"});  // the pass of the account before is stopped
  EXPECT_FALSE(state_.isContinuousPass());

  setSettings("bob", "1", "2");
  cdp_.initializeCDP();
  EXPECT_EQ(cdp_.timeInterval(), 120);
  EXPECT_EQ(cdp_.previousUser(), "bob");
  setSettings("bob", "0", "2");
  cdp_.initializeCDP();
  EXPECT_FALSE(cdp_.isWatching());

  signIn("carol", false);  // not a TAV account: no watcher
  cdp_.initializeCDP();
  EXPECT_FALSE(cdp_.isWatching());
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
    cdp_.fileChanged(c.event);
    const QStringList queued = cdp_.filesToBackup().dataArray();
    EXPECT_EQ(queued, c.queued.isEmpty() ? QStringList() : QStringList{c.queued}) << c.event.path1().toStdString();
  }
}

TEST_F(Continuous, APassSendsEachChangedFileOnceAndLeavesOutHugeOnes) {
  startWatching();
  const QString notes = write("notes.txt", "one");
  write("notes.txt", "two");
  QFile huge(watched_ + "/huge.bin");
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(600LL * 1024 * 1024));  // sparse
  huge.close();
  // Once the sentinel is queued, so are the events of the writes before it.
  moveIn("sentinel.txt");
  QFile::remove(watched_ + "/sentinel.txt");  // gone by the pass: left out

  ASSERT_TRUE(passesRun(1));
  // A copy: the next pass appended to `started` may move the first.
  const Started pass = started_[0];
  EXPECT_EQ(pass.paths, QStringList{notes});
  EXPECT_EQ(pass.executorPath, transfertool::executerPathTAV());
  // The pass's job: the account of the last log-in, checked, with its own session log.
  EXPECT_EQ(accounts_.continuousChecked, QStringList{"alice-t"});
  EXPECT_EQ(pass.job.account, "alice");
  EXPECT_EQ(pass.job.login, "alice-t");
  EXPECT_EQ(pass.job.password, "pw of alice");
  EXPECT_EQ(pass.job.serverName, "tav.example");
  EXPECT_TRUE(pass.job.tav);
  EXPECT_FALSE(pass.job.item.has_value());
  EXPECT_EQ(pass.job.destination, "/");
  EXPECT_EQ(context_.shownAccountName(), "alice");
  EXPECT_EQ(context_.transferLogin(), "alice-t");
  const auto [first, second] = schedule::Scheduler::bandwidthFileOptions("alice");
  EXPECT_EQ(state_.bandwidthFiles, (std::array<QString, 2>{first, second}));
  EXPECT_TRUE(state_.isJobInHand());
  EXPECT_TRUE(state_.isContinuousPass());
  const QString startTime = OnlineLogController::sharedOnlineLogController().operationStartTime();
  EXPECT_EQ(startTime, QLocale::c().toString(platform::Clock::now(), "MM/dd/yyyy hh:mm:ss AP"));
  EXPECT_TRUE(startTime.startsWith("12/14/2026 10:0"));
  EXPECT_TRUE(vztest::readText(pass.job.sessionFile).contains("Successfully logged on to 'alice' account"));

  // The run ends; a later change goes in the next pass, logged in the same day's session log.
  state_.setJobInHand(false);
  state_.setContinuousPass(false);
  moveIn("later.txt");
  ASSERT_TRUE(passesRun(2));
  EXPECT_EQ(started_[1].paths, QStringList{watched_ + "/later.txt"});
  EXPECT_EQ(started_[1].job.sessionFile, pass.job.sessionFile);
}

// A change that comes right after a tick is passed within one interval of it, with room for the
// pass's preparation, not at the next regular tick; the ticks then keep their interval from there.
TEST_F(Continuous, AChangeRightAfterATickIsPassedWithinOneInterval) {
  startWatching();
  moveIn("first.txt");
  ASSERT_TRUE(passesRun(1));  // the tick that takes it
  state_.setJobInHand(false);
  state_.setContinuousPass(false);
  const qint64 interval = qint64(cdp_.timeInterval()) * 1000;

  moveIn("note.txt");  // queued at the tick's time
  QCoreApplication::processEvents();
  platform::Clock::advance(interval - ContinuousBackup::kPassLeadMs);
  ASSERT_TRUE(vztest::waitUntil([&] { return started_.size() == 2; }));
  EXPECT_EQ(started_[1].paths, QStringList{watched_ + "/note.txt"});
  state_.setJobInHand(false);
  state_.setContinuousPass(false);

  moveIn("later.txt");
  QCoreApplication::processEvents();
  platform::Clock::advance(interval - ContinuousBackup::kPassLeadMs - 1);
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(started_.size(), 2u);  // not before its own lead
  platform::Clock::advance(1);
  ASSERT_TRUE(vztest::waitUntil([&] { return started_.size() == 3; }));
}

TEST_F(Continuous, ChangesDuringAJobGoToTheSpillFileAndTheNextPassTakesThem) {
  QStringList files;
  for (int i = 0; i < 1000; ++i) {
    files << watched_ + QStringLiteral("/f%1").arg(i);
    cdp_.filesToBackup().pushDataAtEnd(files.last());
  }
  state_.setJobInHand(true);
  cdp_.startCDPBackup();
  const QString spillFile = context_.applicationFile(daemonfile::CDPTempFile, "alice");
  ASSERT_TRUE(QFileInfo::exists(spillFile));
  EXPECT_EQ(vztest::modeOf(spillFile), 0600);
  EXPECT_TRUE(cdp_.collectedFiles().isEmpty());

  for (const QString& file : files) vztest::writeText(file, "x");
  state_.setJobInHand(false);
  cdp_.startCDPBackup();
  EXPECT_FALSE(QFileInfo::exists(spillFile));
  ASSERT_EQ(started_.size(), 1u);
  QStringList sent = started_[0].paths;
  sent.sort();
  files.sort();
  EXPECT_EQ(sent, files);
}

TEST_F(Continuous, NoPassRightBeforeAScheduleOrDuringAnInteractiveRun) {
  VudizuvScheduleItem item;
  item.setScheduleTime(platform::Clock::now().addSecs(3 * 60 + 20));
  ASSERT_TRUE(
      writeToArchivedFile({item}, context_.applicationFile(daemonfile::SchedulerSettingsFile, {}), kSchedulesKey));
  cdp_.filesToBackup().pushDataAtEnd(write("a.txt"));
  cdp_.startCDPBackup();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(cdp_.collectedFiles().size(), 1) << "kept for a later pass";

  item.setScheduleTime(platform::Clock::now().addSecs(10 * 60));
  ASSERT_TRUE(
      writeToArchivedFile({item}, context_.applicationFile(daemonfile::SchedulerSettingsFile, {}), kSchedulesKey));
  // The main application backs the same account up.
  settings::ApplicationStatus::setInteractiveBackupStatus("alice");
  parts_.programsRunning << "ZedividivoRid";
  cdp_.startCDPBackup();
  EXPECT_TRUE(started_.empty());
  parts_.programsRunning.clear();
  cdp_.startCDPBackup();
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(Continuous, AccountCheckFailures) {
  accounts_.continuousValid = false;
  // The used quota of the account's quota file.
  context_.setAccountNames("alice", "alice-t");
  parts_.quota.update({{"USEDQUOTASIZE", "12.5"}});
  state_.record.isValidUser = true;
  const QString list = context_.applicationFile(daemonfile::LoggedInUserNamesListPath, {});
  vztest::writeText(list, "alice2\nalice\nbob");
  const QString output = context_.applicationFile(daemonfile::SchedulerLoginInfo, {});
  vztest::writeText(output, "@ERROR: account has been cancelled\n");
  cdp_.filesToBackup().pushDataAtEnd(write("a.txt"));
  state_.setJobInHand(false);
  cdp_.startCDPBackup();
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(state_.record.isValidUser);
  EXPECT_EQ(state_.record.userNameForValidAccount, "alice");
  EXPECT_EQ(state_.record.mUsedQuota, 12.5);
  EXPECT_FALSE(state_.isJobInHand());
  EXPECT_EQ(platform::plist::readDictionary(cdp_.cdpStateFilePathForUser("alice")).value("Enabled").toString(), "0");
  EXPECT_EQ(vztest::readText(list), "alice2\nbob");
  EXPECT_TRUE(cdp_.collectedFiles().isEmpty());

  vztest::writeText(output, "@ERROR: protocol version mismatch -- is your shell clean?\n");
  cdp_.filesToBackup().pushDataAtEnd(write("b.txt"));
  cdp_.startCDPBackup();
  EXPECT_TRUE(parts_.life.ends.isEmpty()) << "the reports get their time first";
  platform::Clock::advance(11000);
  EXPECT_TRUE(vztest::waitUntil([&] { return !parts_.life.ends.isEmpty(); }));
  EXPECT_EQ(parts_.life.ends, QList<int>{0});
}

// The pass timer's work runs inside the daemon's guard: an exception in a pass reaches it instead
// of leaving through the event loop.
TEST_F(Continuous, APassRunsUnderTheDaemonsGuard) {
  failRun_ = true;
  startWatching();
  moveIn("a.txt");
  EXPECT_TRUE(vztest::waitUntil([&] {
    if (parts_.life.ends.isEmpty()) platform::Clock::advance(qint64(cdp_.timeInterval()) * 1000);
    return !parts_.life.ends.isEmpty();
  }));
  EXPECT_EQ(parts_.life.ends, QList<int>{0});  // the daemon ends, to be started_ again
}
