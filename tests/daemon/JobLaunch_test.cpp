// The launch of a scheduled job from the due check to the hand-off of its backup set, its early
// ends, the pause and throttle files of the run, and the plain key file of a private-key account;
// the clock pinned, the window and the hand-off answered by a recording double.
#include "AccountServiceDoubles.h"
#include "QuietSizeResponder.h"
#include "ReporterDoubles.h"
#include "TestSupport.h"
#include "common/logs/KVLogger.h"
#include "common/report/ProblemReport.h"
#include "common/schedules/KeptAsideArchives.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/schedule/SessionRecord.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PowerManagement.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>

#include <stdexcept>
#include <sys/stat.h>

namespace {

using Item = VudizuvScheduleItem;
using settings::DaemonPreferences;

using vztest::at;

// What the launch handed on: the backup sets, the run's key file as it was during the run.
struct Launched {
  // Gains one entry per hand-off, so its size tells how many launches got that far and an empty
  // list means the job ended before the hand-off.
  QList<QStringList> handedOff;
  // The path of the key file, not its text; empty when the run made none.
  QString keyDuringRun;
  // Permission bits read inside the hand-off, because the file is expected to be gone by the time
  // a test can look for it. 0 stands for no key file.
  int keyModeDuringRun = 0;
  // Makes the hand-off throw, but after the fields above are filled, so a test can still find the
  // key path of the failed run.
  bool throwAtHandOff = false;
};

// The key file of the run, if any.
QString runKeyFile(VudizuvDaemonController& controller) {
  // A missing folder lists as empty, so the result is an empty string both before the first key is
  // written and after the last is removed. With several files the first by name is taken, which is
  // why the tests rely on there being at most one.
  const QDir keys(controller.context().pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + "/RunKeys");
  const QStringList files = keys.entryList(QDir::Files);
  return files.isEmpty() ? QString() : keys.filePath(files.first());
}

// Each test gets a new state root and a controller whose contacts with the system are replaced by
// functions that record or answer at once. The usual path is storeDueJob, then
// scheduler().readReferenceFile(), which runs the due check and the launch before it returns; the
// results are then read from launched_, reportWatch_, the job state and the files under the root.
// Only the sizes of the backup set come later and need waitUntil.
class JobLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    // One minute after the 9:59 that storeDueJob gives its job, so the job is due at the first
    // check, whatever the real time is.
    platform::Clock::setFixed(at(10, 0));
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    // Records the status instead of ending the process, so a test can go on and check what the
    // daemon left behind.
    system.exit = [this](int status) { exits_ << status; };
    system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
    // A QDBusConnection made from a name that nobody has connected is a disconnected one, so no
    // test reaches the real bus.
    system.powerManagement = [] {
      return std::make_unique<platform::PowerManagement>(QDBusConnection(QStringLiteral("no bus")), nullptr);
    };
    // The reports go no further than the watch, which notes whether the job's failure was known then.
    reportWatch_.reportsGoOn = false;
    // This function and the hand-off below use controller_ through the captured fixture, and it is
    // null until the end of SetUp. They may therefore run only once the controller has been made.
    reportWatch_.atReport = [this](reports::Reporter&) {
      failureKnownAtReport_ = controller_->jobState().report.isFailureMessage;
    };
    // The hand-off to the run core is taken here: the backup set and the run's key file are noted.
    system.handOff = [this](const QStringList& paths) {
      // The order matters: the paths, the key file and its mode are noted first and the exception
      // comes last, so a throwing run leaves the same record as an ordinary one.
      launched_.handedOff << paths;
      launched_.keyDuringRun = runKeyFile(*controller_);
      launched_.keyModeDuringRun = launched_.keyDuringRun.isEmpty() ? 0 : vztest::modeOf(launched_.keyDuringRun);
      if (launched_.throwAtHandOff) throw std::runtime_error("list writer failed");
    };
    // The account check passes and the quota refresh asks nothing.
    system.accounts = vztest::accountsWith([](vztest::AccountsWith& accounts) {
      // A passing check lets the launch go on to the backup set without a server, so an early end
      // in these tests comes from the condition that the test sets up.
      accounts.check = [](const QString&, ScheduledJob&) { return true; };
      accounts.refresh = [](const ScheduledJob&) {};
    });
    // The controller is made from the finished System, so every replacement has to be in place
    // before this line.
    controller_ = std::make_unique<VudizuvDaemonController>(vztest::watchReports(system, reportWatch_));
    // With the tunnel off the launch goes straight on; the first test checks that the trace has no
    // start of launchStunnel.
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, false);
  }

  QString path(int id) { return controller_->context().pathForApplicationFile(id); }
  // The titles the progress window was shown with, as the daemon's trace has them.
  QStringList shownWindows() {
    QStringList titles;
    const QString marker = "Show the progress window: ";
    // The whole trace is read anew at each call, so the list covers every showing since the test
    // began, in order. A line counts when it holds the marker, and the title is the trimmed rest
    // of that line. The local name at hides the clock helper here.
    for (const QString& line : vztest::readText(path(daemonfile::DaemonTraceFilePath)).split('\n'))
      if (const qsizetype at = line.indexOf(marker); at >= 0) titles << line.mid(at + marker.size()).trimmed();
    return titles;
  }
  QString archive() { return path(daemonfile::SchedulerSettingsFile); }
  // An archive that cannot be read gives an empty list, just like one without jobs, so check the
  // size before taking an entry.
  QList<Item> stored() { return initWithContentsOfArchivedFile(archive(), kSchedulesKey).value_or(QList<Item>{}); }
  // The word for a missing file keeps it apart from a state of "0", which is what a job that has
  // ended leaves.
  QString state() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"); }

  // A daily job of "u1" (shown as "u1@shown") due now, with `set` as its backup set.
  Item storeDueJob(const QStringList& set) {
    // The name is fixed, so a second call replaces the set of the first, and tests that damage the
    // file build the same path themselves.
    const QString setFile = root_.path() + "/u1-backupset.plist";
    EXPECT_TRUE(platform::plist::writeFile(setFile, QVariant(set)));
    Item item;
    // The three names differ on purpose, so that a check shows which one is in use: the window
    // title, the preferences entry, the throttle files and the Users folder all go by "u1@shown".
    item.setUsername("u1");
    item.setVudizuvUserName("u1@shown");
    item.setUserAtServer("u1@server");
    // Before the pinned 10:00, so due. Being daily, the job moves on by a day when it ends early,
    // and the tests read that new time back from the archive.
    item.setScheduleTime(at(9, 59));
    item.setFrequency(Item::Daily);
    item.setStatus(Item::Scheduled);
    item.setProcessReferenceFile(setFile);
    // The list written holds this one item, so tests can look for their job at index 0. EXPECT is
    // used because ASSERT needs a function that returns void.
    EXPECT_TRUE(writeToArchivedFile({item}, archive(), kSchedulesKey));
    return item;
  }
  QStringList someFiles() {
    // Four bytes here and two in b.txt: the total of 6 that the first test waits for.
    vztest::writeText(root_.path() + "/set/a.txt", "aaaa");
    vztest::writeText(root_.path() + "/set/b.txt", "bb");
    return {root_.path() + "/set/a.txt", root_.path() + "/set/b.txt"};
  }
  void setApplicationPreferences(const QVariantMap& map) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::ApplicationPreferenceFile), map));
  }

  // Members are destroyed in reverse order, so the controller goes before launched_, reportWatch_
  // and this root, which its functions and files use. Keep them declared above it.
  vztest::ScopedStateRoot root_;
  vztest::ReportWatch reportWatch_;
  Launched launched_;
  // Overwritten at each report with the failure flag of that moment, so it tells whether the flag
  // was raised before the report went out and not just by the end of the launch.
  bool failureKnownAtReport_ = false;
  std::unique_ptr<VudizuvDaemonController> controller_;
  QList<int> exits_;
};

