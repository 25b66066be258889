#pragma once
// What the account keeps out of its backups, in the main application's user defaults: per
// account "Default Exclusion" and "User specified Exclusion" (path to yes/no, yes excludes) and
// "Partial File Exclusion" (name tokens, only the keys count); top level
// "enableExcludeHiddenFilesKey" (hidden files and everything in hidden folders left out).
#include "common/settings/SourceListNode.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace exclusions {

// Empties `root` and builds its two groups from the account's dictionary: "Default" with every
// default path in list order (on when the account has no "Default Exclusion" at all, off when
// an existing one lacks the path), then "User selection", sorted, even when empty.
void loadTree(SourceListNode& root, const QVariantMap& accountDictionary);

// The account's partial-name tokens, in key order.
QStringList partialTokens(const QVariantMap& accountDictionary);

struct Edit {
  const SourceListNode* root = nullptr;
  QStringList tokens;
  bool tokenFieldBlank = false;  // a blank token field stores no tokens, whatever the list holds
  bool excludeHiddenFiles = true;
};

// Stores the edit under the account (the user defaults re-read under their lock first). When the
// account's dictionary or the hidden-files switch changed, the answer is what the main window is
// told: the user entries that are new or whose switch differs from the stored user or default
// entry of the same path (possibly empty); nullopt when nothing changed.
std::optional<QVariantMap> save(platform::UserDefaults& defaults, const QString& account, const Edit& edit);

}  // namespace exclusions
