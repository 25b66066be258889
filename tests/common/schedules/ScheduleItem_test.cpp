/*
 * Pins down the schedule item itself: its defaults, the texts made from its codes, its
 * comparisons, and its conversion to and from the keyed map that archives store. Most tests need
 * only an item in memory; the one for items without days also writes an archive, because the day
 * text then comes from the account's stored job. Comparison comes in three strengths, from
 * operator== through the looser isEqualToScheduleItem to compareScheduleItems, and code that picks
 * the wrong one will match the wrong jobs.
 */
#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>

using Item = VudizuvScheduleItem;

namespace {

QDateTime at(int hour, int minute, int second, int ms = 0) {
  return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second, ms));
}

// The frequency is set to ChosenDays since that is what makes scheduledDays work from the list of
// days.
Item itemWithDays(QList<int> days, QString username = "alice01") {
  Item item;
  item.setFrequency(Item::ChosenDays);
  item.setSelectedDaysForSchedule(days);
  item.setUsername(username);
  return item;
}

// An item whose every field differs from the defaults.
Item fullySetItem() {
  Item item;
  item.setScheduleType(Item::Restore);
  // The 250 ms are there for the archive test, which expects them to be dropped.
  item.setScheduleTime(at(14, 7, 9, 250));
  item.setFrequency(Item::ChosenDays);
  item.setStatus(Item::Completed);
  item.setDestination("Büro/Dokumente");
  item.setUsername("mapped01");
  item.setVudizuvUserName("alice@example.org");
  item.setUserAtServer("mapped01@store7.example.net");
  item.setServerName("store7.example.net");
  // The item holds the password as encryptedString returns it and does not encrypt by itself; the
  // archive test decrypts the field to get the text back.
  item.setPassword(encryptedString("pa55 wörd"));
  item.setProcessReferenceFile("/tmp/job 1.ref");
  item.setEmailids("a@example.org,b@example.org");
  item.setQuotaServerName("quota.example.net");
  item.setDisplayDesktopNotification(true);
  item.setShouldStartMissedScheduleBackup(true);
  item.setSendEmailNotification(true);
  item.setSSL("YES");
  item.setBackupNow(true);
  item.setScheduleTimeSettings(2);
  item.setSelectedDaysForSchedule({1, 3, 5});
  item.setSendLogExtract(true);
  item.setNotifyOnFailure(true);
  item.setIsAutoSyncEnabled(true);
  return item;
}

}  // namespace

// A new item takes the current time as its schedule time, so the clock is pinned just around the
// construction and released before the checks, where a failure can no longer leave it fixed.
TEST(ScheduleItem, NewItemHasTheDefaults) {
  platform::Clock::setFixed(at(9, 30, 0));
  const Item item;
  platform::Clock::reset();
  EXPECT_EQ(item.frequencyString(), "Daily");
  EXPECT_EQ(item.statusString(), "");
  EXPECT_EQ(item.scheduleTypeString(), "Backup");
  EXPECT_EQ(item.destination(), "My Vudizuv");
  EXPECT_EQ(item.username(), "None");
  EXPECT_EQ(item.vudizuvUserName(), "None");
  EXPECT_EQ(item.scheduleTime(), at(9, 30, 0));
  for (const QString& text : {item.userAtServer(), item.serverName(), item.password(), item.processReferenceFile(),
                              item.emailids(), item.quotaServername()})
    EXPECT_TRUE(text.isEmpty() && !text.isNull());
  EXPECT_FALSE(item.displayDesktopNotification() || item.shouldStartMissedScheduleBackup() ||
               item.sendEmailNotification() || item.isUseSSL() || item.isBackupNow() || item.sendLogExtract() ||
               item.notifyOnFailure() || item.isAutoSyncEnabled());
  EXPECT_EQ(item.scheduleTimeSettings(), 0);
  EXPECT_TRUE(item.selectedDaysForSchedule().isEmpty());
}