TEST_F(JobLaunch, ADueJobReachesTheHandOffWithItsBackupSetMarkedRunning) {
  const QStringList set = someFiles();
  storeDueJob(set);
  controller_->awakeFromNib();
  settings::ScheduledCancelFile::stopRSyncOperation();  // left by the last run's stop
  // The due check runs the launch within this call, so the hand-off can be checked straight after
  // it without waiting.
  controller_->scheduler().readReferenceFile();

  // ASSERT, because the next line takes entry 0 and must not run on an empty list.
  ASSERT_EQ(launched_.handedOff.size(), 1);
  EXPECT_EQ(launched_.handedOff[0], set);
  // "1" while a job runs; the tests of early ends expect "0".
  EXPECT_EQ(state(), "1");
  EXPECT_EQ(settings::readSharedDictionary(settings::ApplicationStatus::path()).value("Schedule").toString(),
            "u1@shown");
  // The progress window was shown once, with the job's title.
  EXPECT_EQ(shownWindows(), QStringList{"u1@shown: Diviviz era Zid progress"});
  ASSERT_NE(controller_->launcher().progressWindow().window(), nullptr);
  EXPECT_TRUE(controller_->launcher().progressWindow().window()->isVisible());
  EXPECT_EQ(controller_->launcher().progressWindow().window()->windowTitle(), "u1@shown: Diviviz era Zid progress");
  EXPECT_TRUE(controller_->jobState().isJobInHand());
  // "SKeyL" NO: no tunnel.
  EXPECT_FALSE(vztest::readText(path(daemonfile::DaemonTraceFilePath)).contains("Start of launchStunnel"));
  EXPECT_EQ(controller_->jobState().job.destination, "/");
  // "3" is what the file holds after a stop, as the cut-off test shows. A launch has to clear it,
  // or the new run would start with the last run's stop still standing.
  EXPECT_NE(settings::ScheduledCancelFile::contents(), "3");
  const QString session = vztest::readText(controller_->context().sessionFile());
  EXPECT_TRUE(session.contains("Successfully logged on to 'u1@shown' account")) << session.toStdString();
  EXPECT_TRUE(
      session.contains("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring"));

  // The sizes of the set arrive from the size calculator on the main thread.
  EXPECT_TRUE(vztest::waitUntil([&] { return controller_->jobState().run.mTotalBackupSize == 6; }));
}

