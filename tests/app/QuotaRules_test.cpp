// The quota view's figures and the classic quota replies.
#include "app/remote/tree/QuotaRules.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quotarules;

TEST(QuotaRules, PercentRoundsHalfAwayAndCapsAt100) {
  struct Case {
    double used, total;
    int percent;
  };
  // 1 of 200 is 0.5 percent and rounds up to 1, while 0.9 of 200 is 0.45 and gives 0. A total of
  // zero or less gives 0 instead of a division.
  for (const Case& c :
       {Case{150, 100, 100}, Case{1, 200, 1}, Case{0.9, 200, 0}, Case{50, 100, 50}, Case{5, 0, 0}, Case{5, -3, 0}})
    EXPECT_EQ(quotaPercent(c.used, c.total), c.percent) << c.used << "/" << c.total;
}

TEST(QuotaRules, ViewsOfANonPositiveTotal) {
  EXPECT_EQ(viewForDetails(0, 5, false).level, 0);
  EXPECT_EQ(viewForDetails(0, 5, true).totalText, viewForDetails(1, 5, false).totalText);
  // Stored details at login count a missing total as 2048 MB.
  EXPECT_EQ(viewForStoredDetails(0, 1024).level, 50);
  EXPECT_EQ(viewForStoredDetails(0, 1024).totalText, viewForStoredDetails(2048, 0).totalText);
  // The total comes first here, whereas quotaPercent takes the used figure first.
  EXPECT_TRUE(viewForDetails(100, 95, false).critical);
  EXPECT_FALSE(viewForDetails(100, 50, false).critical);
}

TEST(QuotaRules, RecalculationReplies) {
  using Status = RecalculationReply::Status;
  struct Case {
    const char* reply;
    Status status;
    double total, used;
  };
  // A reply is total and used in KB, returned in MB: 1048576 becomes 1024. Trailing words are
  // accepted, but a tab inside the total or an HTML tag is not. A negative used figure is still
  // Ok, counts as 0 and is flagged.
  for (const Case& c :
       {Case{"1048576:524288", Status::Ok, 1024, 512}, Case{"2048:1024 and more", Status::Ok, 2, 1},
        Case{"2048\t9:1024", Status::WrongShape, 0, 0}, Case{"1:2 <HTML>", Status::WrongShape, 0, 0},
        Case{"12", Status::WrongShape, 0, 0}, Case{"", Status::Empty, 0, 0}, Case{"2048:-5", Status::Ok, 2, 0}}) {
    const RecalculationReply r = parseRecalculationReply(c.reply);
    EXPECT_EQ(r.status, c.status) << c.reply;
    EXPECT_DOUBLE_EQ(r.totalMB, c.total) << c.reply;
    EXPECT_DOUBLE_EQ(r.usedMB, c.used) << c.reply;
  }
  EXPECT_TRUE(parseRecalculationReply("2048:-5").usedWasNegative);
}

TEST(QuotaRules, TotalQuotaReplyAndOffer) {
  // The quota is the fourth field between colons, and a reply with fewer fields gives no value.
  EXPECT_EQ(totalQuotaBytes("derivud:kv123:kvpw:5368709120:Business").value_or(""), "5368709120");
  EXPECT_FALSE(totalQuotaBytes("derivud:kv123:kvpw").has_value());
  EXPECT_FALSE(totalQuotaBytes("windows_user").has_value());
  EXPECT_TRUE(isQuotaExhausted(90, 100));
  // The limit lies at nine tenths of the total and includes it.
  EXPECT_FALSE(isQuotaExhausted(89.9, 100));
  EXPECT_TRUE(isQuotaExhausted(-50, 10));
}

TEST(QuotaRules, UsedQuotaAfterASingleDeletion) {
  struct Case {
    double used, bytes, expected;
  };
  // 524288 bytes are half a MB, so 100 becomes 99.5. The result never drops below 0, and a size of
  // zero or less takes nothing off.
  for (const Case& c : {Case{100, 1048576, 99}, Case{100, 524288, 99.5}, Case{1, 3 * 1048576.0, 0},
                        Case{-5, 1048576, 0}, Case{10, -1024, 10}, Case{10, 0, 10}}) {
    SCOPED_TRACE(testing::Message() << c.used << " MB less " << c.bytes << " bytes");
    EXPECT_DOUBLE_EQ(usedAfterDeletion(c.used, c.bytes), c.expected);
  }
}
