// The remote tree: its levels from listing records, its ticks, the restore selection built from
// them, the clearing walks, the refresh of the selected folder and the cells of the outline.
#include "app/remote/tree/RemoteFileTree.h"
#include "RemoteTreeDoubles.h"
#include "TestSupport.h"
#include "app/session/SessionAccount.h"
#include "app/views/OutlineCells.h"
#include "common/KVUtility.h"
#include "widgets/KVOutlineView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QPersistentModelIndex>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

class RemoteTree : public ::testing::Test {
 protected:
  void SetUp() override {
    account_.setCurrentVudizuvUserName("jdoe");
    account_.setCurrentTransferLogin("kv123");
    auto listingDouble = std::make_unique<vztest::ListingDouble>();
    listing_ = listingDouble.get();
    RemoteFileTree::Session session;
    session.account = [this]() -> const SessionAccount& { return account_; };
    session.isJobsInProgress = [this] { return jobRunning_; };
    tree_ = std::make_unique<RemoteFileTree>(std::move(session), std::move(listingDouble));
  }

  // Folders are named with a leading "/" and a trailing "/": "/Docs/" is a folder "Docs".
  static QVariantList records(const QString& parentPath, const QStringList& names) {
    QVariantList list;
    for (QString name : names) {
      const bool folder = name.endsWith('/');
      if (folder) name.chop(1);
      KVUtility::setRemoteDirectoryState(folder ? "directory" : "not directory",
                                         (parentPath == "/" ? "" : parentPath) + "/" + name);
      list << vztest::listingRecord(name);
    }
    return list;
  }
  void loadRoot(const QStringList& names) { tree_->loadRootListing(records("/", names)); }
  SimpleTreeNode* node(const QString& path) const {
    std::vector<SimpleTreeNode*> pending{tree_->remoteTreeData()};
    while (!pending.empty()) {
      SimpleTreeNode* n = pending.back();
      pending.pop_back();
      if (n->nodePath() == path && n != tree_->remoteTreeData()) return n;
      for (int i = 0; i < n->numberOfChildren(); ++i) pending.push_back(n->child(i));
    }
    return nullptr;
  }
  void fill(const QString& folder, const QStringList& names) {
    tree_->createRemoteSubNodesOfParent(node(folder), records(folder, names));
  }
  QStringList childPaths(const QString& folder) const {
    QStringList paths;
    SimpleTreeNode* n = folder == "/" ? tree_->remoteTreeData() : node(folder);
    for (int i = 0; i < n->numberOfChildren(); ++i) paths << n->child(i)->nodePath();
    return paths;
  }

  vztest::ScopedStateRoot root_;
  SessionAccount account_;
  vztest::ListingDouble* listing_ = nullptr;
  bool jobRunning_ = false;
  std::unique_ptr<RemoteFileTree> tree_;
};

}  // namespace

TEST_F(RemoteTree, RootListsSnapshotFoldersFirstThenMachineFolders) {
  loadRoot({"Docs/", "a.txt", "STUDIOSIMAC_MAC/", "BackUp_nightly.1_kv123/", "Archive/"});
  EXPECT_TRUE(tree_->isRootListed());
  EXPECT_EQ(childPaths("/"),
            (QStringList{"/BackUp_nightly.1_kv123", "/STUDIOSIMAC_MAC", "/Archive", "/Docs", "/a.txt"}));
  tree_->removeAllNodes();
  EXPECT_FALSE(tree_->isRootListed());
  EXPECT_TRUE(tree_->getRemoteViewItems().empty());
}