// An empty set is still a readable property list, so this end differs from that of a damaged file:
// nothing is kept aside, backupSetEmpty is set and the reason speaks of missing items.
TEST_F(JobLaunch, AnEmptyBackupSetEndsTheJobWithItsThreeTexts) {
  storeDueJob({});
  controller_->scheduler().readReferenceFile();

  EXPECT_TRUE(launched_.handedOff.isEmpty());
  EXPECT_FALSE(controller_->jobState().isJobInHand());
  EXPECT_EQ(state(), "0");
  EXPECT_TRUE(controller_->jobState().run.backupSetEmpty);
  EXPECT_TRUE(vztest::readText(controller_->context().sessionFile())
                  .contains("Unable to perform the Backup operation, Reason : There are no items found in the Backup "
                            "set. Please check the contents of the Backup set."));
  // The log's wording has a space before the full stop that the session file's does not, so the
  // two literals cannot be shared.
  EXPECT_TRUE(vztest::readText(path(daemonfile::ScheduledBackupLog))
                  .contains("Unable to perform the Backup operation, Reason : There are no items found in the Backup "
                            "set . Please check the contents of the Backup set."));
  EXPECT_EQ(reportWatch_.failures,
            QStringList{"Reason : There are no items found in the Backup set. Check the contents of the Backup set."});
  EXPECT_TRUE(reportWatch_.reports.contains("Unable to perform the Backup operation, as there are no items found in "
                                            "the Backup set. Check the contents of the Backup set."));
  // The entry names the job that is running, so it must not outlast a job that ended early.
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Schedule"));
  // The job rolled on to its next day.
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 59, 0, 15));
}

