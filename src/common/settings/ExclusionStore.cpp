/*
 * Carries an account's exclusion lists from the user-defaults dictionary into an editable tree of
 * two groups, and back again. loadTree fills the tree and partialTokens supplies the name tokens;
 * save turns the edited tree and tokens into three maps that replace the stored ones whole. What
 * save answers comes from comparing the edit with the dictionary as it stood under the lock, just
 * before the write.
 */
#include "common/settings/ExclusionStore.h"

#include "common/settings/PreferenceKeys.h"
#include "common/text/CollectionExtensions.h"
#include "platform/UserDefaults.h"

namespace exclusions {
namespace pk = settings::prefkeys;

namespace {

// A null root or a missing group gives an empty map, which save then stores as an empty list. When
// two leaves share a name, the later one wins.
QVariantMap leavesOf(const SourceListNode* root, const QString& group) {
  QVariantMap out;
  const SourceListNode* g = root ? root->groupNodeWithName(group) : nullptr;
  for (int i = 0; g && i < g->countOfChildren(); ++i) {
    const SourceListNode* leaf = g->childAtIndex(i);
    out.insert(leaf->name(), leaf->state() != 0);
  }
  return out;
}

}  // namespace

void loadTree(SourceListNode& root, const QVariantMap& accountDictionary) {
  root.removeAll();
  // The key's presence is tested apart from its content: with {"/bin": yes} stored, "/bin" gets
  // state 1 and "/tmp" state 0, while with no key at all both get 1.
  const bool hasDefaults = accountDictionary.contains(pk::kDefaultExclusion);
  const QVariantMap defaults = accountDictionary.value(pk::kDefaultExclusion).toMap();
  const QVariantMap user = accountDictionary.value(pk::kUserExclusion).toMap();

  SourceListNode* defaultGroup = root.addChild(SourceListNode::group(SourceListNode::kDefaultGroup));
  // Leaves are made only for the listed paths, so a stored default path outside the list does not
  // reach the tree and is dropped when that tree is saved.
  for (const QString& path : pk::defaultExclusionPaths()) {
    const int state = hasDefaults ? (flagValue(defaults.value(path)) ? 1 : 0) : 1;
    defaultGroup->addChild(std::make_unique<SourceListNode>(path, SourceListNode::kDefaultGroup, false, state));
  }
  SourceListNode* userGroup = root.addChild(SourceListNode::group(SourceListNode::kUserGroup));
  for (auto it = user.cbegin(); it != user.cend(); ++it)
    userGroup->addChild(
        std::make_unique<SourceListNode>(it.key(), SourceListNode::kUserGroup, false, flagValue(it.value()) ? 1 : 0));
  userGroup->sort();
}

QStringList partialTokens(const QVariantMap& accountDictionary) {
  return accountDictionary.value(pk::kPartialExclusion).toMap().keys();
}

std::optional<QVariantMap> save(platform::UserDefaults& defaults, const QString& account, const Edit& edit) {
  const QVariantMap defaultMap = leavesOf(edit.root, SourceListNode::kDefaultGroup);
  const QVariantMap userMap = leavesOf(edit.root, SourceListNode::kUserGroup);
  QVariantMap partial;
  if (!edit.tokenFieldBlank)
    for (const QString& token : edit.tokens) partial.insert(token, true);

  std::optional<QVariantMap> change;
  pk::updateUserDefaults(defaults, [&](platform::UserDefaults& d) {
    const QVariantMap oldDictionary = pk::accountDictionary(d, account);
    // An absent switch counts as on, so storing "on" for the first time is not a change.
    const bool oldSwitch =
        d.contains(pk::kEnableExcludeHiddenFiles) ? d.boolValue(pk::kEnableExcludeHiddenFiles) : true;
    // Starting from the stored dictionary keeps the account's other settings, such as the cutoff
    // time, through the save.
    QVariantMap dictionary = oldDictionary;
    dictionary.insert(pk::kDefaultExclusion, defaultMap);
    dictionary.insert(pk::kUserExclusion, userMap);
    dictionary.insert(pk::kPartialExclusion, partial);
    if (!account.isEmpty()) d.setValue(account, dictionary);
    d.setValue(pk::kEnableExcludeHiddenFiles, edit.excludeHiddenFiles);
    // The values are already set by now; this test decides only whether there is an answer. A
    // dictionary that lacked one of the three keys counts as changed even if the edit adds just an
    // empty list.
    if (dictionary == oldDictionary && oldSwitch == edit.excludeHiddenFiles) return;

    // User entries are laid over the default ones, so a path in both is compared by its user
    // switch: default "/tmp" yes and user "/tmp" no merge to no.
    QVariantMap merged = oldDictionary.value(pk::kDefaultExclusion).toMap();
    const QVariantMap oldUser = oldDictionary.value(pk::kUserExclusion).toMap();
    for (auto it = oldUser.cbegin(); it != oldUser.cend(); ++it) merged.insert(it.key(), it.value());
    change = modifiedEntriesInDictionary(merged, userMap);
  });
  return change;
}

}  // namespace exclusions
