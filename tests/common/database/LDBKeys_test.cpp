/*
 * Pins down how local paths turn into database keys and back. A path's key starts with two
 * backslashes, uses backslashes as separators and doubles single quotes; a sub-account root and,
 * for backups, a machine folder go in front. The way back drops the leading separators, and a
 * second function strips the root.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/database/LDBKeys.h"

namespace {

using ldb::KeyRules;

TEST(LDBKeys, PathsBecomeKeysUnderTheMultipleMacAndSubAccountRules) {
  // The rules list the machine folder first and the sub-account root second: for a backup with
  // Mac1 and /team1/, /Users/a/b becomes \\team1\Mac1\Users\a\b. A search pattern without a root
  // gets a single leading backslash.
  const struct {
    const char* path;
    bool forBackup;
    KeyRules rules;
    const char* key;
  } cases[] = {
      {"/Users/a/b", true, {}, "\\\\Users\\a\\b"},
      {"/Users/ann's/it's.txt", false, {}, "\\\\Users\\ann''s\\it''s.txt"},
      // The machine folder applies to backed-up files only.
      {"/Users/a/b", true, {"Mac1", ""}, "\\\\Mac1\\Users\\a\\b"},
      {"/Users/a/b", false, {"Mac1", ""}, "\\\\Users\\a\\b"},
      {"/Users/a/b", true, {"Mac1", "/team1/"}, "\\\\team1\\Mac1\\Users\\a\\b"},
      {"/Docs", false, {"", "/team1/"}, "\\\\team1\\Docs"},
      {"/Docs", false, {"", "/"}, "\\\\Docs"},
      // A folder keeps its trailing separator, also under a root.
      {"/Docs/", false, {"", "/team1/"}, "\\\\team1\\Docs\\"},
      // Search patterns.
      {"*report*", false, {}, "\\*report*"},
      {"*report*", false, {"", "/team1/"}, "\\\\team1\\*report*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ldb::ldbWindowsPathWithString(QString::fromUtf8(c.path), c.forBackup, c.rules), QString::fromUtf8(c.key))
        << c.path;
  EXPECT_EQ(ldb::ldbWindowsPathWithString(QString(), true, {}), QString(""));
}

TEST(LDBKeys, KeysGoBackToPathsAndLoseTheirSubAccountRoot) {
  EXPECT_EQ(ldb::ldbMacPathForString("\\\\Users\\a\\b"), "Users/a/b");
  EXPECT_EQ(ldb::ldbMacPathForString("\\\\Users\\ann''s"), "Users/ann's");
  EXPECT_EQ(ldb::ldbMacPathForString(QString()), "");

  EXPECT_EQ(ldb::stringByRemovingSubaccountPath("e/Users/a", "/e/"), "/Users/a");
  // Of the 7 characters in /team1/ the middle 5 are cut: the path has no leading slash, and the
  // result keeps the one before Docs. A bare / therefore cuts nothing.
  EXPECT_EQ(ldb::stringByRemovingSubaccountPath("team1/Docs/x", "/team1/"), "/Docs/x");
  EXPECT_EQ(ldb::stringByRemovingSubaccountPath("Users/a", "/"), "Users/a");
  // Too short to hold the root: unchanged.
  EXPECT_EQ(ldb::stringByRemovingSubaccountPath("ab", "/team1/"), "ab");
  // A null root gives a null result, whereas / leaves the path unchanged.
  EXPECT_TRUE(ldb::stringByRemovingSubaccountPath("e/Users/a", QString()).isNull());
}

}  // namespace