TEST_F(JobLaunch, ADamagedBackupSetFileIsKeptAsideAndTheJobFailsInEveryReport) {
  // The first text is no property list at all; the second is a valid one that holds a dictionary
  // where a list of paths belongs. Both have to count as a damaged set and not as an empty one.
  const QStringList cases[] = {{"garbage \x01\x02"}, {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"}};
  for (const QStringList& bytes : cases) {
    SCOPED_TRACE(bytes[0].toStdString());
    controller_->jobState().setScheduled(false);
    storeDueJob(someFiles());
    const QString setFile = root_.path() + "/u1-backupset.plist";
    vztest::writeText(setFile, bytes[0]);
    // Removes the first turn's copy, so that the second turn's check of this name sees the file
    // its own launch put there.
    QFile::remove(setFile + ".corrupt");
    reportWatch_.reports.clear();
    reportWatch_.failures.clear();
    // Both turns share one controller. With the failure flag lowered, the second turn has to raise
    // it again before its report, and with mSentOnce lowered the first turn's report does not
    // count as this one's.
    controller_->jobState().report.isFailureMessage = false;
    controller_->jobState().report.mSentOnce = false;
    controller_->scheduler().readReferenceFile();

    EXPECT_TRUE(launched_.handedOff.isEmpty());
    EXPECT_FALSE(controller_->jobState().isJobInHand());
    EXPECT_EQ(state(), "0");
    // Kept aside with what it held, so nothing is lost and the next write starts afresh.
    EXPECT_FALSE(QFileInfo::exists(setFile));
    EXPECT_EQ(vztest::readText(setFile + ".corrupt"), bytes[0]);
    const QString session = vztest::readText(controller_->context().sessionFile());
    EXPECT_TRUE(
        session.contains("Reason : The Backup set file could not be read. It was kept as '" + setFile + ".corrupt'"))
        << session.toStdString();
    EXPECT_TRUE(KVLogger::getErrorLogContentForScheduledBackup().contains("The Backup set file could not be read"));
    EXPECT_EQ(reportWatch_.failures, QStringList{"Reason : The Backup set file could not be read."});
    // The desktop report and the e-mail go out as a failure, and the run's record says so.
    ASSERT_EQ(reportWatch_.reports.size(), 1);
    EXPECT_TRUE(reportWatch_.reports[0].contains("the Backup set file could not be read"))
        << reportWatch_.reports[0].toStdString();
    EXPECT_TRUE(failureKnownAtReport_);
    // The status word is worked out from the report's own text, so the wording of the report has
    // to be one that reads as a failure.
    EXPECT_EQ(sessionrecord::statusWord(reportWatch_.reports[0], 0), "Failure");
    EXPECT_EQ(stored()[0].scheduleTime(), at(9, 59, 0, 15));
  }
}

TEST_F(JobLaunch, TheDaemonTellsOnceAboutASchedulesArchiveThatWasKeptAside) {
  storeDueJob(someFiles());
  vztest::writeText(archive(), "damaged");
  // Another program's change finds the archive unreadable and keeps it aside.
  ASSERT_TRUE(updateArchivedFile(archive(), kSchedulesKey, [](QList<Item>&) {}));
  controller_->scheduler().readReferenceFile();
  ASSERT_EQ(reportWatch_.notifications.size(), 1);
  EXPECT_TRUE(reportWatch_.notifications[0].value("Message").toString().contains(archiveCorruptPath(archive())));
  EXPECT_TRUE(vztest::readText(path(daemonfile::ScheduledBackupLog)).contains(archiveCorruptPath(archive())));

  // No new damage since the last check, so the count must stay at 1: the notice belongs to the
  // kept copy and not to each check.
  controller_->scheduler().readReferenceFile();
  EXPECT_EQ(reportWatch_.notifications.size(), 1);
  vztest::writeText(archive(), "damaged again");
  ASSERT_TRUE(updateArchivedFile(archive(), kSchedulesKey, [](QList<Item>&) {}));
  controller_->scheduler().readReferenceFile();
  ASSERT_EQ(reportWatch_.notifications.size(), 2);
  // The second damaged archive takes the next free name, ending in ".1", so the first copy keeps
  // its bytes and the new notice names the new file.
  EXPECT_EQ(vztest::readText(archiveCorruptPath(archive())), "damaged");
  EXPECT_TRUE(reportWatch_.notifications[1].value("Message").toString().contains(archiveCorruptPath(archive()) + ".1"));
}

// The cut-off is set to the job's own 9:59 and the clock stands at 10:00. Equal times count as cut
// off: no window is shown, nothing is handed on, and the job is back in the archive as Scheduled
// for its next time.
TEST_F(JobLaunch, AJobAtExactlyItsCutOffTimeRollsOnWithoutARun) {
  const Item item = storeDueJob(someFiles());
  setApplicationPreferences(
      {{"u1@shown", QVariantMap{{"CutoffTimeKey", item.scheduleTime()}, {"EnableCutoffTimeKey", true}}}});
  controller_->scheduler().readReferenceFile();

  EXPECT_TRUE(launched_.handedOff.isEmpty());
  EXPECT_TRUE(shownWindows().isEmpty());
  EXPECT_FALSE(controller_->jobState().isJobInHand());
  EXPECT_EQ(state(), "0");
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 59, 0, 15));
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
}

