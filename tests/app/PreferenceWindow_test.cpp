// The preferences window offscreen: loading the settings into both control sets, the panes,
// the throttle controls, the exclusion pane and applying on every way of closing. Every file is
// read back as a plain property list, as the daemon reads it.
#include "IdleServices.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "app/settings/PreferenceController.h"
#include "app/window/ZedividivoRidController.h"
#include "common/desktop/UKLoginItemRegistry.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// One log shared by the doubles below, so a test can check the order of calls that go to different
// services. backupRunning works the other way round: the test sets it and the runs double reports
// it. The fixture owns the object and the doubles keep a plain pointer, so it must outlive them.
struct Calls {
  QStringList log;
  bool backupRunning = false;
};
// Reads the flag at each query instead of copying it, so a test can begin or end a backup while
// the window is open.
struct PreferenceRuns : vztest::IdleRuns {
  explicit PreferenceRuns(Calls* c) : calls(c) {}
  bool isBackupRunning() override { return calls->backupRunning; }
  Calls* calls;
};
struct BackupSetDouble : vztest::IdleBackupSet {
  explicit BackupSetDouble(Calls* c) : calls(c) {}
  void refreshLocalFiles() override { calls->log << "refreshLocalFiles"; }
  void resetBackupSet() override { calls->log << "resetBackupSet"; }
  Calls* calls;
};
struct PreferenceRemote : vztest::IdleRemote {
  explicit PreferenceRemote(Calls* c) : calls(c) {}
  void refreshRemoteServer() override { calls->log << "refreshRemoteServer"; }
  void onSnapshotButtonClick() override { calls->log << "onSnapshotButtonClick"; }
  Calls* calls;
};
// Each override logs its own name, and the tests compare these strings exactly, so renaming one
// means changing the expected lists too.
struct MultipleMacDouble : vztest::IdleMultipleMac {
  explicit MultipleMacDouble(Calls* c) : calls(c) {}
  void openMultiplePCWinFromPref() override { calls->log << "openMultiplePCWinFromPref"; }
  void onMultiplePCProceedFromPref() override { calls->log << "onMultiplePCProceedFromPref"; }
  // arg() formats the bool as a number, so switching off is logged as "setIsMultiplePCEnabled 0".
  void setIsMultiplePCEnabled(bool on) override { calls->log << QString("setIsMultiplePCEnabled %1").arg(on); }
  void updateToolbar() override { calls->log << "updateToolbar"; }
  Calls* calls;
};

// Runs the window against a temporary state root, a fixed clock and scripted alert answers, with
// "alice" signed in as a classic account. A test that needs another kind of account calls signIn
// again before it loads the window.
class PreferenceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    // The cut-off test compares a time field with the clock for equality, which works only while
    // the clock stands still.
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(14, 30, 5)));
    // Alerts are answered at once instead of waiting for a person. The lambda reads answer_ when
    // the alert comes, so a test can change the answer between two clicks, and the titles
    // collected show how many alerts there were.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      requests_ << r.title;
      return answer_;
    });
    // The services start out idle, and the four that these tests observe or steer are swapped for
    // doubles. This has to happen before the move into init, which hands the whole set over.
    session::Services services = vztest::idleServices();
    services.backupSet = std::make_unique<BackupSetDouble>(&calls_);
    services.remote = std::make_unique<PreferenceRemote>(&calls_);
    services.multipleMac = std::make_unique<MultipleMacDouble>(&calls_);
    services.runs = std::make_unique<PreferenceRuns>(&calls_);
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([](int) {});
    signIn("alice", false);
  }
  // Both controllers go while calls_ and root_ still exist, since the doubles point into the
  // fixture and its members are destroyed only after TearDown. The alert responder captures this,
  // so it must be dropped here and not be left for the next test.
  void TearDown() override {
    PreferenceController::destroyForTesting();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  // Sets the account state directly, without a log-in. The tav flag decides which of the two
  // control sets the window shows, and isNew makes the multiple-Mac box ticked and locked in the
  // second set.
  void signIn(const QString& user, bool tav, bool isNew = false) {
    controller_->account().setCurrentVudizuvUserName(user);
    controller_->account().setTavUserStatus(tav, false);
    controller_->account().setUserStatus(isNew, false);
  }
  QString path(int id) const { return controller_->pathForApplicationFile(id); }
  // Goes straight to the file, past whatever the application holds in memory, so a value found
  // this way has really been written.
  static QVariantMap readPlist(const QString& file) { return platform::plist::readFile(file).toMap(); }
  // Creates the folder first, because the state root starts out fresh. ASSERT_TRUE needs a
  // function that returns void, and a failure leaves this helper but not the test that called it.
  static void writePlist(const QString& file, const QVariantMap& map) {
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(platform::plist::writeFile(file, map));
  }
  static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
  QVariantMap account(const QString& user = "alice") const {
    platform::UserDefaults::standard().synchronize();
    return settings::prefkeys::accountDictionary(defaults(), user);
  }
  // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a value.
  // A caller therefore gets the pointer even when the window failed to show.
  PreferenceController* open() {
    PreferenceController* p = PreferenceController::sharedPreferenceController();
    p->orderFrontPrefsPanel();
    EXPECT_TRUE(p->isVisible());
    return p;
  }

  // The order of these members matters: config_ builds its value from root_.path(), so root_ must
  // be declared first. Destruction runs in reverse, which ends the environment override before the
  // folder goes.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  Calls calls_;
  QStringList requests_;
  // The first button is the answer unless a test sets another one before the click that raises the
  // alert.
  int answer_ = platform::kAlertFirstButtonReturn;
  ZedividivoRidController* controller_ = nullptr;
};

}  // namespace

