#pragma once
// Parts of the main window controller that do nothing and answer "nothing going on", for tests
// that build the controller without some of its parts. The main application installs a real
// part for every member of session::Services; these are for tests and benchmarks only, and no
// program links them.
// A test double derives from one of these and overrides what its test looks at.
#include "app/session/SessionServices.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace vztest {

// Login without a window: window() is null, so a caller has to check it before use.
struct IdleLoginWindow : session::LoginWindow {
  void displayLoginWindow() override {}
  void upgradeAccount() override {}
  void onApplicationLaunch() override {}
  void performLogin() override {}
  void onDisconnect() override {}
  bool isDefaultKeySet() override { return false; }
  QWidget* window() override { return nullptr; }
  // Returns false and writes neither string, so a caller sees whatever it put in fileCount and
  // error beforehand.
  bool calculateQuota(QString* fileCount, QString* error) override { return false; }
};

struct IdleTunnel : session::Tunnel {
  void launchStunnel() override {}
  void cleanExecutables() override {}
};

struct IdleSchedulesWindow : session::SchedulesWindow {
  // True where most answers here are false: with no windows open, nothing can object to closing
  // them.
  bool canCloseAllWindows() override { return true; }
  void closeAllWindows() override {}
  void resetAllScheduleJobs() override {}
  void displayNextSchedule() override {}
  void manageSchedules() override {}
  // All three window getters return null, in step with isAnySheetOpened() being false.
  QWidget* managerWindow() override { return nullptr; }
  QWidget* mainWindow() override { return nullptr; }
  QWidget* logViewerWindow() override { return nullptr; }
  void scheduleBackup() override {}
  void createScheduleForDefaultBackupSet() override {}
  void openLogViewerForFile(const QString& path) override {}
  bool isAnySheetOpened() override { return false; }
  void showErrorReport() override {}
};

struct IdleSettingsWindows : session::SettingsWindows {
  void fetchPreferenceValuesFromFile() override {}
  QWidget* preferencesWindow() override { return nullptr; }
  void orderOutPrefsPanel() override {}
  QWidget* bandwidthTestWindow() override { return nullptr; }
  void closeBandwidthTestWindow() override {}
  void closeShareWindow() override {}
  void showExclusionSettings() override {}
  void orderFrontPrefsPanel() override {}
  void getUploadTransferRate() override {}
  void getDownloadTransferRate() override {}
  // Says the test may run, yet the two transfer-rate calls above return without producing a rate.
  // A test that waits for one has to override them.
  bool canRunBandwidthTest() override { return true; }
};

struct IdleBackupSet : session::BackupSet {
  void refreshLocalFiles() override {}
  void loadUsersBackupSet() override {}
  void saveBackupSet() override {}
  // Goes through the virtual saveBackupSet(), so a double that overrides only that method to
  // record saves also sees the ones requested here. The answer is true whatever the override did;
  // a test of a failed save has to override this method as well.
  bool saveBackupSetAnswer() override {
    saveBackupSet();
    return true;
  }
  void waitForSavedCheckList() override {}
  void saveBackupSetForSizeCalculationDuringBackup() override {}
  quint64 totalBackupSize() override { return 0; }
  bool isModified() override { return false; }
  void clearSelection() override {}
  bool hasSelection() override { return false; }
  void resetSizeCalculationSettings() override {}
  void pollBackupSetChange() override {}
  void didMountUnmountNotification(const QString& mountPoint) override {}
  void preferenceChangedNotification() override {}
  // The size is the text "-1", which no real folder can have, so it stays distinct from an empty
  // folder's "0". fileCount is not written and keeps the caller's value.
  void getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder) override {
    size = QStringLiteral("-1");
  }
  void updateBackupSetFromWeb() override {}
  void awakeFromNib(QWidget* localSide, KVTableView* backupSetTable) override {}
  void resetBackupSet() override {}
  void deleteBackupSet() override {}
  // An empty path, so no backup set file exists as far as this part is concerned;
  // selectedFilePaths() is likewise empty, matching hasSelection().
  QString currentDerivudProcessReferenceFile() override { return {}; }
  QStringList selectedFilePaths() override { return {}; }
};

