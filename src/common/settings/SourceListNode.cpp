#include "common/settings/SourceListNode.h"

#include <QFileInfo>

#include <algorithm>

SourceListNode::SourceListNode(QString name, QString groupName, bool isGroup, int state)
    : name_(std::move(name)), groupName_(std::move(groupName)), isGroup_(isGroup), state_(state) {}

std::unique_ptr<SourceListNode> SourceListNode::group(const QString& name) {
  return std::make_unique<SourceListNode>(name, name, true, 1);
}

SourceListNode* SourceListNode::addChild(std::unique_ptr<SourceListNode> child) {
  if (SourceListNode* existing = childNamed(child->name())) return existing;
  child->parent_ = this;
  SourceListNode* added = child.get();
  byName_.insert(added->name(), added);
  children_.push_back(std::move(child));
  return added;
}

SourceListNode* SourceListNode::childNamed(const QString& name) const { return byName_.value(name); }

SourceListNode* SourceListNode::groupNodeWithName(const QString& groupName) const {
  for (const auto& child : children_)
    if (child->isGroup() && child->groupName() == groupName) return child.get();
  return nullptr;
}

void SourceListNode::removeChildInGroup(const QString& groupName, const QString& name) {
  for (const auto& child : children_)
    if (child->isGroup() && child->groupName() == groupName)
      if (SourceListNode* leaf = child->childNamed(name)) child->removeChild(leaf);
}

int SourceListNode::countOfChildrenInGroup(const QString& groupName) const {
  const SourceListNode* g = groupNodeWithName(groupName);
  return g ? g->countOfChildren() : 0;
}

bool SourceListNode::isAllSelected() const {
  for (const auto& g : children_)
    for (const auto& leaf : g->children_)
      if (leaf->state() == 0) return false;
  return true;
}

bool SourceListNode::isAllDeselected() const {
  for (const auto& g : children_)
    for (const auto& leaf : g->children_)
      if (leaf->state() == 1) return false;
  return true;
}

void SourceListNode::setStateOfAllLeaves(int state) {
  for (const auto& g : children_)
    for (const auto& leaf : g->children_) leaf->setState(state);
}

void SourceListNode::sort() {
  struct Keyed {
    bool isFile;
    QString key;
    std::unique_ptr<SourceListNode> node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(children_.size());
  for (auto& child : children_) {
    const QString path = QLatin1Char('/') + child->description();
    const QFileInfo info(path);  // follows links, as the exclusion check does
    keyed.push_back({info.exists() && !info.isDir(), path, std::move(child)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.isFile != b.isFile) return a.isFile;
    return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
  });
  children_.clear();
  for (Keyed& k : keyed) children_.push_back(std::move(k.node));
}

SourceListNode* SourceListNode::childAtIndex(int index) const {
  return index >= 0 && index < countOfChildren() ? children_[size_t(index)].get() : nullptr;
}

int SourceListNode::indexOfChild(const SourceListNode* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return int(i);
  return -1;
}

void SourceListNode::removeChild(const SourceListNode* child) {
  const int index = indexOfChild(child);
  if (index < 0) return;
  byName_.remove(child->name());
  children_.erase(children_.begin() + index);
}

void SourceListNode::removeAll() {
  children_.clear();
  byName_.clear();
}

namespace exclusiontree {

void addUserPaths(SourceListNode& root, const QStringList& paths) {
  if (paths.isEmpty()) return;
  SourceListNode* group = root.groupNodeWithName(SourceListNode::kUserGroup);
  if (!group) group = root.addChild(SourceListNode::group(SourceListNode::kUserGroup));
  for (const QString& path : paths)
    group->addChild(std::make_unique<SourceListNode>(path, SourceListNode::kUserGroup, false, 1));
  group->sort();
}

void removeUserPath(SourceListNode& root, const QString& path) {
  root.removeChildInGroup(SourceListNode::kUserGroup, path);
  SourceListNode* group = root.groupNodeWithName(SourceListNode::kUserGroup);
  if (group && group->countOfChildren() == 0) root.removeChild(group);
}

}  // namespace exclusiontree