// What the window shows a person, each value and heading once: the days before the missed-backup
// alert in one field with its stepper, and the token list's heading once on the exclusion pane.
TEST_F(PreferenceWindow, EachValueAndHeadingIsShownOnce) {
  PreferenceController::fetchPreferenceValuesFromFile();
  PreferenceController* p = open();
  // Counts the visible widgets whose whole text equals the given one. Hidden widgets are skipped,
  // so the same words on a pane that is not showing do not add to the count.
  const auto shownTimes = [p](const QString& text) {
    int count = 0;
    for (QWidget* w : p->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      // A spin box contains a line edit of its own. Without the parent check a single spin box
      // showing 7 would count twice, once as the field and once as the box.
      if (auto* field = qobject_cast<QLineEdit*>(w); field && !qobject_cast<QAbstractSpinBox*>(field->parentWidget()))
        count += field->text() == text;
      if (auto* box = qobject_cast<QSpinBox*>(w)) count += box->text() == text;
      if (auto* button = qobject_cast<QAbstractButton*>(w)) count += button->text() == text;
      if (auto* label = qobject_cast<QLabel*>(w)) count += label->text() == text;
      // Header texts are items and not widgets, so findChildren does not reach them and they are
      // read through the table. A column without a header item gives null, hence the test before
      // text().
      if (auto* table = qobject_cast<QTableWidget*>(w); table && table->horizontalHeader()->isVisible())
        for (int c = 0; c < table->columnCount(); ++c)
          count += table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == text;
    }
    return count;
  };
  // Nothing is stored for the account here, so 7 is the value the window falls back to.
  EXPECT_EQ(p->classicControls().backupStepper->value(), 7);
  EXPECT_EQ(shownTimes("7"), 1);
  p->selectExcludeTab();
  ASSERT_TRUE(vztest::waitUntil([&] { return p->windowTitle() == "Exclude"; }));
  EXPECT_EQ(shownTimes("Names containing"), 1);
}

