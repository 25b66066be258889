#pragma once
// What the main window controller asks of the parts of the main application that live in their
// own classes: the login window, the tunnel, the schedules window, the local tree and backup set,
// the runs, the remote views with quota and snapshots, the local backup database and search, and
// the settings windows (preferences, bandwidth test, share).
// Each is a small interface with no defaults: a part that implements it overrides every method,
// so a forgotten one is a build error instead of a command that silently does nothing. The main
// application installs a real part for every member at start-up; tests install doubles.
#include "app/session/MultipleMacService.h"
#include "app/session/RemoteCommands.h"
#include "app/session/RemoteFolderRefresh.h"

#include <QString>
#include <QStringList>

#include <memory>

#include "app/session/LocalDatabaseService.h"
#include "app/session/OutlineServices.h"

class KVTableView;
class QWidget;

namespace session {

// The login window and the account check.
class LoginWindow {
 public:
  virtual ~LoginWindow() = default;
  virtual void displayLoginWindow() = 0;
  // The account's upgrade offer in the browser.
  virtual void upgradeAccount() = 0;
  // Shows the window, or signs in at once with remembered details.
  virtual void onApplicationLaunch() = 0;
  virtual void performLogin() = 0;
  // After a log-out: shows the login window again.
  virtual void onDisconnect() = 0;
  virtual bool isDefaultKeySet() = 0;
  virtual QWidget* window() = 0;
  // The storage-service account's quota check (the tool's quota command): true when the tool
  // accepted password and key; `error` gets "account is under maintenance" or "encryption
  // verification failed" only, `fileCount` the account's file count when the tool gave one.
  virtual bool calculateQuota(QString* fileCount, QString* error) = 0;
};

// The SSL tunnel of classic accounts.
class Tunnel {
 public:
  virtual ~Tunnel() = default;
  virtual void launchStunnel() = 0;
  // Stops this program's tunnel (never a process found by name: the daemon's tunnel stays).
  virtual void cleanExecutables() = 0;
};

// The schedules window.
class SchedulesWindow {
 public:
  virtual ~SchedulesWindow() = default;
  // False while the user keeps an open schedule edit.
  virtual bool canCloseAllWindows() = 0;
  virtual void closeAllWindows() = 0;
  virtual void resetAllScheduleJobs() = 0;
  // The next-schedule banner, refreshed every 5 s while signed in.
  virtual void displayNextSchedule() = 0;
  virtual void manageSchedules() = 0;
  // The schedules manager window when it exists (its frame is saved at quit).
  virtual QWidget* managerWindow() = 0;
  // The schedules main window and the schedule log viewer when they exist.
  virtual QWidget* mainWindow() = 0;
  virtual QWidget* logViewerWindow() = 0;
  // Schedule Backup: a new job for the default backup set (the banner's click).
  virtual void scheduleBackup() = 0;
  // After the first log-in on this computer: a schedule for the default backup set.
  virtual void createScheduleForDefaultBackupSet() = 0;
  // The built-in log viewer with the file at `path`.
  virtual void openLogViewerForFile(const QString& path) = 0;
  // A sheet of the schedules window is open (a new or an edited job).
  virtual bool isAnySheetOpened() = 0;
  // The problem report window (Send Error Report).
  virtual void showErrorReport() = 0;
};

// The settings windows: preferences, the bandwidth test and the share window.
class SettingsWindows {
 public:
  virtual ~SettingsWindows() = default;
  // Reads the account's preference values from the preferences file (at each log-in).
  virtual void fetchPreferenceValuesFromFile() = 0;
  // The preferences window when it is loaded; hiding it keeps it.
  virtual QWidget* preferencesWindow() = 0;
  virtual void orderOutPrefsPanel() = 0;
  // The bandwidth-test window when it exists (its frame is saved at quit).
  virtual QWidget* bandwidthTestWindow() = 0;
  virtual void closeBandwidthTestWindow() = 0;
  virtual void closeShareWindow() = 0;
  // Opens the preferences window at its exclusion tab.
  virtual void showExclusionSettings() = 0;
  // Opens the preferences window (Preferences…).
  virtual void orderFrontPrefsPanel() = 0;
  // The bandwidth test's menu commands, and whether they may run now (a storage-service account
  // with no test running).
  virtual void getUploadTransferRate() = 0;
  virtual void getDownloadTransferRate() = 0;
  virtual bool canRunBandwidthTest() = 0;
};

// The local tree, the backup set and its sizes.
class BackupSet {
 public:
  virtual ~BackupSet() = default;
  virtual void refreshLocalFiles() = 0;
  virtual void loadUsersBackupSet() = 0;
  // Writes the account's backup set when it has unsaved changes.
  virtual void saveBackupSet() = 0;
  // The same; false when the set could not be written.
  virtual bool saveBackupSetAnswer() = 0;
  // Returns once the check list saved last is on disk (it is written on a thread of its own).
  virtual void waitForSavedCheckList() = 0;
  // Backup Now's size hand-off (every folder sized again) and the set's computed total in bytes.
  virtual void saveBackupSetForSizeCalculationDuringBackup() = 0;
  virtual quint64 totalBackupSize() = 0;
  virtual bool isModified() = 0;
  virtual void clearSelection() = 0;
  virtual bool hasSelection() = 0;
  virtual void resetSizeCalculationSettings() = 0;
  virtual void pollBackupSetChange() = 0;
  virtual void didMountUnmountNotification(const QString& mountPoint) = 0;
  // "VPPreferenceDidChange": the exclusions changed.
  virtual void preferenceChangedNotification() = 0;
  // Size and file count of a folder of the account ("Get folder size" of the remote view): the
  // size "-2" while the account is under maintenance, "-1" on another error.
  virtual void getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder) = 0;
  // The web agent changed the backup set: reload it.
  virtual void updateBackupSetFromWeb() = 0;
  // The main window was built: the local side places its widgets in `localSide` and shows the
  // backup set in the main window's `backupSetTable`.
  virtual void awakeFromNib(QWidget* localSide, KVTableView* backupSetTable) = 0;
  // The hidden-files setting changed (preferences applied): drops hidden entries unless hidden
  // files are shown.
  virtual void resetBackupSet() = 0;
  // Removes the selected entries of the backup-set table (its menu, Backspace and Delete).
  virtual void deleteBackupSet() = 0;
  // Writes the current selection to the account's backup-set file and answers its path, which a
  // new scheduled job keeps; empty while no backup set is loaded.
  virtual QString currentDerivudProcessReferenceFile() = 0;
  // The paths of the account's backup set (mSelectedFilePaths).
  virtual QStringList selectedFilePaths() = 0;
};

