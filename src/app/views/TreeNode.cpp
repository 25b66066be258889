/*
 * Builds and maintains the outlines' trees. treeFromPath() and treeFromRemotePath() turn one
 * folder listing into a root with one node per row shown; deeper levels need further calls.
 * Parents own their children, while the pointer back to the parent is a plain one that
 * insertChild() sets and takeChild() clears. Folders handing down a tick state are counted in one
 * counter for all trees, so a beginPush() that took effect must be followed by endPush().
 */
#include "app/views/TreeNode.h"

#include "app/views/FileSorting.h"
#include "common/KVUtility.h"
#include "common/text/FilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"
#include "platform/Volumes.h"

#include <algorithm>

namespace fn = platform::filenames;

// ---- Payloads ---------------------------------------------------------------------------------

int TreeNodeData::compare(const TreeNodeData&) const { return -1; }

SimpleNodeData::SimpleNodeData(const QString& name, bool isLeaf) : name_(name), isLeaf_(isLeaf) {}

// Keys missing from the entry give empty texts.
SimpleNodeData::SimpleNodeData(const QVariantMap& entry, bool isLeaf)
    : name_(entry.value(QStringLiteral("filePath")).toString()),
      isLeaf_(isLeaf),
      size_(entry.value(QStringLiteral("fileSize")).toString()),
      modDate_(entry.value(QStringLiteral("fileModificationDate")).toString()),
      fileVersion_(entry.value(QStringLiteral("Version")).toString()) {}

std::unique_ptr<SimpleNodeData> SimpleNodeData::leafDataWithName(const QString& name) {
  return std::make_unique<SimpleNodeData>(name, true);
}
std::unique_ptr<SimpleNodeData> SimpleNodeData::groupDataWithName(const QString& name) {
  return std::make_unique<SimpleNodeData>(name, false);
}
std::unique_ptr<SimpleNodeData> SimpleNodeData::leafDataWithRemoteFileDict(const QVariantMap& entry) {
  return std::make_unique<SimpleNodeData>(entry, true);
}
std::unique_ptr<SimpleNodeData> SimpleNodeData::groupDataWithRemoteFileDict(const QVariantMap& entry) {
  return std::make_unique<SimpleNodeData>(entry, false);
}

// A payload of another kind sorts before this one.
int SimpleNodeData::compare(const TreeNodeData& other) const {
  const auto* o = dynamic_cast<const SimpleNodeData*>(&other);
  return o ? QString::compare(name_, o->name_) : 1;
}

// ---- Nodes ------------------------------------------------------------------------------------

TreeNode::TreeNode(std::unique_ptr<TreeNodeData> data) : data_(std::move(data)) {}

TreeNode::~TreeNode() = default;

// An index out of range is clamped: with 3 children, 9 appends and -1 puts the child first. The
// returned pointer does not own the child.
TreeNode* TreeNode::insertChild(std::unique_ptr<TreeNode> child, int index) {
  child->parent_ = this;
  TreeNode* raw = child.get();
  children_.insert(children_.begin() + std::clamp(index, 0, numberOfChildren()), std::move(child));
  return raw;
}

void TreeNode::insertChildren(std::vector<std::unique_ptr<TreeNode>> children, int index) {
  // Raising the index after each insert keeps the given order: three children inserted at 2 land
  // at 2, 3 and 4.
  for (auto& child : children) insertChild(std::move(child), index++);
}

std::unique_ptr<TreeNode> TreeNode::takeChild(const TreeNode* child) {
  const int i = indexOfChild(child);
  if (i < 0) return nullptr;
  std::unique_ptr<TreeNode> taken = std::move(children_[size_t(i)]);
  children_.erase(children_.begin() + i);
  // The detached node may outlive this one, so it must not keep pointing to it.
  taken->parent_ = nullptr;
  return taken;
}

// The pointer takeChild() returns is dropped here, which destroys the child with its whole
// subtree.
void TreeNode::removeChild(const TreeNode* child) { takeChild(child); }

void TreeNode::removeAllChildren() { children_.clear(); }

int TreeNode::indexOfChild(const TreeNode* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return int(i);
  return -1;
}