TEST_F(RemoteTree, RowsOfTheRootAndOfALevelTakeTheirEntrysFigures) {
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  KVUtility::setRemoteDirectoryState("not directory", "/a.txt");
  tree_->loadRootListing({vztest::listingRecord("Docs", "0", "2"), vztest::listingRecord("a.txt", "123", "4")});
  KVUtility::setRemoteDirectoryState("directory", "/Docs/Sub");
  KVUtility::setRemoteDirectoryState("not directory", "/Docs/b.txt");
  tree_->createRemoteSubNodesOfParent(
      node("/Docs"), {vztest::listingRecord("b.txt", "456", "7"), vztest::listingRecord("Sub", "0", "9")});
  struct Row {
    const char* path;
    const char* size;
    const char* version;
    bool folder;
  };
  for (const Row& r : {Row{"/Docs", "0", "2", true}, Row{"/a.txt", "123", "4", false},
                       Row{"/Docs/b.txt", "456", "7", false}, Row{"/Docs/Sub", "0", "9", true}}) {
    const SimpleTreeNode* row = node(r.path);
    ASSERT_NE(row, nullptr) << r.path;
    EXPECT_EQ(row->fileSize(), r.size) << r.path;
    EXPECT_EQ(row->modDate(), "Mon May  1 10:20:30 2024") << r.path;
    EXPECT_EQ(row->fileVersion(), r.version) << r.path;
    EXPECT_EQ(row->data()->isGroup(), r.folder) << r.path;
  }
}

TEST_F(RemoteTree, LevelsFromListingRecords) {
  loadRoot({"Docs/", "BackUp_nightly.2_jdoe/"});
  // Classic account: snapshot components name the transfer user, not the login name.
  KVUtility::setRemoteDirectoryState("directory", "/BackUp_nightly.2_kv123/Sub");
  tree_->createRemoteSubNodesOfParent(node("/BackUp_nightly.2_jdoe"),
                                      {vztest::listingRecord("Sub"), vztest::listingRecord("rtf-unrecorded.txt")});
  EXPECT_EQ(childPaths("/BackUp_nightly.2_jdoe"),
            (QStringList{"/BackUp_nightly.2_kv123/Sub", "/BackUp_nightly.2_kv123/rtf-unrecorded.txt"}));
  // A snapshot path the listing did not describe is a file; a recorded state is kept.
  EXPECT_EQ(KVUtility::remoteDirectoryState("/BackUp_nightly.2_kv123/rtf-unrecorded.txt"), "not directory");
  EXPECT_TRUE(node("/BackUp_nightly.2_kv123/Sub")->data()->isGroup());

  // Ticks come from the parent: 1 and 0 as they are, a partly ticked parent gives 1.
  for (const auto& [parentState, childState] : {std::pair{1, 1}, {0, 0}, {-1, 1}}) {
    SimpleTreeNode* docs = node("/Docs");
    docs->setState(parentState);
    tree_->setShouldRefreshSelectedFolder(true);
    fill("/Docs", {"x.txt", "Sub/"});
    ASSERT_EQ(childPaths("/Docs"), (QStringList{"/Docs/x.txt", "/Docs/Sub"}));
    EXPECT_EQ(docs->child(0)->state(), childState);
    EXPECT_EQ(docs->child(1)->state(), childState);
  }
  // Without the refresh flag a filled level is kept.
  tree_->setShouldRefreshSelectedFolder(false);
  fill("/Docs", {"other.txt"});
  EXPECT_EQ(childPaths("/Docs"), (QStringList{"/Docs/x.txt", "/Docs/Sub"}));

  // A listing that ends after the tree was rebuilt touches nothing.
  SimpleTreeNode* stale = node("/Docs");
  tree_->setParentItemNode(stale);
  loadRoot({"Docs/"});
  EXPECT_EQ(tree_->parentItemNode(), nullptr);
  // The rebuilt tree freed the old node; a node the tree does not hold stands in for it.
  SimpleTreeNode outside;
  tree_->createRemoteSubNodesOfParent(&outside, records("/Docs", {"late.txt"}));
  EXPECT_EQ(outside.numberOfChildren(), 0);
  EXPECT_EQ(childPaths("/Docs"), QStringList());
}