// Runs that never start: executeBackup() returns at once and isBackupRunning() is still false
// afterwards.
struct IdleRuns : session::Runs {
  // Hands out a reference to the member below, so a flag one caller sets is seen by the next. The
  // reference must not outlive this part.
  session::RunFlags& runFlags() override { return flags; }
  // The running and waiting answers are constants and do not look at flags. Setting a flag
  // therefore does not make a run appear to be in progress; override these methods for that.
  bool isBackupRunning() override { return false; }
  bool isRestoreRunning() override { return false; }
  void cancelBackupProcess() override {}
  void executeBackup(bool withSender) override {}
  void loadBackupDefaults() override {}
  void loadRestoreDefaults() override {}
  void onRestoreButton() override {}
  void showVersionHistory() override {}
  bool hasOwnTransfer() override { return false; }
  bool isStartWaiting() override { return false; }
  void backupSetTotalChanged(quint64) override {}
  void deleteProcessFilesForAllAccounts(const QString& userName) override {}
  void stopBandwidthThrottleTimer() override {}
  void clearEncryptionFailures() override {}
  // Public, so a test holding the part can set or inspect the flags directly.
  session::RunFlags flags;
};

// A remote side with no server behind it: a fetch or a quota load returns at once and no result
// follows. Sync, search and snapshot work is reported as not running, even straight after the
// calls that would begin it.
struct IdleRemote : session::Remote {
  void fetchFilesFromServer(const QString& remotePath) override {}
  void loadQuotaDetails() override {}
  void updateQuotaUIWithInfo() override {}
  bool isRecalculateClicked() override { return false; }
  void setRecalculateButtonEnable(bool enabled) override {}
  void reloadQuotaDetails() override {}
  void displayQuotaExceedOnLogin() override {}
  void showQuotaFigures(const QString& totalText, const QString& usedText, int level,
                        const QString& percentText) override {}
  bool isSnapshotEnabled() override { return false; }
  void disableSnapshot() override {}
  bool isSnapshotOperationRunning() override { return false; }
  bool isSyncRunning() override { return false; }
  bool isSearchRunning() override { return false; }
  void initSyncOperation() override {}
  void updateSearchMenu() override {}
  void cancelSyncOperation() override {}
  void showSelectedFolderSize() override {}
  void refreshSelectedRemoteFolder() override {}
  void searchSelectedRemoteFolder(bool inTrash) override {}
  void onSync() override {}
  void onSnapshotCommand() override {}
  void refreshRemoteServer() override {}
  void onSnapshotButtonClick() override {}
  void cancelFetchFromServer() override {}
  void endSessionRequests() override {}
  void createLogForRenameAndPutBackOperations(const QString& path, const QString& error) override {}
};

struct IdleOutlines : session::Outlines {
  QAbstractItemView* view(View) override { return nullptr; }
  // No row for any index, even a valid one, which agrees with view() being null and selectedRows()
  // being empty.
  std::optional<session::OutlineRow> row(View, const QModelIndex&) override { return std::nullopt; }
  std::vector<session::OutlineRow> selectedRows(View) override { return {}; }
  // The writer is dropped and never called.
  void setDragWriter(DragWriter) override {}
  QString selectedSideListPath() override { return {}; }
  // Returns the list unchanged, as if every path had been taken: {"/a", "/b"} gives {"/a", "/b"}.
  // Nothing is stored, so a later call does not see it.
  QStringList replaceRestoreSet(const QStringList& paths) override { return paths; }
  void sizeDroppedItems(const QStringList& paths) override {}
  void forgetDroppedItems() override {}
  QStringList selectedBackupSetPaths() override { return {}; }
};

// The paths are discarded; a test that wants to know what was dropped overrides these and records
// them.
struct IdleDropRuns : session::DropRuns {
  void executeBackupOfDroppedItems(const QStringList& paths) override {}
  void executeRestoreOfDroppedItems(const QStringList& paths, const QString& destination) override {}
};

