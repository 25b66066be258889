/*
 * Checks free functions that search, edit and filter path lists, and others that read and compare
 * dictionaries of paths with on or off flags. Most work only on what they are given, many changing
 * the list or map in place. The size total is different: it is shared by the whole process and by
 * all threads, so its test sets it to zero before each count and again at the end.
 */
#include "common/text/CollectionExtensions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <vector>

TEST(PathLists, PrefixSearches) {
  // An empty list gives no value at all, while a list without a match gives an empty list.
  EXPECT_FALSE(objectsWithPrefix({}, "/a").has_value());
  EXPECT_EQ(objectsWithPrefix({"/x"}, "/a"), QStringList{});
  // The prefix is compared as plain text, so "/ab" matches "/a" although it is not below it.
  EXPECT_EQ(objectsWithPrefix({"/ab", "/b", "/a/c"}, "/a"), (QStringList{"/ab", "/a/c"}));

  const QStringList set = {"/Users/a/Music", "/Users/a/Documents"};
  // The search tries the path, then each parent, and returns the first entry that begins with the
  // text tried. "/Users/b/z" and "/Users/b" match nothing, but "/Users" does, and Music stands
  // first in the list.
  struct Case {
    QStringList list;
    const char* path;
    QString found;
  } cases[] = {
      {set, "/Users/a/Documents/x/y.txt", "/Users/a/Documents"},  // climbs to the chosen folder
      {set, "/Users/a/Music", "/Users/a/Music"},
      {set, "/Users/b/z", "/Users/a/Music"},  // via "/Users"
      {{"/opt"}, "/Users/a/b", "/opt"},       // climbs up to "/"
      {{"relative"}, "/Users/a", QString()},
      {set, "Users", QString()},  // no "/": nothing is tried
      {{}, "/Users/a", QString()},
  };
  for (const Case& c : cases) {
    const QString found = objectWithPrefix(c.list, c.path);
    EXPECT_EQ(found, c.found) << c.path;
    // Qt treats a null and an empty string as equal, so "not found" needs this check of its own.
    EXPECT_EQ(found.isNull(), c.found.isNull()) << c.path;
  }
}

TEST(PathLists, EditingAndIdentity) {
  QStringList list = {"a", "", "b", ""};
  filterEmptyEntries(list);
  EXPECT_EQ(list, (QStringList{"a", "b"}));
  insertObjectsFromArray(list, {"x", "y"}, 1);
  EXPECT_EQ(list, (QStringList{"a", "x", "y", "b"}));
  // An index past the end appends.
  insertObjectsFromArray(list, {"z"}, 99);
  EXPECT_EQ(list.last(), "z");

  const QString element = list.at(1);  // a copy shares the element's text
  EXPECT_TRUE(containsObjectIdenticalTo(list, element));
  EXPECT_FALSE(containsObjectIdenticalTo(list, QString("x")));  // equal text, other object
}

TEST(PathLists, LocalPathsAndMissingOnesStayAfterTheMediaFilter) {
  QTemporaryDir dir;
  QStringList list = {dir.path(), dir.path() + "/not-yet-there", "/"};
  filterRemovableMediaFilePaths(list);
  EXPECT_EQ(list, (QStringList{dir.path(), dir.path() + "/not-yet-there", "/"}));

  platform::volumes::Volume usb;
  usb.path = "/media/u/USB";
  usb.removable = true;
  QStringList onMedia = {"/media/u/USB", "/media/u/USB/photos", "/media/u/USB2/photos", dir.path()};
  // Passing the volumes in makes the result independent of the machine. The mount point and what
  // lies below it go, but "USB2" only shares the first letters and stays.
  filterRemovableMediaFilePaths(onMedia, {usb});
  EXPECT_EQ(onMedia, (QStringList{"/media/u/USB2/photos", dir.path()}));
}

TEST(BackupSetDictionaries, FlagsAndFilters) {
  const std::pair<QVariant, bool> flags[] = {
      {"1", true},   {"-1", true},  {"0", false}, {"", false},  {"YES", true},
      {"no", false}, {"007", true}, {" t", true}, {true, true}, {qint64(0), false},
  };
  for (const auto& [value, flag] : flags) EXPECT_EQ(flagValue(value), flag) << value.toString().toStdString();

  QVariantMap set = {{"/a", "1"}, {"/b", "0"}, {"/c", "-1"}};
  filterUnselectedEntries(set);
  EXPECT_EQ(set, (QVariantMap{{"/a", "1"}, {"/c", "-1"}}));

  const QVariantMap before = {{"/a", "1"}, {"/b", "0"}, {"/c", "-1"}};
  EXPECT_TRUE(modifiedEntriesInDictionary(before, before).isEmpty());
  // "-1" to "1" is no change of flag; "0" to "1" is; a new key is.
  const QVariantMap after = {{"/a", "1"}, {"/b", "1"}, {"/c", "1"}, {"/d", "0"}};
  // The result carries the new values, so "/d" is listed even though it is off.
  EXPECT_EQ(modifiedEntriesInDictionary(before, after), (QVariantMap{{"/b", "1"}, {"/d", "0"}}));

  const QVariantMap values = {{"k1", "x"}, {"k2", "y"}, {"k3", "x"}, {"k4", 1}};
  EXPECT_EQ(allKeysThatContainValue(values, "x"), (QStringList{"k1", "k3"}));
  EXPECT_EQ(allKeysThatDoNotContainValue(values, "x"), (QStringList{"k2", "k4"}));
}

TEST(BackupSetDictionaries, RunningSizeTotal) {
  setTotalSizeValue(0);
  QVariantMap sizes;
  setSizeObject(sizes, qint64(100), "/a");
  setSizeObject(sizes, qint64(50), "/b");
  setSizeObject(sizes, qint64(999), "/a");  // present: nothing changes
  EXPECT_EQ(sizes.value("/a").toLongLong(), 100);
  EXPECT_EQ(totalSizeValue(), 150.0);

  // Many threads adding at once lose nothing.
  setTotalSizeValue(0);
  constexpr int kThreads = 8, kEach = 20000;
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread fills its own map, so the total is all they share. The 8 times 20000 additions
    // of 1.0 make 160000, which a double holds exactly.
    threads.emplace_back(QThread::create([] {
      QVariantMap own;
      for (int i = 0; i < kEach; ++i) setSizeObject(own, 1.0, QString::number(i));
    }));
    threads.back()->start();
  }
  for (auto& thread : threads) thread->wait();
  EXPECT_EQ(totalSizeValue(), double(kThreads) * kEach);
  setTotalSizeValue(0);
}
