// The launcher among the daemon's real parts: a job value handed to it reaches the hand-off of its
// backup set, or one of the early ends, with what it wrote and reported looked at; the clock
// pinned, the tunnel's program one that is not there (a launch of the tunnel is only traced).
#include "daemon/launch/Launcher.h"
#include "../app/BrandTable.h"
#include "ReporterDoubles.h"
#include "TestSupport.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/reports/ReportTexts.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {

using Item = VudizuvScheduleItem;
using settings::DaemonPreferences;
using vztest::at;

// The daemon's end as the launcher sees it: each guarded call runs at once and is recorded by its
// line, an end is recorded with the run's key copies left at that moment.
struct Life : DaemonLife {
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override {
    calls << "guarded " + lmodeLine;
    work();
  }
  void endProcess(int status) override {
    calls << QStringLiteral("exit %1").arg(status);
    keyCopiesAtExit = keyCopies().size();
  }
  // The run's plain key copies in the launcher's key folder.
  std::function<QStringList()> keyCopies;
  qsizetype keyCopiesAtExit = -1;
  QStringList calls;
};

// The launcher among the daemon's real parts: console user "alice"'s files in the test's home, the
// job's status and quota files, a reporter whose reports are watched (none goes out), databases
// that are not opened (their flush is traced), a tunnel program that is not there. The hand-off is
// taken here: what was handed off, and the key copies at that moment, are noted.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    life_.keyCopies = [this] { return keyCopies(); };
    platform::Clock::setFixed(at(10, 0));
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, false);
    watch_.reportsGoOn = false;
    QObject::connect(&launcher_, &launch::Launcher::scheduleRollDue, [this] { ++rolls_; });
    arrangeAccount(false);
  }
  void TearDown() override { platform::Clock::reset(); }

  // The account's quota file (40 of 100.4 MB used, or all of 100 with `quotaUsedUp`) and its
  // default key.
  void arrangeAccount(bool quotaUsedUp, bool defaultKey = true) {
    context_.setAccountNames("u1@shown", "u1");
    quota_.update(quotaUsedUp ? QVariantMap{{"USEDQUOTASIZE", "100"}, {"TOTALQUOTASIZE", "100"}}
                              : QVariantMap{{"USEDQUOTASIZE", "40"}, {"TOTALQUOTASIZE", "100.4"}});
    const QString keys = context_.pathForApplicationFile(daemonfile::DefaultKeyPath);
    QDir().mkpath(QFileInfo(keys).path());
    ASSERT_TRUE(platform::plist::writeFile(keys, defaultKey ? QVariantMap{{"u1", "DEFAULT"}} : QVariantMap{}));
  }
  QStringList keyCopies() { return QDir(launcher_.keyCopy().folder()).entryList(QDir::Files); }
  QString schedulerState() {
    return SchedulerState::read(context_.pathForApplicationFile(daemonfile::SchedulerState)).value_or("");
  }
  // The application-status file names a scheduled job's account.
  bool statusMarked() {
    return settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Schedule");
  }
  launch::Launcher::HandOff handOffWatch() {
    return [this](const ScheduledJob&, const QStringList& paths) {
      handedOff_ << paths;
      keyCopiesAtHandOff_ = keyCopies().size();
      if (transferAtHandOff_) state_.setTransferring(true);
      if (throwAtHandOff_) throw std::runtime_error("list writer failed");
    };
  }

  // A daily job of "u1" (shown as "u1@shown") taken up at 9:59, on a backup set of `set`.
  ScheduledJob job(const QStringList& set) {
    ScheduledJob j;
    Item item;
    item.setUsername("u1");
    item.setVudizuvUserName("u1@shown");
    item.setScheduleTime(at(9, 59));
    item.setFrequency(Item::Daily);
    j.item = item;
    j.scheduledAt = at(9, 59);
    j.account = "u1@shown";
    j.login = "u1";
    j.serverName = "10.0.0.9";
    j.backupSetFile = root_.path() + "/u1-backupset.plist";
    EXPECT_TRUE(platform::plist::writeFile(j.backupSetFile, QVariant(set)));
    j.sessionFile = root_.path() + "/u1-session.txt";
    return j;
  }
  QStringList someFiles() {
    vztest::writeText(root_.path() + "/set/a.txt", "aaaa");
    return {root_.path() + "/set/a.txt"};
  }
  QString traced() { return vztest::readText(context_.pathForApplicationFile(daemonfile::DaemonTraceFilePath)); }

  vztest::ScopedStateRoot root_;
  vztest::BrandTable table_{"vudizuv", {{"SchedulerSTunnelPath", "/nonexistent/no-tunnel-program"}}};
  DaemonContext context_{[] { return QStringLiteral("alice"); }};
  JobState state_;
  JobStatusFiles status_{context_, state_, [](const QString&) { return false; }};
  QuotaFile quota_{context_, state_};
  vztest::ReportWatch watch_;
  vztest::WatchedReporter reporter_{context_, state_, quota_, {}, watch_};
  QStringList databaseTrace_;
  daemonldb::DatabaseUpkeep databases_{context_, state_, [this](const QString& line) { databaseTrace_ << line; }};
  Life life_;
  QList<QStringList> handedOff_;
  qsizetype keyCopiesAtHandOff_ = -1;
  bool transferAtHandOff_ = false, throwAtHandOff_ = false;
  int rolls_ = 0;
  launch::Launcher launcher_{engines::RunParts{context_, state_, reporter_, quota_, status_, life_, databases_},
                             handOffWatch()};
  ScheduledJob& inHand_ = state_.job;
  RunBook& run_ = state_.run;
  JobReport& report_ = state_.report;
};

