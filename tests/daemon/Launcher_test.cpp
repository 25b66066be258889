// The launcher on its own: a job value handed to it reaches the hand-off of its backup set, or one
// of the early ends, with what it asks of the daemon recorded by a double of its host; the clock
// pinned, the tunnel's program one that is not there (a launch of the tunnel is only traced).
#include "TestSupport.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/launch/Launcher.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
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

// The daemon as the launcher sees it: application files of console user "alice" in the test's
// home, the account the launch names, and every other question answered from a field and recorded.
struct LauncherHost : launch::Launcher::Host {
  // The daemon's context the launcher is made over: the files of console user "alice".
  DaemonContext context{[] { return QStringLiteral("alice"); }};

  QString pathForApplicationFile(int id) override {
    if (id == daemonfile::SchedulerSTunnelPath) return platform::paths::homeFolder() + "/no-tunnel-program";
    return context.pathForApplicationFile(id);
  }
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override {
    calls << "guarded " + lmodeLine;
    work();
  }
  void endProcess(int status) override {
    calls << QStringLiteral("exit %1").arg(status);
    keyCopiesAtExit = keyCopies().size();
  }
  void flushPendingRecords() override { calls << "flush"; }
  bool isSystemInIdleState() override { return false; }
  QString executorPath() override { return {}; }
  void writeSchedulerState(const QString& value) override { calls << "state " + value; }
  void setSchedulerBackupStatus() override { calls << "status"; }
  void clearSchedulerBackupStatus() override { calls << "clearStatus"; }
  void killPreviousTransfers() override { calls << "killPrevious"; }
  void cleanupLogFiles() override {}
  bool isAutosyncEnabledForUser(const QString&) override { return false; }
  bool isQuotaExceededforUser(const QString&) override { return quotaExceeded; }
  QVariantMap getQuotaDetails() override { return {{"USEDQUOTASIZE", "40"}, {"TOTALQUOTASIZE", "100.4"}}; }
  bool isDefaultKeySetForUser(const QString&) override { return defaultKey; }
  void postScheduleSettings() override { calls << "roll"; }
  void deleteProcessFileList() override { calls << "deleteFiles"; }
  void logoutStr() override { calls << "logout"; }
  VudizuvProcessLib* engine(int) override { return nullptr; }
  void resetRetryCounts() override { calls << "resetRetries"; }
  bool anyRetryCount() override { return false; }
  daemonldb::DaemonLocalDatabase* localDatabase() override { return nullptr; }
  void handOffBackupSet(const QStringList& paths) override {
    handedOff << paths;
    keyCopiesAtHandOff = keyCopies().size();
    if (transferAtHandOff) state->setTransferring(true);
    if (throwAtHandOff) throw std::runtime_error("list writer failed");
  }
  void writeQuotaExcededDetailsToLogSendnotification() override { reports << "<quota note>"; }
  void writeBackupFailureCountToFile(const Item&, const QString& message) override { failures << message; }
  void checkBackupFailurNotification(const Item&) override { calls << "failureNotice"; }
  void sendNotificationReports(const QString& message) override { reports << message; }

