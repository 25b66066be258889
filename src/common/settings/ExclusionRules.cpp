/*
 * Decides whether a path is left out of a backup, by default paths, by the user's chosen paths and
 * name patterns, and by the hidden-file switch. The constructor takes these from the account's
 * dictionary and patternReformation derives the pattern and folder lists that
 * shouldExcludeUserFile runs through. Each kind of rule has its own test, and the caller combines
 * the answers.
 */
#include "common/settings/ExclusionRules.h"

#include "common/settings/PreferenceKeys.h"
#include "common/text/CollectionExtensions.h"
#include "common/text/StringExtensions.h"
#include "common/text/Wildcard.h"
#include "platform/FileNames.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

namespace exclusions {

namespace {

// `path` is `folder` or lies below it.
bool isAtOrBelow(const QString& path, const QString& folder) {
  // Without this case the base below would be empty and an empty path would match the root.
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
  // The character after the base must be a slash, so "/a/bc" does not count as below "/a/b".
  return path == base || (path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'));
}

bool isBelow(const QString& path, const QString& folder) {
  return isAtOrBelow(path, folder) && path != folder && path != folder + QLatin1Char('/');
}

}  // namespace

ExclusionRules::ExclusionRules(const QVariantMap& accountDictionary, bool excludeHiddenFiles, const QStringList& volumes)
    : mDefaultDict(accountDictionary.value(settings::prefkeys::kDefaultExclusion).toMap()),
      mUserDict(accountDictionary.value(settings::prefkeys::kUserExclusion).toMap()),
      mUserPartialFilenameDict(accountDictionary.value(settings::prefkeys::kPartialExclusion).toMap()),
      mShouldExcludeHiddenFile(excludeHiddenFiles) {
  // This must come before patternReformation(), which derives the excluded folders from the
  // entries that remain.
  filterUnselectedEntries(mUserDict);
  // The root is left out because each absolute path lies below it: isOnVolume would then hold for
  // them all, and default paths such as "/Library" would exclude nothing.
  for (const QString& v : volumes)
    if (v != QLatin1String("/")) volumes_ << v;
  patternReformation();
}

ExclusionRules ExclusionRules::load(const platform::UserDefaults& defaults, const QString& account) {
  const QVariant hidden = defaults.value(settings::prefkeys::kEnableExcludeHiddenFiles);
  // Hidden files are excluded when the preference was never set.
  return ExclusionRules(settings::prefkeys::accountDictionary(defaults, account),
                        hidden.isValid() ? flagValue(hidden) : true, platform::volumes::mountedVolumePaths());
}

void ExclusionRules::patternReformation() {
  mUserPartialFilenameDictEscaped.clear();
  for (auto it = mUserPartialFilenameDict.cbegin(); it != mUserPartialFilenameDict.cend(); ++it)
    mUserPartialFilenameDictEscaped << escapedPattern(it.key());
  // A chosen file counts through its folder only when that folder is chosen too; the folder of
  // each key is found once here, not at every test.
  excludedFolders_.clear();
  for (auto it = mUserDict.cbegin(); it != mUserDict.cend(); ++it) {
    const QString folder = platform::filenames::isFolder(it.key()) ? it.key() : parentPath(it.key());
    // For a chosen file "/a/b.txt" the folder is "/a", which is listed only if "/a" is itself a
    // key; the second test keeps it from being listed once per file.
    if (mUserDict.contains(folder) && !excludedFolders_.contains(folder)) excludedFolders_ << folder;
  }
}

bool ExclusionRules::isOnVolume(const QString& path) const {
  for (const QString& v : volumes_)
    if (isAtOrBelow(path, v)) return true;
  return false;
}

bool ExclusionRules::shouldExcludeDefaultFile(const QString& path) const {
  for (auto it = mDefaultDict.cbegin(); it != mDefaultDict.cend(); ++it) {
    if (!flagValue(it.value())) continue;
    const QString& key = it.key();
    if (key == QLatin1String("/Volumes")) {
      // The volumes' place itself; what lies on a volume is never excluded by a default path.
      if (path == QLatin1String("/Volumes") || path == QLatin1String("/Volumes/") || volumes_.contains(path))
        return true;
      continue;
    }
    // A volume may be mounted outside "/Volumes", so both tests are needed: a default path "/mnt"
    // does not exclude files on a volume at "/mnt/disk".
    if (isAtOrBelow(path, key) && !isOnVolume(path) && !path.startsWith(QLatin1String("/Volumes"))) return true;
  }
  return false;
}

bool ExclusionRules::shouldExcludeUserFile(const QString& path) const {
  for (const QString& pattern : mUserPartialFilenameDictEscaped)
    if (wildcardMatch(path, pattern, WildcardSyntax::Shell)) return true;
  // This return has to follow the patterns, which apply even when no path is chosen.
  if (mUserDict.isEmpty()) return false;
  if (mUserDict.contains(path)) return true;
  // The exact match above covers a chosen folder itself; this covers what lies inside it.
  for (const QString& folder : excludedFolders_)
    if (isBelow(path, folder)) return true;
  return false;
}

bool ExclusionRules::shouldExcludeHiddenFile(const QString& path) const {
  return mShouldExcludeHiddenFile && isChildOfHiddenFolder(path);
}

// Looks at the keys as the user entered them, since the escaped patterns may no longer read "*" or
// "*.*".
bool ExclusionRules::hasRootStarInExcludeList() const {
  for (const char* key : {"/", "*", "*.*"})
    if (mUserPartialFilenameDict.contains(QLatin1String(key))) return true;
  return mUserDict.contains(QStringLiteral("/")) || mUserDict.contains(QStringLiteral("*"));
}

}  // namespace exclusions
