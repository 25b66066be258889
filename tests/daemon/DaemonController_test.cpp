// The daemon controller's ticks, status files, size requests and quota file, driven directly with
// a pinned clock and doubles for the console session.
#include "AccountServiceDoubles.h"
#include "TestSupport.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/LogoutState.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

using platform::system::GraphicalSessionState;

class SizeResponderDouble : public BackgroundSizeResponder {
 public:
  void setUserName(const QString& user) override { users << user; }
  VPSizeCalculatorDelegate calculatorDelegate() override { return {}; }
  QStringList users;
};

class DaemonController : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    controller_ = make();
  }

  // A controller; `change` puts the test's answers in the system.
  std::unique_ptr<VudizuvDaemonController> make(
      const std::function<void(VudizuvDaemonController::System&)>& change = {}) {
    VudizuvDaemonController::System system;
    system.consoleUser = [this] { return consoleUser_; };
    system.sessionState = [this](const QString&) { return session_; };
    system.exit = [this](int status) { exits_ << status; };
    system.sizeResponder = sizes_;
    // The machine's own processes (an end-to-end test's main application) are no concern here.
    system.programRunning = [this](const QString& name) { return running_.contains(name); };
    if (change) change(system);
    return std::make_unique<VudizuvDaemonController>(system);
  }

  QString path(int id) { return controller_->context().pathForApplicationFile(id); }
  QString traceText() { return vztest::readText(path(daemonfile::DaemonTraceFilePath)); }
  QString state() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"); }
  QVariantMap logoutEntry() {
    return logoutstate::entryFor(logoutstate::read(path(daemonfile::LogoutStatePath)), consoleUser_);
  }

  vztest::ScopedStateRoot root_;
  QString consoleUser_ = "alice";
  QStringList running_;
  GraphicalSessionState session_ = GraphicalSessionState::Unknown;
  QList<int> exits_;
  std::shared_ptr<SizeResponderDouble> sizes_ = std::make_shared<SizeResponderDouble>();
  std::unique_ptr<VudizuvDaemonController> controller_;
};

TEST_F(DaemonController, StartUpLeavesIdleStateAndHomeFileAndTicksFollowTheClock) {
  vztest::writeText(path(daemonfile::SchedulerState), "1");
  controller_->awakeFromNib();
  EXPECT_EQ(state(), "0");
  const QString homeFile = path(daemonfile::ApplicationRootFolderPath) + "/userhomePath.txt";
  EXPECT_EQ(vztest::readText(homeFile), root_.homeFolder());
  EXPECT_EQ(vztest::modeOf(homeFile), 0600);
  EXPECT_EQ(controller_->updateTimer().interval(), 5000);
  EXPECT_EQ(controller_->stopTransferTimer().interval(), 10000);
  EXPECT_EQ(controller_->showProgressTimer().interval(), 5000);
  EXPECT_TRUE(traceText().contains("Start of awakeFromNib  ") && traceText().contains("End of awakeFromNib  "));

  // The show-progress tick makes the missing shared folders, owner-only.
  platform::Clock::advance(5000);
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo::exists(path(daemonfile::SessionLogsFolderPath)); }));
  for (const int id :
       {daemonfile::ApplicationUserFolderPath, daemonfile::SessionLogsFolderPath, daemonfile::LogsFolderPath})
    EXPECT_EQ(vztest::modeOf(path(id)), 0700) << id;
}

TEST_F(DaemonController, StopTickActsOnStopAndCutOffOnly) {
  controller_->awakeFromNib();
  struct Case {
    QString written;
    QString after;
    QString traced;  // "" when nothing is to be traced
  };
  const Case cases[] = {
      {"3", "0", "Start of sendNotificationReports: The scheduled backup has been canceled."},
      {"5", "0", "Start of stopBackupDueToCutoff  "},
      {"2", "2", ""},
      {"1", "1", ""},
  };
  for (const Case& c : cases) {
    // A report uploads the day's session records with the transfer tool, started from a thread
    // of its own. Until that child executes the tool it holds a copy of every descriptor open at
    // its start, the state file's lock among them when that was held, and a pinned clock makes
    // the state's writer give up on a held lock at once: the upload ends before the next case.
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    QFile::remove(path(daemonfile::DaemonTraceFilePath));
    vztest::writeText(path(daemonfile::SchedulerState), c.written);
    controller_->jobState().setJobInHand(true);
    // The cut-off stop acts on a scheduled job only.
    controller_->jobState().setScheduled(c.written == "5");
    controller_->checkForStopTransfer();
    EXPECT_EQ(state(), c.after) << c.written.toStdString();
    EXPECT_EQ(controller_->jobState().isJobInHand(), c.after == c.written) << c.written.toStdString();
    if (!c.traced.isEmpty()) {
      EXPECT_TRUE(traceText().contains(c.traced)) << traceText().toStdString();
    }
  }
  // A missing file is left missing.
  QFile::remove(path(daemonfile::SchedulerState));
  controller_->checkForStopTransfer();
  EXPECT_EQ(state(), "<missing>");
}