  // The launcher's job state, which the hand-off marks as a run core would.
  JobState* state = nullptr;
  bool quotaExceeded = false, defaultKey = true, throwAtHandOff = false;
  // The run's transfer has started when the hand-off fails.
  bool transferAtHandOff = false;
  // The run's plain key copies in the launcher's key folder, and how many there were at the
  // hand-off and when the daemon ended.
  std::function<QStringList()> keyCopies;
  qsizetype keyCopiesAtHandOff = -1, keyCopiesAtExit = -1;
  QStringList calls, reports, failures;
  QList<QStringList> handedOff;
};

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.state = &state_;
    host_.keyCopies = [this] { return QDir(launcher_.keyCopy().folder()).entryList(QDir::Files); };
    KVLocalizedStringResetForTesting();
    platform::Clock::setFixed(at(10, 0));
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, false);
  }
  void TearDown() override { platform::Clock::reset(); }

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
  QString traced() { return vztest::readText(host_.context.pathForApplicationFile(daemonfile::DaemonTraceFilePath)); }

  vztest::ScopedStateRoot root_;
  LauncherHost host_;
  JobState state_;
  launch::Launcher launcher_{host_.context, state_, host_};
  JobReport& report_ = state_.report;
  ScheduledJob& inHand_ = state_.job;
  RunBook& run_ = state_.run;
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

  ASSERT_EQ(host_.handedOff, QList<QStringList>{set});
  EXPECT_EQ(inHand_.account, "u1@shown");
  EXPECT_FALSE(inHand_.tav);
  EXPECT_EQ(host_.context.shownAccountName(), "u1@shown");
  EXPECT_EQ(host_.context.transferLogin(), "u1");
  EXPECT_EQ(host_.context.sessionFile(), j.sessionFile);
  EXPECT_TRUE(vztest::readText(j.sessionFile).contains("Successfully logged on to 'u1@shown' account"));
  EXPECT_TRUE(state_.isJobInHand() && state_.isScheduled());
  EXPECT_TRUE(host_.calls.contains("state " + SchedulerState::kRunning));
  EXPECT_EQ(state_.record.scheduleStartTime, at(10, 0));
  ASSERT_NE(launcher_.progressWindow().window(), nullptr);
  EXPECT_TRUE(launcher_.progressWindow().isVisible());
  EXPECT_EQ(launcher_.progressWindow().window()->windowTitle(), "u1@shown: Diviviz era Zid progress");
  EXPECT_EQ(state_.record.mUsedQuota, 40);
  EXPECT_EQ(run_.mTotalAvailableQuota, 60);
  EXPECT_FALSE(run_.mEnableCutoffFlag);
  EXPECT_EQ(run_.cutOffTime, at(11, 0));
  EXPECT_TRUE(run_.thumbnailsDestination.isEmpty());
  EXPECT_TRUE(host_.keyCopies().isEmpty());
  EXPECT_NE(settings::CancelFile::contents(), "3");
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
    QFile::remove(host_.context.pathForApplicationFile(daemonfile::DaemonTraceFilePath));
    host_.calls.clear();
    state_.setJobInHand(false);
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, c.useTunnel);
    ScheduledJob j = job(someFiles());
    j.tav = c.tav;
    launcher_.startProcessForUser(j);
    EXPECT_EQ(state_.usesTunnel(), c.useTunnel);
    EXPECT_EQ(traced().count("Start of launchStunnel  "), c.launches) << traced().toStdString();
  }
}

