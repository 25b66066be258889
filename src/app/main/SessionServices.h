#pragma once
// What the main window controller asks of the parts of the main application that live in their
// own classes: the login window, the tunnel, the schedules window, the local tree and backup set,
// the runs, the remote views with quota and snapshots, the local backup database and search, and
// the settings windows (preferences, bandwidth test, share).
// Each is a small interface whose default does nothing and answers "nothing going on", so the
// controller runs before every part exists; each part installs its own implementation, and tests
// install doubles that record the calls.
#include "app/remote/MultipleMacService.h"
#include "app/remote/RemoteCommands.h"
#include "app/remote/RemoteFolderRefresh.h"

#include <QString>
#include <QStringList>

#include <memory>

#include "app/main/LocalDatabaseService.h"
#include "app/main/OutlineServices.h"

class KVTableView;
class QWidget;

namespace session {

// The login window and the account check.
class LoginWindow {
 public:
  virtual ~LoginWindow() = default;
  virtual void displayLoginWindow() {}
  // The account's upgrade offer in the browser.
  virtual void upgradeAccount() {}
  // Shows the window, or signs in at once with remembered details.
  virtual void onApplicationLaunch() {}
  virtual void performLogin() {}
  // After a log-out: shows the login window again.
  virtual void onDisconnect() {}
  virtual bool isDefaultKeySet() { return false; }
  virtual QWidget* window() { return nullptr; }
  // The storage-service account's quota check (the tool's quota command): true when the tool
  // accepted password and key; `error` gets "account is under maintenance" or "encryption
  // verification failed" only, `fileCount` the account's file count when the tool gave one.
  virtual bool calculateQuota(QString* fileCount, QString* error) { return false; }
};

// The SSL tunnel of classic accounts.
class Tunnel {
 public:
  virtual ~Tunnel() = default;
  virtual void launchStunnel() {}
  // Stops this program's tunnel (never a process found by name: the daemon's tunnel stays).
  virtual void cleanExecutables() {}
};

// The schedules window.
class SchedulesWindow {
 public:
  virtual ~SchedulesWindow() = default;
  // False while the user keeps an open schedule edit.
  virtual bool canCloseAllWindows() { return true; }
  virtual void closeAllWindows() {}
  virtual void resetAllScheduleJobs() {}
  // The next-schedule banner, refreshed every 5 s while signed in.
  virtual void displayNextSchedule() {}
  virtual void manageSchedules() {}
  // The schedules manager window when it exists (its frame is saved at quit).
  virtual QWidget* managerWindow() { return nullptr; }
  // The schedules main window and the schedule log viewer when they exist.
  virtual QWidget* mainWindow() { return nullptr; }
  virtual QWidget* logViewerWindow() { return nullptr; }
  // Schedule Backup: a new job for the default backup set (the banner's click).
  virtual void scheduleBackup() {}
  // After the first log-in on this computer: a schedule for the default backup set.
  virtual void createScheduleForDefaultBackupSet() {}
  // The built-in log viewer with the file at `path`.
  virtual void openLogViewerForFile(const QString& path) {}
  // A sheet of the schedules window is open (a new or an edited job).
  virtual bool isAnySheetOpened() { return false; }
  // The problem report window (Send Error Report).
  virtual void showErrorReport() {}
};

// The settings windows: preferences, the bandwidth test and the share window.
class SettingsWindows {
 public:
  virtual ~SettingsWindows() = default;
  // Reads the account's preference values from the preferences file (at each log-in).
  virtual void fetchPreferenceValuesFromFile() {}
  // The preferences window when it is loaded; hiding it keeps it.
  virtual QWidget* preferencesWindow() { return nullptr; }
  virtual void orderOutPrefsPanel() {}
  // The bandwidth-test window when it exists (its frame is saved at quit).
  virtual QWidget* bandwidthTestWindow() { return nullptr; }
  virtual void closeBandwidthTestWindow() {}
  virtual void closeShareWindow() {}
  // Opens the preferences window at its exclusion tab.
  virtual void showExclusionSettings() {}
  // Opens the preferences window (Preferences…).
  virtual void orderFrontPrefsPanel() {}
  // The bandwidth test's menu commands ("getUploadTransferRate:", "getDownloadTransferRate:")
  // and whether such an item is enabled now.
  virtual void runBandwidthTest(const QString& action) {}
  virtual bool validateMenuItem(const QString& action) { return true; }
};

// The local tree, the backup set and its sizes.
class BackupSet {
 public:
  virtual ~BackupSet() = default;
  virtual void refreshLocalFiles() {}
  virtual void loadUsersBackupSet() {}
  // Writes the account's backup set when it has unsaved changes.
  virtual void saveBackupSet() {}
  // The same; false when the set could not be written.
  virtual bool saveBackupSetAnswer() {
    saveBackupSet();
    return true;
  }
  // Backup Now's size hand-off (every folder sized again) and the set's computed total in bytes.
  virtual void saveBackupSetForSizeCalculationDuringBackup() {}
  virtual quint64 totalBackupSize() { return 0; }
  virtual bool isModified() { return false; }
  virtual void clearSelection() {}
  virtual bool hasSelection() { return false; }
  virtual void resetSizeCalcuationSettings() {}
  virtual void pollBackupSetChange() {}
  virtual void didMountUnmountNotification(const QString& mountPoint) {}
  // "VPPreferenceDidChange": the exclusions changed.
  virtual void preferenceChangedNotification() {}
  // Size and file count of a folder of the account ("Get folder size" of the remote view): the
  // size "-2" while the account is under maintenance, "-1" on another error.
  virtual void getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder) { size = QStringLiteral("-1"); }
  // The web agent changed the backup set: reload it.
  virtual void updateBackupSetFromWeb() {}
  // The main window was built: the local side places its widgets in `localSide` and shows the
  // backup set in the main window's `backupSetTable`.
  virtual void awakeFromNib(QWidget* localSide, KVTableView* backupSetTable) {}
  // The hidden-files setting changed (preferences applied): drops hidden entries unless hidden
  // files are shown.
  virtual void resetBackupSet() {}
  // Removes the selected entries of the backup-set table (its menu, Backspace and Delete).
  virtual void deleteBackupSet() {}
  // Writes the current selection to the account's backup-set file and answers its path, which a
  // new scheduled job keeps; empty while no backup set is loaded.
  virtual QString currentDerivudProcessReferenceFile() { return {}; }
  // The paths of the account's backup set (mSelectedFilePaths).
  virtual QStringList selectedFilePaths() { return {}; }
};

