#pragma once
// The account's exclusion rules as the backup lists, the sizes and the main window apply them,
// loaded from the main application's user defaults: the account's dictionary ("Default
// Exclusion", "User specified Exclusion", "Partial File Exclusion") and the top-level
// "enableExcludeHiddenFilesKey" (YES when absent).
//
//   default  a chosen default path excludes itself and what lies below it (the folder followed by
//            "/": "/var" never excludes "/variants"); never a path on a mounted volume other than
//            "/", except that "/Volumes" excludes the volumes' place itself
//   user     a partial-name pattern ("*" put around it, "?" as "*", case ignored, "*" matching
//            "/") matching the whole path, or a chosen user path: the path itself, or anything
//            below a chosen folder
//   hidden   while hidden files are excluded, any path with a component beginning with "."
//
// A loaded set of rules is a value: copies may be used from any thread.
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {
class UserDefaults;
}

namespace exclusions {

class ExclusionRules {
 public:
  ExclusionRules() = default;
  // `volumes` are the mounted volumes ("/" among them or not); their contents are never excluded
  // by a default path.
  ExclusionRules(const QVariantMap& accountDictionary, bool excludeHiddenFiles, const QStringList& volumes);
  // The account's rules as the user defaults hold them now, with the system's mounted volumes.
  static ExclusionRules load(const platform::UserDefaults& defaults, const QString& account);

  bool shouldExcludeDefaultFile(const QString& path) const;
  bool shouldExcludeUserFile(const QString& path) const;
  bool shouldExcludeHiddenFile(const QString& path) const;
  // The user or the hidden-file rule (what the sizes leave out).
  bool shouldExclude(const QString& path) const { return shouldExcludeUserFile(path) || shouldExcludeHiddenFile(path); }
  // "/", "*" or "*.*" among the partial names, or "/" or "*" among the chosen user paths.
  bool hasRootStarInExcludeList() const;

  // The lists as loaded; the user list holds only the chosen (YES) entries.
  const QVariantMap& defaultExclusions() const { return mDefaultDict; }
  const QVariantMap& userExclusions() const { return mUserDict; }
  const QVariantMap& partialNames() const { return mUserPartialFilenameDict; }
  const QStringList& escapedPatterns() const { return mUserPartialFilenameDictEscaped; }
  bool excludesHiddenFiles() const { return mShouldExcludeHiddenFile; }

 private:
  // Rebuilds the matchable patterns and the chosen folders from the lists.
  void patternReformation();
  bool isOnVolume(const QString& path) const;

  QVariantMap mDefaultDict;
  QVariantMap mUserDict;
  QVariantMap mUserPartialFilenameDict;
  QStringList mUserPartialFilenameDictEscaped;
  QStringList excludedFolders_;  // chosen user folders: everything below them is excluded
  QStringList volumes_;
  bool mShouldExcludeHiddenFile = true;
};

}  // namespace exclusions
