// The exclusion rules as the backup lists and the sizes apply them.
#include "common/settings/ExclusionRules.h"
#include "common/settings/PreferenceKeys.h"

#include "TestSupport.h"

#include <QDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pk = settings::prefkeys;

// One rule set, built from a map, answers separate questions about default folders, user choices
// and hidden files. Chosen paths are paired with near misses, such as Photos with Photos-old, so
// matching by plain string prefix would fail.
TEST(ExclusionRules, DefaultUserPartialAndHiddenRules) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/home";
  QDir().mkpath(home + "/Photos");
  QDir().mkpath(home + "/Photos-old");
  QDir().mkpath(home + "/Docs");
  vztest::writeText(home + "/Docs/alone.txt", "x");
  const QString volume = dir.path() + "/media/usb";
  // The key is a path or part of a name, and the bool says whether it is chosen; a false entry
  // stays in the map but excludes nothing.
  const QVariantMap account{
      {pk::kDefaultExclusion, QVariantMap{{"/var", true}, {"/tmp", false}, {"/Volumes", true}, {dir.path() + "/media", true}}},
      {pk::kUserExclusion, QVariantMap{{home + "/Photos", true}, {home + "/Docs", false}, {home + "/Docs/alone.txt", true}}},
      {pk::kPartialExclusion, QVariantMap{{"cache_?", true}, {".iso", true}}},
  };
  // The flag turns on the hidden-file rule, and the list names the volumes. With volume in it, the
  // chosen media folder still excludes the volume's own path but not volume/data beneath it.
  const exclusions::ExclusionRules rules(account, true, {"/", volume});

  const struct {
    const char* name;
    QString path;
    bool excluded;
  } defaults[] = {
      {"a chosen default folder", "/var/log/x", true},
      {"the chosen folder itself", "/var", true},
      {"a sibling sharing its name's start", "/variants/x", false},
      {"a default that is not chosen", "/tmp/x", false},
      {"the volumes' place", volume, true},
      {"what lies on a volume", volume + "/data", false},
  };
  for (const auto& c : defaults) EXPECT_EQ(rules.shouldExcludeDefaultFile(c.path), c.excluded) << c.name;

  // "cache_?" matches CACHE_x/y because "?" acts as "*" and case is ignored, while cacheXx lacks
  // the literal underscore.
  const struct {
    const char* name;
    QString path;
    bool excluded;
  } user[] = {
      {"inside a chosen folder", home + "/Photos/p.jpg", true},
      {"the chosen folder", home + "/Photos", true},
      {"a sibling sharing its name's start", home + "/Photos-old/p.jpg", false},
      {"a chosen file", home + "/Docs/alone.txt", true},
      {"beside a chosen file whose folder is not chosen", home + "/Docs/other.txt", false},
      {"a partial name anywhere, case ignored, ? as *", home + "/CACHE_x/y", true},
      {"a partial name with a dot", home + "/disk.ISO", true},
      {"an underscore is itself", home + "/cacheXx", false},
  };
  for (const auto& c : user) EXPECT_EQ(rules.shouldExcludeUserFile(c.path), c.excluded) << c.name;

  // The dot is on the parent folder, not on x, so a hidden ancestor is enough.
  EXPECT_TRUE(rules.shouldExcludeHiddenFile(home + "/.config/x"));
  EXPECT_FALSE(exclusions::ExclusionRules(account, false, {}).shouldExcludeHiddenFile(home + "/.config/x"));
  EXPECT_FALSE(rules.hasRootStarInExcludeList());
  // Either a chosen "*.*" among the partial names or a chosen "/" among the user paths is enough
  // for a true result.
  for (const QVariantMap& root : {QVariantMap{{pk::kPartialExclusion, QVariantMap{{"*.*", true}}}},
                                  QVariantMap{{pk::kUserExclusion, QVariantMap{{"/", true}}}}})
    EXPECT_TRUE(exclusions::ExclusionRules(root, true, {}).hasRootStarInExcludeList());
  // A user path that is not chosen does not count.
  EXPECT_FALSE(exclusions::ExclusionRules({{pk::kUserExclusion, QVariantMap{{"*", false}}}}, true, {})
                   .hasRootStarInExcludeList());
}
