#pragma once
// The tree both outlines of the main window show: nodes that own their children and a payload,
// built one folder level at a time. `SimpleTreeNode` builds a level from a local folder (with the
// rules for what a user may see and tick) or from one remote listing. Names and paths are text
// from the file-name codec (platform/FileNames.h), so any name's bytes survive.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

// An empty payload: sorts before anything.
class TreeNodeData {
 public:
  virtual ~TreeNodeData() = default;
  virtual int compare(const TreeNodeData& other) const;
  virtual QString description() const { return {}; }
};

// The payload of every row of both outlines.
class SimpleNodeData : public TreeNodeData {
 public:
  SimpleNodeData(const QString& name, bool isLeaf);
  // From one listing entry: "filePath", "fileSize", "fileModificationDate" and "Version".
  SimpleNodeData(const QVariantMap& remoteFileDict, bool isLeaf);
  static std::unique_ptr<SimpleNodeData> leafDataWithName(const QString& name);
  static std::unique_ptr<SimpleNodeData> groupDataWithName(const QString& name);
  static std::unique_ptr<SimpleNodeData> leafDataWithRemoteFileDict(const QVariantMap& entry);
  static std::unique_ptr<SimpleNodeData> groupDataWithRemoteFileDict(const QVariantMap& entry);

  const QString& name() const { return name_; }
  void setName(const QString& name) { name_ = name; }
  bool isLeaf() const { return isLeaf_; }
  bool isGroup() const { return !isLeaf_; }
  void setIsLeaf(bool leaf) { isLeaf_ = leaf; }
  // The tick state a folder is handing down to its loaded rows, or kNotPushing.
  static constexpr qint8 kNotPushing = -2;
  qint8 pushedState() const { return pushedState_; }
  void setPushedState(qint8 state) { pushedState_ = state; }
  // Tick state: 1 ticked, 0 not ticked, -1 partly ticked.
  int isChecked() const { return isChecked_; }
  void setIsCheckValue(int state) { isChecked_ = state; }
  bool isExcluded() const { return isExcluded_; }
  void setIsExcluded(bool excluded) { isExcluded_ = excluded; }
  const QImage& iconRep() const { return iconRep_; }
  void setIconRep(const QImage& icon) { iconRep_ = icon; }
  const QString& size() const { return size_; }
  void setSize(const QString& size) { size_ = size; }
  const QString& modDate() const { return modDate_; }
  void setModDate(const QString& date) { modDate_ = date; }
  const QString& fileVersion() const { return fileVersion_; }
  void setFileVersion(const QString& version) { fileVersion_ = version; }

  // Plain (case-sensitive) comparison of the names.
  int compare(const TreeNodeData& other) const override;
  QString description() const override { return name_; }

 private:
  QString name_;
  QImage iconRep_;
  bool isLeaf_ = false;
  qint8 pushedState_ = kNotPushing;
  int isChecked_ = 0;
  QString size_;
  QString modDate_;
  QString fileVersion_;
  bool isExcluded_ = false;
};

class TreeNode {
 public:
  explicit TreeNode(std::unique_ptr<TreeNodeData> data = nullptr);
  virtual ~TreeNode();
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  TreeNodeData* nodeData() const { return data_.get(); }
  void setNodeData(std::unique_ptr<TreeNodeData> data) { data_ = std::move(data); }
  TreeNode* nodeParent() const { return parent_; }
  const QString& nodePath() const { return path_; }
  void setNodePath(const QString& path) { path_ = path; }
  const QString& fileSize() const { return fileSize_; }
  void setFileSize(const QString& size) { fileSize_ = size; }
  const QString& modDate() const { return modifiedDate_; }
  void setModDate(const QString& date) { modifiedDate_ = date; }
  const QString& fileVersion() const { return fileVersion_; }
  void setFileVersion(const QString& version) { fileVersion_ = version; }

