// The main window built from the widget kit and how it behaves: its panes and their toggles, the
// banner, the tables' menus and keys, which window a close asks about, the progress panel beside a
// minimised window, the log-in steps that arrange the panes and the log-out steps around them.
#include "ControllerDoubles.h"
#include "TestSupport.h"
#include "app/views/EventSound.h"
#include "app/views/MainWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FrontWindow.h"
#include "platform/UserDefaults.h"
#include "widgets/KVGradientSelectionOutlineView.h"
#include "widgets/KVHeadingView.h"
#include "widgets/KVScrollingMessageView.h"
#include "widgets/KVSplitView.h"
#include "widgets/KVTableView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace {

// Each test starts the controller over recording doubles: what it asks of a service lands in
// calls_.log, and what it shows, plays or exits with lands in alerts_, sounds_ and exits_. Where a
// test compares such a list whole, a call too many or out of order fails it just as an absent one
// does.
class MainWindowBehaviour : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      // Only the text is kept, not the title. answer_ is read when the alert comes up, so a test
      // can change the reply between two steps.
      alerts_ << r.text;
      return answer_;
    });
    eventsound::setPlayer([this](const QString& id) { sounds_ << id; });
  }
  // The handlers capture this fixture, and one test's front window source captures a local
  // variable of that test, so they are cleared before a later test could call into them.
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::setFrontWindowSource({});
    eventsound::setPlayer({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  // The exit handler is set before awakeFromNib, so an exit asked for while the window is being
  // set up is recorded too. The returned pointer is not the test's to delete: TearDown destroys
  // the controller.
  ZedividivoRidController* start() {
    ZedividivoRidController* c = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    c->setExitHandler([this](int status) { exits_ << status; });
    c->awakeFromNib();
    return c;
  }
  // onLoginSuccess arranges the window from the account, so the names and the kind of account have
  // to be in place before it runs.
  void signIn(ZedividivoRidController* c, const QString& user, bool newAccount) {
    c->account().setCurrentVudizuvUserName(user);
    c->account().setCurrentTransferLogin(user);
    c->account().setUserStatus(newAccount, false);
    c->setTavUserStatus(true, false);
    c->onLoginSuccess();
  }

  vztest::ScopedStateRoot root_;
  vztest::ControllerCalls calls_;
  QStringList alerts_;
  QStringList sounds_;
  QList<int> exits_;
  int answer_ = platform::kAlertFirstButtonReturn;
};

QStringList titles(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << a->text();
  return out;
}

}  // namespace

TEST_F(MainWindowBehaviour, PanesAreTheKitsSplitViewsOutlinesAndTables) {
  ZedividivoRidController* c = start();
  MainWindow* w = c->mainWindow();
  // main split: the default backup-set column, then the second sub split holding the first,
  // which holds the trees (with the local side) above the backup-set table.
  ASSERT_EQ(w->mainSplitView()->count(), 2);
  EXPECT_EQ(w->mainSplitView()->widget(0), w->defaultBackupSetView());
  EXPECT_EQ(w->mainSplitView()->widget(1), w->secondSubSplitView());
  EXPECT_EQ(w->secondSubSplitView()->widget(0), w->firstSubSplitView());
  EXPECT_EQ(w->firstSubSplitView()->widget(0), w->treesView());
  EXPECT_EQ(w->firstSubSplitView()->widget(1), w->backupSetView());
  EXPECT_TRUE(w->treesView()->isAncestorOf(w->localSide()));
  EXPECT_TRUE(w->treesView()->isAncestorOf(w->remoteOutline()));
  EXPECT_TRUE(w->backupSetView()->isAncestorOf(w->backupSetTable()));

  EXPECT_EQ(w->remoteColumnTitle("RemoteNameColumn"), "My Vudizuv");
  EXPECT_EQ(w->remoteColumnTitle("RemoteExpandableColumn"), QString(QChar(0x2A00)));
  EXPECT_EQ(w->remoteOutline()->property("acceptedDragTypes").toStringList(),
            QStringList({"application/x-MyCustomOutlineViewPboardType", "text/plain", "text/uri-list"}));
  EXPECT_TRUE(w->remoteOutline()->acceptDrops());
  EXPECT_FALSE(w->totalSizeLevelIndicator()->isEnabled());
  // isVisibleTo tells whether the label itself is hidden. isVisible would be false for any child
  // of a window that is not on screen and would prove nothing.
  EXPECT_FALSE(w->totalSizeLabel()->isVisibleTo(w));
  EXPECT_FALSE(w->quotaLevelIndicator()->isEnabled());
  EXPECT_EQ(w->upgradeButton()->toolTip(), "Upgrade Account");

  const QMenu* sessionLogMenu = w->sessionLogTable()->findChild<QMenu*>("sessionLogMenu");
  ASSERT_TRUE(sessionLogMenu);
  EXPECT_EQ(titles(sessionLogMenu), QStringList({"View", "Delete"}));
  ASSERT_TRUE(w->backupSetTable()->findChild<QMenu*>("mBackupsetMenu"));
  EXPECT_EQ(w->backupSetTable()->delegate(), c);
}