TEST_F(PreferenceWindow, ClassicLoadingAndPanes) {
  PreferenceController::fetchPreferenceValuesFromFile();
  // Written after the fetch, so the 60 expected below has to come from the loading that opening
  // the window does.
  writePlist(path(appfile::DaemonPreferencePath), {{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleKey", 60}});
  // A stored count of 0 is not shown as 0: the field and the stepper both come up with 7.
  defaults().setValue("alice", QVariantMap{{"BackupFailTextFieldValue", 0}});
  EXPECT_FALSE(PreferenceController::isPreferenceLoaded());
  PreferenceController* p = open();
  EXPECT_TRUE(PreferenceController::isPreferenceLoaded());

  EXPECT_EQ(p->toolbarIdentifiers(), QStringList({"General", "Auto-Pause", "Exclude"}));
  EXPECT_EQ(p->windowTitle(), "General");
  // The smallest and the largest width are both 500, so this pane cannot be widened, and its
  // height may vary only between 475 and 480.
  EXPECT_EQ(p->minimumSize(), QSize(500, 475));
  EXPECT_EQ(p->maximumSize(), QSize(500, 480));
  auto& set = p->classicControls();
  EXPECT_FALSE(set.snapshot->isHidden());
  EXPECT_TRUE(p->tavControls().cdp->isHidden());
  EXPECT_EQ(set.backupFailField->text(), "7");
  EXPECT_EQ(set.backupStepper->value(), 7);
  EXPECT_EQ(p->bandwidthThrottlingValue()->text(), "60");
  EXPECT_TRUE(p->enableAutopauseCheckbox()->isChecked());
  EXPECT_EQ(p->bandwidthThrottlingIdleValueField()->text(), "25");  // no idle key: 25
  EXPECT_FALSE(set.enableMultipleMac->isChecked());
  EXPECT_TRUE(set.multipleMacOptions->isHidden());

  // Auto-Pause off: the idle slider follows the throttle slider.
  p->enableAutopauseCheckbox()->click();
  EXPECT_FALSE(p->bandwidthThrottlingIdleSlider()->isEnabled());
  p->bandwidthThrottlingSlider()->setValue(42);
  EXPECT_EQ(p->bandwidthThrottlingIdleSlider()->value(), 42);
  EXPECT_EQ(p->bandwidthThrottlingIdleValueField()->text(), "42");
  // The throttle box off resets slider and field to 100.
  p->enableBandwidthThrottlingPreferenceButton()->click();
  EXPECT_EQ(p->bandwidthThrottlingSlider()->value(), 100);
  EXPECT_EQ(p->bandwidthThrottlingValue()->text(), "100");
  EXPECT_FALSE(p->bandwidthThrottlingSlider()->isEnabled());

  // The exclusion pane: its limits, a widened width that comes back, chosen twice does nothing.
  p->selectExcludeTab();
  EXPECT_EQ(p->windowTitle(), "Exclude");
  EXPECT_EQ(p->minimumSize(), QSize(508, 555));
  // Here just the width is free to grow, as the height is pinned to 555 by both limits.
  EXPECT_EQ(p->maximumSize(), QSize(10000, 555));
  // Changing panes resizes the window in an animation, so its width means nothing until that has
  // ended.
  ASSERT_TRUE(vztest::waitUntil([&] { return !p->isAnimating(); }));
  EXPECT_EQ(p->width(), 508);  // 500 remembered, the minimum wins
  p->resize(720, p->height());
  // The width to come back to is recorded after the resize itself. Leaving the pane before 720 has
  // arrived there would make the last check of this test fail.
  ASSERT_TRUE(vztest::waitUntil([&] { return p->windowWidthAfterResize() == 720.0f; }));
  p->toolbarItem("Exclude")->trigger();
  EXPECT_FALSE(p->isAnimating());
  p->toolbarItem("Auto-Pause")->trigger();
  EXPECT_EQ(p->minimumSize(), QSize(500, 436));
  // The narrower pane brings the window back to 500 without overwriting the 720 remembered for the
  // exclusion pane.
  ASSERT_TRUE(vztest::waitUntil([&] { return !p->isAnimating() && p->width() == 500; }));
  p->toolbarItem("Exclude")->trigger();
  ASSERT_TRUE(vztest::waitUntil([&] { return !p->isAnimating() && p->width() == 720; }));
}

TEST_F(PreferenceWindow, ReopenedAfterClosingOnTheExclusionPaneShowsOnlyTheFirstPane) {
  PreferenceController::fetchPreferenceValuesFromFile();
  PreferenceController* p = open();
  p->selectExcludeTab();
  // Lets the change of panes finish, so that the window is closed with the exclusion pane fully in
  // place.
  ASSERT_TRUE(vztest::waitUntil([&] { return !p->isAnimating(); }));
  p->close();
  ASSERT_FALSE(p->isVisible());

  p = open();
  // The panes are found by object name, so these names must stay as the window sets them. The null
  // check comes before the visibility checks, which would otherwise go through a null pointer.
  auto* general = p->findChild<QWidget*>("generalPreferenceView");
  auto* exclude = p->findChild<QWidget*>("excludePreferenceView");
  ASSERT_TRUE(general && exclude);
  EXPECT_EQ(p->windowTitle(), "General");
  EXPECT_TRUE(general->isVisible());
  EXPECT_FALSE(exclude->isVisible());
}

TEST_F(PreferenceWindow, SnapshotBoxFollowsTheRuns) {
  calls_.backupRunning = true;
  auto& box = *open()->classicControls().snapshot;
  EXPECT_FALSE(box.isEnabled());  // opened during a backup
  calls_.backupRunning = false;
  // Changing the flag in the double notifies nobody, so the controller has to be told before the
  // box can be expected to follow.
  controller_->enablePreferencesSnapshotItemDidChange();
  EXPECT_TRUE(box.isEnabled());
  calls_.backupRunning = true;
  controller_->enablePreferencesSnapshotItemDidChange();
  EXPECT_FALSE(box.isEnabled());
}

TEST_F(PreferenceWindow, StorageServiceLoadingAndContinuousBackupFile) {
  struct Case {
    const char* name;
    QVariantMap file;
    bool on;
    QString title;
  };
  // Each case pairs a stored file with what the controls must show. Another user's file counts as
  // off even with "Enabled" at "1". A frequency of 45 matches no entry, so the title falls back to
  // "Real time" while the box stays on. The off case shows "Real time" too, although 60 is stored.
  const Case cases[] = {
      {"another account", {{"Enabled", "1"}, {"Username", "bob"}, {"Frequency", "30"}}, false, "Real time"},
      {"unknown frequency", {{"Enabled", "1"}, {"Username", "alice"}, {"Frequency", "45"}}, true, "Real time"},
      {"thirty", {{"Enabled", "1"}, {"Username", "alice"}, {"Frequency", "30"}}, true, "30 Minutes"},
      {"off", {{"Enabled", "0"}, {"Username", "alice"}, {"Frequency", "60"}}, false, "Real time"},
  };
  signIn("alice", true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePlist(path(appfile::CDPFilePath), c.file);
    PreferenceController* p = PreferenceController::sharedPreferenceController();
    // Loads without showing the window. The same shared controller serves all cases, so each load
    // must replace what the case before left in the controls.
    p->loadPreferences();
    auto& set = p->tavControls();
    // The trailing space belongs to this identifier. The classic account's first item is "General"
    // without it.
    EXPECT_EQ(p->toolbarIdentifiers().first(), "General ");
    // isHidden is asked instead of isVisible because the window is never shown in this test:
    // children of an unshown window are not visible, whether or not they were hidden on purpose.
    EXPECT_TRUE(p->classicControls().snapshot->isHidden());
    EXPECT_FALSE(set.cdp->isHidden());
    EXPECT_EQ(set.cdp->isChecked(), c.on);
    EXPECT_EQ(set.cdpFrequency->isEnabled(), c.on);
    EXPECT_EQ(set.cdpFrequency->currentText(), c.title);
    // A new account: the multiple-Mac box is on and cannot be changed.
    EXPECT_TRUE(set.enableMultipleMac->isChecked());
    EXPECT_FALSE(set.enableMultipleMac->isEnabled());
    EXPECT_FALSE(set.multipleMacOptions->isHidden());
  }
}

// Makes the same edits and then closes the window in three ways, expecting the same files each
// time. Cancel is no exception: it stores the edits just as the other two do.
TEST_F(PreferenceWindow, EveryWayOfClosingAppliesOnce) {
  enum How { CloseButton, Cancel, Apply };
  for (How how : {CloseButton, Cancel, Apply}) {
    SCOPED_TRACE(int(how));
    // Jobs of two accounts.
    VudizuvScheduleItem a, b;
    a.setVudizuvUserName("alice");
    b.setVudizuvUserName("bob");
    // One job starts with notifications on and the other with missed starts on, so the values
    // expected after applying differ from what was put in.
    a.setDisplayDesktopNotification(true);
    b.setShouldStartMissedScheduleBackup(true);
    QDir().mkpath(QFileInfo(path(appfile::SchedulerSettingsFile)).path());
    ASSERT_TRUE(writeToArchivedFile({a, b}, path(appfile::SchedulerSettingsFile), kSchedulesKey));
    // Written anew on each pass, because the pass before left 70 in this file.
    writePlist(
        path(appfile::DaemonPreferencePath),
        {{"EnableBandwidthThrottleKey", false}, {"BandwidthThrottleKey", 100}, {"BandwidthThrottleForIdleKey", 40}});
    PreferenceController::fetchPreferenceValuesFromFile();

    PreferenceController* p = open();
    // Attached after opening, so it counts only what the edits and the closing below cause.
    QSignalSpy applied(p, &PreferenceController::preferencesApplied);
    auto& set = p->classicControls();
    set.desktopNotification->setChecked(false);
    set.startMissed->setChecked(true);
    set.connectAfterReboot->setChecked(true);
    set.backupStepper->setValue(12);
    p->bandwidthThrottlingSlider()->setValue(70);
    // Another program records a status while the window is open.
    updateArchivedFile(path(appfile::SchedulerSettingsFile), kSchedulesKey,
                       [](QList<VudizuvScheduleItem>& items) { items[1].setStatus(VudizuvScheduleItem::Completed); });

    if (how == CloseButton) p->close();
    if (how == Cancel) p->cancelPreferences();
    if (how == Apply) p->applyPreferences();
    // Cancelling and applying close the window as well, so a second round of storing set off by
    // the close would show up here as 2.
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(p->isVisible());

    const auto items = initWithContentsOfArchivedFile(path(appfile::SchedulerSettingsFile), kSchedulesKey);
    // The file may fail to load, so the optional is tested before its size is read. Stopping here
    // also protects the access to the second job below.
    ASSERT_TRUE(items && items->size() == 2);
    // The jobs of both accounts take the window's values, though only "alice" is signed in.
    for (const VudizuvScheduleItem& item : *items) {
      EXPECT_FALSE(item.displayDesktopNotification());
      EXPECT_TRUE(item.shouldStartMissedScheduleBackup());
    }
    // The status was written after the window had opened. It survives only if applying changes the
    // jobs as they are in the file now and does not write back a list read earlier.
    EXPECT_EQ((*items)[1].status(), VudizuvScheduleItem::Completed);

    const QVariantMap daemon = readPlist(path(appfile::DaemonPreferencePath));
    EXPECT_EQ(daemon.value("BandwidthThrottleKey"), QVariant(70));
    EXPECT_EQ(daemon.value("BandwidthThrottleForIdleKey"), QVariant(40));  // idle off: kept
    EXPECT_EQ(daemon.value("EnableBandwidthThrottleKey"), QVariant(false));
    const QVariantMap stored = readPlist(defaults().path());
    // The space at the end is part of this key, and a lookup without it would find nothing.
    EXPECT_EQ(stored.value("DesktopNotificationKey "), QVariant(false));
    EXPECT_EQ(stored.value("BandwidthThrottleKey"), QVariant(70));
    EXPECT_EQ(account().value("BackupFailTextFieldValue"), QVariant(12));
    // An index of 0 or more means the program has a login entry, and -1, expected further down,
    // means it has none.
    EXPECT_GE(UKLoginItemRegistry::indexForLoginItemWithPath(QCoreApplication::applicationFilePath()), 0);
    EXPECT_FALSE(QFileInfo::exists(settings::MultipleMacState::path()));  // controls untouched
    // None of the settings changed here concerns the main window, so no double may have been
    // called.
    EXPECT_TRUE(calls_.log.isEmpty());

    // Turning the login option off removes the entry again.
    p = open();
    p->classicControls().connectAfterReboot->setChecked(false);
    p->applyPreferences();
    EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath(QCoreApplication::applicationFilePath()), -1);
    // Drops the window so that the next pass builds a new one from the files it has just written.
    PreferenceController::destroyForTesting();
  }
}

TEST_F(PreferenceWindow, DisplaySettingsCallTheMainWindowInOrder) {
  PreferenceController::fetchPreferenceValuesFromFile();
  PreferenceController* p = open();
  p->classicControls().showHiddenFiles->toggle();
  p->applyPreferences();
  // The comparison is of whole lists, so an extra call, a missing one or a different order fails.
  EXPECT_EQ(calls_.log, QStringList({"refreshRemoteServer", "refreshLocalFiles", "resetBackupSet"}));

  // Emptied before each round, so that the expected list holds the calls of that round alone.
  calls_.log.clear();
  p = open();
  p->classicControls().showHiddenFiles->toggle();
  p->classicControls().snapshot->toggle();
  p->applyPreferences();
  // With the snapshot box changed as well, the remote refresh of the first round is gone and the
  // snapshot call comes last, after the local ones.
  EXPECT_EQ(calls_.log, QStringList({"refreshLocalFiles", "resetBackupSet", "onSnapshotButtonClick"}));

  // Multiple-Mac backup turned off in the window: recorded for the account only.
  writePlist(settings::MultipleMacState::path(),
             {{"alice", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "Studio"}}},
              {"bob", QVariantMap{{"EnableMultipleMacBackupKey", "1"}}}});
  calls_.log.clear();
  // The state file has to be in place before this, because the box takes its value from it.
  p = open();
  EXPECT_TRUE(p->classicControls().enableMultipleMac->isChecked());
  // click() behaves like a person's press and emits clicked(), which toggle() and setChecked() do
  // not.
  p->classicControls().enableMultipleMac->click();
  p->applyPreferences();
  EXPECT_EQ(calls_.log, QStringList({"setIsMultiplePCEnabled 0", "updateToolbar"}));
  const QVariantMap state = readPlist(settings::MultipleMacState::path());
  // On is stored as "1" and off as "2", both as strings. The whole entry is compared, so turning
  // the option off also has to drop the folder name "Studio", while the entry for "bob" stays.
  EXPECT_EQ(state.value("alice").toMap(), QVariantMap({{"EnableMultipleMacBackupKey", "2"}}));
  EXPECT_EQ(state.value("bob").toMap().value("EnableMultipleMacBackupKey"), QVariant("1"));
  // Applying clears the mark of a pending change.
  EXPECT_FALSE(PreferenceController::isMultipleMacOptionChanged());
}

