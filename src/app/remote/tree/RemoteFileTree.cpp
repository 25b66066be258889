#include "app/remote/tree/RemoteFileTree.h"

#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/text/StringExtensions.h"
#include "widgets/KVOutlineView.h"
#include "widgets/OutlineViewExtensions.h"

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString kSnapshotFolder = QStringLiteral("/BackUp_nightly");
const QString kSnapshotComponent = QStringLiteral("BackUp_nightly.");

// Levels of more records than this are made on a worker thread.
int gRemoteBackgroundLevelThreshold = 5000;
// A level made on a worker thread is shown this many rows at a time, the event loop running between.
int gRemoteLevelSliceRows = 2000;

// A top-level snapshot folder: "/BackUp_nightly..." with no further component.
bool isTopLevelSnapshotFolder(const QString& path) {
  return path.startsWith(kSnapshotFolder) && path.split(QLatin1Char('/')).size() == 2;
}

}  // namespace

RemoteFileTree::RemoteFileTree(Session session, std::unique_ptr<remote::RemoteListing> listing)
    : session_(std::move(session)), listing_(std::move(listing)), model_(std::make_unique<RemoteTreeModel>(this)) {
  remoteTreeData_ = std::make_unique<SimpleTreeNode>(SimpleNodeData::groupDataWithName(QString()));
}

RemoteFileTree::~RemoteFileTree() {
  levelMaker_.stop();
  // The view lets go of the model before the model goes.
  if (outline_ && outline_->model() == model_.get()) outline_->setModel(nullptr);
}

bool RemoteFileTree::isTAVUser() const { return session_.account().isTAVUser(); }
bool RemoteFileTree::isNewUser() const { return session_.account().isNewUser(); }

void RemoteFileTree::awakeFromNib(KVOutlineView* outline) {
  outline_ = outline;
  if (const QAbstractItemModel* former = outline->model()) {
    for (int i = 0; i < former->columnCount(); ++i) {
      const int column = model_->columnOf(former->headerData(i, Qt::Horizontal, Qt::UserRole).toString());
      if (column >= 0 && column != model_->columnOf(RemoteTreeModel::kTickColumn))
        model_->setHeaderData(column, Qt::Horizontal, former->headerData(i, Qt::Horizontal));
    }
  }
  outline->setModel(model_.get());
  // Every row is one line high: the outline never measures rows, however many a folder holds.
  outline->setUniformRowHeights(true);
  // The tree's indentation and expanders go with the names; the tick boxes keep a column of
  // their own at the left edge, whatever the depth of a row.
  outline->setTreePosition(model_->columnOf(RemoteTreeModel::kNameColumn));
  delete nameColumn_;
  nameColumn_ = new widgets::FillingColumn(
      outline, [this] { return model_->columnOf(RemoteTreeModel::kNameColumn); }, this);
  arrangeColumns();
  connect(outline, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { outlineViewItemDidExpand(model_->nodeForIndex(index)); });
  connect(model_.get(), &RemoteTreeModel::versionColumnAdded, outline, [this](int) { arrangeColumns(); });
  connect(model_.get(), &QAbstractItemModel::columnsRemoved, outline, [this] { arrangeColumns(); });
}