TEST_F(DaemonController, StopWithARunningEngineIsHandedToTheCancel) {
  controller_->awakeFromNib();
  controller_->engineOne()->setArguments({"/bin/sleep", "60"});
  controller_->engineOne()->startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return controller_->engineOne()->isRunning(); }));
  vztest::writeText(path(daemonfile::SchedulerState), "3");
  controller_->checkForStopTransfer();
  EXPECT_TRUE(traceText().contains("Start of cancelBackups  "));
  EXPECT_FALSE(traceText().contains("The scheduled backup has been canceled."));
  EXPECT_EQ(state(), "3");
  controller_->engineOne()->stopProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !controller_->engineOne()->isOperationIsRunning(); }));
}

TEST_F(DaemonController, ProgressRequestIsDeletedOnlyWhenItAsksForTheWindow) {
  const QString progress = path(daemonfile::SchedulerProgress);
  vztest::writeText(progress, "2");
  controller_->checkForShowProgress();
  EXPECT_TRUE(QFileInfo::exists(progress));
  EXPECT_FALSE(traceText().contains("Start of showProgress"));
  vztest::writeText(progress, "1");
  controller_->checkForShowProgress();
  EXPECT_FALSE(QFileInfo::exists(progress));
  EXPECT_TRUE(traceText().contains("Start of showProgress  "));

  // "ShowProgressForScheduledJob" NO closes the window on every tick.
  platform::plist::writeFile(path(daemonfile::DaemonPreferencePath),
                             QVariantMap{{"ShowProgressForScheduledJob", false}});
  QFile::remove(path(daemonfile::DaemonTraceFilePath));
  controller_->checkForShowProgress();
  controller_->checkForShowProgress();
  EXPECT_EQ(traceText().count("Start of closeBackupProgressWindow"), 2);
}

TEST_F(DaemonController, LogoutStateFollowsTheConsoleSession) {
  using namespace logoutstate;
  // First tick: one entry, three NO flags; logind that cannot be asked changes nothing.
  controller_->checkForShowProgress();
  controller_->checkForShowProgress();
  const QVariantList entries = read(path(daemonfile::LogoutStatePath));
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(
      entries.first().toMap(),
      (QVariantMap{{kBackupProgressState, false}, {kLoginState, false}, {kLogoutState, false}, {kUserName, "alice"}}));
  EXPECT_EQ(vztest::modeOf(path(daemonfile::LogoutStatePath)), 0600);

  // Gone from the screen during a run: the run goes on.
  updateEntry(path(daemonfile::LogoutStatePath), "alice", [](QVariantMap& e) {
    e.insert(kBackupProgressState, true);
    return true;
  });
  session_ = GraphicalSessionState::Away;
  controller_->checkForShowProgress();
  EXPECT_TRUE(logoutEntry().value(kLogoutState).toBool());
  EXPECT_TRUE(traceText().contains("[LMode]: Statement 8"));
  EXPECT_TRUE(exits_.isEmpty());

  // Back: the session log and account are kept for the next daemon, which this one makes way for.
  controller_->context().setAccountNames("Shown", "login");
  controller_->context().setSessionFile("/logs/Schedule 12-14-2026.log");
  session_ = GraphicalSessionState::Active;
  controller_->checkForShowProgress();
  const QVariantMap entry = logoutEntry();
  EXPECT_FALSE(entry.value(kLoginState).toBool());
  EXPECT_FALSE(entry.value(kLogoutState).toBool());
  EXPECT_EQ(entry.value(kSession).toString(), "/logs/Schedule 12-14-2026.log");
  EXPECT_EQ(entry.value(kVudizuvUser).toString(), "Shown");
  EXPECT_TRUE(traceText().contains("[LMode]: Statement 9"));
  EXPECT_EQ(exits_, QList<int>{0});
}

