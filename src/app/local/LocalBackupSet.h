#pragma once
// The local side of the main window and the backup set: the side bar of starting points, the
// local outline with its tick boxes and the backup-set table. The ticks drive the set's model
// (LocalSetModel: the backup set, kept minimal, the check list that remembers every tick across
// rebuilds, the sizes, and the two files the daemon and the web agent read).
//
// Paths are text from the file-name codec (platform/FileNames.h). "Below", "contains" and
// "begins with" between paths always mean "below the folder followed by /", so a sibling
// "photos-old" is never touched through "photos". "/" covers everything except the mounted
// volumes other than "/".
//
// Threads: everything runs on the main thread. Other threads (the size loops) read the set
// through selectedPaths(), under the model's lock, and stop while blockSizeCalculation() is raised.
#include "app/local/BackupSetSizes.h"
#include "app/local/ExclusionInfoPopup.h"
#include "app/local/LocalSetModel.h"
#include "app/local/LocalTreeModel.h"
#include "app/session/SessionServices.h"
#include "app/views/LevelMaker.h"
#include "app/views/MainWindowTables.h"
#include "app/views/TreeNode.h"
#include "platform/FileNames.h"
#include "widgets/KVOutlineView.h"
#include "widgets/KVTableView.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTableView>

#include <memory>
#include <optional>
#include <vector>

class QWidget;
namespace session {
class Session;
}  // namespace session