TEST_F(RemoteTree, TickingChildrenOneByOneFoldsIntoTheFolder) {
  loadRoot({"Photos/", "Docs/"});
  fill("/Photos", {"a.jpg", "b.jpg", "c.jpg"});
  tree_->setTickState(node("/Photos/a.jpg"), 1);
  tree_->setTickState(node("/Photos/b.jpg"), 1);
  EXPECT_EQ(tree_->restoreSelectedFiles(), (QStringList{"/Photos/a.jpg", "/Photos/b.jpg"}));
  EXPECT_EQ(node("/Photos")->state(), -1);
  tree_->setTickState(node("/Photos/c.jpg"), 1);
  EXPECT_EQ(node("/Photos")->state(), 1);
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList{"/Photos"});

  // Unticking one child leaves the folder partly ticked, and the ticks rebuild the set.
  tree_->setTickState(node("/Photos/b.jpg"), 0);
  EXPECT_EQ(node("/Photos")->state(), -1);
  tree_->fetchItemsSelectedForRestore();
  EXPECT_EQ(tree_->restoreSelectedFiles(), (QStringList{"/Photos/a.jpg", "/Photos/c.jpg"}));
  EXPECT_TRUE(tree_->remoteNodesToDelete().contains("/Photos/a.jpg"));

  // A partly ticked click ticks fully, down through the loaded level.
  tree_->setTickState(node("/Photos"), -1);
  EXPECT_EQ(node("/Photos/b.jpg")->state(), 1);
  tree_->fetchItemsSelectedForRestore();
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList{"/Photos"});
}

TEST_F(RemoteTree, RestoreSetFromTicks) {
  loadRoot({"Docs/", "Music/", "Video/", "notes.txt"});
  fill("/Docs", {"Work/", "a.txt"});
  fill("/Docs/Work", {"w1.txt", "w2.txt"});
  // A partly ticked folder whose level was never listed contributes nothing.
  node("/Music")->setState(-1);
  node("/Video")->setState(1);
  node("/notes.txt")->setState(1);
  node("/Docs")->setState(-1);
  node("/Docs/Work")->setState(-1);
  node("/Docs/Work/w2.txt")->setState(1);
  node("/Docs/a.txt")->setState(1);
  tree_->fetchItemsSelectedForRestore();
  EXPECT_EQ(tree_->restoreSelectedFiles(), (QStringList{"/Docs/Work/w2.txt", "/Docs/a.txt", "/Video", "/notes.txt"}));

  EXPECT_EQ(RemoteFileTree::getMainAncestorForNodeSelectedInRestore(node("/Docs/Work/w2.txt")), node("/Docs"));
  EXPECT_EQ(RemoteFileTree::getMainAncestorForNodeSelectedInRestore(node("/Docs")), node("/Docs"));
}

TEST_F(RemoteTree, SnapshotFolderBecomesItsChildren) {
  loadRoot({"BackUp_nightly.1_kv123/", "Docs/"});
  fill("/BackUp_nightly.1_kv123", {"Loaded/", "Other/"});
  listing_->outcomes["/BackUp_nightly.1_kv123"] = {true,
                                                   {vztest::listingRecord("Loaded"), vztest::listingRecord("Listed")}};
  tree_->setTickState(node("/BackUp_nightly.1_kv123"), 1);
  tree_->setTickState(node("/Docs"), 1);
  tree_->fetchItemsSelectedForRestore();
  ASSERT_EQ(tree_->restoreSelectedFiles(), (QStringList{"/BackUp_nightly.1_kv123", "/Docs"}));
  tree_->fetchChildNodesOfSnapshotFolder();
  EXPECT_EQ(listing_->silent, QStringList{"/BackUp_nightly.1_kv123"});
  EXPECT_EQ(tree_->restoreSelectedFiles(),
            (QStringList{"/Docs", "/BackUp_nightly.1_kv123/Loaded", "/BackUp_nightly.1_kv123/Other",
                         "/BackUp_nightly.1_kv123/Listed"}));

  // Paths below a snapshot folder stay as they are; nothing is listed for them.
  listing_->silent.clear();
  tree_->setTickState(node("/Docs"), 0);
  tree_->setTickState(node("/BackUp_nightly.1_kv123"), 0);
  tree_->setTickState(node("/BackUp_nightly.1_kv123/Loaded"), 1);
  tree_->fetchItemsSelectedForRestore();
  tree_->fetchChildNodesOfSnapshotFolder();
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList{"/BackUp_nightly.1_kv123/Loaded"});
  EXPECT_TRUE(listing_->silent.isEmpty());
}

TEST_F(RemoteTree, SnapshotFolderWhoseListingFailsKeepsItsLoadedChildrenOrStays) {
  loadRoot({"BackUp_nightly.3_kv123/"});
  tree_->setTickState(node("/BackUp_nightly.3_kv123"), 1);
  tree_->fetchChildNodesOfSnapshotFolder();  // no outcome: the listing failed, nothing loaded
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList{"/BackUp_nightly.3_kv123"});
}