TEST(ScheduleItem, TextsOfTheCodes) {
  // One code goes to three setters at once, so each row lists what the same number means as
  // frequency, status and type. Numbers outside a range are accepted by the setters and show up
  // only as fallback texts, or as a null string for the type.
  struct Case {
    int code;
    const char* frequency;
    const char* status;
    const char* type;  // nullptr: no text
  };
  const Case cases[] = {
      {0, "Once", "", "Backup"},
      {1, "Hourly ", "In progress", "Restore"},
      {2, "Daily", "Canceled", nullptr},
      {3, "Weekdays", "Completed", nullptr},
      {4, "Monthly", "InvalidStatus", nullptr},
      {5, "Tuesday", "InvalidStatus", nullptr},
      {6, "None", "InvalidStatus", nullptr},
      {-1, "None", "InvalidStatus", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Item item;
    // Code 5 yields the names of the chosen days, so day 2 is set to give it \"Tuesday\"; the
    // other codes ignore the list.
    item.setSelectedDaysForSchedule({2});
    item.setFrequency(c.code);
    item.setStatus(c.code);
    item.setScheduleType(c.code);
    EXPECT_EQ(item.frequencyString(), c.frequency);
    EXPECT_EQ(item.statusString(), c.status);
    if (c.type)
      EXPECT_EQ(item.scheduleTypeString(), c.type);
    else
      EXPECT_TRUE(item.scheduleTypeString().isNull());
  }
}

// Days count from 0 for Sunday to 6 for Saturday and are named in list order, not sorted: {6, 0}
// gives Saturday first. Numbers outside that range are skipped, so {-1, 4, 7} leaves Thursday and
// {7} leaves an empty text.
TEST(ScheduleItem, ScheduledDaysNamesTheChosenDaysInListOrder) {
  EXPECT_EQ(itemWithDays({1, 3, 5}).scheduledDays(), "Monday,Wednesday,Friday");
  EXPECT_EQ(itemWithDays({6, 0}).scheduledDays(), "Saturday,Sunday");
  EXPECT_EQ(itemWithDays({-1, 4, 7}).scheduledDays(), "Thursday");
  EXPECT_EQ(itemWithDays({7}).scheduledDays(), "");

  Item weekly = itemWithDays({1, 3, 5});
  // With the Weekdays frequency the list of days is not consulted; the fixed word comes back even
  // though {1, 3, 5} is still set.
  weekly.setFrequency(Item::Weekdays);
  EXPECT_EQ(weekly.scheduledDays(), "Weekdays");
}

TEST(ScheduleItem, ScheduledDaysWithoutDaysComeFromTheAccountsStoredJob) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  const QString path = Item::pathForApplicationFile();
  // Stops the test before it writes anything if the application path does not lie inside the
  // test's own root, since the write below would otherwise replace a real archive.
  ASSERT_TRUE(path.startsWith(root.path()));
  EXPECT_EQ(itemWithDays({}).scheduledDays(), "None");  // no archive yet

  Item aliceDaily = itemWithDays({6}, "alice01");
  // Alice's first stored job has the wrong frequency and must be passed over. If it were used, the
  // answer would be Saturday and not Tuesday,Thursday.
  aliceDaily.setFrequency(Item::Daily);
  const QList<Item> stored{aliceDaily, itemWithDays({2, 4}, "alice01"), itemWithDays({}, "bob01")};
  ASSERT_TRUE(writeToArchivedFile(stored, path, kSchedulesKey));

  EXPECT_EQ(itemWithDays({}, "alice01").scheduledDays(), "Tuesday,Thursday");
  // Bob does have a stored job with chosen days, but its list is empty, which reads as Monday to
  // Friday. Carol has no job at all and gets \"None\".
  EXPECT_EQ(itemWithDays({}, "bob01").scheduledDays(), "Monday,Tuesday,Wednesday,Thursday,Friday");
  EXPECT_EQ(itemWithDays({}, "carol01").scheduledDays(), "None");

  // A damaged archive gives the same text as a missing one, so showing a job does not fail because
  // of it.
  vztest::writeText(path, "not an archive");
  EXPECT_EQ(itemWithDays({}, "alice01").scheduledDays(), "None");
  resetStringTableForTesting();
}

