/*
 * Decides which paths a backup leaves out, from three maps of the account's settings. The
 * constructor normalises the maps once and derives patterns_, userFolders_ and hasPathExclusions_,
 * which the path tests then only read. topLevelPaths works apart from those tests: it compares the
 * run's starting points with exclusionKeys and the root-star rule.
 */
#include "common/run/ExclusionRules.h"

#include "common/settings/PreferenceKeys.h"
#include "common/text/CollectionExtensions.h"
#include "common/text/StringExtensions.h"
#include "common/text/Wildcard.h"
#include "platform/FileNames.h"

namespace run {

namespace pk = settings::prefkeys;

namespace {
const QString kVolumes = QStringLiteral("/Volumes");

// A path written with trailing slashes ("/a/b/") is the folder "/a/b"; "/" stays "/".
QString withoutTrailingSlashes(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}
}  // namespace

ExclusionRules::ExclusionRules(const QVariantMap& accountDictionary, bool excludeHiddenFiles)
    : default_(accountDictionary.value(pk::kDefaultExclusion).toMap()),
      user_(accountDictionary.value(pk::kUserExclusion).toMap()),
      partial_(accountDictionary.value(pk::kPartialExclusion).toMap()),
      excludeHidden_(excludeHiddenFiles) {
  filterUnselectedEntries(user_);
  // Rebuilt under trimmed keys, so "/a" and "/a/" become one entry and lookups need only one
  // spelling.
  QVariantMap trimmed;
  for (auto it = user_.cbegin(); it != user_.cend(); ++it) trimmed.insert(withoutTrailingSlashes(it.key()), it.value());
  user_ = trimmed;
  for (auto it = partial_.cbegin(); it != partial_.cend(); ++it) patterns_ << escapedPattern(it.key());
  // A file entry stands for the folder it lies in, when that folder is an entry too; looked up
  // once here, not once per walked path.
  for (auto it = user_.cbegin(); it != user_.cend(); ++it) {
    // "/a/b.txt" adds "/a", but only if "/a" is itself an entry; a lone file entry excludes no
    // neighbours.
    const QString folder = platform::filenames::isFolder(it.key()) ? it.key() : parentPath(it.key());
    if (user_.contains(folder) && !userFolders_.contains(folder)) userFolders_ << folder;
  }
  hasPathExclusions_ = !user_.isEmpty() || !patterns_.isEmpty();
  // A default entry counts only if its flag is set; the loop ends at the first such entry.
  for (auto it = default_.cbegin(); it != default_.cend() && !hasPathExclusions_; ++it)
    hasPathExclusions_ = flagValue(it.value());
}

bool ExclusionRules::shouldExcludeDefaultFile(const QString& path) const {
  for (auto it = default_.cbegin(); it != default_.cend(); ++it) {
    if (!flagValue(it.value())) continue;
    const QString& key = it.key();
    if (key == kVolumes && (path == kVolumes || path == kVolumes + u'/')) return true;
    // Paths under "/Volumes" are spared even when the key is "/", so mounted volumes stay in the
    // backup.
    if (isAtOrInsideFolder(key, path) && !isAtOrInsideFolder(kVolumes, path)) return true;
  }
  return false;
}

bool ExclusionRules::shouldExcludeUserFile(const QString& path) const {
  for (const QString& pattern : patterns_)
    if (wildcardMatch(path, pattern, WildcardSyntax::Shell)) return true;
  if (user_.isEmpty()) return false;
  // The path is trimmed as the keys were, so "/a/b/" finds the entry "/a/b".
  if (user_.contains(withoutTrailingSlashes(path))) return true;  // only YES entries were kept
  for (const QString& folder : userFolders_)
    if (isChildOfFolder(folder, path)) return true;
  return false;
}

bool ExclusionRules::shouldExcludeHiddenFile(const QString& path) const {
  return excludeHidden_ && isChildOfHiddenFolder(path);
}

bool ExclusionRules::hasRootStarInExcludeList() const {
  for (const char* key : {"/", "*", "*.*"})
    if (partial_.contains(QString::fromLatin1(key))) return true;
  // "/" can still be found here because the trimming leaves it whole.
  return user_.contains(QStringLiteral("/")) || user_.contains(QStringLiteral("*"));
}

QStringList ExclusionRules::exclusionKeys() const {
  QStringList keys;
  for (auto it = default_.cbegin(); it != default_.cend(); ++it)
    if (flagValue(it.value())) keys << it.key();
  for (auto it = user_.cbegin(); it != user_.cend(); ++it)
    if (!keys.contains(it.key())) keys << it.key();
  for (auto it = partial_.cbegin(); it != partial_.cend(); ++it)
    if (!keys.contains(it.key())) keys << it.key();
  return keys;
}

QStringList ExclusionRules::topLevelPaths(const QStringList& given) const {
  if (default_.isEmpty() && user_.isEmpty() && partial_.isEmpty()) return given;
  const QStringList keys = exclusionKeys();
  const bool rootStar = hasRootStarInExcludeList();
  QStringList kept;
  for (const QString& path : given) {
    bool drop = false;
    for (const QString& key : keys) {
      // With the word "*", "/Users" is dropped and "/Volumes/D" stays unless it is a key itself.
      // When rootStar holds, `keys` is not empty, since the word or entry behind it is also a key,
      // so this loop does run.
      const bool everything = rootStar || key == QLatin1String("/") || key == QLatin1String("*");
      if ((everything && !isAtOrInsideFolder(kVolumes, path)) || path == key) {
        drop = true;
        break;
      }
    }
    if (!drop && !kept.contains(path)) kept << path;
  }
  return kept;
}

}  // namespace run