TEST_F(PreferenceWindow, StorageServiceContinuousBackupIsStored) {
  signIn("alice", true);
  writePlist(path(appfile::CDPFilePath), {{"Enabled", "1"}, {"Username", "alice"}, {"Frequency", "30"}});
  PreferenceController* p = open();
  p->tavControls().cdp->click();  // off: "Frequency" stays
  EXPECT_FALSE(p->tavControls().cdpFrequency->isEnabled());
  p->applyPreferences();
  // Compares the complete file: just "Enabled" goes from "1" to "0", and no key is added or lost.
  EXPECT_EQ(readPlist(path(appfile::CDPFilePath)),
            QVariantMap({{"Enabled", "0"}, {"Username", "alice"}, {"Frequency", "30"}}));

  p = open();
  p->tavControls().cdp->click();
  p->tavControls().cdpFrequency->setCurrentText("Real time");
  p->applyPreferences();
  // "Real time" is stored as the frequency "1", in place of the 30 that was kept while the option
  // was off.
  EXPECT_EQ(readPlist(path(appfile::CDPFilePath)),
            QVariantMap({{"Enabled", "1"}, {"Username", "alice"}, {"Frequency", "1"}}));
}

TEST_F(PreferenceWindow, CutOffAlertAndAutomaticSyncSheet) {
  PreferenceController* p = open();
  auto& set = p->classicControls();
  answer_ = platform::kAlertFirstButtonReturn;  // "No"
  // The alert is answered inside click(), so the outcome can be checked on the next line.
  // Answering "No" takes the tick back and leaves the time field disabled.
  set.enableCutoff->click();
  EXPECT_FALSE(set.enableCutoff->isChecked());
  EXPECT_FALSE(set.cutoffTime->isEnabled());
  EXPECT_EQ(set.cutoffTime->dateTime(), platform::Clock::now());
  answer_ = platform::kAlertSecondButtonReturn;  // "Yes"
  set.enableCutoff->click();
  EXPECT_TRUE(set.enableCutoff->isChecked());
  EXPECT_TRUE(set.cutoffTime->isEnabled());

  // The sheet is answered with the modal OK and Cancel codes, not with the button codes the
  // cut-off alert uses.
  answer_ = platform::kModalResponseCancel;
  set.automaticSync->click();
  EXPECT_FALSE(set.automaticSync->isChecked());
  EXPECT_TRUE(p->autoSyncText()->text().startsWith("Automatically sync files between your computer"));
  answer_ = platform::kModalResponseOK;
  set.automaticSync->click();
  EXPECT_TRUE(set.automaticSync->isChecked());
  // Two clicks on each of the two boxes, and each click asked exactly once.
  EXPECT_EQ(requests_.size(), 4);
}