// Each end before the transfer: nothing is handed off, and the daemon is asked for that end's
// steps and reports.
TEST_F(Launcher, EachEarlyEndStopsBeforeTheHandOffWithItsSteps) {
  struct Case {
    const char* name;
    std::function<void(LauncherHost&, JobState&, ScheduledJob&)> arrange;
    QStringList calls, reports, failures;
    // The run's collections of the job before were released.
    bool released = true;
  };
  const QString setFile = root_.path() + "/u1-backupset.plist";
  const QList<Case> cases = {
      {"quota used up", [](LauncherHost& h, JobState&, ScheduledJob&) { h.quotaExceeded = true; },
       {"roll", "clearStatus", "logout"}, {"<quota note>"}, {}},
      {"a transfer still marked running",
       [](LauncherHost&, JobState& s, ScheduledJob&) {
         s.setTransferring(true);
         s.setContinuousPass(true);
       },
       {"deleteFiles"}, {}, {}, false},
      {"an unreadable backup-set file",
       [&](LauncherHost&, JobState&, ScheduledJob&) { vztest::writeText(setFile, "garbage \x01\x02"); },
       {"failureNotice", "roll", "clearStatus", "logout"},
       {"Unable to perform the Backup operation, as the Backup set file could not be read. It was kept as '" + setFile +
        ".corrupt'. Select the items of the Backup set again."},
       {"Reason : The Backup set file could not be read."}},
      {"an empty backup set",
       [&](LauncherHost&, JobState&, ScheduledJob&) { ASSERT_TRUE(platform::plist::writeFile(setFile, QVariant(QStringList{}))); },
       {"failureNotice", "roll", "clearStatus", "logout"},
       {"Unable to perform the Backup operation, as there are no items found in the Backup set. Check the contents "
        "of the Backup set."},
       {"Reason : There are no items found in the Backup set. Check the contents of the Backup set."}},
      {"a private key this computer does not hold",
       [](LauncherHost& h, JobState&, ScheduledJob& j) {
         j.tav = true;
         h.defaultKey = false;
       },
       {"roll", "clearStatus", "logout"},
       {"Unable to perform the Backup operation. The private encryption key of this account is not stored on this "
        "computer. Sign in to the account in the application once to store it."},
       {"Reason : The private encryption key of this account is not stored on this computer. Sign in to the account "
        "in the application once to store it."}},
      {"the job's time is its cut-off time",
       [](LauncherHost&, JobState&, ScheduledJob& j) {
         j.cutOffEnabled = true;
         j.cutOff = j.item->scheduleTime();
       },
       {"roll", "clearStatus"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = LauncherHost{};
    host_.state = &state_;
    host_.keyCopies = [this] { return QDir(launcher_.keyCopy().folder()).entryList(QDir::Files); };
    state_ = JobState{};
    report_ = JobReport{};
    // What the job before left in the run's collections, its sizing still going.
    run_.sizing->store(true);
    run_.mBackupsetTableDict.insert("/earlier/file", 7);
    QFile::remove(setFile + ".corrupt");
    ScheduledJob j = job(someFiles());
    c.arrange(host_, state_, j);
    launcher_.startProcessForUser(j);
    // The job gave the daemon up; a transfer still marked running (and its pass) is forgotten.
    EXPECT_FALSE(state_.isJobInHand());
    EXPECT_FALSE(state_.isTransferring());
    EXPECT_FALSE(state_.isContinuousPass());

    EXPECT_TRUE(host_.handedOff.isEmpty());
    for (const QString& call : c.calls) EXPECT_TRUE(host_.calls.contains(call)) << call.toStdString();
    EXPECT_EQ(host_.reports, c.reports);
    EXPECT_EQ(host_.failures, c.failures);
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
  host_.defaultKey = false;
  const QString stored = daemonaccounts::storedPrivateKeyFile(isVudizuvApplication() ? "u1@shown" : "u1");
  ASSERT_FALSE(stored.isEmpty());
  QDir().mkpath(QFileInfo(stored).path());
  vztest::writeText(stored, encryptedString("secret"));
  ScheduledJob tav = job(someFiles());
  tav.tav = true;
  host_.throwAtHandOff = true;
  launcher_.startProcessForUser(tav);
  ASSERT_EQ(host_.handedOff.size(), 1);
  EXPECT_EQ(host_.keyCopiesAtHandOff, 1);
  EXPECT_TRUE(host_.calls.contains("exit 0"));
  EXPECT_EQ(host_.keyCopiesAtExit, 0);
  EXPECT_FALSE(host_.calls.contains("flush"));

  host_.calls.clear();
  host_.transferAtHandOff = true;
  launcher_.executeBackup(job(someFiles()));
  EXPECT_TRUE(host_.calls.contains("flush"));
  EXPECT_TRUE(host_.calls.contains("exit 0"));
}

TEST_F(Launcher, ADelayedStartComesTenSecondsLaterInASessionLogOfItsOwn) {
  const ScheduledJob j = job(someFiles());
  launcher_.startBackupProcessAfterDelay(j);
  platform::Clock::advance(9999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(host_.handedOff.isEmpty());
  platform::Clock::advance(1);
  ASSERT_TRUE(vztest::waitUntil([&] { return !host_.handedOff.isEmpty(); }));
  EXPECT_TRUE(host_.calls.contains("guarded [LMode]: Statement 5"));
  EXPECT_NE(host_.context.sessionFile(), j.sessionFile);
  EXPECT_EQ(QFileInfo(host_.context.sessionFile()).path(), host_.context.pathForApplicationFile(daemonfile::SessionLogsFolderPath));
}

TEST_F(Launcher, TheCutOffStopsAScheduledJobOnly) {
  launcher_.stopBackupDueToCutoff(false);
  EXPECT_FALSE(run_.mIsCutoffBackup);
  EXPECT_TRUE(host_.failures.isEmpty());

  launcher_.startProcessForUser(job(someFiles()));
  ASSERT_EQ(host_.handedOff.size(), 1);
  host_.calls.clear();
  state_.setTransferring(true);
  state_.record.mIsBackupCancel = state_.record.mAccountUnderMaintananceErrFlag = true;
  launcher_.stopBackupDueToCutoff(true);
  EXPECT_TRUE(run_.mIsCutoffBackup);
  EXPECT_TRUE(run_.mFilesEnumerationDone);
  // No engine runs: the window closes, the run's stop flags and retries are reset and the
  // transfer is marked over.
  EXPECT_EQ(host_.calls, (QStringList{"guarded [LMode]: Statement 1", "resetRetries", "failureNotice"}));
  EXPECT_FALSE(launcher_.progressWindow().isVisible());
  EXPECT_FALSE(state_.record.mIsBackupCancel || state_.record.mAccountUnderMaintananceErrFlag);
  EXPECT_FALSE(state_.isTransferring());
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  EXPECT_EQ(host_.failures, QStringList{"Login Failure"});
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
  launcher_.bandwidthThrottingValueWriteToFile();
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");

  // The next job starts at the limit in force.
  launcher_.startProcessForUser(job(someFiles()));
  EXPECT_FALSE(launcher_.isPause());
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
}

}  // namespace