TEST_F(JobLaunch, AMultipleMacEntryWithoutAFolderNameGoesToMyMac) {
  const QString state = path(daemonfile::MultiplePCStateFilePath);
  ASSERT_TRUE(platform::plist::writeFile(
      state,
      QVariantMap{{"u1@shown", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", ""}}}}));
  storeDueJob(someFiles());
  controller_->scheduler().readReferenceFile();

  ASSERT_EQ(launched_.handedOff.size(), 1);
  EXPECT_EQ(controller_->jobState().job.destination, "MYMAC_MAC");
  // The chosen name is written back to the state file as well as used for this run, so the file
  // and the run agree on the folder.
  EXPECT_EQ(platform::plist::readFile(state).toMap().value("u1@shown").toMap().value("MultipleMacFolderName"),
            "MYMAC_MAC");
  EXPECT_TRUE(controller_->jobState().run.mIsMultipleMacBackup);
  EXPECT_EQ(controller_->jobState().run.mFolderNameForMultiplePCBackup, "MYMAC_MAC");
}

// A launch finding no multiple-Mac state file makes one that every reader takes as a property
// list (an empty dictionary), and on a full disk none at all: never an empty file.
TEST_F(JobLaunch, TheMultipleMacStateFileALaunchMakesIsWholeOrNotThere) {
  const QString state = path(daemonfile::MultiplePCStateFilePath);
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full disk" : "room");
    QFile::remove(state);
    launched_.handedOff.clear();
    // Only writes to the state file fail; the job's archive and its other files still have room,
    // so the launch reaches the hand-off in both turns.
    platform::setFullDiskForTesting([=](const QString& file) { return full && file == state; });
    storeDueJob(someFiles());
    controller_->scheduler().readReferenceFile();
    // Lifted before the checks, since an ASSERT that fails returns from the test and would leave
    // the full disk set for the tests after it.
    platform::setFullDiskForTesting({});
    ASSERT_EQ(launched_.handedOff.size(), 1);
    if (full) {
      EXPECT_FALSE(QFileInfo::exists(state));
    } else {
      QString error;
      EXPECT_EQ(platform::plist::readFile(state, &error), QVariant(QVariantMap())) << error.toStdString();
      EXPECT_EQ(vztest::modeOf(state), 0600);
    }
    // The run ends: its engines have nothing more to do.
    controller_->jobState().run.mFilesEnumerationDone = true;
    controller_->backupRun()->ending().clearTheBackupStatusDueToErrors(0);
    // Both flags are lowered by hand so that the next turn starts with no job in hand and no
    // transfer.
    controller_->jobState().setJobInHand(false);
    controller_->jobState().setTransferring(false);
  }
}

TEST_F(JobLaunch, ThePrivateKeyCopyIsOwnerOnlyDuringTheRunAndGoneAfterIt) {
  // A TAV account with a private key: its scrambled key where the main application stores it
  // at sign-in.
  vztest::writeText(path(daemonfile::ApplicationRootFolderPath) + "/Users/u1@shown/TavUser.plist", "");
  vztest::writeText(path(daemonfile::ApplicationRootFolderPath) + "/Users/u1@shown/Keys/EncKey.txt",
                    encryptedString("my private key"));
  // One left by a daemon that ended without its clean-up.
  const QString keys = path(daemonfile::ApplicationRootFolderPath) + "/RunKeys";
  vztest::writeText(keys + "/u1@shown_old_k.txt", "old key");
  // Start-up clears the key folder, which covers a daemon that ended before it could remove its
  // own key. It has to come before the launch, as runKeyFile takes the first file it finds.
  controller_->awakeFromNib();
  EXPECT_TRUE(QDir(keys).entryList(QDir::Files).isEmpty());

  // The key must go on both ways out of a run: by the ordinary ending, and when an exception cuts
  // the launch short and the daemon exits.
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "an exception at the hand-off" : "a run that ends");
    launched_.handedOff.clear();
    launched_.throwAtHandOff = throws;
    storeDueJob(someFiles());
    controller_->scheduler().readReferenceFile();
    ASSERT_EQ(launched_.handedOff.size(), 1);
    ASSERT_FALSE(launched_.keyDuringRun.isEmpty());
    EXPECT_EQ(launched_.keyModeDuringRun, 0600);
    EXPECT_EQ(vztest::modeOf(keys), 0700);
    if (!throws) {
      EXPECT_EQ(vztest::readText(launched_.keyDuringRun), "my private key");
      // The run ends: its engines have nothing more to do.
      controller_->jobState().run.mFilesEnumerationDone = true;
      controller_->backupRun()->ending().clearTheBackupStatusDueToErrors(0);
    } else {
      // exits_ is not emptied between the turns, so a list of exactly one 0 also shows that the
      // ordinary run before it did not ask for an exit.
      EXPECT_EQ(exits_, QList<int>{0});
    }
    EXPECT_FALSE(QFileInfo::exists(launched_.keyDuringRun));
    controller_->jobState().setJobInHand(false);
    controller_->jobState().setTransferring(false);
  }
}

// A private-key account whose key this computer does not hold never starts the tool with an
// empty key: the job ends with its reason.
TEST_F(JobLaunch, APrivateKeyAccountWithoutItsStoredKeyEndsWithItsReason) {
  vztest::writeText(path(daemonfile::ApplicationRootFolderPath) + "/Users/u1@shown/TavUser.plist", "");
  storeDueJob(someFiles());
  controller_->scheduler().readReferenceFile();

  EXPECT_TRUE(launched_.handedOff.isEmpty());
  EXPECT_FALSE(controller_->jobState().isJobInHand());
  EXPECT_EQ(state(), "0");
  EXPECT_TRUE(vztest::readText(controller_->context().sessionFile())
                  .contains("Reason : The private encryption key of this account is not stored on this computer."));
  // One failure and one matching report: the reason must not be given twice on its way through the
  // launch's ending.
  ASSERT_EQ(reportWatch_.failures.size(), 1);
  EXPECT_EQ(reportWatch_.reports.filter("is not stored on this computer").size(), 1)
      << reportWatch_.reports.join('\n').toStdString();
  EXPECT_TRUE(runKeyFile(*controller_).isEmpty());
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 59, 0, 15));
}