// The launch reads the job it is handed only: a job left in hand from before (another account, a
// TAV one with a cut-off) leaves no trace in it.
TEST_F(Launcher, AJobReachesTheHandOffFromTheJobItIsHanded) {
  inHand_.account = inHand_.login = "stale";
  inHand_.tav = true;
  inHand_.cutOffEnabled = true;
  inHand_.sessionFile = root_.path() + "/stale-session.txt";
  const QStringList set = someFiles();
  ScheduledJob j = job(set);
  j.cutOff = at(11, 0);
  launcher_.startProcessForUser(j);

  ASSERT_EQ(handedOff_, QList<QStringList>{set});
  EXPECT_EQ(inHand_.account, "u1@shown");
  EXPECT_FALSE(inHand_.tav);
  EXPECT_EQ(context_.shownAccountName(), "u1@shown");
  EXPECT_EQ(context_.transferLogin(), "u1");
  EXPECT_EQ(context_.sessionFile(), j.sessionFile);
  EXPECT_TRUE(vztest::readText(j.sessionFile).contains("Successfully logged on to 'u1@shown' account"));
  EXPECT_TRUE(state_.isJobInHand() && state_.isScheduled());
  EXPECT_EQ(schedulerState(), SchedulerState::kRunning);
  EXPECT_TRUE(statusMarked());
  EXPECT_EQ(state_.record.scheduleStartTime, at(10, 0));
  ASSERT_NE(launcher_.progressWindow().window(), nullptr);
  EXPECT_TRUE(launcher_.progressWindow().isVisible());
  EXPECT_EQ(launcher_.progressWindow().window()->windowTitle(), "u1@shown: Diviviz era Zid progress");
  EXPECT_EQ(state_.record.mUsedQuota, 40);
  EXPECT_EQ(run_.mTotalAvailableQuota, 60);
  EXPECT_FALSE(run_.mEnableCutoffFlag);
  EXPECT_EQ(run_.cutOffTime, at(11, 0));
  EXPECT_TRUE(run_.thumbnailsDestination.isEmpty());
  EXPECT_TRUE(keyCopies().isEmpty());
  EXPECT_NE(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_TRUE(launcher_.isThrottleRefreshActive());
  launcher_.stopThrottleRefresh();
  EXPECT_FALSE(launcher_.isThrottleRefreshActive());
}

// The tunnel follows the daemon preferences, for classic accounts only.
TEST_F(Launcher, TheTunnelStartsWhenThePreferencesAskForItAndTheAccountIsClassic) {
  struct Case {
    const char* name;
    bool useTunnel, tav;
    qsizetype launches;
  };
  const Case cases[] = {{"off", false, false, 0}, {"on", true, false, 1}, {"on, TAV account", true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(context_.pathForApplicationFile(daemonfile::DaemonTraceFilePath));
    state_.setJobInHand(false);
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, c.useTunnel);
    ScheduledJob j = job(someFiles());
    j.tav = c.tav;
    launcher_.startProcessForUser(j);
    EXPECT_EQ(state_.usesTunnel(), c.useTunnel);
    EXPECT_EQ(traced().count("Start of launchStunnel  "), c.launches) << traced().toStdString();
  }
}

// Each end before the transfer: nothing is handed off, and that end's steps are done: the roll
// of the job's item, the account's mark in the application-status file gone, the log-out line,
// the run's files, the reports and the missed-job count.
TEST_F(Launcher, EachEarlyEndStopsBeforeTheHandOffWithItsSteps) {
  struct Case {
    const char* name;
    std::function<void(JobState&, ScheduledJob&)> arrange;
    bool rolled, statusCleared, loggedOut;
    QStringList reports, failures;
    bool failureChecked = false;
    // The run's collections of the job before were released; its working files removed.
    bool released = true;
    bool runFilesRemoved = false;
  };
  const QString setFile = root_.path() + "/u1-backupset.plist";
  const QList<Case> cases = {
      {"quota used up",
       [this](JobState&, ScheduledJob&) { arrangeAccount(true); },
       true,
       true,
       true,
       {reports::kQuotaExceededText},
       {}},
      {"a transfer still marked running",
       [](JobState& s, ScheduledJob&) {
         s.setTransferring(true);
         s.setContinuousPass(true);
       },
       false,
       false,
       false,
       {},
       {},
       false,
       false,
       true},
      {"an unreadable backup-set file",
       [&](JobState&, ScheduledJob&) { vztest::writeText(setFile, "garbage \x01\x02"); },
       true,
       true,
       true,
       {"Unable to perform the Backup operation, as the Backup set file could not be read. It was kept as '" + setFile +
        ".corrupt'. Select the items of the Backup set again."},
       {"Reason : The Backup set file could not be read."},
       true},
      {"an empty backup set",
       [&](JobState&, ScheduledJob&) { ASSERT_TRUE(platform::plist::writeFile(setFile, QVariant(QStringList{}))); },
       true,
       true,
       true,
       {"Unable to perform the Backup operation, as there are no items found in the Backup set. Check the contents "
        "of the Backup set."},
       {"Reason : There are no items found in the Backup set. Check the contents of the Backup set."},
       true},
      {"a private key this computer does not hold",
       [this](JobState&, ScheduledJob& j) {
         j.tav = true;
         arrangeAccount(false, false);
       },
       true,
       true,
       true,
       {"Unable to perform the Backup operation. The private encryption key of this account is not stored on this "
        "computer. Sign in to the account in the application once to store it."},
       {"Reason : The private encryption key of this account is not stored on this computer. Sign in to the account "
        "in the application once to store it."}},
      {"the job's time is its cut-off time",
       [](JobState&, ScheduledJob& j) {
         j.cutOffEnabled = true;
         j.cutOff = j.item->scheduleTime();
       },
       true,
       true,
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrangeAccount(false);
    state_ = JobState{};
    watch_.reports.clear();
    watch_.failures.clear();
    watch_.failureChecks = 0;
    rolls_ = 0;
    handedOff_.clear();
    // What the job before left: its account's mark, its working files and its collections, its
    // sizing still going.
    ASSERT_TRUE(status_.setBackupStatus());
    const QString runFolder = context_.pathForApplicationFile(daemonfile::ScheduleBackupFolderPath);
    ASSERT_TRUE(QDir().mkpath(runFolder));
    run_.sizing->store(true);
    run_.mBackupsetTableDict.insert("/earlier/file", 7);
    QFile::remove(setFile + ".corrupt");
    ScheduledJob j = job(someFiles());
    QFile::remove(j.sessionFile);
    c.arrange(state_, j);
    launcher_.startProcessForUser(j);
    // The job gave the daemon up; a transfer still marked running (and its pass) is forgotten.
    EXPECT_FALSE(state_.isJobInHand());
    EXPECT_FALSE(state_.isTransferring());
    EXPECT_FALSE(state_.isContinuousPass());

    EXPECT_TRUE(handedOff_.isEmpty());
    EXPECT_EQ(rolls_ > 0, c.rolled);
    EXPECT_EQ(!statusMarked(), c.statusCleared);
    EXPECT_EQ(vztest::readText(j.sessionFile).contains("u1@shown has logged out"), c.loggedOut);
    EXPECT_EQ(!QFileInfo::exists(runFolder), c.runFilesRemoved);
    EXPECT_EQ(watch_.reports, c.reports);
    EXPECT_EQ(watch_.failures, c.failures);
    EXPECT_EQ(watch_.failureChecks > 0, c.failureChecked);
    EXPECT_FALSE(launcher_.progressWindow().isVisible());
    EXPECT_EQ(run_.mBackupsetTableDict.isEmpty(), c.released);
    EXPECT_EQ(run_.sizing->load(), !c.released);
  }
}

TEST_F(Launcher, TheEndsOfAnUnreadableOrEmptySetAreFailuresTheReportsKnowOf) {
  const QString setFile = root_.path() + "/u1-backupset.plist";
  const ScheduledJob j = job({});
  launcher_.startProcessForUser(j);
  EXPECT_TRUE(run_.backupSetEmpty);
  EXPECT_TRUE(run_.failureMessage && report_.isFailureMessage && report_.isBackupSetNil);
  EXPECT_TRUE(vztest::readText(j.sessionFile)
                  .contains("Unable to perform the Backup operation, Reason : There are no items found in the Backup "
                            "set. Please check the contents of the Backup set."));

  run_ = RunBook{};
  report_ = JobReport{};
  vztest::writeText(setFile, "garbage");
  launcher_.startProcessForUser(j);
  // Kept aside with what it held; the session log and the error log name the copy.
  EXPECT_FALSE(QFileInfo::exists(setFile));
  EXPECT_EQ(vztest::readText(setFile + ".corrupt"), "garbage");
  EXPECT_TRUE(run_.failureMessage && report_.isFailureMessage && report_.isBackupSetNil);
  EXPECT_TRUE(vztest::readText(j.sessionFile).contains("It was kept as '" + setFile + ".corrupt'"));
  EXPECT_TRUE(KVLogger::getErrorLogContentForScheduledBackup().contains("The Backup set file could not be read"));
}

// An exception while the backup set is handed off ends the daemon; the plain key goes first, and
// the records of a running transfer are written.
TEST_F(Launcher, AnExceptionAtTheHandOffRemovesTheKeyAndEndsTheDaemon) {
  // A private-key TAV account: its run has a plain copy of the stored key at the hand-off.
  arrangeAccount(false, false);
  const QString stored = daemonaccounts::storedPrivateKeyFile(isVudizuvApplication() ? "u1@shown" : "u1");
  ASSERT_FALSE(stored.isEmpty());
  QDir().mkpath(QFileInfo(stored).path());
  vztest::writeText(stored, encryptedString("secret"));
  ScheduledJob tav = job(someFiles());
  tav.tav = true;
  throwAtHandOff_ = true;
  launcher_.startProcessForUser(tav);
  ASSERT_EQ(handedOff_.size(), 1);
  EXPECT_EQ(keyCopiesAtHandOff_, 1);
  EXPECT_TRUE(life_.calls.contains("exit 0"));
  EXPECT_EQ(life_.keyCopiesAtExit, 0);
  EXPECT_FALSE(databaseTrace_.contains("Start of flushPendingRecords  "));

  life_.calls.clear();
  transferAtHandOff_ = true;
  launcher_.executeBackup(job(someFiles()));
  EXPECT_TRUE(databaseTrace_.contains("Start of flushPendingRecords  "));
  EXPECT_TRUE(life_.calls.contains("exit 0"));
}

TEST_F(Launcher, ADelayedStartComesTenSecondsLaterInASessionLogOfItsOwn) {
  const ScheduledJob j = job(someFiles());
  launcher_.startBackupProcessAfterDelay(j);
  platform::Clock::advance(9999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(handedOff_.isEmpty());
  platform::Clock::advance(1);
  ASSERT_TRUE(vztest::waitUntil([&] { return !handedOff_.isEmpty(); }));
  EXPECT_TRUE(life_.calls.contains("guarded [LMode]: Statement 5"));
  EXPECT_NE(context_.sessionFile(), j.sessionFile);
  EXPECT_EQ(QFileInfo(context_.sessionFile()).path(),
            context_.pathForApplicationFile(daemonfile::SessionLogsFolderPath));
}

TEST_F(Launcher, TheCutOffStopsAScheduledJobOnly) {
  launcher_.stopBackupDueToCutoff(false);
  EXPECT_FALSE(run_.mIsCutoffBackup);
  EXPECT_TRUE(watch_.failures.isEmpty());

  launcher_.startProcessForUser(job(someFiles()));
  ASSERT_EQ(handedOff_.size(), 1);
  life_.calls.clear();
  state_.setTransferring(true);
  state_.record.mIsBackupCancel = state_.record.mAccountUnderMaintenanceErrFlag = true;
  launcher_.stopBackupDueToCutoff(true);
  EXPECT_TRUE(run_.mIsCutoffBackup);
  EXPECT_TRUE(run_.mFilesEnumerationDone);
  // No engine runs: the window closes, the run's stop flags and retries are reset and the
  // transfer is marked over; the missed job is counted and its alert checked.
  EXPECT_EQ(life_.calls, QStringList{"guarded [LMode]: Statement 1"});
  EXPECT_FALSE(launcher_.run().anyRetries());
  EXPECT_EQ(watch_.failureChecks, 1);
  EXPECT_FALSE(launcher_.progressWindow().isVisible());
  EXPECT_FALSE(state_.record.mIsBackupCancel || state_.record.mAccountUnderMaintenanceErrFlag);
  EXPECT_FALSE(state_.isTransferring());
  EXPECT_EQ(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_EQ(watch_.failures, QStringList{"Login Failure"});
}

TEST_F(Launcher, APauseLeftFromBeforeEndsWithTheNextJobAndPauseResumeFollowsItsAccount) {
  DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, true);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleForIdleKey, 25);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, 40);
  launcher_.startProcessForUser(job(someFiles()));
  const settings::PauseFiles files("u1@shown");
  ASSERT_EQ(vztest::readText(files.throttlePath()), "75");
  const std::optional<runs::RunThrottle::Controls> controls = launcher_.throttleControls();
  ASSERT_TRUE(controls && *controls == (runs::RunThrottle::Controls{true, 25, true}));

  EXPECT_EQ(launcher_.pauseResume("Pause"), "Resume");
  EXPECT_TRUE(launcher_.isPause());
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
  launcher_.bandwidthThrottlingValueWriteToFile();
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");

  // The next job starts at the limit in force.
  launcher_.startProcessForUser(job(someFiles()));
  EXPECT_FALSE(launcher_.isPause());
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
}

// The status menu's pause and resume of the job under way (through the account's shared pause
// files) show in the daemon's progress window as they are made: the clock stands still here, so
// the throttle's refresh never comes.
TEST_F(Launcher, APauseFromAnotherProgramShowsAsItIsMade) {
  transferAtHandOff_ = true;
  launcher_.startProcessForUser(job(someFiles()));
  ASSERT_TRUE(state_.isTransferring());
  const settings::PauseFiles files("u1@shown");
  ASSERT_TRUE(files.pause());
  EXPECT_TRUE(vztest::waitUntil([&] { return launcher_.isPause(); }));
  EXPECT_TRUE(traced().contains("The progress window says: Paused (Resume offered)")) << traced().toStdString();
  ASSERT_TRUE(files.resume("75"));
  EXPECT_TRUE(vztest::waitUntil([&] { return !launcher_.isPause(); }));
  EXPECT_TRUE(traced().contains("The progress window says: resumed (Pause offered)")) << traced().toStdString();
}

}  // namespace