TEST_F(DaemonController, ExceptionInATickEndsTheDaemonWithZeroAfterFlushing) {
  // The account check of the due job fails with an exception.
  auto throwing = make([](VudizuvDaemonController::System& system) {
    system.accounts = vztest::accountsWith([](vztest::AccountsWith& accounts) {
      accounts.check = [](const QString&, ScheduledJob&) -> bool { throw std::runtime_error("check failed"); };
    });
  });
  VudizuvScheduleItem due;
  due.setUsername("u1");
  due.setVudizuvUserName("u1");
  due.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(9, 59)));
  due.setFrequency(VudizuvScheduleItem::Daily);
  ASSERT_TRUE(writeToArchivedFile({due}, path(daemonfile::SchedulerSettingsFile), kSchedulesKey));
  throwing->jobState().setTransferring(true);
  throwing->checkForUpdate();
  EXPECT_EQ(exits_, QList<int>{0});
  const QString text = traceText();
  EXPECT_TRUE(text.contains("Start of flushPendingRecords"));
  EXPECT_TRUE(text.contains("[LMode]: Statement 1"));
}

TEST_F(DaemonController, StatusFileEntries) {
  const QString status = settings::ApplicationStatus::path();
  const QString cdp = settings::ApplicationStatus::continuousBackupStatusPath();
  settings::ApplicationStatus::setInteractiveBackupStatus("other");
  controller_->context().setAccountNames("bob", "bob.login");
  controller_->jobState().setContinuousPass(true);
  ASSERT_TRUE(controller_->statusFiles().setBackupStatus());
  // The interactive entry's owner (this process) is no concern of the daemon's entries.
  const auto entries = [&status] {
    QVariantMap map = platform::plist::readDictionary(status);
    map.remove("InteractiveOwner");
    return map;
  };
  EXPECT_EQ(entries(), (QVariantMap{{"Interactive", "other"}, {"Schedule", "bob"}}));
  EXPECT_EQ(platform::plist::readDictionary(cdp), (QVariantMap{{"CDP", "bob"}}));
  EXPECT_EQ(vztest::modeOf(status), 0600);

  // An interactive run of another account never holds a scheduled one back, nor one of the same
  // account while the main application does not run.
  EXPECT_TRUE(controller_->statusFiles().mayBackUp(controller_->context().shownAccountName()));
  EXPECT_TRUE(controller_->statusFiles().mayBackUp("other"));
  // While it runs, the same account's scheduled backup waits; another account's does not.
  running_ << "ZedividivoRid";
  EXPECT_FALSE(controller_->statusFiles().mayBackUp("other"));
  EXPECT_TRUE(controller_->statusFiles().mayBackUp("bob"));

  ASSERT_TRUE(controller_->statusFiles().clearBackupStatus());
  EXPECT_EQ(entries(), (QVariantMap{{"Interactive", "other"}}));
  EXPECT_EQ(platform::plist::readDictionary(cdp), QVariantMap{});
}

