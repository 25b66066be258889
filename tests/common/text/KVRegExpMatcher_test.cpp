/*
 * Checks pattern matching through the matcher object and through the free functions that take the
 * text and the pattern in one call. Matching ignores case, a failed match gives a null string or
 * no value, and a pattern that does not compile throws.
 */
#include "common/text/KVRegExpMatcher.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(RegExpMatcher, MatchesIgnoringCase) {
  KVRegExpMatcher matcher("abc", 0);
  EXPECT_TRUE(matcher.matchesString("xxABCxx"));
  EXPECT_FALSE(matcher.matchesString("ab c"));
  EXPECT_TRUE(matchedByPattern("Backup.LOG", "\\.log$"));
  EXPECT_FALSE(matchedByPattern("backup.txt", "\\.log$"));

  EXPECT_EQ(substringMatchedByPattern("ab123c", "[0-9]+"), "123");
  // REG_NOSUB asks the regex library not to report positions, yet the matched text must still come
  // back.
  EXPECT_EQ(substringMatchedByPattern("ab123c", "[0-9]+", REG_NOSUB), "123");
  EXPECT_TRUE(substringMatchedByPattern("abc", "[0-9]+").isNull());
  // Multi-byte text comes back whole.
  EXPECT_EQ(substringMatchedByPattern(QString::fromUtf8("caf\xC3\xA9\xC3\xA9!"), "f.+!"),
            QString::fromUtf8("f\xC3\xA9\xC3\xA9!"));
}

TEST(RegExpMatcher, GroupsThatTookNoPart) {
  const auto matcher = KVRegExpMatcher::regexWithPattern("(a+)|(b+)");
  const auto captured = matcher->capturedSubstringsOfString("xbbx");
  ASSERT_TRUE(captured.has_value());
  // Entry 0 is the whole match and the groups follow, so two groups give three entries.
  ASSERT_EQ(captured->size(), 3);
  EXPECT_EQ(captured->at(0), "bb");
  EXPECT_TRUE(captured->at(1).isNull());
  EXPECT_EQ(captured->at(1), KVRegExpMatcher::null());
  EXPECT_EQ(captured->at(2), "bb");
  EXPECT_FALSE(matcher->capturedSubstringsOfString("xyz").has_value());

  // A group that matched empty text is empty, not null.
  const auto empty = substringsCapturedByPattern("ac", "a(b*)c");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->at(1).isEmpty());
  EXPECT_FALSE(empty->at(1).isNull());
}

TEST(RegExpMatcher, CompileErrorNamesThePattern) {
  try {
    KVRegExpMatcher matcher("a(b", 0);
    FAIL() << "no exception";
  } catch (const KVException& e) {
    EXPECT_EQ(e.name(), "KVRegExpMatcher");
    EXPECT_TRUE(e.reason().startsWith("Could not compile KVRegExp \"a(b\": ")) << e.what();
    // Something must follow the fixed text, namely the reason for the failure.
    EXPECT_GT(e.reason().size(), QString("Could not compile KVRegExp \"a(b\": ").size());
  }
  EXPECT_THROW(matchedByPattern("x", "[z"), KVException);
}