void RemoteFileTree::arrangeColumns() {
  if (!outline_) return;
  QHeaderView* header = outline_->header();
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(RemoteTreeModel::kVersionColumnMinimumWidth / 2);
  // The columns fit the rows in sight: measuring a thousand rows at every change of the rows held
  // the window for a tenth of a second each time rows of a large folder came in.
  header->setResizeContentsPrecision(0);
  // The name takes the room that is left; the other columns are as wide as what they show.
  for (int column = 0; column < model_->columnCount(); ++column) {
    const QString& id = model_->columnIdentifiers().at(column);
    header->setSectionResizeMode(
        column, id == RemoteTreeModel::kNameColumn ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
  }
  const int version = model_->columnOf(RemoteTreeModel::kVersionColumn);
  if (version >= 0 && header->sectionSize(version) < RemoteTreeModel::kVersionColumnMinimumWidth) {
    header->setSectionResizeMode(version, QHeaderView::Interactive);
    header->resizeSection(version, RemoteTreeModel::kVersionColumnMinimumWidth);
  }
  if (nameColumn_) nameColumn_->schedule();
}

// ---- The tree -----------------------------------------------------------------------------------

void RemoteFileTree::loadRootListing(QVariantList entries) {
  // A classic account's tree has no version column. It goes while the old rows still exist:
  // removing a column asks the model for the parent of every index a view keeps (its selection,
  // its current row), and those point at the old nodes, which the new tree frees.
  if (!isTAVUser()) model_->removeVersionColumn();
  model_->beginRebuild();
  remoteTreeData_ = SimpleTreeNode::treeFromRemotePath(QStringLiteral("/"), entries);
  pendingLevels_.clear();  // levels still being made belong to the old tree
  refreshAfterLevel_.clear();
  parentItemNode_ = nullptr;
  remoteNodesToDeleteDict_.clear();
  rootListed_ = true;
  model_->endRebuild();
}

void RemoteFileTree::removeAllNodes() {
  model_->beginRebuild();
  remoteTreeData_ = std::make_unique<SimpleTreeNode>(SimpleNodeData::groupDataWithName(QString()));
  pendingLevels_.clear();
  refreshAfterLevel_.clear();
  parentItemNode_ = nullptr;
  remoteNodesToDeleteDict_.clear();
  rootListed_ = false;
  model_->endRebuild();
}

RemoteFileTree::TransferNames RemoteFileTree::transferNames() const {
  const SessionAccount& account = session_.account();
  TransferNames names;
  names.storageService = account.isTAVUser();
  if (!names.storageService) {
    names.login = account.currentVudizuvUserName();
    names.transfer = account.currentTransferLogin();
  }
  return names;
}

QString RemoteFileTree::transferUserPath(const QString& path, const TransferNames& names) {
  if (names.storageService || !path.contains(kSnapshotComponent)) return path;
  if (names.login.isEmpty()) return path;
  QStringList components = path.split(QLatin1Char('/'));
  for (QString& component : components)
    if (component.contains(kSnapshotComponent)) component.replace(names.login, names.transfer);
  return components.join(QLatin1Char('/'));
}

void RemoteFileTree::setBackgroundLevelThresholdForTesting(int records, int sliceRows) {
  gRemoteBackgroundLevelThreshold = records;
  gRemoteLevelSliceRows = sliceRows;
}

void RemoteFileTree::createRemoteSubNodesOfParent(SimpleTreeNode* parent, const QVariantList& records) {
  // The listing may end after the tree was rebuilt: a node that is no longer in it gets nothing.
  if (!parent || !parent->isDescendantOfNode(remoteTreeData_.get())) return;
  const QString folder = parent->nodePath();
  if (parent->numberOfChildren() > 0 || pendingLevels_.contains(folder)) {
    if (!shouldRefreshSelectedFolder_) return;
    // A level still being made is dropped with the rows it has shown.
    pendingLevels_.remove(folder);
    if (refreshAfterLevel_ == folder) refreshAfterLevel_.clear();
    remoteNodesToDeleteDict_.forgetBelow(folder);
    if (parentItemNode_ && parentItemNode_ != parent && parentItemNode_->isDescendantOfNode(parent))
      parentItemNode_ = nullptr;
    if (parent->numberOfChildren() > 0) {
      model_->beginRemoveChildren(parent);
      parent->removeAllChildren();
      model_->endRemoveChildren();
    }
  }
  if (records.isEmpty()) return;

  const TransferNames names = transferNames();
  const QString parentPath = transferUserPath(folder, names);
  if (records.size() <= gRemoteBackgroundLevelThreshold) {
    adoptLevel(parent, makeLevel(parentPath, records, names));
    return;
  }
  // A level of many records is made on a worker thread; the main thread only gives the rows their
  // tick states and shows them, a slice at a time, so the window never waits for the whole level.
  const quint64 ticket = ++levelTickets_;
  pendingLevels_.insert(folder, ticket);
  LevelMaker::Showing showing;
  showing.sliceRows = gRemoteLevelSliceRows;
  // The tree rebuilt or the folder refreshed meanwhile drops the level.
  showing.folder = [this, folder, ticket] {
    const auto pending = pendingLevels_.constFind(folder);
    return pending != pendingLevels_.cend() && *pending == ticket ? loadedNodeWithPath(folder) : nullptr;
  };
  showing.adopt = [this](SimpleTreeNode* parent, Level slice) { adoptLevel(parent, std::move(slice)); };
  showing.ended = [this, folder, ticket](SimpleTreeNode* parent) {
    // A level dropped for a newer making of the folder leaves that making pending.
    const auto pending = pendingLevels_.constFind(folder);
    if (pending != pendingLevels_.cend() && *pending == ticket) pendingLevels_.remove(folder);
    if (parent && refreshAfterLevel_ == folder) {
      refreshAfterLevel_.clear();
      finishRefresh(parent);
    }
  };
  levelMaker_.start(
      this, [parentPath, records, names] { return makeLevel(parentPath, records, names); }, std::move(showing));
}

RemoteFileTree::Level RemoteFileTree::makeLevel(const QString& parentPath, const QVariantList& records,
                                                const TransferNames& names) {
  Level children;
  children.reserve(size_t(records.size()));
  for (const QVariant& record : records) {
    const QVariantMap entry = record.toMap();
    const QString path =
        transferUserPath(parentPath + QLatin1Char('/') + entry.value(QStringLiteral("filePath")).toString(), names);
    // Snapshot content the listing did not describe is taken for files.
    if (path.startsWith(kSnapshotFolder) && KVUtility::remoteDirectoryState(path).isNull())
      KVUtility::setRemoteDirectoryState(QStringLiteral("not directory"), path);
    children.push_back(SimpleTreeNode::fromRemoteEntry(entry, path));
  }
  return children;
}

void RemoteFileTree::adoptLevel(SimpleTreeNode* parent, Level made) {
  if (made.empty()) return;
  // The first rows take a partly ticked folder's rows for ticked, as a fresh level always did;
  // rows that follow rows already shown take the folder's tick, or none when it is partly ticked
  // (some rows shown before were unticked since).
  const int parentState = parent->state();
  const int childState =
      parent->numberOfChildren() == 0 ? (parentState == -1 ? 1 : parentState) : (parentState == 1 ? 1 : 0);
  for (const std::unique_ptr<TreeNode>& node : made) static_cast<SimpleTreeNode*>(node.get())->setState(childState);
  model_->beginAppendChildren(parent, int(made.size()));
  parent->insertChildren(std::move(made), parent->numberOfChildren());
  model_->endInsertChildren();
}

void RemoteFileTree::finishRefresh(SimpleTreeNode* folder) {
  if (outline_) outline_->expand(model_->indexForNode(folder));
  restoreExpandedList();
}

void RemoteFileTree::folderListed(const QString& path, const QVariantList& records) {
  // Listings overlap (a folder opened while another's listing still runs, the same folder opened
  // twice, a refresh): each answer goes to the folder it lists, never to the one opened last.
  SimpleTreeNode* folder = loadedNodeWithPath(path);
  const bool refresh = shouldRefreshSelectedFolder_ && folder && folder == parentItemNode_;
  if (folder && (refresh || !records.isEmpty())) {
    const bool pending = std::exchange(shouldRefreshSelectedFolder_, refresh);
    createRemoteSubNodesOfParent(folder, records);
    shouldRefreshSelectedFolder_ = pending;
  }
  if (!refresh) return;
  // A level made on the worker is opened, with the rows open before it, once all of it is there.
  if (isMakingLevel(path)) {
    refreshAfterLevel_ = path;
    shouldRefreshSelectedFolder_ = false;
    return;
  }
  finishRefresh(folder);
  shouldRefreshSelectedFolder_ = false;
}

void RemoteFileTree::refreshSelectedRemoteFolder(bool afterRename) {
  SimpleTreeNode* selected = selectedNode();
  if (!selected) return;
  shouldRefreshSelectedFolder_ = true;
  parentItemNode_ = selected;
  if (afterRename) {
    parentItemNode_ = selected->parent();
    if (!parentItemNode_ || parentItemNode_->nodePath().isEmpty()) {
      shouldRefreshSelectedFolder_ = false;
      parentItemNode_ = nullptr;
      if (listing_) listing_->fetchFilesFromServer(QStringLiteral("/"));
      return;
    }
  }
  expandedNodesArray_.clear();
  recordExpandedNodes(parentItemNode_);
  if (listing_) listing_->fetchFilesFromServer(parentItemNode_->nodePath());
}

void RemoteFileTree::recordExpandedNodes(SimpleTreeNode* node) {
  if (!outline_ || !node) return;
  const QModelIndex index = model_->indexForNode(node);
  if (!index.isValid() || !outline_->isExpanded(index)) return;
  expandedNodesArray_ << node->nodePath();
  for (int i = 0; i < node->numberOfChildren(); ++i) recordExpandedNodes(node->child(i));
}

void RemoteFileTree::restoreExpandedList() {
  if (!outline_) return;
  // Expanding a row lists its level, so nested rows are found once their parent is filled.
  for (const QString& path : std::exchange(expandedNodesArray_, {})) {
    if (SimpleTreeNode* node = loadedNodeWithPath(path)) outline_->expand(model_->indexForNode(node));
  }
}

void RemoteFileTree::outlineViewItemDidExpand(SimpleTreeNode* node) {
  if (!node || session_.isJobsInProgress()) return;
  if (node->numberOfChildren() > 0 || !node->data() || node->data()->isLeaf()) return;
  parentItemNode_ = node;
  if (listing_) listing_->fetchFilesFromServer(node->nodePath());
}

std::vector<SimpleTreeNode*> RemoteFileTree::getRemoteViewItems() const {
  std::vector<SimpleTreeNode*> items;
  for (int i = 0; i < remoteTreeData_->numberOfChildren(); ++i) items.push_back(remoteTreeData_->child(i));
  return items;
}

std::vector<SimpleTreeNode*> RemoteFileTree::visibleItems() const {
  std::vector<SimpleTreeNode*> items;
  if (!outline_) return getRemoteViewItems();
  for (const QModelIndex& index : widgets::getAllOutlineViewItems(outline_))
    items.push_back(model_->nodeForIndex(index));
  return items;
}

SimpleTreeNode* RemoteFileTree::selectedNode() const {
  if (!outline_) return nullptr;
  const QModelIndex index = widgets::selectedItem(outline_);
  return index.isValid() ? model_->nodeForIndex(index) : nullptr;
}

SimpleTreeNode* RemoteFileTree::loadedNodeWithPath(const QString& path) const {
  std::vector<SimpleTreeNode*> pending{remoteTreeData_.get()};
  while (!pending.empty()) {
    SimpleTreeNode* node = pending.back();
    pending.pop_back();
    if (node != remoteTreeData_.get() && node->nodePath() == path) return node;
    if (node != remoteTreeData_.get() && !isChildOfFolder(node->nodePath(), path)) continue;
    for (int i = 0; i < node->numberOfChildren(); ++i) pending.push_back(node->child(i));
  }
  return nullptr;
}

// ---- Ticks --------------------------------------------------------------------------------------

void RemoteFileTree::setTickState(SimpleTreeNode* node, int state) {
  if (!node) return;
  node->setState(state == -1 ? 1 : state);
  if (state == 0) deleteFilesFromRestoreSet(node);
  traverseThroughChildren(node);
  traverseThroughAncestor(node);
  traverseWholeTree(node);
  model_->statesChanged();
}

void RemoteFileTree::traverseThroughChildren(SimpleTreeNode* node) {
  const int state = node->state() == 1 ? 1 : 0;
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    child->setState(state);
    traverseThroughChildren(child);
  }
}