TEST_F(RemoteTree, ClearingWalks) {
  loadRoot({"Docs/", "Other/"});
  fill("/Docs", {"Sub/", "a.txt"});
  fill("/Docs/Sub", {"s.txt"});
  tree_->setTickState(node("/Docs"), 1);
  tree_->setTickState(node("/Other"), 1);
  QStringList recorded;
  RemoteFileTree::traverseThroughChildrenToClear(
      node("/Docs"), [&](const QString& p, int s) { recorded << QString("%1=%2").arg(p).arg(s); });
  EXPECT_EQ(recorded, (QStringList{"/Docs/Sub=0", "/Docs/Sub/s.txt=0", "/Docs/a.txt=0"}));
  EXPECT_EQ(node("/Docs")->state(), 1);

  node("/Docs/a.txt")->setState(1);
  RemoteFileTree::traverseThroughAncestorToClear(node("/Docs/a.txt"));
  EXPECT_EQ(node("/Docs/a.txt")->state(), 0);
  EXPECT_EQ(node("/Docs")->state(), 0);
  // The root holds a ticked and a cleared row: it keeps the cleared state it was given.
  EXPECT_EQ(node("/Other")->state(), 1);
  EXPECT_EQ(tree_->remoteTreeData()->state(), 0);
  RemoteFileTree::traverseThroughAncestorToClear(nullptr);
}

TEST_F(RemoteTree, RefreshOfTheSelectedFolder) {
  KVOutlineView outline;
  tree_->awakeFromNib(&outline);
  loadRoot({"Docs/", "top.txt"});
  // Expanding a folder lists it once, and not while a job runs.
  jobRunning_ = true;
  outline.expand(tree_->model()->indexForNode(node("/Docs")));
  EXPECT_TRUE(listing_->fetched.isEmpty());
  outline.collapse(tree_->model()->indexForNode(node("/Docs")));
  jobRunning_ = false;
  outline.expand(tree_->model()->indexForNode(node("/Docs")));
  EXPECT_EQ(listing_->fetched, QStringList{"/Docs"});
  EXPECT_EQ(tree_->parentItemNode(), node("/Docs"));
  tree_->createRemoteSubNodesOfParent(tree_->parentItemNode(), records("/Docs", {"Inner/", "b.txt"}));
  outline.expand(tree_->model()->indexForNode(node("/Docs/Inner")));
  tree_->createRemoteSubNodesOfParent(node("/Docs/Inner"), records("/Docs/Inner", {"deep.txt"}));
  listing_->fetched.clear();

  outline.setCurrentIndex(tree_->model()->indexForNode(node("/Docs")));
  tree_->refreshSelectedRemoteFolder(false);
  EXPECT_EQ(listing_->fetched, QStringList{"/Docs"});
  EXPECT_TRUE(tree_->shouldRefreshSelectedFolder());
  tree_->createRemoteSubNodesOfParent(tree_->parentItemNode(), records("/Docs", {"Inner/", "c.txt"}));
  EXPECT_EQ(childPaths("/Docs"), (QStringList{"/Docs/Inner", "/Docs/c.txt"}));
  // The rows expanded before are expanded again (and listed again, as they are new rows).
  listing_->fetched.clear();
  tree_->restoreExpandedList();
  EXPECT_TRUE(outline.isExpanded(tree_->model()->indexForNode(node("/Docs"))));
  EXPECT_EQ(listing_->fetched, QStringList{"/Docs/Inner"});

  // After a rename the folder holding the item is listed; at the top that is the root.
  listing_->fetched.clear();
  outline.setCurrentIndex(tree_->model()->indexForNode(node("/Docs/c.txt")));
  tree_->refreshSelectedRemoteFolder(true);
  EXPECT_EQ(listing_->fetched, QStringList{"/Docs"});
  outline.setCurrentIndex(tree_->model()->indexForNode(node("/top.txt")));
  tree_->refreshSelectedRemoteFolder(true);
  EXPECT_EQ(listing_->fetched, (QStringList{"/Docs", "/"}));
  EXPECT_FALSE(tree_->shouldRefreshSelectedFolder());
}

