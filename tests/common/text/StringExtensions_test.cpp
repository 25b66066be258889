/*
 * Checks the path, pattern and text helpers by feeding them literal input and comparing the exact
 * results. Where many inputs share one check, the test walks a local table and prints the input of
 * a failing row, so the remaining rows still run. The path checks work on strings alone, except
 * for the search for missing folders and the save and load test, which need real files and make
 * them in a temporary folder. The check for system items takes its list of volumes as an argument,
 * so its table does not depend on what is mounted.
 */
#include "common/text/StringExtensions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(PathTests, ContainmentAndHiddenItems) {
  EXPECT_TRUE(isChildOfHiddenFolder("/Users/a/.Trash/x"));
  EXPECT_TRUE(isChildOfHiddenFolder("/Users/a/.profile"));
  EXPECT_FALSE(isChildOfHiddenFolder("/Users/a/b.c"));

  // Containment goes by whole path components: "/a/bc" starts with the text "/a/b" but does not
  // lie in that folder. A folder is not its own child, not even the root.
  EXPECT_TRUE(isChildOfFolder("/a/b", "/a/b/c"));
  EXPECT_FALSE(isChildOfFolder("/a/b", "/a/bc"));
  EXPECT_FALSE(isChildOfFolder("/a/b", "/a/b"));
  EXPECT_TRUE(isChildOfFolder("/a/b/", "/a/b/c"));
  EXPECT_TRUE(isChildOfFolder("/", "/a"));
  EXPECT_FALSE(isChildOfFolder("/", "/"));

  // Unlike isChildOfFolder, this check accepts the folder itself, and a slash at the end of either
  // argument makes no difference.
  EXPECT_TRUE(isAtOrInsideFolder("/a/b", "/a/b"));
  EXPECT_TRUE(isAtOrInsideFolder("/a/b", "/a/b/"));
  EXPECT_TRUE(isAtOrInsideFolder("/a/b/", "/a/b"));
  EXPECT_TRUE(isAtOrInsideFolder("/a/b", "/a/b/c/d"));
  EXPECT_FALSE(isAtOrInsideFolder("/a/b", "/a/bc"));
  EXPECT_FALSE(isAtOrInsideFolder("/a/b", "/a"));
  EXPECT_TRUE(isAtOrInsideFolder("/", "/x"));
  EXPECT_FALSE(isAtOrInsideFolder("", "/x"));

  // The arguments are the other way round here: the longer path comes first and the folder second.
  EXPECT_TRUE(isSuperStringOf("/a/b/c/../c/d", "/a/b"));
  EXPECT_TRUE(isSuperStringOf("/a/b/", "/a/b"));
  EXPECT_FALSE(isSuperStringOf("/a/bc/d", "/a/b"));
  EXPECT_FALSE(isSuperStringOf("/a", "/a/b"));
  EXPECT_TRUE(isSuperStringOf("/x", "/"));
}

TEST(PathTests, NonExistentItemNearestTheTopFolder) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("present");
  QString missing;
  // Both "gone" and "deeper" are missing; the one reported is the one closest to the top folder,
  // not the deepest.
  EXPECT_TRUE(isAnyNonExistentDirectoryInPath(dir.path() + "/present/gone/deeper/file.txt", dir.path(), &missing));
  EXPECT_EQ(missing, dir.path() + "/present/gone");

  // Emptied first, so that the check below shows that a false result writes nothing here.
  missing.clear();
  EXPECT_FALSE(isAnyNonExistentDirectoryInPath(dir.path() + "/present", dir.path(), &missing));
  EXPECT_TRUE(missing.isEmpty());

  // The receiver is tested even when it is the top folder; above the receiver the top folder is
  // not.
  EXPECT_TRUE(isAnyNonExistentDirectoryInPath("/no/such/top", "/no/such/top", &missing));
  EXPECT_EQ(missing, "/no/such/top");
  missing.clear();
  EXPECT_FALSE(isAnyNonExistentDirectoryInPath(dir.path(), dir.path(), &missing));
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_TRUE(isAnyNonExistentDirectoryInPath("/no/such/top/file", "/no/such/top", &missing));
  EXPECT_EQ(missing, "/no/such/top/file");
}

TEST(PathTests, Visibility) {
  struct Case {
    const char* path;
    // The agent's rule is the stricter one: "/a/.profile" is visible in general but not to the
    // agent.
    bool visible, visibleToAgent;
  } cases[] = {
      {"/a/..", false, false}, {"/a/.", false, false}, {"/a/.profile", true, false},
      {"/a/b", true, true},    {"/a/b/", true, true},  {"", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileVisible(c.path), c.visible) << c.path;
    EXPECT_EQ(agentFileVisible(c.path), c.visibleToAgent) << c.path;
  }
}

