// The list writer's exclusion tests and its filter of the top-level paths.
#include "common/run/ExclusionRules.h"

#include "common/settings/PreferenceKeys.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace pk = settings::prefkeys;
using run::ExclusionRules;

TEST(ExclusionRules, TestsPerKind) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/Photos";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString written = dir.path() + "/Written";  // an entry written with a trailing "/"
  ASSERT_TRUE(QDir().mkpath(written));
  const QString fileEntry = dir.path() + "/Docs/note.txt";  // a file entry stands for its folder
  const QVariantMap account{
      {pk::kDefaultExclusion, QVariantMap{{"/Volumes", true}, {"/usr", true}, {"/opt", false}, {"/Volumes/x", true}}},
      {pk::kUserExclusion, QVariantMap{{folder, true},
                                       {dir.path() + "/Off", false},
                                       {fileEntry, true},
                                       {dir.path() + "/Docs", true},
                                       {written + "/", true}}},
      {pk::kPartialExclusion, QVariantMap{{"cache", true}, {"+?=", true}}}};
  const ExclusionRules rules(account, true);

  struct Case {
    QString path;
    bool byDefault, byUser, hidden;
  };
  const QList<Case> cases = {
      {"/usr/bin/ls", true, false, false},
      {"/usr", true, false, false},
      {"/usrlocal", false, false, false},    // the folder followed by "/" only
      {"/mach.sym/x", false, false, false},  // not "/mach" (not an entry here) nor by prefix
      {"/opt/app", false, false, false},     // switched off
      {"/Volumes", true, false, false},
      {"/Volumes/", true, false, false},
      {"/Volumes/x/y", false, false, false},  // never by prefix under /Volumes
      {folder, false, true, false},
      {folder + "/a.jpg", false, true, false},
      {folder + "-old/a.jpg", false, false, false},  // the folder followed by "/" only
      {dir.path() + "/Off/a", false, false, false},
      {written, false, true, false},  // "/a/b/" is the folder "/a/b"
      {written + "/", false, true, false},
      {written + "/a.txt", false, true, false},
      {written + "-old/a.txt", false, false, false},
      {folder + "/", false, true, false},
      {dir.path() + "/Docs/other.txt", false, true, false},
      {"/home/u/.Cache/x", false, true, true},  // partial words ignore letter case
      {"/home/u/+ABC=", false, true, false},    // "?" stands for any run
      {"/home/u/plain", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(rules.shouldExcludeDefaultFile(c.path), c.byDefault);
    EXPECT_EQ(rules.shouldExcludeUserFile(c.path), c.byUser);
    EXPECT_EQ(rules.shouldExcludeHiddenFile(c.path), c.hidden);
  }
  EXPECT_FALSE(ExclusionRules(account, false).shouldExcludeHiddenFile("/home/u/.x"));
  EXPECT_FALSE(rules.hasRootStarInExcludeList());
}

TEST(ExclusionRules, TopLevelPaths) {
  const QStringList given = {"/", "/home/u", "/Volumes/Disk/a", "/home/u", "/data/skip"};
  EXPECT_EQ(ExclusionRules({}, true).topLevelPaths(given), given);

  const ExclusionRules some({{pk::kUserExclusion, QVariantMap{{"/data/skip", true}}}}, true);
  EXPECT_EQ(some.topLevelPaths(given), QStringList({"/", "/home/u", "/Volumes/Disk/a"}));

  // "/" among the user entries leaves only what lies on the volumes.
  for (const QVariantMap& account : {QVariantMap{{pk::kUserExclusion, QVariantMap{{"/", true}}}},
                                     QVariantMap{{pk::kPartialExclusion, QVariantMap{{"*.*", true}}}},
                                     QVariantMap{{pk::kDefaultExclusion, QVariantMap{{"*", true}}}}}) {
    const ExclusionRules rules(account, true);
    EXPECT_EQ(rules.topLevelPaths(given), QStringList({"/Volumes/Disk/a"}));
    EXPECT_EQ(rules.topLevelPaths({"/VolumesX/a"}), QStringList());  // not on a volume
  }
  EXPECT_TRUE(ExclusionRules({{pk::kUserExclusion, QVariantMap{{"*", true}}}}, true).hasRootStarInExcludeList());
}

}  // namespace