// Listings overlap on a slow link: a folder opened twice answers twice, and the next folder is
// opened before the first answers. Each answer fills the folder it lists.
TEST_F(RemoteTree, OverlappingListingsFillTheFolderTheyList) {
  KVOutlineView outline;
  tree_->awakeFromNib(&outline);
  loadRoot({"vm/"});
  outline.expand(tree_->model()->indexForNode(node("/vm")));
  tree_->folderListed("/vm", records("/vm", {"work/"}));
  outline.expand(tree_->model()->indexForNode(node("/vm/work")));
  EXPECT_EQ(listing_->fetched, (QStringList{"/vm", "/vm/work"}));
  tree_->folderListed("/vm", records("/vm", {"work/"}));  // the late second answer
  tree_->folderListed("/vm/work", records("/vm/work", {"wt/", "notes.txt"}));
  EXPECT_EQ(childPaths("/vm"), QStringList{"/vm/work"});
  EXPECT_EQ(childPaths("/vm/work"), (QStringList{"/vm/work/wt", "/vm/work/notes.txt"}));
  // An answer for a folder the tree no longer holds touches nothing.
  tree_->folderListed("/gone", records("/gone", {"x.txt"}));

  // A refresh replaces only the level of the folder it names, also when another answer comes
  // first; a folder emptied meanwhile loses its rows.
  outline.setCurrentIndex(tree_->model()->indexForNode(node("/vm/work")));
  tree_->refreshSelectedRemoteFolder(false);
  tree_->folderListed("/vm", records("/vm", {"other/"}));
  EXPECT_EQ(childPaths("/vm"), QStringList{"/vm/work"});
  EXPECT_TRUE(tree_->shouldRefreshSelectedFolder());
  tree_->folderListed("/vm/work", {});
  EXPECT_EQ(childPaths("/vm/work"), QStringList());
  EXPECT_FALSE(tree_->shouldRefreshSelectedFolder());
}

// A large level is made on a worker thread and shown a slice at a time: every row arrives, in the
// listing's order, with its folder's tick; a second answer meanwhile is ignored, a refresh
// meanwhile replaces the level and a rebuild meanwhile drops it.
TEST_F(RemoteTree, LargeLevelsAreMadeOnAWorkerAndShownInSlices) {
  RemoteFileTree::setBackgroundLevelThresholdForTesting(5, 3);
  const auto restore = qScopeGuard([] { RemoteFileTree::setBackgroundLevelThresholdForTesting(5000, 2000); });
  const auto names = [](const QString& stem) {
    QStringList out;
    for (int i = 0; i < 20; ++i) out << QStringLiteral("%1%2.txt").arg(stem).arg(i, 2, 10, QLatin1Char('0'));
    return out;
  };
  const auto paths = [](const QString& folder, const QStringList& list) {
    QStringList out;
    for (const QString& name : list) out << folder + "/" + name;
    return out;
  };
  KVOutlineView outline;
  tree_->awakeFromNib(&outline);
  loadRoot({"Big/", "Other/"});
  outline.expand(tree_->model()->indexForNode(node("/Big")));
  tree_->setTickState(node("/Big"), 1);

  fill("/Big", names("a"));
  EXPECT_TRUE(tree_->isMakingLevel("/Big"));
  EXPECT_LT(node("/Big")->numberOfChildren(), 20);
  fill("/Big", names("late"));  // a second answer while the first is being made
  ASSERT_TRUE(vztest::waitUntil([&] { return !tree_->isMakingLevel("/Big"); }));
  EXPECT_EQ(childPaths("/Big"), paths("/Big", names("a")));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(node("/Big")->child(i)->state(), 1) << i;
  EXPECT_EQ(tree_->model()->rowCount(tree_->model()->indexForNode(node("/Big"))), 20);

  // A refresh while the new level is being made: the last answer is the level, and the folder
  // is open once it is all there.
  outline.setCurrentIndex(tree_->model()->indexForNode(node("/Big")));
  tree_->refreshSelectedRemoteFolder(false);
  tree_->folderListed("/Big", records("/Big", names("b")));
  EXPECT_TRUE(tree_->isMakingLevel("/Big"));
  tree_->refreshSelectedRemoteFolder(false);
  tree_->folderListed("/Big", records("/Big", names("c")));
  ASSERT_TRUE(vztest::waitUntil([&] { return !tree_->isMakingLevel("/Big"); }));
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(childPaths("/Big"), paths("/Big", names("c")));
  EXPECT_TRUE(outline.isExpanded(tree_->model()->indexForNode(node("/Big"))));

  // A rebuild while a level is being made drops it.
  fill("/Other", names("d"));
  loadRoot({"Other/"});
  EXPECT_FALSE(tree_->isMakingLevel("/Other"));
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(childPaths("/Other"), QStringList());
}