std::vector<TreeNode*> TreeNode::children() const {
  std::vector<TreeNode*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

bool TreeNode::isDescendantOfNode(const TreeNode* node) const {
  for (const TreeNode* n = this; n; n = n->parent_)
    if (n == node) return true;
  return false;
}

bool TreeNode::isDescendantOfNodeInArray(const std::vector<TreeNode*>& nodes) const {
  return std::any_of(nodes.begin(), nodes.end(), [this](const TreeNode* n) { return isDescendantOfNode(n); });
}

void TreeNode::recursiveSortChildren() {
  // The stable sort leaves children with equal names in their previous order.
  std::stable_sort(children_.begin(), children_.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
  for (auto& c : children_) c->recursiveSortChildren();
}

int TreeNode::compare(const TreeNode& other) const {
  // A node without a payload compares equal to any other.
  if (!data_ || !other.data_) return 0;
  return data_->compare(*other.data_);
}

QString TreeNode::description() const { return QStringLiteral("{%1}").arg(data_ ? data_->description() : QString()); }

std::vector<TreeNode*> TreeNode::minimumNodeCoverFromNodesInArray(const std::vector<TreeNode*>& nodes) {
  std::vector<TreeNode*> work = nodes;
  std::vector<TreeNode*> cover;
  auto inWork = [&](const TreeNode* n) { return std::find(work.begin(), work.end(), n) != work.end(); };
  auto erase = [&](const TreeNode* n) { work.erase(std::remove(work.begin(), work.end(), n), work.end()); };
  while (!work.empty()) {
    TreeNode* n = work.front();
    work.erase(work.begin());
    // A parent that is also in the list replaces its child, so A followed by its folder F gives
    // just F.
    while (n->parent_ && inWork(n->parent_)) {
      erase(n);
      n = n->parent_;
    }
    // The other order needs this check: with F taken first, its child A is already covered and is
    // left out.
    if (!n->isDescendantOfNodeInArray(cover)) cover.push_back(n);
    erase(n);
  }
  return cover;
}

// A second call during a push is ignored and the first state stays. `state` must not be
// kNotPushing (-2): it would raise the count while endPush() sees no push to end.
void SimpleTreeNode::beginPush(int state) {
  if (!data() || isPushing()) return;
  data()->setPushedState(qint8(state));
  ++pushesUnderWay_;
}

// Does nothing without a push, so the destructor can call it for every node. The mark lives in the
// payload; replacing the payload during a push would leave the count raised.
void SimpleTreeNode::endPush() {
  if (!isPushing()) return;
  data()->setPushedState(SimpleNodeData::kNotPushing);
  --pushesUnderWay_;
}

const SimpleTreeNode* SimpleTreeNode::pushingAncestor() const {
  // Spares the climb to the root when no folder in any tree is pushing.
  if (pushesUnderWay_ == 0) return nullptr;
  for (const SimpleTreeNode* n = parent(); n; n = n->parent())
    if (n->isPushing()) return n;
  return nullptr;
}

// ---- Builders ---------------------------------------------------------------------------------

namespace {

const QString kTimeMachineFolder = QStringLiteral("Backups.backupdb");

}  // namespace

// A path that is not a folder gives a node with its path but no payload, so data() is null for it.
std::unique_ptr<SimpleTreeNode> SimpleTreeNode::treeFromPath(const QString& path, bool showHiddenFiles) {
  const bool isFolder = fn::isFolder(path);
  auto node = std::make_unique<SimpleTreeNode>(isFolder ? SimpleNodeData::groupDataWithName(path) : nullptr);
  node->setNodePath(path);
  if (!isFolder) return node;
  // A listing that yields no value is treated as empty: the folder then has no rows.
  QStringList names = fn::entries(path).value_or(QStringList());
  if (path == QLatin1String("/")) {
    names.removeAll(QStringLiteral("dev"));
    names.removeAll(QStringLiteral(".vol"));
  }
  // folders[i] belongs to names[i], so names must be removed before this call and the list left
  // alone after it.
  const QList<bool> folders = filesorting::sortLocalFilesAndFolder(names, path);
  const QStringList volumes = platform::volumes::mountedVolumePaths();
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString& name = names[i];
    // This folder stays out even when hidden files are shown, as does "/Volumes" below.
    if (name == kTimeMachineFolder) continue;
    const QString full = filepath::child(path, name);
    if (!showHiddenFiles && (name.startsWith(QLatin1Char('.')) || isOSFile(full, volumes))) continue;
    if (full == QLatin1String("/Volumes")) continue;
    std::unique_ptr<SimpleNodeData> data;
    if (folders[i] && fn::isFolder(full)) {
      // Folders starting with a dot are left out even with showHiddenFiles; only dot files can get
      // through, if fileVisible() lets them.
      if (name.startsWith(QLatin1Char('.'))) continue;
      data = SimpleNodeData::groupDataWithName(name);
    } else {
      if (!fileVisible(name)) continue;
      data = SimpleNodeData::leafDataWithName(name);
    }
    auto child = std::make_unique<SimpleTreeNode>(std::move(data));
    child->setNodePath(full);
    // Appends by the child count, since skipped names leave i ahead of it.
    node->insertChild(std::move(child), node->numberOfChildren());
  }
  return node;
}

std::unique_ptr<SimpleTreeNode> SimpleTreeNode::treeFromRemotePath(const QString& remotePath, QVariantList& entries) {
  // The root's size and date are fixed texts, not figures from the listing.
  const QVariantMap rootEntry{{QStringLiteral("filePath"), remotePath},
                              {QStringLiteral("fileSize"), QStringLiteral("123456")},
                              {QStringLiteral("fileModificationDate"), QStringLiteral("789654")}};
  auto node = std::make_unique<SimpleTreeNode>(SimpleNodeData::groupDataWithRemoteFileDict(rootEntry));
  filesorting::sortRemoteFilesAndFolder(entries, QString());
  // Must follow the sort, which would otherwise order the snapshot folders in among the rest
  // again.
  KVUtility::moveSnapshotFoldersToTop(entries);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QVariantMap entry = entries[i].toMap();
    // No entry is skipped, so child i matches entry i of the caller's reordered list. The path
    // gains a leading slash: "docs/a.txt" becomes "/docs/a.txt".
    node->insertChild(fromRemoteEntry(entry, QLatin1Char('/') + entry.value(QStringLiteral("filePath")).toString()),
                      int(i));
  }
  return node;
}

std::unique_ptr<SimpleTreeNode> SimpleTreeNode::fromRemoteEntry(const QVariantMap& entry, const QString& path) {
  auto row = std::make_unique<SimpleTreeNode>(KVUtility::isRemoteDirectory(path)
                                                  ? SimpleNodeData::groupDataWithRemoteFileDict(entry)
                                                  : SimpleNodeData::leafDataWithRemoteFileDict(entry));
  row->setNodePath(path);
  // Size, date and version are held by the node as well as by its payload; a later change to one
  // does not reach the other.
  row->setFileSize(entry.value(QStringLiteral("fileSize")).toString());
  row->setModDate(entry.value(QStringLiteral("fileModificationDate")).toString());
  row->setFileVersion(entry.value(QStringLiteral("Version")).toString());
  return row;
}