TEST_F(MainWindowBehaviour, HeadingsBannerAndTableKeysReachTheirParts) {
  ZedividivoRidController* c = start();
  MainWindow* w = c->mainWindow();
  // isVisible is true only inside a shown window, so the checks below need this.
  w->show();

  // A double click on a heading toggles its pane.
  const bool messageHidden = c->services().multipleMac->isMultipleMacMsgHidden();
  // The state is read before the click and compared after it, so the test holds whichever way the
  // pane starts. The second check ties the pane on screen to the stored state.
  QTest::mouseDClick(w->multipleMacHeading(), Qt::LeftButton);
  EXPECT_NE(c->services().multipleMac->isMultipleMacMsgHidden(), messageHidden);
  EXPECT_EQ(w->multipleMacMessagePane()->isVisible(), !c->services().multipleMac->isMultipleMacMsgHidden());
  const bool barHidden = c->isTotalBackupSetHidden();
  QTest::mouseDClick(w->backupSetHeading(), Qt::LeftButton);
  EXPECT_NE(c->isTotalBackupSetHidden(), barHidden);
  EXPECT_EQ(w->totalSizeBar()->isVisible(), !c->isTotalBackupSetHidden());

  // The banner's click asks for a new schedule; Delete in the backup-set table removes entries,
  // as does its menu.
  QTest::mouseClick(w->nextScheduleBanner(), Qt::LeftButton);
  EXPECT_EQ(calls_.log.count("schedules.scheduleBackup"), 1);
  w->backupSetTable()->setFocus();
  QTest::keyClick(w->backupSetTable(), Qt::Key_Delete);
  EXPECT_EQ(calls_.log.count("backupset.delete"), 1);
  w->backupSetTable()->findChild<QMenu*>("mBackupsetMenu")->actions().first()->trigger();
  EXPECT_EQ(calls_.log.count("backupset.delete"), 2);
}

TEST_F(MainWindowBehaviour, ClosingDependsOnTheWindowThatIsClosed) {
  ZedividivoRidController* c = start();
  QWidget preferences, schedules, viewer, other;
  calls_.preferencesWindow = &preferences;
  calls_.schedulesMainWindow = &schedules;
  calls_.logViewerWindow = &viewer;
  for (QWidget* window : {&preferences, &schedules, &viewer, c->mainWindow()->sessionLogWindow()}) window->show();

  const QObject* front = nullptr;
  // The source reads the local variable through a reference, so assigning front is enough to
  // change the front window.
  platform::setFrontWindowSource([&] { return front; });
  struct Case {
    QWidget* front;
    const char* call;  // what the controller asks, if anything
    bool closes;
  };
  const Case cases[] = {{&preferences, "settings.orderOutPrefs", false},
                        {&schedules, "schedules.closeAll", false},
                        {&viewer, nullptr, false},
                        {c->mainWindow()->sessionLogWindow(), nullptr, false},
                        {&other, nullptr, true}};
  for (const Case& k : cases) {
    calls_.log.clear();
    front = k.front;
    // False does not mean that the window stays on screen: the program's own windows are hidden or
    // handed to their service, and only the unknown window is told to close.
    EXPECT_EQ(c->windowShouldClose(k.front), k.closes) << k.front->objectName().toStdString();
    if (k.call) {
      EXPECT_EQ(calls_.log, QStringList({k.call}));
    }
    // The schedules window is left out because its closing is passed on as schedules.closeAll, and
    // the last one because it was never shown and its being invisible would prove nothing.
    if (k.front != &schedules && k.front != &other) {
      EXPECT_FALSE(k.front->isVisible());
    }
  }
  EXPECT_TRUE(alerts_.isEmpty());

  // The main window's close asks about the main window, whichever window is in front.
  front = &preferences;
  answer_ = platform::kAlertFirstButtonReturn;  // the sheet's "No"
  calls_.log.clear();
  EXPECT_FALSE(c->windowShouldClose(c->mainWindow()));
  EXPECT_EQ(alerts_, QStringList({"Do you want to quit the application?"}));
  // A refused quit must not have reached a service, so the question has to come before anything is
  // saved or closed.
  EXPECT_TRUE(calls_.log.isEmpty());
  alerts_.clear();

  // The progress panel in front asks like the main window does; during a backup "No" keeps all.
  calls_.backupRunning = true;
  // The buttons stand in another order in this question: the second one refuses here, where the
  // first one did above.
  answer_ = platform::kAlertSecondButtonReturn;
  front = c->mainWindow()->progressPanel();
  EXPECT_FALSE(c->windowShouldClose(c->mainWindow()->progressPanel()));
  EXPECT_EQ(alerts_, QStringList({"Backup is in progress. Do you want to quit the application?"}));
  EXPECT_TRUE(exits_.isEmpty());
}