// The runs' flags of the session, kept by the runs and cleared at each log-in: the restore and
// cancel flags and the account's maintenance error (the backup-set sizes size no drop while a
// cancel or that error stands), the listing's transfer error, and the engines' retry state.
struct RunFlags {
  bool isRestore = false;
  bool isBackupCancel = false;
  bool maintenanceError = false;
  bool openPanelClosed = false;
  QString rsyncListing;
  int engineOneRetryCount = 0;
  int engineTwoRetryCount = 0;
  bool engineOneRetry = false;
  bool engineTwoRetry = false;
  QString stringLog;
  QString userAtServer;
  bool transferError = false;
};

// Backup and restore runs.
class Runs {
 public:
  virtual ~Runs() = default;
  // The session's run flags, which the runs own; the remote listing and its Cancel, the drops and
  // the backup-set sizes read and set them here.
  virtual RunFlags& runFlags() = 0;
  virtual bool isBackupRunning() = 0;
  virtual bool isRestoreRunning() = 0;
  virtual void cancelBackupProcess() = 0;
  // Backup Now: the checks, then the start of an interactive backup of the backup set
  // (`withSender`: the command or a drop, not a continued run).
  virtual void executeBackup(bool withSender) = 0;
  virtual void loadBackupDefaults() = 0;
  virtual void loadRestoreDefaults() = 0;
  // The Restore command on the remote tree's ticks; the version history of its selected row.
  virtual void onRestoreButton() = 0;
  virtual void showVersionHistory() = 0;
  // True while this program has a transfer of its own whose tool reads the cancel file.
  virtual bool hasOwnTransfer() = 0;
  // A Backup Now or Restore waits for the end of the run before it to be over.
  virtual bool isStartWaiting() = 0;
  // Leftover per-run files of every account, and an old key file of this one.
  virtual void deleteProcessFilesForAllAccounts(const QString& userName) = 0;
  // Stops the bandwidth-throttle timer of the progress panel.
  virtual void stopBandwidthThrottleTimer() = 0;
  // The count of encryption-verification failures of the last run goes back to 0 (a search from
  // the main window or its trash view starts clean).
  virtual void clearEncryptionFailures() = 0;
  // The backup set's total as the sizes show it now: a running backup measures its progress
  // against it, so folders the daemon sizes after Backup Now count once they are known.
  virtual void backupSetTotalChanged(quint64 total) = 0;
};