TEST(ScheduleItem, SslFlagIsSetOnlyByExactlyYes) {
  for (const char* text : {"yes", "Yes", "YES ", "NO", "", "1"}) {
    Item item;
    // The flag is switched on first, so each other text has to clear it and not merely leave it
    // off. Case and a trailing space both matter.
    item.setSSL("YES");
    item.setSSL(text);
    EXPECT_FALSE(item.isUseSSL()) << text;
  }
  Item item;
  item.setSSL("YES");
  EXPECT_TRUE(item.isUseSSL());
}

TEST(ScheduleItem, ScheduleTimeStringIsTwelveHourWithSeconds) {
  Item item;
  item.setScheduleTime(at(14, 7, 9));
  EXPECT_EQ(item.scheduleTimeString(), "Thu Mar 05 2026 02:07:09 PM");
  // Midnight is the edge of the twelve-hour clock: hour 0 must print as 12 AM.
  item.setScheduleTime(at(0, 5, 0));
  EXPECT_EQ(item.scheduleTimeString(), "Thu Mar 05 2026 12:05:00 AM");
}

// The comparison is not symmetric: the receiver may be later by 0 to 60000 ms but not earlier, not
// even by 1 ms. The 60500 ms case shows that the difference is not cut to whole seconds, which
// would make it 60 and pass. Swapping receiver and argument therefore changes the result.
TEST(ScheduleItem, EqualityAllowsTheReceiverUpToSixtySecondsLater) {
  const Item earlier = fullySetItem();
  struct Case {
    qint64 laterByMs;
    bool receiverLaterEqual;
    bool receiverEarlierEqual;
  };
  for (const Case& c :
       {Case{0, true, true}, Case{60000, true, false}, Case{60500, false, false}, Case{1, true, false}}) {
    SCOPED_TRACE(c.laterByMs);
    Item later = earlier;
    later.setScheduleTime(earlier.scheduleTime().addMSecs(c.laterByMs));
    EXPECT_EQ(later.isEqualToScheduleItem(earlier), c.receiverLaterEqual);
    EXPECT_EQ(earlier.isEqualToScheduleItem(later), c.receiverEarlierEqual);
  }
}

TEST(ScheduleItem, EqualityLooksAtTheJobNotAtItsServersOrDays) {
  const Item base = fullySetItem();
  using Change = std::function<void(Item&)>;
  // Each entry alters one field of a fully set item, so a failure names the field that the
  // comparison overlooks.
  const std::pair<const char*, Change> compared[] = {
      {"type", [](Item& i) { i.setScheduleType(Item::Backup); }},
      {"status", [](Item& i) { i.setStatus(Item::InProgress); }},
      {"destination", [](Item& i) { i.setDestination("Other"); }},
      {"username", [](Item& i) { i.setUsername("mapped02"); }},
      {"emailids", [](Item& i) { i.setEmailids("c@example.org"); }},
      {"desktop", [](Item& i) { i.setDisplayDesktopNotification(false); }},
      {"missed", [](Item& i) { i.setShouldStartMissedScheduleBackup(false); }},
      {"email", [](Item& i) { i.setSendEmailNotification(false); }},
      {"extract", [](Item& i) { i.setSendLogExtract(false); }},
      {"failure", [](Item& i) { i.setNotifyOnFailure(false); }},
  };
  for (const auto& [name, change] : compared) {
    Item other = base;
    change(other);
    EXPECT_FALSE(other.isEqualToScheduleItem(base)) << name;
  }
  // These may differ between two copies of what still counts as the same job. Anything that has to
  // notice such a change needs operator== or a look at the field itself.
  const std::pair<const char*, Change> ignored[] = {
      {"frequency", [](Item& i) { i.setFrequency(Item::Once); }},
      {"days", [](Item& i) { i.setSelectedDaysForSchedule({0}); }},
      {"sign-in name", [](Item& i) { i.setVudizuvUserName("bob@example.org"); }},
      {"servers",
       [](Item& i) {
         i.setServerName("x");
         i.setQuotaServerName("y");
         i.setUserAtServer("z");
       }},
      {"password", [](Item& i) { i.setPassword("other"); }},
      {"ssl", [](Item& i) { i.setSSL("NO"); }},
      {"auto sync", [](Item& i) { i.setIsAutoSyncEnabled(false); }},
      {"backup now", [](Item& i) { i.setBackupNow(false); }},
  };
  for (const auto& [name, change] : ignored) {
    Item other = base;
    change(other);
    EXPECT_TRUE(other.isEqualToScheduleItem(base)) << name;
  }

  // compareScheduleItems looks at the status alone: a new item with default values matches the
  // fully set one as soon as their statuses agree.
  Item sameStatus;
  sameStatus.setStatus(base.status());
  EXPECT_TRUE(sameStatus.compareScheduleItems(base));
  sameStatus.setStatus(Item::Canceled);
  EXPECT_FALSE(sameStatus.compareScheduleItems(base));
}