void RemoteFileTree::setParentState(SimpleTreeNode* node) {
  SimpleTreeNode* parent = node->parent();
  if (!parent) return;
  bool allZero = true;
  bool allOne = true;
  for (int i = 0; i < parent->numberOfChildren(); ++i) {
    const int state = parent->child(i)->state();
    allZero = allZero && state == 0;
    allOne = allOne && state == 1;
  }
  if (allZero)
    parent->setState(0);
  else if (allOne)
    parent->setState(1);
}

void RemoteFileTree::traverseThroughAncestor(SimpleTreeNode* node) {
  for (SimpleTreeNode* n = node; n->parent(); n = n->parent()) {
    n->parent()->setState(-1);
    setParentState(n);
  }
}

void RemoteFileTree::traverseWholeTree(SimpleTreeNode* node) {
  switch (node->state()) {
    case 1:
      addFilesToRestoreSet(node);
      return;
    case 0:
      deleteFilesFromRestoreSet(node);
      return;
    default:
      break;
  }
  if (node->numberOfChildren() == 0) {
    deleteFilesFromRestoreSet(node);
    return;
  }
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    if (child->state() == 1)
      addFilesToRestoreSet(child);
    else
      deleteFilesFromRestoreSet(child);
    if (child->numberOfChildren() > 0 && child->state() == -1) traverseWholeTree(child);
  }
}