// Backup and restore runs.
class Runs {
 public:
  virtual ~Runs() = default;
  virtual bool isBackupRunning() { return false; }
  virtual bool isRestoreRunning() { return false; }
  virtual void cancelBackupProcess() {}
  // Backup Now: the checks, then the start of an interactive backup of the backup set
  // (`withSender`: the command or a drop, not a continued run).
  virtual void ExecuteBackup(bool withSender) {}
  virtual void loadBackupDefaults() {}
  virtual void loadRestoreDefaults() {}
  // The Restore command on the remote tree's ticks; the version history of its selected row.
  virtual void OnRestoreButton() {}
  virtual void showVersionHistory() {}
  // True while this program has a transfer of its own whose tool reads the cancel file.
  virtual bool hasOwnTransfer() { return false; }
  // Leftover per-run files of every account, and an old key file of this one.
  virtual void deleteProcessFilesForAllAccounts(const QString& userName) {}
  // Stops the bandwidth-throttle timer of the progress panel.
  virtual void stopBandwidthThrottleTimer() {}
  // The count of encryption-verification failures of the last run goes back to 0 (a search from
  // the main window or its trash view starts clean).
  virtual void clearEncryptionFailures() {}
};

// The remote views: listing, quota, snapshots, Sync and search.
class Remote {
 public:
  virtual ~Remote() = default;
  virtual void fetchFilesFromServer(const QString& remotePath) {}
  virtual void loadQuotaDetails() {}
  virtual void updateQuotaUIWithInfo() {}
  // A storage-service Recalculate is running (its quota check proves no key).
  virtual bool isRecalculateClicked() { return false; }
  virtual void setRecalculateButtonEnable(bool enabled) {}
  // The 20 s refresh of the quota view.
  virtual void reloadQuotaDetails() {}
  virtual void displayQuotaExceedOnLogin() {}
  // The quota view with figures computed elsewhere (the local database's used quota); a null
  // per-cent text keeps the one shown.
  virtual void showQuotaFigures(const QString& totalText, const QString& usedText, int level,
                                const QString& percentText) {}
  virtual bool isSnapshotEnabled() { return false; }
  virtual void disableSnapshot() {}
  virtual bool isSnapshotOperationRunning() { return false; }
  virtual bool isSyncRunning() { return false; }
  virtual bool isSearchRunning() { return false; }
  virtual void initSyncOperation() {}
  virtual void updateSearchMenu() {}
  // Cancel of the progress sheet while a Sync runs.
  virtual void cancelSyncOperation() {}
  // A menu or context-menu command of the search and Sync ("searchSelectedRemoteFolder:",
  // "showSearchPanel:", "onTrash:", "onSync:"); false when it is not one of theirs.
  virtual bool menuAction(const QString& action, const QString& title) { return false; }
  // Asked by the preferences window when its settings change what the remote views show.
  virtual void refreshRemoteServer() {}
  virtual void onSnapshotButtonClick() {}
  // Cancel of the remote-file progress sheet: stops the listing, its indicator and its sheet, and
  // shows the search panel again when the listing came from it.
  virtual void cancelFetchFromServer() {}
  // At log-out: cancels the quota and deletion requests still running, ends their sheets and
  // indicators and hides the search panel.
  virtual void endSessionRequests() {}
  // Writes and uploads the session log of a rename or a put back of `path`; `error` is empty
  // after a success.
  virtual void createLogForRenameAndPutBackOperations(const QString& path, const QString& error) {}
};