TEST_F(JobLaunch, PauseHoldsTheToolAndResumeRestoresTheLimit) {
  DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, true);
  // Despite the names, this value applies while the user is active and kThrottleKey while the user
  // is idle. A classic account's file gets 100 minus the value: 100 - 25 = 75 when active, 100 -
  // 40 = 60 when idle.
  DaemonPreferences::setValue(DaemonPreferences::kThrottleForIdleKey, 25);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, 40);
  storeDueJob(someFiles());
  controller_->scheduler().readReferenceFile();
  const settings::PauseFiles files("u1@shown");
  // The run's defaults wrote the limit for an active user of a classic account.
  ASSERT_EQ(vztest::readText(files.throttlePath()), "75");

  EXPECT_EQ(controller_->launcher().pauseResume("Pause"), "Resume");
  EXPECT_TRUE(controller_->launcher().isPause());
  // -1 in the throttle file and its copy holds the tool, and "1" in the pause file marks the
  // pause; the three have to change together.
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
  EXPECT_EQ(vztest::readText(files.pausePath()), "1");
  // Nothing rewrites the files while paused.
  controller_->launcher().setUserIdle(true);
  controller_->launcher().bandwidthThrottlingValueWriteToFile();
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");

  EXPECT_EQ(controller_->launcher().pauseResume("Resume"), "Pause");
  // The limit from before the pause comes back, 75, although the user was reported idle in
  // between.
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "75");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
}

TEST_F(JobLaunch, ThrottleFilesFollowTheAccountKindAndTheIdleState) {
  DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, true);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleForIdleKey, 25);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, 40);
  // Replacing a file by a new one gives it another inode, so an equal number before and after
  // shows that no new file was put in its place. 0 stands for a file that cannot be read by stat;
  // the text checks before its use rule that out.
  const auto inode = [](const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  struct Case {
    QString account;
    bool tav;
    QString active, idle;
  };
  // The classic account gets the remainder to 100 and the tav account the value itself, so 25 and
  // 40 become 75 and 60 for the one and stay 25 and 40 for the other.
  const Case cases[] = {{"classic", false, "75", "60"}, {"tav", true, "25", "40"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account.toStdString());
    // The marker file alone turns the account into the second kind, so it must exist before the
    // first throttle write for that name.
    if (c.tav) vztest::writeText(localizedPath("TavUserDetails").replace("%@", c.account), "");
    const settings::PauseFiles files(c.account);
    controller_->context().setAccountNames(c.account, c.account);
    controller_->jobState().setTransferring(true);
    controller_->launcher().setUserIdle(false);
    controller_->launcher().bandwidthThrottlingValueWriteToFile();
    EXPECT_EQ(vztest::readText(files.throttlePath()), c.active);
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), c.active);
    // The same value again: the file is not rewritten.
    const ino_t before = inode(files.throttlePath());
    controller_->launcher().bandwidthThrottlingValueWriteToFile();
    controller_->launcher().updateBandwidthThrottleInfo();
    EXPECT_EQ(inode(files.throttlePath()), before);
    // The change of idle state writes the files by itself; no separate call follows.
    controller_->launcher().setUserIdle(true);
    EXPECT_EQ(vztest::readText(files.throttlePath()), c.idle);
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), c.idle);
    controller_->launcher().setUserIdle(false);
  }
}