void RemoteFileTree::traverseThroughChildrenToClear(SimpleTreeNode* node, const CheckListRecorder& record) {
  if (!node) return;
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    child->setState(0);
    if (record) record(child->nodePath(), child->state());
    traverseThroughChildrenToClear(child, record);
  }
}

void RemoteFileTree::traverseThroughAncestorToClear(SimpleTreeNode* node, const CheckListRecorder& record) {
  for (SimpleTreeNode* n = node; n && n->parent(); n = n->parent()) {
    SimpleTreeNode* parent = n->parent();
    n->setState(0);
    parent->setState(0);
    if (record) record(parent->nodePath(), parent->state());
    setParentState(n);
  }
}

// ---- Deletions ---------------------------------------------------------------------------------

void RemoteFileTree::DeleteListView::removeNode(SimpleTreeNode* node) {
  SimpleTreeNode* parent = node ? node->parent() : nullptr;
  if (!parent || !node->isDescendantOfNode(tree_->remoteTreeData_.get())) return;
  const int row = parent->indexOfChild(node);
  if (row < 0) return;
  const QString path = node->nodePath();
  if (tree_->parentItemNode_ && (tree_->parentItemNode_ == node || tree_->parentItemNode_->isDescendantOfNode(node)))
    tree_->parentItemNode_ = nullptr;
  // The restore set forgets the row and what lies below it.
  const QStringList chosen = tree_->restoreSelectedFiles_;
  for (const QString& entry : chosen)
    if (entry == path || isChildOfFolder(path, entry)) tree_->removeFromSet(entry);
  tree_->model_->beginRemoveChild(parent, row);
  parent->removeChild(node);
  tree_->model_->endRemoveChildren();
}