TEST_F(PreferenceWindow, ExclusionPane) {
  const QString folder = root_.path() + "/projects";
  QDir().mkpath(folder);
  QVariantMap defaultsMap;
  for (const QString& path : settings::prefkeys::defaultExclusionPaths()) defaultsMap.insert(path, true);
  // Leaves one known default path out of the stored map, to see how the pane shows a path that has
  // no entry.
  defaultsMap.remove("/usr");
  defaults().setValue("alice", QVariantMap{{"Default Exclusion", defaultsMap}});
  defaults().setValue("enableExcludeHiddenFilesKey", true);
  PreferenceController* p = open();
  QSignalSpy changed(p, &PreferenceController::preferenceDidChange);
  QTreeWidget* outline = p->excludeOutline();
  // Both groups are there from the start, the defaults first and the user's own paths second, even
  // with no user path stored.
  ASSERT_EQ(outline->topLevelItemCount(), 2);
  QTreeWidgetItem* defaultGroup = outline->topLevelItem(0);
  for (int i = 0; i < defaultGroup->childCount(); ++i) {
    QTreeWidgetItem* row = defaultGroup->child(i);
    // Column 0 carries the tick and column 1 the path. "/usr" still gets its row, but unticked.
    EXPECT_EQ(row->checkState(0) == Qt::Checked, row->text(1) != "/usr") << row->text(1).toStdString();
  }
  // One unticked row among ticked ones gives the mixed image.
  EXPECT_EQ(p->selectAllImageName(), "vudizuv_Mixed");
  defaultGroup->child(0)->setSelected(true);
  // Default paths can be switched off but not removed, so selecting one leaves the button
  // disabled.
  EXPECT_FALSE(p->removeFilesButton()->isEnabled());

  // Add through the chooser, answered with paths; twice keeps one row and its state.
  QStringList chosen = {folder};
  // Replaces the fixture's responder for the rest of the test. The cast holds only while the file
  // chooser is what raises the alert, so a step that brings up another alert must not be added
  // below without changing this.
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    PreferenceController::setChosenPaths(static_cast<QFileDialog*>(r.window), chosen);
    return platform::kModalResponseOK;
  });
  p->addFilesToExclusionList();
  QTreeWidgetItem* userGroup = outline->topLevelItem(1);
  ASSERT_EQ(userGroup->childCount(), 1);
  userGroup->child(0)->setCheckState(0, Qt::Unchecked);
  p->addFilesToExclusionList();
  // Looked up again after the addition, so the test does not rely on the old item having survived
  // it.
  userGroup = outline->topLevelItem(1);
  ASSERT_EQ(userGroup->childCount(), 1);
  EXPECT_EQ(userGroup->child(0)->checkState(0), Qt::Unchecked);
  userGroup->child(0)->setSelected(true);
  EXPECT_TRUE(p->removeFilesButton()->isEnabled());

  // Saving posts the new user entry; no change posts nothing; the switch alone posts empty.
  p->saveExcludePreference();
  ASSERT_EQ(changed.count(), 1);
  // The map carries the path with its tick, false because the row was unticked above. takeFirst
  // also empties the spy, so the next count starts from 0.
  EXPECT_EQ(changed.takeFirst().at(0).toMap(), QVariantMap({{folder, false}}));
  p->saveExcludePreference();
  EXPECT_EQ(changed.count(), 0);
  p->excludeCheckbox()->setChecked(false);
  p->saveExcludePreference();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed.takeFirst().at(0).toMap().isEmpty());

  // Removing the last user path removes the group; adding recreates it after "Default".
  p->removeFilesFromExclusionList();
  // The removal acts on the row selected before the saves, which was the only one in its group.
  EXPECT_EQ(outline->topLevelItemCount(), 1);
  p->addFilesToExclusionList();
  ASSERT_EQ(outline->topLevelItemCount(), 2);
  EXPECT_EQ(outline->topLevelItem(1)->text(1), "User selection");

  // Tokens: typed tokens are stored; a blank field stores none.
  p->partialExcludeTokenField()->setText("cache, tmp");
  // setText does not emit this signal, so it is sent by hand to stand for leaving the field.
  p->partialExcludeTokenField()->editingFinished();
  p->saveExcludePreference();
  EXPECT_EQ(account().value("Partial File Exclusion").toMap(), QVariantMap({{"cache", true}, {"tmp", true}}));
  // A table row edited to blanks keeps its token; another value replaces it.
  ASSERT_EQ(p->partialExcludeTable()->rowCount(), 2);
  p->partialExcludeTable()->item(0, 0)->setText("  ");
  p->partialExcludeTable()->item(1, 0)->setText("logs");
  // Row 0 was "cache" and keeps it despite the blanks, while row 1 turns from "tmp" into "logs".
  // The text field is then rewritten from the same tokens.
  EXPECT_EQ(p->partialExcludeTokens(), QStringList({"cache", "logs"}));
  EXPECT_EQ(p->partialExcludeTokenField()->text(), "cache, logs");
  p->partialExcludeTokenField()->setText("   ");
  // No editingFinished this time: saving has to take the field's text as it stands.
  p->saveExcludePreference();
  EXPECT_TRUE(account().value("Partial File Exclusion").toMap().isEmpty());
}

