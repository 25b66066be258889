#pragma once
// The remote side of the main window: the tree of the account's files shown in the remote outline,
// built one folder level per listing, its tick boxes, and the restore selection built from the
// ticks (the paths a restore, a Sync, a share or a remote deletion acts on).
//
// The listing itself lives elsewhere (RemoteListing.h): the tree asks it to list a folder, and the
// listing hands its records back to loadRootListing or createRemoteSubNodesOfParent.
//
// Paths are remote paths beginning with "/", text from the file-name codec. Snapshot folders are
// the top-level folders whose names begin with "BackUp_nightly"; a component holding
// "BackUp_nightly." names one snapshot.
//
// Threads: everything runs on the main thread, except that the nodes of a large level are made
// on a worker thread of the tree's own (see createRemoteSubNodesOfParent).
#include "app/database/RemoteDeleteList.h"
#include "app/remote/tree/RemoteListing.h"
#include "app/remote/tree/RemoteTreeModel.h"
#include "app/session/RemoteFolderRefresh.h"
#include "app/views/LevelMaker.h"
#include "app/views/TreeNode.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "widgets/KVOutlineView.h"
#include "widgets/OutlineViewExtensions.h"

class SessionAccount;

class RemoteFileTree : public QObject, public session::RemoteFolderRefresh, public RemoteTreeModel::Source {
  Q_OBJECT
 public:
  // What the tree needs to know of the session.
  struct Session {
    std::function<const SessionAccount&()> account;
    // True while a backup, a restore or another job runs: no folder is listed then.
    std::function<bool()> isJobsInProgress = [] { return false; };
  };
  // Records a tick state under a path (the local outline's check list); empty: nothing recorded.
  using CheckListRecorder = std::function<void(const QString& path, int state)>;

  RemoteFileTree(Session session, std::unique_ptr<remote::RemoteListing> listing);
  ~RemoteFileTree() override;

  // Shows the tree in `outline` (the main window's remote outline) and lists a folder when it
  // is expanded for the first time.
  // The header titles the outline's former model gave the columns are kept.
  void awakeFromNib(KVOutlineView* outline);
  RemoteTreeModel* model() const { return model_.get(); }
  KVOutlineView* outlineView() const { return outline_; }

  // ---- The tree ----
  SimpleTreeNode* remoteTreeData() const { return remoteTreeData_.get(); }
  // A root listing that succeeded: the root's entries become the tree's top level (snapshot
  // folders first, then machine folders, then the rest).
  void loadRootListing(QVariantList entries);
  // True once a root listing succeeded since the tree was last emptied.
  bool isRootListed() const { return rootListed_; }
  // Fills one level (see the .cpp for the rules). A level of up to 5,000 records is there on
  // return; a larger one is made on a worker thread and shown a slice of rows at a time, the
  // event loop running between, until isMakingLevel() turns false.
  void createRemoteSubNodesOfParent(SimpleTreeNode* parent, const QVariantList& records);
  // True while the level of the folder at `path` is being made.
  bool isMakingLevel(const QString& path) const { return pendingLevels_.contains(path); }
  // Levels of more than `records` records are made on the worker, shown `sliceRows` rows at a
  // time (tests make them small).
  static void setBackgroundLevelThresholdForTesting(int records, int sliceRows = 2000);
  // A folder's listing arrived: its records fill the folder of that path, wherever it is by now.
  // Only the listing of the folder a refresh named replaces a level; any other fills a folder
  // that has none yet.
  void folderListed(const QString& path, const QVariantList& records);
  SimpleTreeNode* parentItemNode() const { return parentItemNode_; }
  void setParentItemNode(SimpleTreeNode* node) { parentItemNode_ = node; }
  bool shouldRefreshSelectedFolder() const { return shouldRefreshSelectedFolder_; }
  void setShouldRefreshSelectedFolder(bool on) { shouldRefreshSelectedFolder_ = on; }
  // session::RemoteFolderRefresh: lists the selected folder again (its parent after a rename;
  // the root when that parent is the root).
  void refreshSelectedRemoteFolder(bool afterRename) override;
  // After a refresh's listing: the rows that were expanded before it are expanded again.
  void restoreExpandedList();
  // A folder row was expanded: its level is listed when it has none yet.
  void outlineViewItemDidExpand(SimpleTreeNode* node);
  // The top-level nodes in row order.
  std::vector<SimpleTreeNode*> getRemoteViewItems() const;
  // The nodes of the rows now shown, top to bottom.
  std::vector<SimpleTreeNode*> visibleItems() const;
  SimpleTreeNode* selectedNode() const;
  // Drops every node; the next root listing fills the tree again.
  void removeAllNodes() override;

  // ---- Ticks ----
  // A click on a tick box: the node's state (a partly ticked box ticks fully), its loaded
  // descendants and ancestors follow, and the restore set follows the change.
  void setTickState(SimpleTreeNode* node, int state) override;
  // Clearing walks: state 0 through the node's loaded descendants, or through the node, its
  // ancestors and their recomputed states. With a recorder (the local view) each change is
  // recorded.
  static void traverseThroughChildrenToClear(SimpleTreeNode* node, const CheckListRecorder& record = {});
  static void traverseThroughAncestorToClear(SimpleTreeNode* node, const CheckListRecorder& record = {});