void RemoteFileTree::recordSelectedItemForDeletion(const QString& path) {
  remoteNodesToDeleteDict_.record(path, selectedNode());
}

void RemoteFileTree::removeNodesFromTree(const QString& path) {
  remoteNodesToDeleteDict_.removeNodesFromTree(path);
  // Ancestors the removal left unticked (a folder the set had folded the row into) leave the
  // restore set too.
  const QStringList chosen = restoreSelectedFiles_;
  for (const QString& entry : chosen) {
    const SimpleTreeNode* shown = loadedNodeWithPath(entry);
    if (shown && shown->state() == 0) removeFromSet(entry);
  }
  model_->statesChanged();
}

void RemoteFileTree::addNodeChildrenToDeleteList() { remoteNodesToDeleteDict_.addChildrenOfEveryNode(); }

void RemoteFileTree::clearAllSelectedNodes() {
  for (const QString& path : remoteNodesToDeleteDict_.paths()) removeFromSet(path);
  remoteNodesToDeleteDict_.clearAllSelectedNodes();
  model_->statesChanged();
}

void RemoteFileTree::reloadRemoteTree() { model_->statesChanged(); }

// ---- The restore selection ----------------------------------------------------------------------

void RemoteFileTree::appendToSet(const QString& path) {
  if (restoreSetIndex_.contains(path)) return;
  restoreSetIndex_.insert(path);
  restoreSelectedFiles_ << path;
}

void RemoteFileTree::removeFromSet(const QString& path) {
  if (restoreSetIndex_.remove(path)) restoreSelectedFiles_.removeOne(path);
}

void RemoteFileTree::clearSet() {
  restoreSelectedFiles_.clear();
  restoreSetIndex_.clear();
}

void RemoteFileTree::replaceRestoreSet(const QStringList& paths) {
  clearSet();
  for (const QString& path : paths) appendToSet(path);
}

void RemoteFileTree::addFilesToRestoreSet(SimpleTreeNode* node) {
  const QString path = node->nodePath();
  remoteNodesToDeleteDict_.insert(path, node);
  if (isInSet(path)) return;
  if (node->numberOfChildren() > 0) {
    for (int i = 0; i < node->numberOfChildren(); ++i) removeFromSet(node->child(i)->nodePath());
    appendToSet(path);
    return;
  }
  for (SimpleTreeNode* ancestor = node->parent(); ancestor; ancestor = ancestor->parent())
    removeFromSet(ancestor->nodePath());
  appendToSet(path);
  // One level of folding: every child of the parent chosen means the parent.
  SimpleTreeNode* parent = node->parent();
  if (!parent || parent == remoteTreeData_.get() || restoreSelectedFiles_.size() < parent->numberOfChildren()) return;
  for (int i = 0; i < parent->numberOfChildren(); ++i)
    if (!isInSet(parent->child(i)->nodePath())) return;
  for (int i = 0; i < parent->numberOfChildren(); ++i) removeFromSet(parent->child(i)->nodePath());
  appendToSet(parent->nodePath());
}