// A database that keeps nothing and says through shouldUseLDB() that it is not to be used.
struct IdleLocalDatabase : session::LocalDatabase {
  void initLDB() override {}
  void uninitializeLDB() override {}
  void fetchSubaccountPath() override {}
  void initializeListing() override {}
  void insertRecord(const QVariantMap& record, Engine engine, bool flush) override {}
  // insertRecord() drops its record, but no failure text is given here and unkeptRecords() stays
  // 0, so callers do not take the dropped records for a write error.
  QString takeRecordsFailure() override { return {}; }
  int unkeptRecords() override { return 0; }
  void notifyDaemonWithOpCode(const QString& opCode) override {}
  void setLDBDetail(const QVariant& value, const QString& key) override {}
  // An invalid QVariant for every key, including one just passed to setLDBDetail(), since that
  // stores nothing. Converted, it reads as 0 or an empty string.
  QVariant ldbDetailForKey(const QString& key) override { return {}; }
  void deleteRecord(const QString& remotePath, bool flush) override {}
  bool shouldUseLDB() override { return false; }
  void performSearchFromLDB(const QString& text) override {}
  void stopLDBSearch() override {}
  void updateQuotaDetailsFromLDB() override {}
  // count is optional and may be null. When given it is set to 0, so the caller never reads an
  // uninitialised number beside the zero size.
  double getRemoteFolderSizeFromLDB(const QString& folderKey, qint64* count) override {
    if (count) *count = 0;
    return 0;
  }
  // The key is the path itself: "/a/b" stays "/a/b".
  QString remoteKey(const QString& remotePath) override { return remotePath; }
};

// Unlike most parts here, this one remembers: each of the three setters stores its value and the
// matching getter returns it. All start false, and no other method reads or changes them, so
// multiplePCFolderName() stays empty even when the feature is enabled.
struct IdleMultipleMac : session::MultipleMac {
  void openMultiplePCWinFromPref() override {}
  void onMultiplePCProceedFromPref() override {}
  bool isMultiplePCEnabled() const override { return multiplePCEnabled; }
  void setIsMultiplePCEnabled(bool enabled) override { multiplePCEnabled = enabled; }
  bool isCustomNameSelectedForMultipleMac() const override { return customNameSelected; }
  void setCustomNameSelectedForMultipleMac(bool on) override { customNameSelected = on; }
  bool isMultipleMacMsgHidden() const override { return msgHidden; }
  void setMultipleMacMsgHidden(bool hidden) override { msgHidden = hidden; }
  QString multiplePCFolderName() override { return {}; }
  void updateToolbar() override {}
  QString getRemoteFolderName(const QString& name) override { return name; }
  void setMultipleMacMsgView() override {}
  void setRemoteFoldersList(const QVariantList& entries) override {}
  void checkForMultiplePCFlag() override {}
  void writeUserEnteredFolderNameToFile(const QString& folderName) override {}
  void takeMachineFolder(const QString& folder) override {}
  void createFolderForMultiplePCBackupQuietly(const QString& name, bool appendMac) override {}
  void setMultipleMacBackupFlag() override {}
  void configureMultipleMac() override {}
  bool multiplePCEnabled = false;
  bool customNameSelected = false;
  bool msgHidden = false;
};

// Remote commands that finish without doing anything, so a deletion is never in progress, even
// after deleteSheetDidEnd(true).
struct IdleRemoteCommands : session::RemoteCommands {
  void deleteRemoteFolder() override {}
  void onRename() override {}
  void onShare(bool fromButton) override {}
  void deleteSheetDidEnd(bool yes) override {}
  bool isDeletionInProgress() override { return false; }
};

struct IdleRemoteFolderRefresh : session::RemoteFolderRefresh {
  void refreshSelectedRemoteFolder(bool afterRename) override {}
};

// Every member filled with its idle part.
inline session::Services idleServices() {
  // The bundle owns its parts, and assigning another part to a member destroys the idle one. The
  // order of the assignments is free. A member added to session::Services needs a line here too,
  // or it is left as its default construction makes it.
  session::Services s;
  s.loginWindow = std::make_unique<IdleLoginWindow>();
  s.tunnel = std::make_unique<IdleTunnel>();
  s.schedules = std::make_unique<IdleSchedulesWindow>();
  s.backupSet = std::make_unique<IdleBackupSet>();
  s.runs = std::make_unique<IdleRuns>();
  s.remote = std::make_unique<IdleRemote>();
  s.settingsWindows = std::make_unique<IdleSettingsWindows>();
  s.localDatabase = std::make_unique<IdleLocalDatabase>();
  s.remoteFolderRefresh = std::make_unique<IdleRemoteFolderRefresh>();
  s.multipleMac = std::make_unique<IdleMultipleMac>();
  s.remoteCommands = std::make_unique<IdleRemoteCommands>();
  s.outlines = std::make_unique<IdleOutlines>();
  s.dropRuns = std::make_unique<IdleDropRuns>();
  return s;
}

}  // namespace vztest