TEST(ScheduleItem, KeyedCodingKeepsEveryArchivedField) {
  const Item original = fullySetItem();
  const Item copy = original;  // a copy carries every field, the run-now flag included
  EXPECT_TRUE(copy == original);

  const QVariantMap archived = original.encodeWithCoder();
  // fullySetItem sets 23 fields; the run-now flag is not archived, which leaves 22, and the class
  // name brings the map back to 23. A newly archived field has to raise this count.
  EXPECT_EQ(archived.size(), 23);  // 22 fields and the class name
  EXPECT_FALSE(archived.contains("isBackupNow"));
  EXPECT_EQ(archived.value("selectedDaysForSchedule").toList().size(), 3);
  EXPECT_EQ(archived.value("$classname").toString(), "VudizuvScheduleItem");

  QString error;
  const std::optional<Item> decoded = Item::initWithCoder(archived, &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_FALSE(decoded->isBackupNow());
  EXPECT_EQ(decoded->scheduleTime(), at(14, 7, 9));  // kept to the second
  Item expected = original;
  // The two known losses, the flag and the 250 ms, are applied to the expected item so that the
  // remaining fields can be compared in one go.
  expected.setBackupNow(false);
  expected.setScheduleTime(at(14, 7, 9));
  EXPECT_TRUE(*decoded == expected);
  EXPECT_EQ(decryptedString(decoded->password()), "pa55 wörd");
}

TEST(ScheduleItem, DecodingRejectsValuesOfTheWrongType) {
  const QVariantMap good = fullySetItem().encodeWithCoder();
  // Each value replaces a good one under the same key. The status entry is a number, but 2 to the
  // power of 40 does not fit a 32-bit int and has to be refused, not cut down. In the list of days
  // a single text element is enough to reject the item.
  const std::pair<const char*, QVariant> bad[] = {
      {"frequency", "5"},
      {"status", qint64(1) << 40},
      {"destination", qint64(3)},
      {"scheduleTime", "Thu Mar 05 2026"},
      {"selectedDaysForSchedule", QVariantList{qint64(1), "Tuesday"}},
      {"isUseSSL", "YES"},
  };
  for (const auto& [key, value] : bad) {
    QVariantMap archived = good;
    archived.insert(key, value);
    QString error;
    EXPECT_FALSE(Item::initWithCoder(archived, &error)) << key;
    // The error has to name the key, so that a trace can say which value was bad.
    EXPECT_TRUE(error.contains(key)) << error.toStdString();
  }
  QVariantMap otherClass = good;
  otherClass.insert("$classname", "SomeOtherClass");
  EXPECT_FALSE(Item::initWithCoder(otherClass));

  // Keys the archive lacks read as the coder's zero values.
  const std::optional<Item> sparse =
      Item::initWithCoder(QVariantMap{{"$classname", "VudizuvScheduleItem"}, {"status", qint64(2)}});
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->status(), 2);
  // These zero values are not the constructor's defaults: the frequency is 0 and not Daily, the
  // username is empty and not \"None\", and the time is invalid and not the current one. A key
  // that is absent is accepted; only a wrong value under a key is an error.
  EXPECT_EQ(sparse->frequency(), 0);
  EXPECT_TRUE(sparse->username().isEmpty());
  EXPECT_FALSE(sparse->scheduleTime().isValid());
}
