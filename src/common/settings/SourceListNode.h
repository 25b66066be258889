#pragma once
// One node of the two-level exclusion tree: the root holds the groups "Default" and "User
// selection", each group holds leaves whose name is an absolute path and whose state is 1
// (excluded) or 0. A node owns its children; names are unique among siblings.
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class SourceListNode {
 public:
  static inline const QString kDefaultGroup = QStringLiteral("Default");
  static inline const QString kUserGroup = QStringLiteral("User selection");

  SourceListNode() = default;
  SourceListNode(QString name, QString groupName, bool isGroup, int state);
  // A group node: name and group name `name`, state 1.
  static std::unique_ptr<SourceListNode> group(const QString& name);

  QString name() const { return name_; }
  void setName(const QString& name) { name_ = name; }
  QString description() const { return name_; }
  QString groupName() const { return groupName_; }
  void setGroupName(const QString& name) { groupName_ = name; }
  bool isGroup() const { return isGroup_; }
  void setIsGroup(bool isGroup) { isGroup_ = isGroup; }
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  SourceListNode* parent() const { return parent_; }

  // Appends the node unless a child of the same name is there (then nothing happens and the
  // node is dropped). The child, or the one already there.
  SourceListNode* addChild(std::unique_ptr<SourceListNode> child);
  SourceListNode* childNamed(const QString& name) const;
  // The first child that is a group of that group name, or nullptr.
  SourceListNode* groupNodeWithName(const QString& groupName) const;
  // In every child group of that name, removes the leaves named `name`.
  void removeChildInGroup(const QString& groupName, const QString& name);
  // The leaves of the named group; 0 when the group is missing.
  int countOfChildrenInGroup(const QString& groupName) const;

  // Over the leaves of every child group: none off (true for an empty tree) / none on / neither.
  bool isAllSelected() const;
  bool isAllDeselected() const;
  bool isMixedState() const { return !isAllSelected() && !isAllDeselected(); }
  void setStateOfAllLeaves(int state);

  // Orders the children as the local file tree does: files before folders, then case-insensitive
  // by path. Each child's kind is looked up once, not at every comparison.
  void sort();

  int countOfChildren() const { return int(children_.size()); }
  SourceListNode* childAtIndex(int index) const;
  int indexOfChild(const SourceListNode* child) const;
  void removeChild(const SourceListNode* child);
  void removeAll();

 private:
  QString name_;
  QString groupName_;
  bool isGroup_ = false;
  int state_ = 0;
  SourceListNode* parent_ = nullptr;
  std::vector<std::unique_ptr<SourceListNode>> children_;
  QHash<QString, SourceListNode*> byName_;
};

namespace exclusiontree {

// Adds chosen paths to the group "User selection" (made, after the others, when missing), each
// on; a path already there keeps its row and state. The group is sorted once at the end.
void addUserPaths(SourceListNode& root, const QStringList& paths);
// Removes the path from "User selection"; the group goes when it is left empty.
void removeUserPath(SourceListNode& root, const QString& path);

}  // namespace exclusiontree