TEST_F(DaemonController, BackgroundSizeRequests) {
  controller_->awakeFromNib();
  const QString flag = localizedPath("BackupsetSizeFlagPath");
  const QString sizes = localizedPath("BackupsetSizePath").replace("%@", "bob");
  const QString folder = root_.path() + "/photos";
  QDir().mkpath(folder);

  // Every path sized: the request is withdrawn.
  vztest::writeText(flag, "bob");
  platform::plist::writeFile(sizes, QVariantMap{{folder, "1024"}});
  controller_->checkForStopTransfer();
  EXPECT_EQ(vztest::readText(flag), " ");

  // A path still "--": measured at once for that account, marked in progress.
  vztest::writeText(flag, "bob");
  platform::plist::writeFile(sizes, QVariantMap{{folder, "--"}});
  controller_->backupSetDidChange();
  EXPECT_EQ(vztest::readText(flag), "bob.progress");
  EXPECT_EQ(sizes_->users, QStringList{"bob"});
  ASSERT_TRUE(vztest::waitUntil([&] { return !controller_->backgroundSizeCalculator().isCalculatingSize(); }));

  // Asked again within five minutes: that tick passes, the next one measures.
  vztest::writeText(flag, "bob");
  platform::Clock::advance(60 * 1000);
  controller_->backupSetDidChange();
  EXPECT_EQ(vztest::readText(flag), "bob");
  controller_->backupSetDidChange();
  EXPECT_EQ(vztest::readText(flag), "bob.progress");
  ASSERT_TRUE(vztest::waitUntil([&] { return !controller_->backgroundSizeCalculator().isCalculatingSize(); }));

  // A request left in progress by an earlier daemon is asked again at start-up.
  vztest::writeText(flag, "bob.progress");
  controller_->restartSizeCalculation();
  EXPECT_EQ(vztest::readText(flag), "bob");
}

TEST_F(DaemonController, QuotaDetailsRoundTripPerBrandName) {
  controller_->context().setAccountNames("Shown", "login");
  const QString file = root_.supportFolder() + "/Users/Shown/QuotaDetails.plist";
  EXPECT_EQ(controller_->quotaFile().details(), (QVariantMap{{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 0.0}}));

  controller_->quotaFile().update({{"TOTALQUOTASIZE", 5120.0}, {"USEDQUOTASIZE", 100.5}});
  const QVariantMap stored = platform::plist::readDictionary(file);
  EXPECT_EQ(decryptedString(stored.value("TOTALQUOTASIZE").toString()), "5120.000000");
  EXPECT_EQ(decryptedString(stored.value("USEDQUOTASIZE").toString()), "100.500000");
  EXPECT_EQ(controller_->quotaFile().details(), (QVariantMap{{"TOTALQUOTASIZE", 5120.0}, {"USEDQUOTASIZE", 100.5}}));

  // A total of 0 is no answer: the stored total stays. A text total is stored as its number.
  controller_->quotaFile().update({{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", "7"}});
  EXPECT_EQ(controller_->quotaFile().details(), (QVariantMap{{"TOTALQUOTASIZE", 5120.0}, {"USEDQUOTASIZE", 7.0}}));
  EXPECT_EQ(decryptedString(platform::plist::readDictionary(file).value("USEDQUOTASIZE").toString()), "7.000000");

  // A negative used value reads 0; plain numbers read as they are.
  platform::plist::writeFile(file, QVariantMap{{"TOTALQUOTASIZE", encryptedString("100.000000")},
                                               {"USEDQUOTASIZE", encryptedString("-3.000000")}});
  EXPECT_EQ(controller_->quotaFile().details().value("USEDQUOTASIZE"), 0.0);
  platform::plist::writeFile(file, QVariantMap{{"TOTALQUOTASIZE", 2048.0}, {"USEDQUOTASIZE", 12.5}});
  EXPECT_EQ(controller_->quotaFile().details(), (QVariantMap{{"TOTALQUOTASIZE", 2048.0}, {"USEDQUOTASIZE", 12.5}}));
}

TEST_F(DaemonController, IdleChangesRewriteTheThrottleOnlyDuringATransfer) {
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kEnableThrottleKey, true);
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 40);
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleForIdleKey, 25);
  struct Case {
    QString account;
    bool transferring;
    bool rewritten;
  };
  const Case cases[] = {{"bob", true, true}, {"ann", false, false}, {"", true, false}};
  for (const Case& c : cases) {
    const settings::PauseFiles files(c.account);
    controller_->context().setAccountNames(c.account, c.account);
    controller_->jobState().setTransferring(c.transferring);
    controller_->launcher().setUserIdle(true);
    EXPECT_TRUE(controller_->launcher().isUserIdle());
    // Idle: the limit for idle times ("BandwidthThrottleKey"), as a classic tool reads it.
    if (c.rewritten) {
      EXPECT_EQ(vztest::readText(files.throttlePath()), "60");
    }
    controller_->launcher().setUserIdle(false);
    EXPECT_FALSE(controller_->launcher().isUserIdle());
    if (c.rewritten) {
      EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
      EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "75");
    } else {
      EXPECT_FALSE(QFileInfo::exists(files.throttlePath())) << c.account.toStdString();
    }
  }
}