// Waking the computer cannot be asked for here: the box is off and unavailable in both panes,
// with its reason beside it, and applying leaves the stored choice as it was.
TEST_F(PreferenceWindow, TheWakeBoxIsOffAndUnavailableWithItsReason) {
  defaults().setValue("SleepWakeupModeKey", true);
  PreferenceController::fetchPreferenceValuesFromFile();
  PreferenceController* p = open();
  for (auto* set : {&p->classicControls(), &p->tavControls()}) {
    EXPECT_FALSE(set->sleepWake->isChecked());
    EXPECT_FALSE(set->sleepWake->isEnabled());
    EXPECT_TRUE(set->sleepWake->toolTip().contains("needs administrator rights"));
    // Searched for inside each set's own view, because both sets use the same object name and a
    // search from the window would find the same label twice.
    const QLabel* reason = set->view->findChild<QLabel*>("sleepWakeReason");
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->text().startsWith("Not available on this computer"));
  }
  p->applyPreferences();
  // The box shows off while true is stored, so writing the box's state back would lose the stored
  // choice.
  EXPECT_EQ(readPlist(defaults().path()).value("SleepWakeupModeKey"), QVariant(true));
}

// The exclusion pane's texts: the token list's title and the select-all button say what they are.
TEST_F(PreferenceWindow, TheExclusionPaneLabelsItsButtonAndTokenList) {
  PreferenceController* p = open();
  p->selectExcludeTab();
  EXPECT_EQ(p->partialExcludeTable()->horizontalHeaderItem(0)->text(), "Names containing");
  QPushButton* all = p->selectDeselectButton();
  EXPECT_FALSE(all->text().isEmpty());
  EXPECT_FALSE(all->icon().isNull());
  QStringList seen;
  // Two presses reach both states whichever one comes first, and for that reason the images are
  // sorted before they are compared.
  for (int press = 0; press < 2; ++press) {
    all->click();  // all on when anything was off, else all off
    seen << p->selectAllImageName();
    // The image names the present state and the text the next action: with everything on, the
    // image is "vudizuv_Select" and the button offers "Deselect All".
    EXPECT_EQ(all->text(), p->selectAllImageName() == "vudizuv_Select" ? "Deselect All" : "Select All");
  }
  seen.sort();
  EXPECT_EQ(seen, QStringList({"vudizuv_Deselect", "vudizuv_Select"}));
}