class LocalBackupSet : public QObject,
                       public session::BackupSet,
                       public KVTableView::Delegate,
                       private LocalTreeModel::Source {
  Q_OBJECT
 public:
  // Names of the files' trace lines and the user default read here.
  static inline const QString kShowHiddenFilesKey = QStringLiteral("ShowHiddenFilesKey ");
  static inline const QString& kTimeMachineFolder = LocalSetModel::kTimeMachineFolder;
  static constexpr const char* kFirstLoginNotice =
      "Your Desktop, Documents, Downloads, Music, Pictures and Videos folders have been selected for "
      "backup, and a daily backup has been scheduled for them.";
  // The notice when only some of those folders exist (%1: all but the last, %2: the last), one,
  // or none.
  static constexpr const char* kFirstLoginNoticeFolders =
      "Your %1 and %2 folders have been selected for backup, and a daily backup has been scheduled for them.";
  static constexpr const char* kFirstLoginNoticeOneFolder =
      "Your %@ folder has been selected for backup, and a daily backup has been scheduled for it.";
  static constexpr const char* kFirstLoginNoticeNoFolders =
      "A daily backup has been scheduled. Tick the files and folders to back up in the list of this computer's "
      "files.";
  // The first-login notice naming the folders ticked for backup.
  static QString firstLoginNotice(const QStringList& folders);

  LocalBackupSet();
  ~LocalBackupSet() override;

  // ---- session::BackupSet ----
  // Without `backupSetTable` the local side makes a table of its own beside the outline.
  void awakeFromNib(QWidget* localSide, KVTableView* backupSetTable = nullptr) override;
  void refreshLocalFiles() override { refreshLocalFiles(nullptr); }
  void loadUsersBackupSet() override;
  void saveBackupSet() override { saveBackupSetAnswer(); }
  void saveBackupSetForSizeCalculationDuringBackup() override { sizes_.saveBackupSetForSizeCalculationDuringBackup(); }
  quint64 totalBackupSize() override { return sizes_.totalBackupSize(); }
  bool isModified() override { return setModel_.isModified(); }
  void clearSelection() override;
  bool hasSelection() override { return !setModel_.isEmpty(); }
  QStringList selectedFilePaths() override { return setModel_.entries(); }
  void updateBackupSetFromWeb() override;
  void didMountUnmountNotification(const QString& mountPoint) override;
  void resetBackupSet() override;
  void resetSizeCalculationSettings() override { sizes_.resetSizeCalculationSettings(); }
  void pollBackupSetChange() override { sizes_.pollBackupSetChange(); }
  void preferenceChangedNotification() override { sizes_.preferenceChangedNotification(); }
  void getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder) override {
    sizes_.getRemoteFolderSize(size, fileCount, folder);
  }

  // ---- Widgets ----
  KVOutlineView* outlineView() const { return outlineView_; }
  // The side list of places: the main window's default backup-files table when the local side
  // lies in a main window, else a table of its own beside the outline.
  QTableView* sideBar() const { return sideBar_; }
  KVTableView* backupSetTable() const { return backupSetTable_; }
  mainwindowtables::SideBarModel* sideBarModel() const { return sideBarModel_; }
  mainwindowtables::BackupSetTableModel* backupSetTableModel() const { return tableModel_; }
  // The sheet shown over the main window while selected rows leave the set, and its indicator.
  QDialog* deletionSheet() const { return deletionSheet_; }
  QProgressBar* deletionIndicator() const { return deletionIndicator_; }
  // The local outline's context menu items.
  QAction* folderSizeAction() const { return folderSizeAction_; }
  QAction* excludeAction() const { return excludeAction_; }
  BackupSetSizes& backupSetSizes() { return sizes_; }
  // The exclusion info pop-up of the main window's total-size bar (none outside a main window).
  ExclusionInfoPopup* infoPopup() const { return infoPopup_; }
  QPushButton* refreshButton() const { return refreshButton_; }
  LocalTreeModel* model() const { return model_.get(); }

  // ---- The side bar ----
  void listHomeDirectory();
  void filterSideBarItemsForTimeMachine(const QStringList& timeMachineFolders);
  const QStringList& sideBarPaths() const { return defaultBackupFiles_; }
  void tableViewSelectionChange();
  int sideBarRow() const;
  void selectSideBarRow(int row);
  QString timeMachineNameDisplay(int row) const;
  // Appends folders chosen in the folder dialog; removes the selected side-bar row.
  void addSideBarFolders(const QStringList& folders);
  void browseAndSelectFiles();
  void deleteDefaultBackupSet();

  // ---- The tree and its ticks ----
  // Rebuilds the shown tree; `sender` is the refresh button or nullptr.
  void refreshLocalFiles(QObject* sender);
  bool hasChildFile(const QString& path) const { return setModel_.hasEntryDirectlyIn(path); }
  // Builds one level under a node at once.
  void createSubNodesForParent(SimpleTreeNode* parent, bool isClicked);
  // A row was expanded: its level is built at once, or, for a folder of more names than the
  // threshold (5,000), read and made on a worker thread and shown when it is ready, 10,000 rows
  // at a time with the event loop running between.
  void outlineViewItemDidExpand(SimpleTreeNode* node);
  static void setBackgroundLevelThresholdForTesting(int names, int sliceRows = 10000);
  // A level being made for a folder.
  bool isMakingLevel(const QString& folder) const { return pendingLevels_.contains(folder); }
  // Hands the node's state down to every loaded row below it: at once for up to a slice of rows,
  // the rest a slice at a time with the event loop running between. Until a row is reached it
  // reads the state from the node (SimpleTreeNode::state), and anything that reads or changes
  // the rows or the check list below the node first finishes the hand-down.
  void traverseThroughChildren(SimpleTreeNode* node);
  // Finishes every hand-down under way at once.
  void finishHandDowns();
  bool isHandingDown() const { return !handDowns_.empty(); }
  // Rows handed down per slice (tests make it small).
  static void setHandDownSliceRowsForTesting(int rows);
  void traverseThroughAncestor(SimpleTreeNode* node);
  void setParentState(SimpleTreeNode* node);
  void traverseWholeTree(SimpleTreeNode* node);
  SimpleTreeNode* getCurrentAncestorOfSelectedNode(SimpleTreeNode* node) const;
  void traverseThroughChildrenForDelete(SimpleTreeNode* node);
  void traverseThroughAncestorForDelete(SimpleTreeNode* node);
  void setParentStateForDelete(SimpleTreeNode* node);
  void traverseWholeTreeForDelete(SimpleTreeNode* node);
  void saveExpandedList();
  void restoreExpandedList();
  // The first shown row whose path is `path`.
  SimpleTreeNode* getNodeWithPath(const QString& path) const;
  // The loaded node of `path` anywhere in the tree.
  SimpleTreeNode* loadedNodeWithPath(const QString& path) const;
  std::vector<SimpleTreeNode*> selectedNodes() const;
  void deleteSelections();
  void sortData();
  void excludeNode(SimpleTreeNode* node);
  // Excludes the local outline's selected item, or includes it again.
  void excludeSelected();
  // The menu title of excludeSelected for the current selection.
  QString excludeSelectedTitle() const;
  // The size alert of the local outline's selection, and of the backup-set table's.
  void showFolderSize();
  void showBackupSetFolderSize();
  // The side list, the shown tree and the outline after a volume came or went.
  void changeTableViewAfterMountUnmount();
  SimpleTreeNode* treeData() const { return treeData_.get(); }

  // ---- The backup set ----
  bool hasParentFileInBackupSet(const QString& path) const { return setModel_.hasCoveringEntry(path); }
  void addFilesToBackupset(SimpleTreeNode* node);
  void removeChildFilesInBackupSet(const QString& path) { setModel_.removeBelow(path); }
  void deleteFilesFromBackupset(SimpleTreeNode* node);
  // Writes the files when the set changed; false when there is nothing to back up. The set's
  // file is written at once; the check list's, which holds every loaded row, on a thread of its
  // own (waitForSavedCheckList() returns once it is written).
  bool saveBackupSetAnswer() override;
  void waitForSavedCheckList() override;
  // Removes the backup-set table's selected rows (all of them: both files emptied); the table's
  // Delete keys and the menu reach it.
  void deleteBackupSet(QObject* sender = nullptr) override;
  // The main window's backup-set table (whose delegate is the main window controller) asks here.
  void deleteBackupSet() override { deleteBackupSet(nullptr); }
  // Writes the selection to the backup-set file (kept as it is when the selection was emptied by
  // a log-out) and answers the file's path, which a new scheduled job keeps.
  QString currentDerivudProcessReferenceFile() override;
  void refreshLocalViewAfterDeletion();
  QStringList defaultFilesForBackupArray() const;

  // The mounted volumes ("/" first); tests give their own list, nullopt returns to the system's.
  static QStringList mountedVolumes();
  static void setMountedVolumesForTesting(std::optional<QStringList> volumes);

  // ---- State ----
  // The set's model the ticks drive.
  LocalSetModel& setModel() { return setModel_; }
  const QStringList& backupSetPaths() const { return setModel_.entries(); }
  // A copy of the set for other threads.
  QStringList selectedPaths() const { return setModel_.entriesCopy(); }
  // The check list, every hand-down finished.
  const QHash<QString, QString>& checkList() {
    finishHandDowns();
    return setModel_.states().states();
  }
  bool blockSizeCalculation() const { return setModel_.isChanging(); }
  void setModified() { setModel_.setModified(); }
  void setDraggedPaths(bool dragged, const QStringList& paths) { setModel_.setDragged(dragged, paths); }
  const QStringList& draggedPaths() const { return setModel_.draggedPaths(); }
  // The size table (path -> bytes, or the being-sized mark); entries leave with their paths.
  const QHash<QString, QVariant>& sizeTable() const { return setModel_.sizes(); }
  // Changes the size table with the size loops held off.
  void changeSizes(const std::function<void(QHash<QString, QVariant>&)>& change) { setModel_.changeSizes(change); }
  // Nothing is in the set: no sizes, no ticked nodes, no tick states.
  void forgetSizesAndTicksOfEmptySet();
  // The account's own exclusions shown in the outline ("User specified Exclusion").
  void reloadLocalExclusions();
  void reloadTable();

 private:
  // LocalTreeModel::Source
  SimpleTreeNode* rootNode() const override { return treeData_.get(); }
  QVariant objectValue(SimpleTreeNode* node, const QString& column) override;
  void setObjectValue(SimpleTreeNode* node, const QString& column, const QVariant& value) override;

  using Level = LevelMaker::Level;
  // The nodes of one folder level in display order (no tick states yet); any thread.
  static Level makeLevel(const QString& folder, QList<platform::filenames::Listed> entries, bool showHiddenFiles,
                         bool excluded);
  // Gives a level its tick states (recorded in the check list) and shows it under `parent`,
  // after the rows already there.
  void adoptLevel(SimpleTreeNode* parent, Level level, bool isClicked);
  session::Session* controller() const;
  QString filePath(int id) const;
  bool showHiddenFiles() const;
  QString home() const;
  QString selectedSideBarPath() const;
  bool isUnderVolumes(const QString& path) const { return setModel_.isOnOtherVolume(path); }
  bool isEntry(const QString& path) const { return setModel_.isEntry(path); }
  QString stateOf(const QString& path) { return setModel_.stateOf(path); }
  bool isRecorded(const QString& path) { return setModel_.isRecorded(path); }
  void record(const QString& path, int state) { setModel_.record(path, state); }
  // Records a row's own state (a hand-down from above it is finished first).
  void record(SimpleTreeNode* node);
  // The node's tick state as its row shows it (its record in the check list, unless a hand-down
  // has yet to reach it), kept in the node.
  int shownState(SimpleTreeNode* node);
  // Sets a row's own state (a hand-down from above it is finished first).
  void setState(SimpleTreeNode* node, int state);

  // A folder handing its state down to its loaded rows: a walk through them in order.
  struct HandDown {
    SimpleTreeNode* folder = nullptr;
    QString folderPath;
    int state = 0;
    std::vector<std::pair<SimpleTreeNode*, int>> walk;  // node, next child
  };
  // Hands down to up to `rows` more rows; true when every row has it.
  bool handDown(HandDown& handDown, int rows);
  void continueHandDowns();
  // Finishes the hand-downs above `path` (or the row `node`), when there are any.
  void finishHandDownsAbove(const QString& path);
  void finishHandDownsAbove(const SimpleTreeNode* node);
  // What a split passes over is no longer covered: it is shown and recorded unticked.
  void leftOutOfSplit(const QString& path);
  void readFiles(bool checkList, bool backupSet);
  // Tells the user (window, session log and trace) that the set's file could not be read and
  // where it was kept.
  void tellDamagedSetFile(const backupset::BackupSet::DamagedFile& damaged);
  void rebuildTree();
  void reloadSideBar();
  void buildSideBar(QWidget* parent);
  void buildDeletionSheet();
  void fetchExpandedNodes(SimpleTreeNode* node);
  void trace(const QString& line) const;

  std::unique_ptr<SimpleTreeNode> treeData_;
  std::unique_ptr<LocalTreeModel> model_;
  QPointer<KVOutlineView> outlineView_;
  QPointer<QTableView> sideBar_;
  QPointer<mainwindowtables::SideBarModel> sideBarModel_;
  QPointer<KVTableView> backupSetTable_;
  QPointer<mainwindowtables::BackupSetTableModel> tableModel_;
  QPointer<QDialog> deletionSheet_;
  QPointer<QProgressBar> deletionIndicator_;
  QPointer<QAction> folderSizeAction_;
  QPointer<QAction> excludeAction_;
  LocalSetModel setModel_;
  BackupSetSizes sizes_;
  QPointer<ExclusionInfoPopup> infoPopup_;
  QVariantMap localviewExcludeList_;
  QPointer<QPushButton> refreshButton_;

  QStringList defaultBackupFiles_;
  QList<bool> defaultBackupCheckboxArray_;  // whether each side-list place has a check-box cell
  std::optional<QStringList> childrenOfSelectedDefaultBackupFiles_;
  QList<QPair<QString, int>> expandedNodesArray_;
  // The side bar was filled before: its first fill selects the home folder.
  bool sideBarListed_ = false;
  bool shouldRefreshSelectedFolder_ = false;
  quint64 treeGeneration_ = 0;
  QSet<QString> pendingLevels_;
  // Makes the levels of large folders; a folder is in pendingLevels_ until its last slice is shown.
  LevelMaker levelMaker_;
  std::vector<HandDown> handDowns_;
  bool handDownsScheduled_ = false;
  // What the size and date columns show for a path, kept for a moment (see shownStatus).
  struct ShownStatus {
    QString size, date;
    qint64 readAtMs = 0;
  };
  const ShownStatus& shownStatus(const QString& path, bool sized);
  QHash<QString, ShownStatus> shownStatus_;
  QElapsedTimer shownStatusClock_;
};