TEST(OSFiles, SystemItemsAndTopLevelItemsOfVolumes) {
  // An item is judged by its path below the volume that holds it. "/media/u/Disk/Trash" counts as
  // "/Trash", while "Docs/Trash" lies too deep and "/media/u/Other" is not in this list.
  const QStringList volumes = {"/", "/media/u/Disk", "/mnt/share"};
  struct Case {
    const char* path;
    bool os;
  } cases[] = {
      {"/usr", true},
      {"/Volumes", true},
      {"/media", true},
      {"/proc", true},
      {"/sys", true},
      {"/lost+found", true},
      {"/Trash", true},
      {"/mach_kernel", true},
      {"/usr/bin", false},
      {"/Users", false},
      {"/home/u", false},
      {"/media/u/Disk/Trash", true},
      {"/media/u/Disk/lost+found", true},
      {"/mnt/share/usr/local", true},
      {"/media/u/Disk/Docs/Trash", false},
      {"/media/u/Other/Trash", false},
      {"/home/u/Trash", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOSFile(c.path, volumes), c.os) << c.path;
  // The form that reads the mount table agrees on paths that need no volume.
  EXPECT_TRUE(isOSFile("/usr"));
  EXPECT_FALSE(isOSFile("/usr/bin"));
  EXPECT_FALSE(isOSFile("/Users"));
  // mid() stops at the end of the list, so a size of 23 shows that there are at least 23 entries
  // without fixing the total.
  EXPECT_EQ(osItems().mid(0, 23).size(), 23);
  EXPECT_EQ(osItems().at(22), "/var");
}

TEST(Expressions, WildcardExclusions) {
  struct Case {
    const char* text;
    // A QString and not a plain literal, so that a row can hold a null expression, which matches
    // nothing.
    QString expression;
    bool match;
  } cases[] = {
      {"/Users/a/Documents/Report.doc", "report", true},  // anywhere, any case
      {"/Users/a/song.MP3", "*.mp3", true},               // extension in capitals
      {"/Users/a/song.mp3.bak", "*.mp3", false},          // a wildcard anchors the end
      {"/x/abc", "a?", false},
      {"/x/ab", "a?", true},
      {"a", "?", true},  // "?" alone: one unit
      {"ab", "?", false},
      {"", "?", false},
      {"/home/u/.cache/x", "/.cache", true},  // a path matches anywhere too
      {"/a/[x]/b", "[x]", true},              // brackets are plain text
      {"/a/x/b", "[x]", false},
      {"C:\\dir\\file", "dir\\file", true},  // backslashes are plain text
      {"/a/b", QString(), false},
      {"/a/b", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isStringMatchesExpression(c.text, c.expression), c.match)
        << c.text << " / " << c.expression.toStdString();
}

TEST(Expressions, EscapedPatternForPartialNames) {
  // A star is added at each end unless one is there already, "?" becomes a star, and "_", "|" and
  // the backslash get a backslash before them.
  const std::pair<const char*, const char*> cases[] = {
      {"a_b?c", "*a\\_b*c*"}, {"word", "*word*"}, {"*word", "*word*"},
      {"word*", "*word*"},    {"a|b", "*a\\|b*"}, {"a\\b", "*a\\\\b*"},
  };
  for (const auto& [word, pattern] : cases) EXPECT_EQ(escapedPattern(word), pattern) << word;
}

TEST(Text, Operations) {
  // The last three digits form one group and those before them go in pairs: 1234567 gives
  // 12,34,567. A leading number is read out of longer text, a fraction is rounded, and negative or
  // unreadable input gives 0.
  const std::pair<const char*, const char*> numbers[] = {
      {"0", "0"},          {"-5", "0"},       {"abc", "0"},           {"7", "7"},
      {"999", "999"},      {"1000", "1,000"}, {"123456", "1,23,456"}, {"1234567", "12,34,567"},
      {" 42 files", "42"}, {"12.6", "13"},
  };
  for (const auto& [in, out] : numbers) EXPECT_EQ(numberFormat(in), out) << in;

  EXPECT_EQ(subStringFromString("a[bc]d[ef]g", "[", "]"), "bc");
  // With true as the last argument the last bracketed part is taken instead of the first.
  EXPECT_EQ(subStringFromString("a[bc]d[ef]g", "[", "]", true), "ef");
  EXPECT_TRUE(subStringFromString("abc", "[", "]").isNull());
  EXPECT_TRUE(subStringFromString("a]b[c", "[", "]").isNull());

  EXPECT_EQ(trimCharactersAtFirstAndLast(" \n\tword and word \r\n"), "word and word");
  EXPECT_EQ(reverseString("abc"), "cba");
  EXPECT_EQ(posixPathForString("/a b/(x)[y]?'z';<|>&!#~`*"),
            "/a b/\\(x\\)\\[y\\]\\?\\'z\\'\\;\\<\\|\\>\\&\\!\\#\\~\\`\\*");

  // Only the first n characters count: "abc" equals "abc" for 3, and "d" sorts before "x" for 4. A
  // count beyond the end of the strings gives -1 even when they are equal.
  EXPECT_EQ(compareString("abcdef", "abcxyz", 3), 0);
  EXPECT_EQ(compareString("abcdef", "abcxyz", 4), -1);
  EXPECT_EQ(compareString("abc", "abc", 10), -1);
  EXPECT_EQ(compareString("", "", 0), 0);
  EXPECT_TRUE(rPathCompare("/a/b", "/a/b"));
  EXPECT_FALSE(rPathCompare("/a/b", "/x/b"));
  EXPECT_TRUE(compareInEnd("/a/b.txt", ".txt"));
  EXPECT_FALSE(compareInEnd("/a/b.txt", ".doc"));
}

TEST(Text, SaveAndLoadUtf8) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/text.txt";
  // Holds characters of two, three and four UTF-8 bytes; the last one takes two units in a
  // QString.
  const QString text = QString::fromUtf8("caf\xC3\xA9 \xE5\xAF\x86 \xF0\x9F\x94\x91");
  // The folder "sub" does not exist yet, so saving has to create it.
  ASSERT_TRUE(saveToFile(text, path));
  EXPECT_EQ(loadStringFromFile(path), text);
  EXPECT_EQ(vztest::modeOf(path), 0600);

  QString error;
  EXPECT_TRUE(loadStringFromFile(dir.path() + "/missing", &error).isNull());
  EXPECT_FALSE(error.isEmpty());
}