// The parts, owned by the controller.
struct Services {
  std::unique_ptr<LoginWindow> loginWindow = std::make_unique<LoginWindow>();
  std::unique_ptr<Tunnel> tunnel = std::make_unique<Tunnel>();
  std::unique_ptr<SchedulesWindow> schedules = std::make_unique<SchedulesWindow>();
  std::unique_ptr<BackupSet> backupSet = std::make_unique<BackupSet>();
  std::unique_ptr<Runs> runs = std::make_unique<Runs>();
  std::unique_ptr<Remote> remote = std::make_unique<Remote>();
  std::unique_ptr<SettingsWindows> settingsWindows = std::make_unique<SettingsWindows>();
  std::unique_ptr<LocalDatabase> localDatabase = std::make_unique<LocalDatabase>();
  // The remote tree's refresh (app/remote/RemoteFolderRefresh.h) and multiple-Mac backup
  // (app/remote/MultipleMacService.h).
  std::unique_ptr<RemoteFolderRefresh> remoteFolderRefresh = std::make_unique<RemoteFolderRefresh>();
  std::unique_ptr<MultipleMac> multipleMac = std::make_unique<MultipleMac>();
  // The remote view's file commands (app/remote/RemoteCommands.h).
  std::unique_ptr<RemoteCommands> remoteCommands = std::make_unique<RemoteCommands>();
  // The two file outlines and the runs a drop starts (app/main/OutlineServices.h).
  std::unique_ptr<Outlines> outlines = std::make_unique<Outlines>();
  std::unique_ptr<DropRuns> dropRuns = std::make_unique<DropRuns>();
};

}  // namespace session