// At the window's narrowest, the exclusion pane takes the whole width and its hidden-files box is
// shown whole beside the buttons.
TEST_F(PreferenceWindow, TheExclusionPaneFillsTheNarrowestWindowAndShowsItsBoxWhole) {
  PreferenceController* p = open();
  p->selectExcludeTab();
  ASSERT_TRUE(vztest::waitUntil([&] { return !p->isAnimating() && p->width() == p->minimumWidth(); }));
  QWidget* pane = p->findChild<QWidget*>("excludePreferenceView");
  ASSERT_TRUE(pane);
  // The pane may get its final width a little after the window does, so this is waited for too.
  EXPECT_TRUE(vztest::waitUntil([&] { return pane->width() == p->centralWidget()->width(); }))
      << pane->width() << " != " << p->centralWidget()->width();
  QCheckBox* box = p->excludeCheckbox();
  // A box narrower than its size hint would have its text cut off.
  EXPECT_GE(box->width(), box->sizeHint().width());
  // Maps the box's right edge into the pane's coordinates. In a pane 508 wide, a box starting at
  // 400 and 120 wide would end at 520 and fail. mapTo needs the pane to be an ancestor of the box.
  EXPECT_LE(box->mapTo(pane, QPoint(box->width(), 0)).x(), pane->width());
}