TEST_F(MainWindowBehaviour, TheProgressPanelFollowsTheMainWindowDuringARun) {
  ZedividivoRidController* c = start();
  MainWindow* w = c->mainWindow();
  ProgressPanel* panel = w->progressPanel();
  w->show();
  panel->show();

  // With no run the panel stays as it is.
  w->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(panel->isMinimized());
  w->setWindowState(Qt::WindowNoState);

  calls_.backupRunning = true;
  w->setWindowState(Qt::WindowMinimized);
  // No events are processed between the state change and this check, so the panel has to follow
  // within the setWindowState call itself.
  EXPECT_TRUE(panel->isMinimized());
  w->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(panel->isMinimized());
  EXPECT_TRUE(panel->isVisible());
}

TEST_F(MainWindowBehaviour, LogInArrangesTheColumnByAccountAndLogOutEndsEverything) {
  ZedividivoRidController* c = start();
  MainWindow* w = c->mainWindow();
  const QString newNote = "Data from multiple computers can be backed up to a single Vudizuv account.";

  struct Case {
    const char* user;
    bool newAccount;
  };
  // The new account comes first, so the second pass also shows that an existing account gets back
  // the heading and message that the first log-in hid.
  for (const Case& k : {Case{"new.user", true}, Case{"old.user", false}}) {
    SCOPED_TRACE(k.user);
    calls_.log.clear();
    sounds_.clear();
    signIn(c, k.user, k.newAccount);
    EXPECT_TRUE(calls_.log.contains("settings.fetchPreferences"));
    // The count is 1 in the second pass too: a further log-in must not add a second toolbar beside
    // the first.
    EXPECT_EQ(w->findChildren<QToolBar*>("Vudizuv  Toolbar Identifier").size(), 1);
    EXPECT_EQ(w->multipleMacNote()->text() == newNote, k.newAccount);
    EXPECT_EQ(w->folderNamePanelCancelButton()->isVisibleTo(w->folderNamePanelCancelButton()->window()), !k.newAccount);
    // A new account sees no multiple-Mac heading; an existing one sees it with its message.
    EXPECT_EQ(w->multipleMacHeading()->isVisible(), !k.newAccount);
    EXPECT_EQ(w->multipleMacMessagePane()->isVisible(), !k.newAccount);
    EXPECT_TRUE(w->totalSizeBar()->isVisible());

    // The runs' flags of the session, which log-out resets.
    c->services().runs->runFlags() = {true, true, true, true, "listing", 2, 3, true, true, "log", "u@s", true};
    w->progressPanel()->engineOneRetryField()->setText("Retry 2");
    w->progressPanel()->show();
    calls_.log.clear();
    c->onDisconnect();
    const QStringList expected = {
        "settings.closeBandwidthTest", "backupset.save",         "remote.cancelFetch", "backupset.clear",
        "remote.endSessionRequests",   "runs.stopThrottleTimer", "tunnel.stop",        "settings.closeShare",
        "schedules.closeAll",          "login.onDisconnect"};
    // The order counts. The backup set is saved before it is cleared, since the other way round
    // there would be nothing left to save, and the log-in side hears of the log-out last.
    EXPECT_EQ(calls_.log, expected);
    // sounds_ was emptied before signIn, so this also shows that the log-in itself plays nothing.
    EXPECT_EQ(sounds_, QStringList({"service-logout"}));
    EXPECT_FALSE(w->progressPanel()->isVisible());
    EXPECT_TRUE(w->progressPanel()->engineOneRetryField()->text().isEmpty());
    const session::RunFlags& r = c->services().runs->runFlags();
    EXPECT_FALSE(r.isRestore || r.isBackupCancel || r.maintenanceError || r.openPanelClosed || r.engineOneRetry ||
                 r.engineTwoRetry || r.transferError);
    EXPECT_EQ(r.engineOneRetryCount + r.engineTwoRetryCount, 0);
    EXPECT_TRUE(r.rsyncListing.isEmpty() && r.stringLog.isEmpty() && r.userAtServer.isEmpty());
  }

  // A log-out the user refuses closes only the bandwidth test.
  signIn(c, "third.user", false);
  // The refusal takes effect after the bandwidth test is closed but before the backup set is saved
  // or cleared, so the user stays logged in.
  calls_.canCloseSchedules = false;
  calls_.log.clear();
  c->onDisconnect();
  EXPECT_EQ(calls_.log, QStringList({"settings.closeBandwidthTest"}));
  EXPECT_TRUE(c->didUserLogin());
}