TEST_F(RemoteTree, VersionColumnOfStorageServiceAccounts) {
  RemoteTreeModel* model = tree_->model();
  tree_->loadRootListing({vztest::listingRecord("v3.txt", "10", "3"), vztest::listingRecord("v0.txt", "10", "0")});
  model->data(model->index(0, 1));
  QCoreApplication::processEvents();
  EXPECT_EQ(model->columnIdentifiers(),
            (QStringList{"RemoteExpandableColumn", "RemoteNameColumn", "RemoteSize", "RemoteModifiedDate"}));

  account_.setTavUserStatus(true, false);
  for (int i = 0; i < 20; ++i)
    for (int row = 0; row < model->rowCount(); ++row) model->data(model->index(row, 1));
  QCoreApplication::processEvents();
  for (int row = 0; row < model->rowCount(); ++row) model->data(model->index(row, 1));
  QCoreApplication::processEvents();
  ASSERT_EQ(model->columnIdentifiers(), (QStringList{"RemoteExpandableColumn", "RemoteNameColumn", "RemoteFileVersion",
                                                     "RemoteSize", "RemoteModifiedDate"}));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "File Version");
  const int v3 = node("/v0.txt") == tree_->remoteTreeData()->child(0) ? 1 : 0;
  EXPECT_EQ(model->data(model->index(v3, 2)).toString(), "3");
  EXPECT_EQ(model->data(model->index(1 - v3, 2)).toString(), "");

  // The next classic account's root drops it, while the rows a view still holds an index to (a
  // selected row) exist: the column's removal asks for their parents.
  const QPersistentModelIndex selected = model->index(v3, 1);
  const void* selectedNode = selected.internalPointer();
  QList<bool> selectedNodeInTheTree;
  QObject whileHere;
  QObject::connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, &whileHere,
                   [&] { selectedNodeInTheTree << (node("/v3.txt") == selectedNode); });
  account_.setTavUserStatus(false, false);
  tree_->loadRootListing({});
  EXPECT_EQ(model->columnCount(), 4);
  EXPECT_EQ(selectedNodeInTheTree, QList<bool>{true});
  EXPECT_FALSE(selected.isValid());
}

TEST(OutlineCells, ExcludedLocalItemsAreOrange) {
  SimpleTreeNode parent(SimpleNodeData::groupDataWithName("/home/u/Music"));
  parent.setNodePath("/home/u/Music");
  auto* child = static_cast<SimpleTreeNode*>(
      parent.insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::leafDataWithName("a.mp3")), 0));
  child->setNodePath("/home/u/Music/a.mp3");
  EXPECT_EQ(outlinecells::localTextColour(child), QColor(Qt::black));
  parent.data()->setIsExcluded(true);
  EXPECT_EQ(outlinecells::localTextColour(&parent), QColor::fromRgbF(1.0f, 0.5f, 0.09f));
  EXPECT_EQ(outlinecells::localTextColour(child), QColor::fromRgbF(1.0f, 0.5f, 0.09f));
  EXPECT_TRUE(child->data()->isExcluded());
}