  // Takes the child and becomes its parent.
  TreeNode* insertChild(std::unique_ptr<TreeNode> child, int index);
  void insertChildren(std::vector<std::unique_ptr<TreeNode>> children, int index);
  // Removes and destroys the child; nothing when it is not a child of this node.
  void removeChild(const TreeNode* child);
  // Detaches the child and hands it to the caller; nullptr when it is not a child.
  std::unique_ptr<TreeNode> takeChild(const TreeNode* child);
  void removeAllChildren();
  int indexOfChild(const TreeNode* child) const;  // -1 when missing
  int numberOfChildren() const { return int(children_.size()); }
  TreeNode* childAtIndex(int index) const { return children_.at(size_t(index)).get(); }
  TreeNode* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  TreeNode* lastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  // A snapshot of the children: later changes of the node do not change it.
  std::vector<TreeNode*> children() const;

  // True when `node` is this node or one of its ancestors.
  bool isDescendantOfNode(const TreeNode* node) const;
  bool isDescendantOfNodeInArray(const std::vector<TreeNode*>& nodes) const;
  // Sorts the children by their payloads, then each child's own children.
  void recursiveSortChildren();
  int compare(const TreeNode& other) const;
  QString description() const;

  // The smallest list of nodes covering all of `nodes`, none a descendant of another, in the
  // order the nodes were given.
  static std::vector<TreeNode*> minimumNodeCoverFromNodesInArray(const std::vector<TreeNode*>& nodes);

 private:
  std::unique_ptr<TreeNodeData> data_;
  TreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children_;
  QString path_;
  QString fileSize_;
  QString modifiedDate_;
  QString fileVersion_;
};

class SimpleTreeNode : public TreeNode {
 public:
  using TreeNode::TreeNode;
  ~SimpleTreeNode() override { endPush(); }
  // The payload, or nullptr for a node built from a path that is not a folder.
  SimpleNodeData* data() const { return static_cast<SimpleNodeData*>(nodeData()); }
  SimpleTreeNode* parent() const { return static_cast<SimpleTreeNode*>(nodeParent()); }
  SimpleTreeNode* child(int index) const { return static_cast<SimpleTreeNode*>(childAtIndex(index)); }
  // The row's tick state. While a folder above is handing its state down to its loaded rows a
  // slice at a time (LocalBackupSet), a row reads it from that folder until its own is set.
  int state() const {
    if (pushesUnderWay_ > 0)
      if (const SimpleTreeNode* folder = pushingAncestor()) return folder->data()->pushedState();
    return ownState();
  }
  int ownState() const { return data() ? data()->isChecked() : 0; }
  void setState(int state) {
    if (data()) data()->setIsCheckValue(state);
  }
  // Handing down: the folder's rows below read `state` until endPush().
  void beginPush(int state);
  void endPush();
  bool isPushing() const { return data() && data()->pushedState() != SimpleNodeData::kNotPushing; }
  // The nearest folder above this row that is handing its state down, or nullptr.
  const SimpleTreeNode* pushingAncestor() const;
  static int pushesUnderWay() { return pushesUnderWay_; }

  // One level of the local folder `path` (a folder's name is its full path at the root).
  static std::unique_ptr<SimpleTreeNode> treeFromPath(const QString& path, bool showHiddenFiles);
  // One level of a remote folder from its listing entries (sorted in place).
  static std::unique_ptr<SimpleTreeNode> treeFromRemotePath(const QString& remotePath, QVariantList& entries);
  // The row of one remote listing entry at `path`: a folder when the remote directory cache takes
  // the path for one, with the entry's size, date and version.
  static std::unique_ptr<SimpleTreeNode> fromRemoteEntry(const QVariantMap& entry, const QString& path);

 private:
  // Folders handing their state down, in every tree (main thread only): none in the common case,
  // where state() reads the row's own.
  static inline int pushesUnderWay_ = 0;
};

// One stored version of a remote file.
struct VPVersion {
  QString fileName;
  QString lmd;
  QString size;
  QString version;
  QVariant versionID;
  double mSizeInBytes = 0.0;
};
