#pragma once
// The main application's one window controller: created once at start, it owns the session's
// account, the main window and the session timers, hands the signed-in user from the login
// window to the main window (onLoginSuccess, launchDerivudWindow) and back (onDisconnect), and
// carries the confirmation step shared by log-out and quit (shouldQuit).
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "app/window/MenuValidation.h"
#include "app/window/SessionLogs.h"
#include "common/logs/LogoutLine.h"
#include "platform/ClockTimer.h"
#include "widgets/DetailPaneController.h"
#include "widgets/KVTableView.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class DragAndDrop;
class QMenuBar;

namespace platform {
class DistributedNotificationObserver;
class LocalNotificationObserver;
class MountWatcher;
}  // namespace platform

class ZedividivoRidController : public QObject,
                                public session::Session,
                                public widgets::DetailPaneController,
                                public KVTableView::Delegate {
  Q_OBJECT
  // True while neither a backup nor a restore runs; the runs announce its change when they start
  // and end.
  Q_PROPERTY(
      bool enablePreferencesSnapshotItem READ enablePreferencesSnapshotItem NOTIFY enablePreferencesSnapshotItemChanged)
 public:
  // Exit statuses of the program.
  static constexpr int kExitQuit = session::kExitQuit;
  static constexpr int kExitClosedDuringRun = session::kExitClosedDuringRun;

  // The controller, or nullptr before it is created.
  static ZedividivoRidController* sharedController();
  // Creates the controller with the parts it calls (see SessionServices.h); a second call
  // returns the existing controller and creates nothing. Parts that need the controller are
  // installed into services() before awakeFromNib or applicationDidFinishLaunching call them;
  // the constructor calls only the tunnel and the local database.
  static ZedividivoRidController* init(session::Services services);
  ~ZedividivoRidController() override;

  // Builds the main window and its observers; then the login window is shown
  // (applicationDidFinishLaunching).
  void awakeFromNib();
  void applicationDidFinishLaunching();

  // ---- Application files and brand ----
  QString pathForApplicationFile(int id) const override;
  static QString applicationName();
  static bool isVudizuvApplication();
  static QString loginDetailForKey(const QString& key);

  // ---- Session account (filled by the login window) ----
  SessionAccount& account() override { return account_; }
  const SessionAccount& account() const override { return account_; }
  // Account type: flags, then the tool path and the menus that follow it.
  void setTavUserStatus(bool isTavUser, bool isError) override;
  // The account-type test at log-in against the service's user-status script.
  void setNewUserStatus(const QString& accountUser) override;
  void updateCdpFileWithSelectionState();
  QString cdpState() const;
  void setCdpCheckboxState(bool on) override;
  // The backup-set file a new schedule is made from.
  QString currentDerivudProcessReferenceFile(const QStringList& selection);
  QString pvtKeySessionFileForUser() const override;
  // Clears the restore-set file; false (after telling the user) when nothing is selected.
  bool saveRestoreSet(bool selectionEmpty);
  void updateMainMenu();
  void setRemoteMenuItems();

  // ---- Log-in hand-off and log-out ----
  void onLoginSuccess() override;
  void launchDerivudWindow();
  void onConnect();
  // Classic accounts only: starts the SSL tunnel.
  void launchStunnel();
  void onDisconnect();
  void loginWindowDefaults();
  void setIsDisconnect(bool flag) override { isDisconnect_ = flag; }

  // ---- Start-up and quit ----
  // The confirmation and save step of log-out and quit; true to go on.
  bool shouldQuit();
  // Saves the window frames before the program ends.
  void vudizuvWillQuit();
  // Quit: shouldQuit, then vudizuvWillQuit and the end of the program with status 0.
  void terminate();
  // The quit a termination signal asks for (the session ends, the system stops): no question is
  // asked and none on screen holds it; a running transfer is cancelled, and what a quit saves is
  // saved.
  void terminateForSignal();
  // The main window's close button: asks, and may end the program.
  bool windowShouldClose(QObject* window);
  bool isJobsInProgress() override;
  void cleanupLogFiles() override;
  void createApplicationFolders() override;
  void killPreviousDerivudIntRsyncExecutables();
  // Sends the installation count once per installation, on a worker thread.
  void callInstallationCountScript();
  // Opens a help page of the bundle (a path inside the resource folder) in the browser.
  void openHelpPage(const QString& relativePath);
  void launchVersionHistoryHelp();
  void launchBandwidthHelp();
  // Runs a command of the menus, the toolbar or the session-log table's double click.
  void perform(commands::Command command);
  // The help book's index, its page about Sync, and the brand's web site in the browser.
  void launchHelpForApp();
  void launchHelp();
  void showWebsite();
  // The session-log window's list, rebuilt after backups, deletions and moves end; null before
  // the main window is built.
  void reloadSessionLogs() override;
  void showSessionLog() override;
  SessionLogs* sessionLogs() const { return sessionLogs_.get(); }
  // The notice about backing up Time Machine folders, with the brand's icon.
  void displayTimeMachineMessage() override;
  // Links the bundle from the shortcut path when the string table's "ReleaseDate" differs from
  // the one recorded at the last link.

  // ---- Main window behaviour ----
  // The heading views' toggles of the default backup-set column's panes.
  void toggleDetails(widgets::DetailPane pane) override;
  void toggleMultipleMacDetails() override;
  void toggleBackupSetDetails();
  // Builds the main window's toolbar again ("Vudizuv  Toolbar Identifier", icons only).
  void setupToolbar() override;
  // ---- Menus ----
  // The session as the menu rules read it when a menu of `place` opens.
  menuvalidation::State menuState(commands::Place place);
  // The local outline's, the backup-set table's and the session-log table's context menus.
  QMenu* localMenu() const { return localMenu_.data(); }
  QMenu* backupSetMenu() const { return backupSetMenu_.data(); }
  QMenu* sessionLogMenu() const { return sessionLogMenu_.data(); }
  // After a successful login: the exclusion settings are read again ("VPPreferenceDidChange").
  void setExcludePref() override;
  // The toolbar's scheduler button: the backup set saved, the schedules window shown.
  void onSchedulerButtonClick();
  // The remote view's refresh button.
  void onRemoteRefresh();
  bool enablePreferencesSnapshotItem() override;
  QMetaObject::Connection onSnapshotItemChange(QObject* context, std::function<void()> handler) override;
  // The runs started or ended: observers of enablePreferencesSnapshotItem hear it.
  void enablePreferencesSnapshotItemDidChange() { Q_EMIT enablePreferencesSnapshotItemChanged(); }
  // ---- Drag and drop ----
  // Connects the file outlines' drags and drops (once both outlines exist).
  void setupDragAndDrop();
  DragAndDrop* dragAndDrop() const { return dragAndDrop_.get(); }
  // The backup-set table's Delete and Backspace keys and its menu.
  void deleteBackupSet(QObject* sender) override;
  // The Backup Now command: the once-per-run log flag off, then the run's checks and start.
  void onBackup();
  // Schedule Backup and the banner's click: a new schedule for the default backup set, or a sheet
  // asking for files when the set is empty.
  void scheduleBackup();
  // The progress panel follows the main window into and out of the dock while a run goes on.
  void windowDidMiniaturize();
  void windowDidDeminiaturize();
  // Cancel of the remote-file progress sheet.
  void cancelFetchFromServer();
  // Buttons of the automatic-backup message window: close it, end its modal session and bring
  // the main window to the front; the schedule button asks for the schedule edit.
  void automaticMessageClose(QWidget* messageWindow);
  void automaticBackupEdit(QWidget* messageWindow);
  void automaticScheduleEdit(QWidget* messageWindow);

  // The automatic-backup message's last button asked for the schedule edit.
  bool isScheduleEdit() const { return isScheduleEdit_; }

  // ---- State read by the other parts and by tests ----
  MainWindow* mainWindow() const override { return mainWindow_.data(); }
  QMenuBar* mainMenu() const;
  QMenu* remoteMenu() const { return remoteMenu_.data(); }
  bool didUserLogin() const { return didUserLogin_; }
  bool isMainWindowLaunched() const override { return isMainWindowLaunched_; }
  void setMainWindowLaunched(bool launched) override { isMainWindowLaunched_ = launched; }
  bool isDisconnect() const override { return isDisconnect_; }
  // Set when a log-out or quit stopped a job; a search from the main window clears it.
  bool isApplicationDisconnected() const { return isApplicationDisconnected_; }
  void setApplicationDisconnected(bool flag) override { isApplicationDisconnected_ = flag; }
  bool updateLdbOnDisconnect() const { return updateLdbOnDisconnectFlag_; }
  void setUpdateLdbOnDisconnect(bool flag) { updateLdbOnDisconnectFlag_ = flag; }
  bool backupSetDeletedOnDisconnect() const override { return backupSetDeletedOnDisconnectFlag_; }
  bool isTotalBackupSetHidden() const { return isTotalBackupSetHiddenFlag_; }
  const QVariantMap& localNodeCheckList() const { return localNodeCheckList_; }
  QStringList throttleArguments() const { return throttleArguments_; }
  const platform::ClockTimer& displayNextScheduleTimer() const { return displayNextScheduleTimer_; }
  const platform::ClockTimer& quotaUpdateTimer() const { return quotaUpdateTimer_; }
  session::Services& services() override { return services_; }

  // How the program ends (tests replace it); by default the event loop returns `status`.
  void setExitHandler(std::function<void(int status)> handler) { exit_ = std::move(handler); }
  void exitProgram(int status) override;

  // For tests: forgets the controller so the next init creates a new one.
  static void destroyForTesting();

 Q_SIGNALS:
  void enablePreferencesSnapshotItemChanged();

 private:
  // The running transfer of a quit that goes ahead is cancelled.
  void cancelJobsForQuit();
  // What a quit does once it goes ahead: the backup set saved, snapshots off, sizing reset.
  void saveForQuit();
  explicit ZedividivoRidController(session::Services services);
  void buildMenus();
  // Validates every item of `menu` each time it opens; may retitle the local outline's exclude
  // item.
  void validateOnShow(QMenu* menu, commands::Place place);
  void buildLocalMenu();
  void observeNotifications();
  // Runs one step of a sequence; a failure is traced and the sequence goes on.
  void runStep(const char* name, const std::function<void()>& step);
  void buildViews();
  void arrangeMultipleMacHeading();
  void closeAutomaticMessage(QWidget* messageWindow, bool scheduleEdit);
  bool eventFilter(QObject* watched, QEvent* event) override;

  session::Services services_;
  SessionAccount account_;
  QPointer<MainWindow> mainWindow_;
  QPointer<QMenu> remoteMenu_;
  QPointer<QMenu> localMenu_;
  QPointer<QMenu> backupSetMenu_;
  QPointer<QMenu> sessionLogMenu_;
  std::unique_ptr<DragAndDrop> dragAndDrop_;
  platform::ClockTimer displayNextScheduleTimer_;
  platform::ClockTimer quotaUpdateTimer_;
  std::vector<std::unique_ptr<platform::DistributedNotificationObserver>> observers_;
  std::unique_ptr<platform::MountWatcher> mountWatcher_;
  std::unique_ptr<platform::LocalNotificationObserver> preferenceObserver_;
  std::unique_ptr<SessionLogs> sessionLogs_;
  std::function<void(int)> exit_;
  LogoutLine logoutLine_;
  QVariantMap localNodeCheckList_;
  QStringList throttleArguments_;
  QString mainMenuName_;

  bool didUserLogin_ = false;
  bool isMainWindowLaunched_ = false;
  bool isDisconnect_ = false;
  bool isApplicationDisconnected_ = false;
  bool updateLdbOnDisconnectFlag_ = false;
  bool backupSetDeletedOnDisconnectFlag_ = true;
  bool shouldEnableMmbForFirstLogin_ = true;
  bool blockSizeCalculationThread_ = false;
  bool isTotalBackupSetHiddenFlag_ = false;
  bool onLoginFlag_ = false;
  bool isScheduleEdit_ = false;
};