TEST_F(RemoteTree, TickColumnAndIcons) {
  RemoteTreeModel* model = tree_->model();
  loadRoot({"Folder/", "OLDMAC_MAC/", "song.mp3"});
  const QModelIndex tick = model->index(0, 0);
  EXPECT_TRUE(model->flags(tick) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(model->setData(tick, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList{model->nodeForIndex(tick)->nodePath()});
  EXPECT_EQ(model->data(tick, Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_TRUE(model->hasChildren(model->index(0, 0)));
  EXPECT_FALSE(model->hasChildren(model->index(2, 0)));
  // Folders show the folder image, an older account's machine folders the computer image; icons
  // are made once and kept on the node.
  for (int row = 0; row < model->rowCount(); ++row) model->data(model->index(row, 1), Qt::DecorationRole);
  SimpleTreeNode* folder = node("/Folder");
  const QImage first = folder->data()->iconRep();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first, outlinecells::artworkIcon("folderImage"));
  EXPECT_EQ(node("/OLDMAC_MAC")->data()->iconRep(), outlinecells::artworkIcon("MyComputer"));
  model->data(model->indexForNode(folder, 1), Qt::DecorationRole);
  EXPECT_EQ(folder->data()->iconRep().cacheKey(), first.cacheKey());
  // A machine folder reads as the main window's pane names it; its tip holds its name on the account.
  const QModelIndex machine = model->indexForNode(node("/OLDMAC_MAC"), 1);
  EXPECT_EQ(model->data(machine, Qt::DisplayRole).toString(), "OLDMAC");
  EXPECT_EQ(model->data(machine, Qt::ToolTipRole).toString(), "OLDMAC_MAC");
  // A new account's machine folders are plain folders, read as they are named.
  account_.setUserStatus(true, false);
  loadRoot({"NEWMAC_MAC/"});
  model->data(model->index(0, 1), Qt::DecorationRole);
  EXPECT_EQ(node("/NEWMAC_MAC")->data()->iconRep(), outlinecells::artworkIcon("folderImage"));
  EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "NEWMAC_MAC");
}

// Deep rows indent their names, keep their tick boxes in the boxes' column, and show their names
// whole however deep and long: the outline scrolls sideways instead of cutting them.
TEST_F(RemoteTree, DeepRowsIndentTheirNamesAndKeepTheirTickBoxesInTheirColumn) {
  KVOutlineView view;
  tree_->awakeFromNib(&view);
  view.resize(450, 400);
  view.show();
  RemoteTreeModel* model = tree_->model();
  const int tickColumn = model->columnOf(RemoteTreeModel::kTickColumn);
  const int nameColumn = model->columnOf(RemoteTreeModel::kNameColumn);
  const auto name = [](int depth) { return QStringLiteral("l%1 a folder of a rather long name").arg(depth); };
  // Seven levels of folders, each shown open.
  loadRoot({name(0) + '/'});
  QString folder = '/' + name(0);
  for (int depth = 1; depth <= 7; ++depth) {
    fill(folder, {name(depth) + '/', "file.txt"});
    view.expand(model->indexForNode(node(folder)));
    folder += '/' + name(depth);
  }
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  const QHeaderView* header = view.header();
  const int columnLeft = header->sectionViewportPosition(tickColumn);
  const int columnRight = columnLeft + header->sectionSize(tickColumn);
  int lastNameLeft = -1;
  folder = '/' + name(0);
  for (int depth = 0; depth <= 7; ++depth) {
    SimpleTreeNode* n = node(folder);
    ASSERT_TRUE(n) << folder.toStdString();
    const QRect tick = view.visualRect(model->indexForNode(n, tickColumn));
    const QModelIndex nameIndex = model->indexForNode(n, nameColumn);
    const QRect shown = view.visualRect(nameIndex);
    EXPECT_GE(tick.left(), columnLeft) << depth;
    EXPECT_LE(tick.right(), columnRight) << depth;
    EXPECT_GT(shown.left(), lastNameLeft) << depth;  // each level further in
    lastNameLeft = shown.left();
    // The whole name fits beside its icon, and its tool tip holds it too.
    EXPECT_GE(shown.width(), view.fontMetrics().horizontalAdvance(name(depth)) + 16) << depth;
    EXPECT_EQ(model->data(nameIndex, Qt::ToolTipRole).toString(), name(depth));
    folder += '/' + name(depth + 1);
  }
  EXPECT_GT(view.horizontalScrollBar()->maximum(), 0) << "the names are wider than the outline";
  // Back to short names, the name column fills the outline again without scrolling.
  loadRoot({"short/"});
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(header->sectionViewportPosition(nameColumn) + header->sectionSize(nameColumn),
            view.viewport()->width() - header->sectionSize(model->columnOf(RemoteTreeModel::kSizeColumn)) -
                header->sectionSize(model->columnOf(RemoteTreeModel::kDateColumn)));
}