TEST_F(JobLaunch, QuotaNotesAreGivenOncePerRunAndNeverToBusinessAccounts) {
  // Starts the run's records afresh, so that the first of the two notes below counts as the first
  // of a run.
  controller_->launcher().initializeRunCollections();
  controller_->reporter().noteQuota(true);
  controller_->reporter().noteQuota(false);
  const QString plain =
      "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.";
  EXPECT_EQ(reportWatch_.reports, QStringList{plain});
  EXPECT_TRUE(vztest::readText(path(daemonfile::ScheduledBackupLog))
                  .contains("One or more files could not be transferred. Reason: " + plain));

  reportWatch_.reports.clear();
  // Lowered so that the account kind alone can hold the note back; left raised, it would keep the
  // list empty for a business user and a plain one alike.
  controller_->jobState().run.quotaNoteGiven = false;
  controller_->jobState().record.mIsBusinessUser = true;
  controller_->reporter().noteQuota(false);
  EXPECT_TRUE(reportWatch_.reports.isEmpty());

  // The ampersand and the equals sign separate fields in a form body, so inside a value they have
  // to be escaped; the letters pass unchanged.
  EXPECT_EQ(ProblemReport::replaceSpecialCharacters("a&b=c&d="), "a%26b%3Dc%26d%3D");
}

TEST_F(JobLaunch, TheSetIsSizedWithoutItsExcludedEntries) {
  const QStringList set = someFiles();
  vztest::writeText(root_.path() + "/set/.hidden", "hidden");
  vztest::writeText(root_.path() + "/set/ScratchFile", "temporary");
  vztest::writeText(root_.path() + "/set/sub/c.txt", "ccc");
  // Two kinds of exclusion: a full path, which drops b.txt, and a part of a name, compared without
  // regard to case, so "scratch" matches "ScratchFile".
  setApplicationPreferences({{"u1@shown", QVariantMap{{"User specified Exclusion", QVariantMap{{set[1], true}}},
                                                      {"Partial File Exclusion", QVariantMap{{"scratch", true}}}}}});
  storeDueJob(set +
              QStringList{root_.path() + "/set/.hidden", root_.path() + "/set/ScratchFile", root_.path() + "/set/sub"});
  controller_->awakeFromNib();
  controller_->scheduler().readReferenceFile();
  ASSERT_EQ(launched_.handedOff.size(), 1);
  // a.txt and the folder sub are measured; the user's entry, the hidden file and the partial word
  // count 0.
  const auto& table = controller_->jobState().run.mBackupsetTableDict;
  const QString sub = root_.path() + "/set/sub";
  // Sizes arrive through the event loop after the launch has returned, so the table is not
  // complete until both measured entries are in it.
  ASSERT_TRUE(vztest::waitUntil([&] { return table.contains(set[0]) && table.contains(sub); }));
  EXPECT_EQ(table.value(set[0]), 4u);
  // A lower bound from the 3 bytes of c.txt, as the folder itself may add to the figure. The total
  // below is therefore built from the table and not from a fixed 7.
  EXPECT_GE(table.value(sub), 3u);
  EXPECT_EQ(controller_->jobState().run.mTotalBackupSize, 4u + table.value(sub));
  // The default of 99 tells an entry recorded as 0 from one that is missing, which would otherwise
  // read as 0 too.
  EXPECT_EQ(table.value(set[1], 99), 0u);
  EXPECT_EQ(table.value(root_.path() + "/set/.hidden", 99), 0u);
  EXPECT_EQ(table.value(root_.path() + "/set/ScratchFile", 99), 0u);
}