// The remote views: listing, quota, snapshots, Sync and search.
class Remote {
 public:
  virtual ~Remote() = default;
  virtual void fetchFilesFromServer(const QString& remotePath) = 0;
  virtual void loadQuotaDetails() = 0;
  virtual void updateQuotaUIWithInfo() = 0;
  // A storage-service Recalculate is running (its quota check proves no key).
  virtual bool isRecalculateClicked() = 0;
  virtual void setRecalculateButtonEnable(bool enabled) = 0;
  // The 20 s refresh of the quota view.
  virtual void reloadQuotaDetails() = 0;
  virtual void displayQuotaExceedOnLogin() = 0;
  // The quota view with figures computed elsewhere (the local database's used quota); a null
  // per-cent text keeps the one shown.
  virtual void showQuotaFigures(const QString& totalText, const QString& usedText, int level,
                                const QString& percentText) = 0;
  virtual bool isSnapshotEnabled() = 0;
  virtual void disableSnapshot() = 0;
  virtual bool isSnapshotOperationRunning() = 0;
  virtual bool isSyncRunning() = 0;
  virtual bool isSearchRunning() = 0;
  virtual void initSyncOperation() = 0;
  virtual void updateSearchMenu() = 0;
  // Cancel of the progress sheet while a Sync runs.
  virtual void cancelSyncOperation() = 0;
  // The remote outline's menu commands on its selected row: the folder's size, a new listing of
  // it, and a search in it or in its trash.
  virtual void showSelectedFolderSize() = 0;
  virtual void refreshSelectedRemoteFolder() = 0;
  virtual void searchSelectedRemoteFolder(bool inTrash) = 0;
  // The toolbar's Sync, and its Snapshots: the "show snapshots" setting turned over and sent.
  virtual void onSync() = 0;
  virtual void onSnapshotCommand() = 0;
  // Asked by the preferences window when its settings change what the remote views show.
  virtual void refreshRemoteServer() = 0;
  virtual void onSnapshotButtonClick() = 0;
  // Cancel of the remote-file progress sheet: stops the listing, its indicator and its sheet, and
  // shows the search panel again when the listing came from it.
  virtual void cancelFetchFromServer() = 0;
  // At log-out: cancels the quota and deletion requests still running, ends their sheets and
  // indicators and hides the search panel.
  virtual void endSessionRequests() = 0;
  // Writes and uploads the session log of a rename or a put back of `path`; `error` is empty
  // after a success.
  virtual void createLogForRenameAndPutBackOperations(const QString& path, const QString& error) = 0;
};

// The parts, owned by the controller. No member has a fallback: the main application installs
// every one at start-up (MainApplicationStart) and refuses to run with one missing.
struct Services {
  std::unique_ptr<LoginWindow> loginWindow;
  std::unique_ptr<Tunnel> tunnel;
  std::unique_ptr<SchedulesWindow> schedules;
  std::unique_ptr<BackupSet> backupSet;
  std::unique_ptr<Runs> runs;
  std::unique_ptr<Remote> remote;
  std::unique_ptr<SettingsWindows> settingsWindows;
  std::unique_ptr<LocalDatabase> localDatabase;
  // The remote tree's refresh (app/session/RemoteFolderRefresh.h) and multiple-Mac backup
  // (app/session/MultipleMacService.h).
  std::unique_ptr<RemoteFolderRefresh> remoteFolderRefresh;
  std::unique_ptr<MultipleMac> multipleMac;
  // The remote view's file commands (app/session/RemoteCommands.h).
  std::unique_ptr<RemoteCommands> remoteCommands;
  // The two file outlines and the runs a drop starts (app/session/OutlineServices.h).
  std::unique_ptr<Outlines> outlines;
  std::unique_ptr<DropRuns> dropRuns;

  // The members still without a part, by name; empty once every part is installed.
  QStringList missing() const {
    QStringList names;
    const auto check = [&names](const auto& part, const char* name) {
      if (!part) names << QString::fromLatin1(name);
    };
    check(loginWindow, "loginWindow");
    check(tunnel, "tunnel");
    check(schedules, "schedules");
    check(backupSet, "backupSet");
    check(runs, "runs");
    check(remote, "remote");
    check(settingsWindows, "settingsWindows");
    check(localDatabase, "localDatabase");
    check(remoteFolderRefresh, "remoteFolderRefresh");
    check(multipleMac, "multipleMac");
    check(remoteCommands, "remoteCommands");
    check(outlines, "outlines");
    check(dropRuns, "dropRuns");
    return names;
  }
};

}  // namespace session