void RemoteFileTree::deleteFilesFromRestoreSet(SimpleTreeNode* node) {
  const QString path = node->nodePath();
  remoteNodesToDeleteDict_.remove(path);
  removeFromSet(path);
}

SimpleTreeNode* RemoteFileTree::getMainAncestorForNodeSelectedInRestore(SimpleTreeNode* node) {
  SimpleTreeNode* current = node;
  while (current && current->parent()) {
    SimpleTreeNode* parent = current->parent();
    const QString parentPath = parent->nodePath();
    if (parentPath.isEmpty() || parentPath == QLatin1String("/")) return current;
    current = parent;
  }
  return current;
}

void RemoteFileTree::fetchItemsSelectedForRestore() {
  clearSet();
  for (SimpleTreeNode* row : getRemoteViewItems()) {
    if (row->state() == -1 && row->numberOfChildren() > 0) {
      traverseTreeForRestore(row);
    } else if (row->state() == 1) {
      SimpleTreeNode* main = getMainAncestorForNodeSelectedInRestore(row);
      SimpleTreeNode* parent = row->parent();
      if ((main && isInSet(main->nodePath()) && main != row) ||
          (parent && parent != remoteTreeData_.get() && isInSet(parent->nodePath())) || isInSet(row->nodePath()))
        continue;
      addFilesToRestoreSet(row);
    }
  }
}

void RemoteFileTree::traverseTreeForRestore(SimpleTreeNode* node) {
  if (node->state() != -1) return;
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    if (child->state() == -1 && child->numberOfChildren() > 0) {
      traverseTreeForRestore(child);
    } else if (child->state() == 1) {
      if (isInSet(node->nodePath()) || isInSet(child->nodePath())) continue;
      addFilesToRestoreSet(child);
    }
  }
}

void RemoteFileTree::fetchChildNodesOfSnapshotFolder() {
  QStringList collected;
  QSet<QString> seen;
  auto collect = [&](const QString& path) {
    if (!seen.contains(path)) {
      seen.insert(path);
      collected << path;
    }
  };
  const QStringList entries = restoreSelectedFiles_;
  QPointer<RemoteFileTree> alive(this);
  for (const QString& entry : entries) {
    if (!isTopLevelSnapshotFolder(entry)) continue;
    for (SimpleTreeNode* row : getRemoteViewItems()) {
      if (row->nodePath() != entry) continue;
      for (int i = 0; i < row->numberOfChildren(); ++i) collect(row->child(i)->nodePath());
    }
    if (listing_) {
      // The listing answers on the main thread; the windows keep drawing while it runs. Its
      // answer is kept apart from this frame, so a late or second answer touches nothing here.
      struct Wait {
        bool finished = false;
        QStringList names;
        QEventLoop loop;
      };
      auto wait = std::make_shared<Wait>();
      QApplication::setOverrideCursor(Qt::BusyCursor);
      listing_->listFolderSilently(entry, [wait](const remote::ListingOutcome& outcome) {
        if (wait->finished) return;
        for (const QVariant& record : outcome.entries)
          wait->names << record.toMap().value(QStringLiteral("filePath")).toString();
        wait->finished = true;
        wait->loop.quit();
      });
      if (!wait->finished) wait->loop.exec();
      QApplication::restoreOverrideCursor();
      if (!alive) return;
      for (const QString& name : std::as_const(wait->names)) collect(entry + QLatin1Char('/') + name);
    }
  }
  if (collected.isEmpty()) return;
  for (qsizetype i = restoreSelectedFiles_.size() - 1; i >= 0; --i)
    if (isTopLevelSnapshotFolder(restoreSelectedFiles_.at(i))) removeFromSet(restoreSelectedFiles_.at(i));
  for (const QString& path : std::as_const(collected)) appendToSet(path);
}