TEST_F(DaemonController, ConsoleUserAtTheLoginWindow) {
  EXPECT_FALSE(controller_->context().isConsoleUserAbsent());
  EXPECT_EQ(controller_->context().currentUserName(), "alice");
  consoleUser_ = "loginwindow";
  EXPECT_TRUE(controller_->context().isConsoleUserAbsent());
  EXPECT_NE(controller_->context().consoleUserNameForLogoff(), "loginwindow");
  EXPECT_NE(controller_->context().consoleUserName(), "loginwindow");
  EXPECT_FALSE(controller_->context().consoleUserName().isEmpty());
  // The last console user seen stands in while nobody is at the screen.
  EXPECT_EQ(controller_->context().currentUserName(), "alice");
  consoleUser_ = "";
  EXPECT_TRUE(controller_->context().isConsoleUserAbsent());
}

TEST_F(DaemonController, OverLongLogsAreDeletedWhole) {
  struct Case {
    int id;
    qint64 size;
    bool kept;
  };
  const Case cases[] = {
      {daemonfile::DaemonTraceFilePath, 204800, true},  {daemonfile::DaemonTraceFilePath, 204801, false},
      {daemonfile::ScheduledBackupLog, 204800, true},   {daemonfile::ScheduledBackupLog, 204801, false},
      {daemonfile::MonitorTraceFilePath, 102400, true}, {daemonfile::MonitorTraceFilePath, 102401, false},
  };
  for (const Case& c : cases) {
    vztest::writeText(path(c.id), QString(c.size, QLatin1Char('x')));
    controller_->statusFiles().cleanupLogFiles();
    EXPECT_EQ(QFileInfo::exists(path(c.id)), c.kept) << c.id << " " << c.size;
    QFile::remove(path(c.id));
  }
}

}  // namespace

TEST_F(DaemonController, TheTickStartsContinuousBackupAndAPassRunsTheOrdinaryBackup) {
  QList<QStringList> handedOff;
  // The backup sets handed to the run core are noted instead of handed on.
  auto controller = make([&](VudizuvDaemonController::System& system) {
    system.handOff = [&](const QStringList& paths) { handedOff << paths; };
  });
  const QString account = "ann";
  const QString watched = root_.path() + "/watched";
  ASSERT_TRUE(QDir().mkpath(watched));
  const QString file = watched + "/notes.txt";
  vztest::writeText(file, "n");
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::LastUserLoginDetailsFilePath),
      QVariantMap{{"VudizuvUsername", account}, {"DerivudUserName", "ann_t"}, {"serverName", "tav.test"}}));
  const auto accountFile = [&](int id) {
    return daemonfile::pathForApplicationFile(id, {consoleUser_, root_.homeFolder(), account});
  };
  ASSERT_TRUE(platform::plist::writeFile(accountFile(daemonfile::BackupsetPath), QStringList{watched}));
  vztest::writeText(accountFile(daemonfile::TavUserDetails), "tav");
  // A private-key account: its key as the main application stored it at sign-in.
  vztest::writeText(accountFile(daemonfile::EncKeyPath), encryptedString("ann's key"));
  ASSERT_TRUE(platform::plist::writeFile(accountFile(daemonfile::CDPFilePath),
                                         QVariantMap{{"Enabled", "1"}, {"Frequency", "1"}, {"Username", account}}));

  controller->checkForUpdate();
  ContinuousBackup* cdp = controller->continuousBackup();
  ASSERT_NE(cdp, nullptr);
  EXPECT_TRUE(cdp->isWatching());
  EXPECT_EQ(cdp->timeInterval(), 30);

  // The watcher's report of a change; the pass runs on the pinned clock's interval.
  cdp->fileChanged(FSData(file, QString(), 4));
  platform::Clock::advance(30000);
  ASSERT_TRUE(vztest::waitUntil([&] { return !handedOff.isEmpty(); })) << traceText().right(3000).toStdString();
  EXPECT_EQ(handedOff.first(), QStringList{file});
  EXPECT_TRUE(controller->jobState().isContinuousPass());
  EXPECT_EQ(controller->context().shownAccountName(), account);
}