  // ---- The restore selection ----
  const QStringList& restoreSelectedFiles() const { return restoreSelectedFiles_; }
  // A drop of remote rows: the restore set becomes `paths` (the ticks stay as they are).
  void replaceRestoreSet(const QStringList& paths);
  // Every remote node that was added to the restore set, by its path.
  const RemoteDeleteList& remoteNodesToDelete() const { return remoteNodesToDeleteDict_; }

  // ---- Deletions (what the local backup database asks once the service deleted files) ----
  bool hasSelectedRemoteItem() const { return selectedNode() != nullptr; }
  // Enters the selected row under `path` unless the path is entered already.
  void recordSelectedItemForDeletion(const QString& path);
  // The row entered under `path` leaves the tree (its ancestors lose their ticks), and so does
  // everything entered at or below the path; the restore set forgets them.
  void removeNodesFromTree(const QString& path);
  // A Sync deletion: the children of every entered row are entered too.
  void addNodeChildrenToDeleteList();
  // The entered rows lose their ticks (with their ancestors and children) and are forgotten.
  void clearAllSelectedNodes();
  // The outline shows the tree's states again.
  void reloadRemoteTree();
  bool remoteTreeHasItems() const { return remoteTreeData_ && remoteTreeData_->numberOfChildren() > 0; }
  void addFilesToRestoreSet(SimpleTreeNode* node);
  void deleteFilesFromRestoreSet(SimpleTreeNode* node);
  // Rebuilds the restore set from the ticks of the whole tree.
  void fetchItemsSelectedForRestore();
  void traverseTreeForRestore(SimpleTreeNode* node);
  // The ancestor just below the top level ("/" or an unnamed root above it).
  static SimpleTreeNode* getMainAncestorForNodeSelectedInRestore(SimpleTreeNode* node);
  // Replaces the top-level snapshot folders of the restore set by their children (the loaded
  // ones and those a silent listing names). Waits for the listing in a local event loop, so the
  // windows keep drawing; the busy cursor shows meanwhile.
  void fetchChildNodesOfSnapshotFolder();

  // RemoteTreeModel::Source
  SimpleTreeNode* rootNode() const override { return remoteTreeData_.get(); }
  bool isTAVUser() const override;
  bool isNewUser() const override;

 private:
  // Widths of the outline's columns: the tick column and the figures as wide as their contents,
  // the name the rest (and never narrower than its names, see widgets::FillingColumn).
  void arrangeColumns();
  // Classic accounts: the login name becomes the transfer user's name in snapshot components.
  struct TransferNames {
    bool storageService = false;
    QString login, transfer;
  };
  TransferNames transferNames() const;
  static QString transferUserPath(const QString& path, const TransferNames& names);
  QString transferUserPath(const QString& path) const { return transferUserPath(path, transferNames()); }
  // The nodes of a level, in the listing's order (any thread).
  using Level = LevelMaker::Level;
  static Level makeLevel(const QString& parentPath, const QVariantList& records, const TransferNames& names);
  // Puts `made` after the parent's children, with the tick state they take from it.
  void adoptLevel(SimpleTreeNode* parent, Level made);
  // A refresh whose level was made on the worker: the folder opens, and the rows open before it
  // open again.
  void finishRefresh(SimpleTreeNode* folder);
  void traverseThroughChildren(SimpleTreeNode* node);
  void traverseThroughAncestor(SimpleTreeNode* node);
  void traverseWholeTree(SimpleTreeNode* node);
  static void setParentState(SimpleTreeNode* node);
  bool isInSet(const QString& path) const { return restoreSetIndex_.contains(path); }
  void appendToSet(const QString& path);
  void removeFromSet(const QString& path);
  void clearSet();
  SimpleTreeNode* loadedNodeWithPath(const QString& path) const;
  void recordExpandedNodes(SimpleTreeNode* node);

  Session session_;
  std::unique_ptr<remote::RemoteListing> listing_;
  std::unique_ptr<SimpleTreeNode> remoteTreeData_;
  std::unique_ptr<RemoteTreeModel> model_;
  QPointer<KVOutlineView> outline_;
  SimpleTreeNode* parentItemNode_ = nullptr;
  bool shouldRefreshSelectedFolder_ = false;
  bool rootListed_ = false;
  QPointer<widgets::FillingColumn> nameColumn_;
  QStringList expandedNodesArray_;

  QStringList restoreSelectedFiles_;
  QSet<QString> restoreSetIndex_;
  // The rows the deletion list changes, shown through the model.
  class DeleteListView : public RemoteDeleteList::View {
   public:
    explicit DeleteListView(RemoteFileTree* tree) : tree_(tree) {}
    void clearAncestors(SimpleTreeNode* node) override { traverseThroughAncestorToClear(node); }
    void clearChildren(SimpleTreeNode* node) override { traverseThroughChildrenToClear(node); }
    void removeNode(SimpleTreeNode* node) override;

   private:
    RemoteFileTree* tree_;
  };
  DeleteListView deleteListView_{this};
  RemoteDeleteList remoteNodesToDeleteDict_{&deleteListView_};

  // Levels being made, by folder path, with the ticket of their making.
  QHash<QString, quint64> pendingLevels_;
  quint64 levelTickets_ = 0;
  // The refreshed folder whose level is being made: it is opened once made.
  QString refreshAfterLevel_;
  LevelMaker levelMaker_;
};