TEST_F(MainWindowBehaviour, FetchCancelAndTheAutomaticBackupMessageButtons) {
  ZedividivoRidController* c = start();
  c->cancelFetchFromServer();
  EXPECT_TRUE(c->services().runs->runFlags().isBackupCancel);
  EXPECT_EQ(calls_.log.count("remote.cancelFetch"), 1);

  struct Case {
    void (ZedividivoRidController::*button)(QWidget*);
    bool scheduleEdit;
  };
  // Each case that expects false follows one that expects true, so the false comes from the button
  // just pressed and not from the flag's earlier value.
  for (const Case& k : {Case{&ZedividivoRidController::automaticScheduleEdit, true},
                        Case{&ZedividivoRidController::automaticMessageClose, false},
                        Case{&ZedividivoRidController::automaticScheduleEdit, true},
                        Case{&ZedividivoRidController::automaticBackupEdit, false}}) {
    QDialog message;
    int result = -1;
    // The button is pressed inside the window's modal session, which it ends.
    QMetaObject::invokeMethod(
        &message, [&] { (c->*k.button)(&message); }, Qt::QueuedConnection);
    // exec runs an event loop of its own, and the queued call is delivered there. A direct call
    // would press the button before the dialog was modal, and exec would then wait with nothing
    // left to end it.
    result = message.exec();
    EXPECT_EQ(result, platform::kModalResponseOK);
    EXPECT_FALSE(message.isVisible());
    EXPECT_EQ(c->isScheduleEdit(), k.scheduleEdit);
  }
}

TEST_F(MainWindowBehaviour, QuitSavesTheBandwidthTestWindowsFrame) {
  ZedividivoRidController* c = start();
  QWidget bandwidthTest;
  bandwidthTest.setGeometry(30, 40, 300, 200);
  calls_.bandwidthTestWindow = &bandwidthTest;
  c->terminate();
  EXPECT_EQ(exits_, QList<int>({ZedividivoRidController::kExitQuit}));
  platform::UserDefaults::standard().synchronize();
  // The position is read back from the widget, because a window manager may place it elsewhere. At
  // 30, 40 the stored text is {{30, 40}, {300, 200}}.
  EXPECT_EQ(platform::UserDefaults::standard().stringValue("BandwidthTestWindowPosition"),
            QString("{{%1, %2}, {300, 200}}").arg(bandwidthTest.x()).arg(bandwidthTest.y()));
}

TEST_F(MainWindowBehaviour, ATerminationSignalQuitsWithoutAQuestionAndCancelsTheRun) {
  ZedividivoRidController* c = start();
  // A running backup makes the window's close ask a question; the signal's path has to cancel the
  // run and exit without one.
  calls_.backupRunning = true;
  calls_.log.clear();
  c->terminateForSignal();
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_TRUE(calls_.log.contains("runs.cancel"));
  EXPECT_TRUE(calls_.log.contains("backupset.save"));
  EXPECT_EQ(exits_, QList<int>({ZedividivoRidController::kExitQuit}));
}
