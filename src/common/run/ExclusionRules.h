#pragma once
// The exclusion tests of a backup run's list writer, loaded once per run from the account's
// dictionary of the user defaults:
//   "Default Exclusion"        path prefix -> flag: the program's default exclusions
//   "User specified Exclusion" path -> flag: entries the user excluded (only YES entries count)
//   "Partial File Exclusion"   word -> any: a path containing the word (wildcards "*", "?") is out
// and the hidden-items switch ("enableExcludeHiddenFilesKey", YES when absent).
// The object is read-only after loading, so the list writer's thread may use it freely.
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace run {

class ExclusionRules {
 public:
  ExclusionRules() = default;
  ExclusionRules(const QVariantMap& accountDictionary, bool excludeHiddenFiles);

  // A default exclusion applies: "/Volumes" flagged YES excludes exactly "/Volumes" and
  // "/Volumes/"; any other key flagged YES excludes the paths it is a text prefix of, except
  // paths under "/Volumes".
  bool shouldExcludeDefaultFile(const QString& path) const;
  // A partial-name word occurs in the path (wildcards allowed, letter case ignored), or the path
  // is a YES user entry, or lies inside one (a file entry stands for its folder).
  bool shouldExcludeUserFile(const QString& path) const;
  // The hidden-items switch is on and the path contains "/.".
  bool shouldExcludeHiddenFile(const QString& path) const;
  // "/", "*" or "*.*" among the partial-name words, or "/" or "*" among the user entries.
  bool hasRootStarInExcludeList() const;

  // The union of the YES default and user entries and every partial-name word.
  QStringList exclusionKeys() const;
  // The given top-level paths the run walks: all of them when no exclusion of any kind exists;
  // otherwise each path once, unless it equals a key, or it lies outside "/Volumes" while the
  // root-star rule holds or a key is "/" or "*".
  QStringList topLevelPaths(const QStringList& given) const;
  bool hasPartialWords() const { return !partial_.isEmpty(); }
  // Whether the hidden-items switch is on: shouldExcludeHiddenFile is then true exactly for the
  // paths that contain "/.", which a walk can tell once per folder and once per name.
  bool excludesHiddenFiles() const { return excludeHidden_; }
  // Whether any default, user or partial-name exclusion can exclude a path; when none can, only
  // the hidden-items rule is left.
  bool hasPathExclusions() const { return hasPathExclusions_; }

 private:
  QVariantMap default_;      // "Default Exclusion", as stored
  QVariantMap user_;         // "User specified Exclusion", YES entries only
  QVariantMap partial_;      // "Partial File Exclusion"
  QStringList patterns_;     // the partial words as whole-path wildcard patterns
  QStringList userFolders_;  // the user entries' folders that are entries too
  bool excludeHidden_ = true;
  bool hasPathExclusions_ = false;
};

}  // namespace run
