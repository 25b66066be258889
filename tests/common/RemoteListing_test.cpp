/*
 * Feeds listing texts in several layouts to the KVUtility parsers and checks both what they hand
 * back and what they record on the side. A collect call returns the entries of its own reply,
 * while sizes and kinds also go by full path into two checklists reached through static calls.
 * Those checklists keep earlier records, so a check that a path has no record must run before a
 * call that would add it. The search line tests cover the single-line parsers, which fill
 * caller-supplied strings. The last tests use a RemoteChecklist and a ListingEntries of their own,
 * so exact counts can be checked there.
 */
#include "TestSupport.h"
#include "common/KVUtility.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>

namespace {

// The blank at the end belongs to the key. Setting and removing the default both go through this
// constant, so they cannot drift apart.
const QString kShowHidden = QStringLiteral("ShowHiddenFilesKey ");

// The macro must expand to a string literal, since it is joined to "/" at compile time inside
// QStringLiteral.
QString fixture(const char* name) { return QStringLiteral(VZ_TEST_DATA_DIR "/") + name; }

// One entry as "filePath|fileSize|fileModificationDate|Version", "-" for a missing key.
QStringList summary(const QList<QVariantMap>& entries) {
  QStringList out;
  for (const QVariantMap& e : entries) {
    QStringList parts;
    // The order of the keys fixes the place of each part. Asking contains() first keeps a missing
    // key ("-") apart from a present but empty value, which toString() alone would show alike.
    for (const char* key : {"filePath", "fileSize", "fileModificationDate", "Version"})
      parts << (e.contains(key) ? e.value(key).toString() : QStringLiteral("-"));
    out << parts.join(u'|');
  }
  return out;
}

// A path without a record gives a null string. Tests check that with isNull(), because a null
// QString also compares equal to "".
QString sizeOf(const QString& path) { return KVUtility::uSizeChecklist().value(path); }
QString kindOf(const QString& path) { return KVUtility::uDirectoryChecklist().value(path); }

class RemoteListing : public ::testing::Test {
 protected:
  // Runs before root_ is destroyed, so the default is removed while the scoped state is still in
  // place, and a test that turned it on does not affect the next one.
  void TearDown() override { platform::UserDefaults::standard().remove(kShowHidden); }
  vztest::ScopedStateRoot root_;
};

TEST_F(RemoteListing, ScriptListingSkipsServiceNamesAndHiddenNames) {
  const QString reply = vztest::readText(fixture("classic_script_listing.txt"));
  // In the order of the reply. The two blanks inside "report  2024.pdf" must survive the parsing.
  const QStringList visible{
      "STUDIOSIMAC_MAC|0|2024-05-01 10:20:30|-",
      "BackUp_nightly.3_kv123|0|2024-05-03 02:00:00|-",
      "report  2024.pdf|1234|2024-05-01 10:20:30|-",
  };
  EXPECT_EQ(summary(KVUtility::collectServerFiles(reply, "kv123")), visible);
  EXPECT_EQ(sizeOf("/report  2024.pdf"), "1234");
  EXPECT_EQ(kindOf("/report  2024.pdf"), "not directory");
  EXPECT_EQ(kindOf("/BackUp_nightly.3_kv123"), "directory");
  // Skipped names must be missing from the checklist too, not just from the returned list. This
  // has to come before the default is turned on, as the second pass over the same reply lets
  // ".profile" through.
  for (const char* skipped :
       {"/filelist.ldb", "/filelist_final.ldb", "/Encrypted_Data", "/backup_restore_logs_do_not_delete",
        "/Photos.vpxlist", "/.profile", "/three", "/five", "/odd"})
    EXPECT_TRUE(kindOf(skipped).isNull()) << skipped;

  // Hidden names come with the user default on; the service's names never do.
  platform::UserDefaults::standard().setValue(kShowHidden, true);
  // Hidden entries take their own place in the reply's order instead of being added at the end,
  // and the three visible ones stay as they were.
  EXPECT_EQ(summary(KVUtility::collectServerFiles(reply, "kv123")),
            (QStringList{visible[0], visible[1], ".profile|220|2024-05-02 09:00:00|-", visible[2],
                         ".hidden|5|2024-05-01 10:20:30|-"}));
  // The entry carries only the last part of the name, ".hidden", but the checklist key is the
  // whole path below the root.
  EXPECT_EQ(sizeOf("/Docs/.hidden"), "5");
  EXPECT_TRUE(kindOf("/.__Photos.vpxlist").isNull());
}

TEST_F(RemoteListing, ScriptListingReturnsEachReplyWhileChecklistsKeepAll) {
  // Records are parted by "||" and fields by "|": path, size, date, octal mode. From
  // "/r//first-b|2|d|40755" come the entry name "first-b" and the key "/first-b", which starts at
  // the second of the double slashes; mode 40755 makes it a directory.
  const auto first = KVUtility::collectServerFiles("/r//first-a|1|d|100644||/r//first-b|2|d|40755", "kv123");
  const auto second = KVUtility::collectServerFiles("/r//second|3|d|100644", "kv123");
  EXPECT_EQ(summary(first), (QStringList{"first-a|1|d|-", "first-b|2|d|-"}));
  EXPECT_EQ(summary(second), QStringList{"second|3|d|-"});
  // Read after the second call, so this shows that a new listing adds to the checklists and does
  // not clear them.
  EXPECT_EQ(kindOf("/first-b"), "directory");
  EXPECT_EQ(sizeOf("/first-a"), "1");
  EXPECT_EQ(sizeOf("/second"), "3");
  // An empty reply and a plain message without fields both give an empty list.
  EXPECT_TRUE(KVUtility::collectServerFiles("", "kv123").isEmpty());
  EXPECT_TRUE(KVUtility::collectServerFiles("Invalid account.", "kv123").isEmpty());
}

TEST_F(RemoteListing, ListingFileReadsFixedColumns) {
  platform::UserDefaults::standard().setValue(kShowHidden, true);  // no effect on this form
  const auto entries = KVUtility::collectServerFiles("/Projects", fixture("classic_listing_file.plist"), true);
  // Sizes keep the padding of their column: 1234 comes back as seven blanks, the digits and one
  // blank. The backup entry has a single blank for both size and date, which still counts as
  // present, hence no "-".
  EXPECT_EQ(summary(entries), (QStringList{
                                  "report.pdf|       1234 |2024-05-01 10:20:30|-",
                                  "Docs|          0 |2024-05-01 10:20:30|-",
                                  "BackUp_nightly.3_kv123| | |-",
                                  "a|         99 |2024-05-01 10:20:30|-",
                                  "name with  two blanks.txt|    5242880 |2024-05-01 10:20:30|-",
                              }));
  // One leading blank more than in the returned entry, 13 characters against 12. Code that
  // compares the two or turns them into numbers has to allow for the padding.
  EXPECT_EQ(sizeOf("/Projects/report.pdf"), "        1234 ");
  EXPECT_EQ(kindOf("/Projects/report.pdf"), "not directory");
  EXPECT_EQ(kindOf("/Projects/Docs"), "directory");
  // A folder gets a kind but no size record in this form, although its returned entry shows a size
  // of 0.
  EXPECT_TRUE(sizeOf("/Projects/Docs").isNull());
  EXPECT_EQ(kindOf("/Projects/BackUp_nightly.3_kv123"), "directory");
  EXPECT_TRUE(kindOf("/Projects/.hidden").isNull());
  EXPECT_TRUE(kindOf("/Projects/link").isNull());
  EXPECT_TRUE(kindOf("/Projects/").isNull());                    // the 43-character line has no name
  EXPECT_TRUE(kindOf("/Projects/filelist_final.ldb").isNull());  // the service's own files
  EXPECT_TRUE(kindOf("/Projects/backup_restore_logs_do_not_delete").isNull());
  EXPECT_TRUE(kindOf("/Projects/Docs.vpxlist").isNull());

  // A file that cannot be found gives an empty list, the same result as a listing without entries.
  EXPECT_TRUE(KVUtility::collectServerFiles("/", fixture("no_such_file.plist"), false).isEmpty());
}

TEST_F(RemoteListing, VptavListingKeepsBracketsInNamesAndSkipsServiceNames) {
  platform::UserDefaults::standard().setValue(kShowHidden, true);  // no effect on this form
  const auto entries = KVUtility::collectTAVServerFiles("/", vztest::readText(fixture("vptav_listing.txt")));
  // "Docs" has no size key because it is a folder, and "s" has no date key. The name field runs to
  // the last bracket of the line, so "draft [v2] final].txt" stays in one piece.
  EXPECT_EQ(summary(entries), (QStringList{
                                  "Docs|-|2024-05-01 10:20:30|0",
                                  "report.pdf|1234|2024-05-01 10:20:30|3",
                                  "draft [v2] final].txt|7|2024-05-01 10:20:30|1",
                                  "Music|8|2024-05-01 10:20:30|2",
                                  "s|1|-|9",
                              }));
  EXPECT_EQ(kindOf("/Docs"), "directory");
  EXPECT_TRUE(sizeOf("/Docs").isNull());
  EXPECT_EQ(sizeOf("/draft [v2] final].txt"), "7");
  EXPECT_EQ(kindOf("/draft [v2] final].txt"), "not directory");
  for (const char* skipped : {"/.hidden", "/backup_restore_logs_do_not_delete", "/Photos.vpxlist", "/link"})
    EXPECT_TRUE(kindOf(skipped).isNull()) << skipped;

  // The second field, 4, is the size. The folder is joined to the name with one slash, giving
  // "/Sub/x.txt", while a listing of "/" gives "/Docs" without a doubled slash.
  KVUtility::collectTAVServerFiles("/Sub", "[-rw-r--r--][4][1][2024-05-01 10:20:30][x.txt]");
  EXPECT_EQ(sizeOf("/Sub/x.txt"), "4");
}

TEST_F(RemoteListing, SetDirNodeTellsFoldersByTheirMode) {
  // A leading "d" or "D" and the mode "0" stand for a folder here; an empty mode does not.
  const struct {
    const char* mode;
    const char* kind;
  } cases[] = {{"drwxr-xr-x", "directory"}, {"0", "directory"},       {"Dir", "directory"},
               {"1", "not directory"},      {"-rw", "not directory"}, {"", "not directory"}};
  int n = 0;
  for (const auto& c : cases) {
    // A fresh name for each mode, so that a record left by an earlier case cannot satisfy a later
    // check.
    const QString name = QStringLiteral("node%1").arg(n++);
    KVUtility::setDirNode(c.mode, "42", name, "/");
    // A different size from the call above, so the checks can tell which of the two calls wrote
    // which path.
    KVUtility::setDirNode(c.mode, "43", name, "/P");
    EXPECT_EQ(kindOf("/" + name), c.kind) << c.mode;
    EXPECT_EQ(sizeOf("/" + name), "42");
    EXPECT_EQ(kindOf("/P/" + name), c.kind) << c.mode;
    EXPECT_EQ(sizeOf("/P/" + name), "43");
  }
}

TEST(SearchLines, BlankSeparatedLines) {
  // Runs of blanks between the columns count as one, but the two parsers differ after the time: of
  // the two blanks before "a b", parsedEntriesForInfo drops one and returns " a b", while the
  // search parser drops both. A line that ends after the time still fills size and date and leaves
  // the path alone. The date is the day without the time.
  const struct {
    const char* line;
    const char* size;
    const char* path;  // of parsedEntriesForInfo
    const char* date;
    const char* searchPath;  // of parsedEntriesForOutputInfoSearch
  } cases[] = {
      {"-rw-r--r-- 1234 2024-05-01 10:20:30 Docs/my  file.txt", "1234", "Docs/my  file.txt", "2024-05-01",
       "Docs/my  file.txt"},
      {"-rw-r--r--   99  2024-05-01   10:20:30  a b", "99", " a b", "2024-05-01", "a b"},
      {"-rw-r--r-- 5 2024-05-01 10:20:30", "5", "untouched", "2024-05-01", "untouched"},
      {"-rw-r--r--", "untouched", "untouched", "untouched", "untouched"},
      {"", "untouched", "untouched", "untouched", "untouched"},
  };
  for (const auto& c : cases) {
    // The starting text shows whether an output was left alone or was assigned an empty string.
    QString size = "untouched", path = "untouched";
    KVUtility::parsedEntriesForInfo(c.line, &size, &path);
    EXPECT_EQ(size, c.size) << c.line;
    EXPECT_EQ(path, c.path) << c.line;

    QString size2 = "untouched", path2 = "untouched", date = "untouched";
    KVUtility::parsedEntriesForOutputInfoSearch(c.line, &size2, &path2, &date);
    EXPECT_EQ(size2, c.size) << c.line;
    EXPECT_EQ(date, c.date) << c.line;
    EXPECT_EQ(path2, c.searchPath) << c.line;

    // Each output is optional: null pointers must be accepted for complete, short and empty lines
    // alike.
    KVUtility::parsedEntriesForInfo(c.line, nullptr, nullptr);
    KVUtility::parsedEntriesForOutputInfoSearch(c.line, nullptr, nullptr, nullptr);
  }
}

TEST(SearchLines, BracketSearchLine) {
  QString size, path, date, version;
  // The fields are date, size, version, one that reaches no output, and path. The path runs to the
  // closing bracket at the end of the line, so the "]" inside "a]b.txt" is kept.
  KVUtility::parsedEntriesForOutputInfoSearch1("[2024-05-01 10:20:30][1234][3][0][/Docs/a]b.txt]", &size, &path, &date,
                                               &version);
  EXPECT_EQ(QStringList({size, path, date, version}),
            QStringList({"1234", "/Docs/a]b.txt", "2024-05-01 10:20:30", "3"}));

  QString untouched = "untouched";
  // Three fields are too few. One string serves as all four outputs, so a write to any of them
  // would show.
  KVUtility::parsedEntriesForOutputInfoSearch1("[a][b][c]", &untouched, &untouched, &untouched, &untouched);
  EXPECT_EQ(untouched, "untouched");
  KVUtility::parsedEntriesForOutputInfoSearch1("[a][b][c][d][e]", nullptr, nullptr, nullptr, nullptr);
}

TEST(SearchLines, BracketListingLineOfEachAccountKind) {
  QString size, path, date, version = "untouched", permission, version2 = "untouched";
  // The last argument picks the layout. With false the line is mode, size, date, path, and neither
  // version output is written.
  KVUtility::parsedEntriesForOutputInfoSearch("[-rw-r--r--][99][2024-05-01 10:20:30][Sub/b.txt]", &size, &path, &date,
                                              &version, &permission, &version2, false);
  EXPECT_EQ(QStringList({permission, size, date, path, version, version2}),
            QStringList({"-rw-r--r--", "99", "2024-05-01 10:20:30", "Sub/b.txt", "untouched", "untouched"}));
  // This parser also records the size in the shared checklist, under the path just as the line
  // gives it, here without a leading slash.
  EXPECT_EQ(sizeOf("Sub/b.txt"), "99");

  // With true the line has six fields: mode, size, version, date, one that reaches no output, and
  // path. The 4 goes to version, and version2 stays untouched.
  KVUtility::parsedEntriesForOutputInfoSearch("[drwxr-xr-x][0][4][2024-05-02 10:20:30][0][Sub/c]d]", &size, &path,
                                              &date, &version, &permission, &version2, true);
  EXPECT_EQ(QStringList({permission, size, date, path, version, version2}),
            QStringList({"drwxr-xr-x", "0", "2024-05-02 10:20:30", "Sub/c]d", "4", "untouched"}));
  EXPECT_EQ(sizeOf("Sub/c]d"), "0");

  // Too short: nothing filled, nothing recorded.
  QString untouched = "untouched";
  KVUtility::parsedEntriesForOutputInfoSearch("[a][b][c]", &untouched, &untouched, &untouched, &untouched, &untouched,
                                              nullptr, false);
  EXPECT_EQ(untouched, "untouched");
  // A TAV line of the classic length names no item and records nothing under an empty path.
  KVUtility::parsedEntriesForOutputInfoSearch("[-rw][5][1][t][name]", nullptr, &path, nullptr, nullptr, nullptr,
                                              nullptr, true);
  // The path still held "Sub/c]d" from the call before, so an empty value shows that it was
  // overwritten.
  EXPECT_EQ(path, "");
  EXPECT_TRUE(sizeOf("").isNull());
}

// Two threads listing at once while a third reads: every item of both ends up in the checklists.
TEST(RemoteChecklists, TwoListingThreadsAndAReader) {
  constexpr int kItems = 20000;
  // The size of each item is its own number, for example "[-rw-r--r--][7][1][2024-05-01
  // 10:20:30][a7]", so a record that ended up under the wrong path shows when it is looked up.
  const auto listing = [](const char* prefix) {
    QString text;
    for (int i = 0; i < kItems; ++i)
      text += "[-rw-r--r--][" + QString::number(i) + "][1][2024-05-01 10:20:30][" + prefix + QString::number(i) + "]\n";
    return text;
  };
  const QString a = listing("a"), b = listing("b");
  std::atomic<bool> done{false};
  // Each counter is written by one thread and read only after that thread is joined, so neither
  // needs to be atomic.
  qsizetype listedA = 0, listedB = 0;
  std::thread first([&] { listedA = KVUtility::collectTAVServerFiles("/T", a).size(); });
  std::thread second([&] {
    // The prefixes "a", "b" and "dir" keep the writers on separate paths under "/T", so no record
    // may replace another and each one can be checked.
    for (int i = 0; i < kItems; ++i) KVUtility::setDirNode("d", "0", QString("dir%1").arg(i), "/T");
    listedB = KVUtility::collectTAVServerFiles("/T", b).size();
  });
  std::thread reader([&] {
    // The values read are not checked, since they depend on timing; the loop is there to overlap
    // with the writers.
    while (!done) {
      KVUtility::uSizeChecklist().value("/T/a1");
      KVUtility::uDirectoryChecklist().value("/T/b1");
    }
  });
  first.join();
  second.join();
  // Set only after both writers are joined, so the reader goes on until the last record is stored.
  // Joining the reader before this would wait forever.
  done = true;
  reader.join();
  EXPECT_EQ(listedA, kItems);
  EXPECT_EQ(listedB, kItems);
  for (int i = 0; i < kItems; i += 997) {
    EXPECT_EQ(sizeOf(QString("/T/a%1").arg(i)), QString::number(i));
    EXPECT_EQ(kindOf(QString("/T/b%1").arg(i)), "not directory");
    EXPECT_EQ(kindOf(QString("/T/dir%1").arg(i)), "directory");
  }
}

// The checklists keep their texts packed, one byte a character where every character fits in
// one, else two: every kind of text comes back as stored, and a replaced text reads anew.
TEST(RemoteChecklists, TextsComeBackAsStoredAndReplaced) {
  RemoteChecklist list;
  // The first few texts are kept once; the rest lie in the arena.
  constexpr int kRecurring = 8;
  for (int i = 0; i < kRecurring; ++i) list.setValue("/fill/" + QString::number(i), "r" + QString::number(i));
  // A lone surrogate is not valid Unicode text and would be replaced on a trip through UTF-8, so
  // it comes back only if the 16-bit units are stored as they are.
  const QString loneSurrogate = QStringLiteral("/x/") + QChar(0xD800) + QStringLiteral("end");
  // U+00FF in the second path is the last character that fits in one byte; the Chinese name and
  // the euro sign need two. Path and value can differ in width, as with the surrogate path and its
  // value "7".
  const struct {
    QString path, value;
  } cases[] = {
      {"/Docs/plain.txt", "1234"},
      {QString::fromUtf8("/Docs/caf\xC3\xA9 \xC3\xBF.txt"), QString::fromUtf8("\xC3\xA9t\xC3\xA9")},
      {QString::fromUtf8("/Docs/\xE4\xB8\xAD\xE6\x96\x87.txt"), QString::fromUtf8("\xE2\x82\xAC")},
      {loneSurrogate, "7"},
      {"/Docs/empty", ""},
      {"/", "directory"},
  };
  for (const auto& c : cases) list.setValue(c.path, c.value);
  // A second loop, so that all cases are stored before the first is read back and a text
  // overwriting another would show.
  for (const auto& c : cases) {
    EXPECT_EQ(list.value(c.path), c.value) << c.path.toStdString();
  }
  EXPECT_EQ(list.value("/fill/3"), "r3");
  // Near misses: one character shorter, one longer, and below one that differs only in its last
  // accented letter, U+00FE for U+00FF. A match on a prefix or on the length alone would fail
  // here.
  EXPECT_TRUE(list.value("/Docs/plain.tx").isNull());
  EXPECT_TRUE(list.value("/Docs/plain.txt/").isNull());
  EXPECT_TRUE(list.value(QString::fromUtf8("/Docs/caf\xC3\xA9 \xC3\xBE.txt")).isNull());

  // Replaced by a text as long, a longer one, a wider one, a recurring one, a shorter one.
  for (const QString& value : {QString("5678"), QString("123456789"), QString::fromUtf8("\xE2\x82\xAC\xE2\x82\xAC"),
                               QString("r5"), QString("9")}) {
    list.setValue("/Docs/plain.txt", value);
    EXPECT_EQ(list.value("/Docs/plain.txt"), value);
  }
  list.setValue("/Docs/plain.txt", QString());
  EXPECT_TRUE(list.value("/Docs/plain.txt").isNull());
  // 8 + 6 = 14. Replacing a value adds no path, and setting a null value does not remove one:
  // "/Docs/plain.txt" reads as null but still counts.
  EXPECT_EQ(list.count(), kRecurring + qsizetype(std::size(cases)));

  // Many paths: every one is found after the table has grown many times.
  for (int i = 0; i < 50000; ++i) list.setValue("/Many/f" + QString::number(i), QString::number(i % 97));
  // Values repeat with a period of 97, so 50000 paths share 97 texts; "/Many/f331" must read "40".
  for (int i = 0; i < 50000; i += 331) EXPECT_EQ(list.value("/Many/f" + QString::number(i)), QString::number(i % 97));
  EXPECT_EQ(list.count(), kRecurring + qsizetype(std::size(cases)) + 50000);
  // Stored before the 50000 paths were added, so it must have survived the growth of the table.
  EXPECT_EQ(list.value(loneSurrogate), "7");
}

// Entries read back field by field and as dictionaries, wide names included, and a field an
// entry lacks is no key of its dictionary.
TEST(RemoteListingEntries, FieldsReadBackAndMissingOnesAreNoKeys) {
  ListingEntries entries;
  const QString wide = QString::fromUtf8("\xE4\xB8\xAD.txt");
  entries.append(u"a.txt", u"12", u"2024-05-01 10:20:30", u"3");
  // std::nullopt marks a field the entry lacks. An empty text, as in the size of the next entry,
  // is a field that is present.
  entries.append(wide, std::nullopt, u"2024-05-02 00:00:00", std::nullopt);
  entries.append(QString::fromUtf8("\xC3\xA9"), u"", std::nullopt, u"1");
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(summary(entries), (QStringList{"a.txt|12|2024-05-01 10:20:30|3", wide + "|-|2024-05-02 00:00:00|-",
                                           QString::fromUtf8("\xC3\xA9||-|1")}));
  EXPECT_EQ(entries.field(1, ListingEntries::ModificationDate), "2024-05-02 00:00:00");
  EXPECT_TRUE(entries.field(1, ListingEntries::Size).isNull());
  EXPECT_FALSE(entries.has(1, ListingEntries::Version));
  // Needed beside the next check, because a missing key would also turn into an empty string
  // there.
  EXPECT_TRUE(entries.has(2, ListingEntries::Size));
  EXPECT_EQ(entries.at(2).value("fileSize").toString(), "");
  EXPECT_EQ(entries.at(0), entries.toList().at(0));
}

}  // namespace