TEST_F(JobLaunch, TheCutOffStopsAScheduledJobOnly) {
  // With no scheduled job the call must change nothing: no cut-off mark and no failure report.
  controller_->jobState().setScheduled(false);
  controller_->launcher().stopBackupDueToCutoff(controller_->jobState().isScheduled());
  EXPECT_FALSE(controller_->jobState().run.mIsCutoffBackup);
  EXPECT_TRUE(reportWatch_.failures.isEmpty());

  storeDueJob(someFiles());
  controller_->scheduler().readReferenceFile();
  ASSERT_TRUE(controller_->jobState().isScheduled());
  controller_->launcher().stopBackupDueToCutoff(controller_->jobState().isScheduled());
  EXPECT_TRUE(controller_->jobState().run.mIsCutoffBackup);
  // A stop at the cut-off also closes the listing of files and ends the transfer state, so nothing
  // goes on waiting for more files of a stopped run.
  EXPECT_TRUE(controller_->jobState().run.mFilesEnumerationDone);
  EXPECT_FALSE(controller_->jobState().isTransferring());
  EXPECT_EQ(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_EQ(reportWatch_.failures, QStringList{"Login Failure"});
  EXPECT_TRUE(vztest::readText(path(daemonfile::ScheduledBackupLog)).contains("Backup stopped due to cut off"));
}

TEST_F(JobLaunch, TheProgressWindowShowsTheJobAndItsButtonsActThroughTheController) {
  DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, true);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleForIdleKey, 25);
  DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, 40);
  storeDueJob(someFiles());
  controller_->scheduler().readReferenceFile();
  DaemonProgressWindow* window = controller_->launcher().progressWindow().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(controller_->launcher().progressWindow().isVisible());
  EXPECT_EQ(window->windowTitle(), "u1@shown: Diviviz era Zid progress");
  EXPECT_EQ(window->globalTitle(), "Scheduled backup is in progress...");
  EXPECT_EQ(window->statusText(), " Calculating ...");
  EXPECT_EQ(window->estimateText(), " ");
  EXPECT_TRUE(window->enumerating());
  EXPECT_EQ(window->tabs()->currentIndex(), 0);
  EXPECT_TRUE(window->throttleCheckBox()->isChecked());
  // The box is checked, so the window shows the active user's 25, which the throttle file holds as
  // 75.
  EXPECT_EQ(window->throttleValue(), 25);

  const settings::PauseFiles files("u1@shown");
  // The button goes through the same pause as pauseResume, so its label names the next action
  // while the files show the present state.
  window->pauseButton()->click();
  EXPECT_EQ(window->pauseButton()->text(), "Resume");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
  window->pauseButton()->click();
  EXPECT_EQ(window->pauseButton()->text(), "Pause");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");

  // The check box off: the idle-time limit is shown and written.
  window->throttleCheckBox()->click();
  // Unchecking changes the figure shown to 40 and the file to 100 - 40 = 60 at once, without
  // waiting for the next refresh.
  EXPECT_EQ(window->throttleValue(), 40);
  EXPECT_EQ(vztest::readText(files.throttlePath()), "60");

  // Hiding is also stored as a preference, so the choice outlasts this window; showProgress turns
  // it on again.
  window->hideButton()->click();
  EXPECT_FALSE(controller_->launcher().progressWindow().isVisible());
  EXPECT_FALSE(DaemonPreferences::read().value("ShowProgressForScheduledJob").toBool());
  // The show-progress command brings it back while the job runs.
  controller_->launcher().showProgress();
  EXPECT_TRUE(controller_->launcher().progressWindow().isVisible());
  EXPECT_TRUE(DaemonPreferences::read().value("ShowProgressForScheduledJob").toBool());

  // The job's end closes the window and resets it: first tab, indicator stopped, level 0, no
  // figure; the throttle refresh stops with it.
  run::RunProgress::Display display;
  // Gives the window a figure and, below, its second tab, so that the reset at the close has
  // something to undo.
  display.progressShown = true;
  display.percent = 40;
  display.percentText = "40.00%";
  window->showDisplay(display);
  window->tabs()->setCurrentIndex(1);
  // Checked before the close, so that the false at the end shows a refresh that was stopped and
  // not one that had not started.
  EXPECT_TRUE(controller_->launcher().isThrottleRefreshActive());
  controller_->launcher().progressWindow().close();
  EXPECT_FALSE(controller_->launcher().progressWindow().isVisible());
  EXPECT_EQ(window->tabs()->currentIndex(), 0);
  EXPECT_FALSE(window->enumerating());
  EXPECT_EQ(window->level(), 0);
  EXPECT_EQ(window->percentText(), "");
  EXPECT_FALSE(controller_->launcher().isThrottleRefreshActive());
}

}  // namespace
