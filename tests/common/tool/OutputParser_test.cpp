/*
 * Checks the parser that turns lines of tool output into key and value pairs, and the record
 * classes that receive them. A line comes in one of two forms: bracketed values, whose keys follow
 * from the option number and their position, or an element whose attributes name their own keys.
 * The parser first clears the handler it is given and then hands over each pair. The tables test
 * this with a recording handler, later tests read the getters of the real records, and the last
 * test feeds damaged lines to both. A result of 0 means that the line was parsed; -1 and -2 mean
 * that it was refused.
 */
#include "TestSupport.h"
#include "common/tool/KVSYNCParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QRandomGenerator>

namespace {

// Keys and values as standard strings, so failures print them readably.
using Fields = std::map<std::string, std::string>;

// Records every key and value the parser hands over, so the parser is tested apart from the
// record classes.
class RecordingHandler : public DataHandler {
 public:
  void clearData() override {
    fields.clear();
    // Counted so that a test can demand exactly one clearing for each line.
    ++clears;
  }
  void data(const QString& value, QStringView key) override {
    // The key arrives as a view, so it is copied into a string of its own. A key that comes twice
    // keeps its last value.
    fields[key.toString().toStdString()] = value.toStdString();
  }
  Fields fields;
  int clears = 0;
};

QStringList lines(const QString& fileName) {
  // If the file ends with a line break, the split yields one more, empty line, which the callers
  // parse like the others.
  return vztest::readText(QStringLiteral(VZ_TEST_DATA_DIR "/") + fileName).split(u'\n');
}

// One row of the tables: the line and option that go in, and the result and the complete set of
// fields that must come out.
struct LineCase {
  const char* name;
  QString line;
  int option;
  int result;
  Fields fields;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, GivesResultAndFields) {
  const LineCase& c = GetParam();
  RecordingHandler record;
  // Left in place to show that an earlier line's fields are gone afterwards, also when the new
  // line is refused.
  record.fields["stale"] = "value from an earlier line";
  EXPECT_EQ(KVSYNCParser::parseLineStr(c.line, record, c.option), c.result);
  EXPECT_EQ(record.clears, 1);
  EXPECT_EQ(record.fields, c.fields);
}

// Holds the first nine values of a progress line. The cases add the tenth, the file name, which is
// where stray brackets can occur.
const QString kProgressHead =
    "[000000000512][000000000512][000003146240][000003147474][000000001234][100.0][512.00kB/s]"
    "[00:00:00][Incremental Backup]";
const Fields kProgressFields{
    {"offset", "000000000512"}, {"size", "000000000512"},     {"tottrf_sz", "000003146240"},
    {"tot_sz", "000003147474"}, {"cum_size", "000000001234"}, {"per", "100.0"},
    {"rate_trf", "512.00kB/s"}, {"remain_time", "00:00:00"},  {"trf_type", "Incremental Backup"}};

Fields progressWith(const QString& name) {
  Fields f = kProgressFields;
  f["fname"] = name.toStdString();
  return f;
}

// The first character decides the form. Any other start, even a blank before the bracket, gives
// -2. A line that is too short, has fewer values than the option has keys, or comes with an option
// without keys gives -1.
INSTANTIATE_TEST_SUITE_P(Dispatch, ParseLine,
                         ::testing::Values(LineCase{"empty", "", 0, -1, {}}, LineCase{"one_character", "[", 0, -1, {}},
                                           LineCase{"one_angle", "<", 0, -1, {}},
                                           LineCase{"letter_first", "sent 120 bytes", 0, -2, {}},
                                           LineCase{"blank_before_bracket", " [deleted][/a]", 4, -2, {}},
                                           LineCase{"too_few_fields", "[deleted]", 4, -1, {}},
                                           LineCase{"option_without_keys", "[a][b]", 9, -1, {}},
                                           LineCase{"negative_option", "[a][b]", -1, -1, {}}));

// The option picks the list of keys, and values are assigned by position. When there are more
// values than keys, the surplus joins the last one with its brackets kept: option 4 has the keys
// op and fname, so "[deleted][/a][b][c]" gives fname "/a][b][c". That is how a file name with
// brackets in it survives. An empty first value still uses up its key, as in "[][a][b]".
INSTANTIATE_TEST_SUITE_P(
    Bracket, ParseLine,
    ::testing::Values(
        LineCase{"progress", kProgressHead + "[Users/ann/notes.txt]", 0, 0, progressWith("Users/ann/notes.txt")},
        LineCase{"restore_progress_same_keys", kProgressHead + "[a.txt]", 7, 0, progressWith("a.txt")},
        LineCase{"name_with_one_bracket", kProgressHead + "[Docs/draft [v2] final].txt]", 0, 0,
                 progressWith("Docs/draft [v2] final].txt")},
        LineCase{"double_bracket_loses_one", kProgressHead + "[a]]b]", 0, 0, progressWith("a]b")},
        LineCase{"surplus_pieces_join_last_keeping_brackets",
                 "[deleted][/a][b][c]",
                 4,
                 0,
                 {{"op", "deleted"}, {"fname", "/a][b][c"}}},
        LineCase{"surplus_with_two_keys", "[x][y][z]", 5, 0, {{"quota_used", "x"}, {"files_count", "y][z"}}},
        LineCase{"text_before_bracket_dropped", "[1]junk[2]", 6, 0, {{"folder_size", "1"}, {"files_count", "2"}}},
        LineCase{"piece_without_bracket_whole", "[1]2]", 6, 0, {{"folder_size", "1"}, {"files_count", "2"}}},
        LineCase{"no_closing_bracket", "[a][b", 4, 0, {{"op", "a"}, {"fname", "b"}}},
        LineCase{"empty_values_dropped", "[][a][b]", 4, 0, {{"op", ""}, {"fname", "a][b"}}},
        LineCase{"search",
                 "[2024-05-01 10:20:30][1234][3][0][/Docs/report.pdf]",
                 1,
                 0,
                 {{"mod_time", "2024-05-01 10:20:30"},
                  {"size", "1234"},
                  {"file_ver", "3"},
                  {"in_trash", "0"},
                  {"fname", "/Docs/report.pdf"}}},
        LineCase{"listing",
                 "[-rw-r--r--][1234][3][2024-05-01 10:20:30][a b.txt]",
                 2,
                 0,
                 {{"perm", "-rw-r--r--"},
                  {"size", "1234"},
                  {"file_ver", "3"},
                  {"mod_time", "2024-05-01 10:20:30"},
                  {"fname", "a b.txt"}}},
        LineCase{"version",
                 "[2024-05-01 10:20:30][1234][3]",
                 3,
                 0,
                 {{"mod_time", "2024-05-01 10:20:30"}, {"size", "1234"}, {"ver", "3"}}},
        LineCase{"classic_search",
                 "[drwxr-xr-x][0][2024-05-01 10:20:30][.]",
                 8,
                 0,
                 {{"perm", "drwxr-xr-x"}, {"size", "0"}, {"mod_time", "2024-05-01 10:20:30"}, {"fname", "."}}}));

// Keys are taken from the line itself, so the option plays no part. An attribute counts once a
// blank or "/>" follows it: with a bare ">" directly after the closing quote the last one is lost,
// and a blank before that ">" keeps it. Blanks and "/>" inside quotes belong to the value.
INSTANTIATE_TEST_SUITE_P(
    Attribute, ParseLine,
    ::testing::Values(
        LineCase{"quota_option_ignored",
                 R"(<q quota_used="524288" files_count="3"/>)",
                 5,
                 0,
                 {{"quota_used", "524288"}, {"files_count", "3"}}},
        LineCase{"entities", R"(<i fname="a&amp;b&#65;&#x42;&foo;"/>)", 0, 0, {{"fname", "a&bAB&foo;"}}},
        LineCase{"quoted_blanks_and_markup",
                 R"(<i fname="my  file /> x.txt" size="1"/>)",
                 0,
                 0,
                 {{"fname", "my  file /> x.txt"}, {"size", "1"}}},
        LineCase{"closed_without_slash_loses_last", R"(<i op="deleted" fname="/a">)", 0, 0, {{"op", "deleted"}}},
        LineCase{"blank_before_close_keeps_last",
                 R"(<i op="deleted" fname="/a" >)",
                 0,
                 0,
                 {{"op", "deleted"}, {"fname", "/a"}}},
        LineCase{"no_close_at_all", R"(<i op="deleted" fname="/a")", 0, 0, {{"op", "deleted"}}},
        LineCase{"unclosed_quote", R"(<i op="deleted fname="/a"/>)", 0, 0, {}},
        LineCase{"stops_at_element_end", R"(<i op="a"/> fname="b"/>)", 0, 0, {{"op", "a"}}},
        LineCase{"empty_element", "<i/>", 0, 0, {}},
        LineCase{"empty_value", R"(<i op="" fname="x"/>)", 0, 0, {{"op", ""}, {"fname", "x"}}},
        LineCase{"malformed_tokens_skipped", R"(<i k= m=x/>)", 0, 0, {}},
        LineCase{"malformed_then_good", R"(<i k= op="ok"/>)", 0, 0, {{"op", "ok"}}},
        LineCase{"key_without_quotes", R"(<i size=12 op="ok"/>)", 0, 0, {{"size", ""}, {"op", "ok"}}}));

TEST(OutputParser, DecodesEntities) {
  // Text is decoded once only, so "&amp;amp;" becomes "&amp;" and not "&". Unknown or empty
  // entities stay as they are, a numeric one may lack its semicolon when another follows, and a
  // number too large for a character becomes the replacement character.
  const struct {
    const char* in;
    QString out;
  } cases[] = {
      {"plain text", "plain text"},
      {"&amp;&apos;&quot;&lt;&gt;", "&'\"<>"},
      {"a&amp;b&#65;&#x42;&foo;", "a&bAB&foo;"},
      {"&#;&#x;&#q;", "&#;&#x;&#q;"},
      {"&#65&#66;", "AB"},
      {"&", "&"},
      {"&am", "&am"},
      {"&#", "&#"},
      {"&#x4e2d;&#20013;", QString::fromUtf8("\xE4\xB8\xAD\xE4\xB8\xAD")},
      {"&#x1F600;", QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"&#99999999999999999999;", QString(QChar(QChar::ReplacementCharacter))},
      {"&amp;amp;", "&amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringByDecodingXMLEntities(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(OutputParser, WebFormRefusesDocumentLines) {
  RecordingHandler record;
  EXPECT_EQ(KVSYNCParser::xmlWebParseStringData(R"(<?xml version="1.0"?>)", record), -2);
  EXPECT_EQ(KVSYNCParser::xmlWebParseStringData(R"(<tree name="x">)", record), -2);
  EXPECT_EQ(KVSYNCParser::xmlWebParseStringData("</tree>", record), -2);
  EXPECT_EQ(KVSYNCParser::xmlWebParseStringData(R"(<item op="deleted" fname="/a"/>)", record), 0);
  // Shows the fields of the last call only; the refused lines before it left nothing behind.
  EXPECT_EQ(record.fields, (Fields{{"op", "deleted"}, {"fname", "/a"}}));
}

TEST(OutputParser, RecordedBackupRunGivesOneRecordPerProgressLine) {
  // One record serves the whole run, as each parse clears it first.
  FileTransferData record;
  QStringList files;
  int chatter = 0;
  for (const QString& line : lines("backup_run_output.txt")) {
    const int result = KVSYNCParser::parseLineStr(line, record, 0);
    if (result == 0) {
      files << record.file() + "|" + record.percentage() + "|" + record.transferType();
    } else {
      ++chatter;
      // A refused line must also empty the record, or the previous file would seem to be reported
      // again.
      EXPECT_TRUE(record.file().isNull()) << qPrintable(line);
    }
  }
  // A file appears once for each of its progress lines, here at 0.0, 33.3 and 100.0 percent, and
  // not once per file.
  EXPECT_EQ(files,
            (QStringList{"Users/ann/Docs/report.pdf|0.0|Full Backup", "Users/ann/Docs/report.pdf|33.3|Full Backup",
                         "Users/ann/Docs/report.pdf|100.0|Full Backup", "Users/ann/Docs/notes.txt|100.0|Sync File",
                         "Users/ann/Docs/draft [v2] final].txt|100.0|Incremental Backup"}));
  EXPECT_EQ(chatter, 7);
}

TEST(OutputParser, RecordedAttributeRunDecodesNames) {
  FileTransferData record;
  QStringList files;
  for (const QString& line : lines("tav_output_attribute.txt"))
    if (KVSYNCParser::parseLineStr(line, record, 0) == 0) files << record.file() + "|" + record.totalSize();
  EXPECT_EQ(files,
            (QStringList{"Users/ann/Documents/report.pdf|3145728", "Users/ann/Tom & Jerry \"1\" <a>.txt|3145738"}));
}

// Feeds every record class every key it knows through both forms and reads the getters back.
TEST(ResultRecords, KeysFillTheirFields) {
  FileTransferData transfer;
  // All ten values differ, so two keys that were mixed up would show in the comparison.
  ASSERT_EQ(
      KVSYNCParser::parseLineStr("[1][2][3][4][5][6.0][7kB/s][00:00:08][Full Backup][Users/a b.txt]", transfer, 0), 0);
  EXPECT_EQ(QStringList({transfer.offSet(), transfer.fileSize(), transfer.totalTransfer(), transfer.totalSize(),
                         transfer.cumulativeSize(), transfer.percentage(), transfer.transferRate(),
                         transfer.remainingTime(), transfer.transferType(), transfer.file()}),
            QStringList({"1", "2", "3", "4", "5", "6.0", "7kB/s", "00:00:08", "Full Backup", "Users/a b.txt"}));

  SearchData search;
  // The attributes come in another order than the bracket keys of option 1 and include perm, which
  // that list does not have.
  ASSERT_EQ(KVSYNCParser::parseLineStr(
                R"(<item perm="-rw" mod_time="t" size="9" file_ver="3" in_trash="1" fname="/x"/>)", search, 1),
            0);
  EXPECT_EQ(QStringList({search.permissions(), search.modifiedTime(), search.fileSize(), search.fileVersion(),
                         search.inTrash(), search.filePath()}),
            QStringList({"-rw", "t", "9", "3", "1", "/x"}));

  DeleteHandlerData deletion;
  // The count of deleted items can come only through the attribute form: option 4 has just two
  // bracket keys, op and fname.
  ASSERT_EQ(KVSYNCParser::parseLineStr(R"(<s op="op_end" fname="/a" tot_items_deleted="2"/>)", deletion, 4), 0);
  EXPECT_EQ(QStringList({deletion.operationStatus(), deletion.fileName(), deletion.totalItemsDeleted()}),
            QStringList({"op_end", "/a", "2"}));

  QuotaHandlerData quota;
  ASSERT_EQ(KVSYNCParser::parseLineStr(R"(<q quota_used="524288" files_count="3"/>)", quota, 5), 0);
  EXPECT_EQ(quota.usedQuota(), "524288");
  EXPECT_EQ(quota.totalFilesCount(), "3");

  FolderSizeData folder;
  ASSERT_EQ(KVSYNCParser::parseLineStr("[2097152][17]", folder, 6), 0);
  EXPECT_EQ(folder.folderSize(), "2097152");
  EXPECT_EQ(folder.totalFilesCount(), "17");

  FileTransferRateData rate;
  // For bracketed lines option 5 stands for the quota keys; here the attributes bring their own.
  ASSERT_EQ(KVSYNCParser::parseLineStr(R"(<rate trf_type="upload" trf_rate="1024.00KB/s"/>)", rate, 5), 0);
  EXPECT_EQ(rate.fileTransferType(), "upload");
  EXPECT_EQ(rate.fileTransferRate(), "1024.00KB/s");
}

TEST(ResultRecords, ListingTakesBothKeySets) {
  // The two forms name the same things differently, for example resname and fname, or lmd and
  // mod_time. The record must bring both to the same getters.
  RemoteListingData attribute, bracket;
  ASSERT_EQ(KVSYNCParser::parseLineStr(
                R"(<res restype="1" size="1234" ver="3" lmd="2024-05-01 10:20:30" resname="a.txt"/>)", attribute, 2),
            0);
  ASSERT_EQ(KVSYNCParser::parseLineStr("[1][1234][3][2024-05-01 10:20:30][a.txt]", bracket, 2), 0);
  for (const RemoteListingData* r : {&attribute, &bracket}) {
    EXPECT_EQ(r->permissions(), "1");
    EXPECT_EQ(r->fileSize(), "1234");
    EXPECT_EQ(r->version(), "3");
    EXPECT_EQ(r->modifiedDateTime(), "2024-05-01 10:20:30");
    EXPECT_EQ(r->fileName(), "a.txt");
  }
}

TEST(ResultRecords, VersionReadsSizeAsNumberAndKeepsCallerFieldsOutOfParsing) {
  VersionData version;
  // Set before parsing to show that the clearing at the start of a parse removes the caller's
  // fields too.
  version.setFileName("kept until cleared");
  ASSERT_EQ(KVSYNCParser::parseLineStr("[2024-05-01 10:20:30][1234][3]", version, 3), 0);
  EXPECT_EQ(version.lmd(), "2024-05-01 10:20:30");
  EXPECT_EQ(version.version(), "3");
  EXPECT_DOUBLE_EQ(version.sizeInBytes(), 1234.0);
  EXPECT_TRUE(version.size().isNull());      // the display text is the caller's
  EXPECT_TRUE(version.fileName().isNull());  // cleared by the parse

  const struct {
    const char* text;
    double bytes;
  } sizes[] = {{"1.5e3", 1500}, {" 42kB", 42}, {"-7", -7}, {"x1", 0}, {"", 0}, {".", 0}};
  for (const auto& s : sizes) {
    // Called directly, so nothing is cleared between rows. Text without a leading number must
    // therefore set 0 itself: "x1" comes right after "-7" and must not leave -7 behind.
    version.data(s.text, u"size");
    EXPECT_DOUBLE_EQ(version.sizeInBytes(), s.bytes) << s.text;
  }
  version.setVersionID(3);
  version.clearData();
  EXPECT_EQ(version.versionID(), 0);
  EXPECT_EQ(version.sizeInBytes(), 0);
}

TEST(ResultRecords, SearchKeepsPermissionsWhenCleared) {
  SearchData search;
  ASSERT_EQ(KVSYNCParser::parseLineStr("[drwxr-xr-x][0][2024-05-01 10:20:30][Docs]", search, 8), 0);
  ASSERT_EQ(search.permissions(), "drwxr-xr-x");
  // The refused line clears the record, but the permissions of the earlier line stay while path
  // and time go.
  EXPECT_EQ(KVSYNCParser::parseLineStr("chatter", search, 8), -2);
  EXPECT_EQ(search.permissions(), "drwxr-xr-x");
  EXPECT_TRUE(search.filePath().isNull());
  EXPECT_TRUE(search.modifiedTime().isNull());
}

// Random and truncated lines: no line may crash the parser or make it read out of bounds (the
// debug build asserts every index it reads).
TEST(OutputParser, SurvivesRandomAndTruncatedLines) {
  // One well-formed line for each form and some broken ones; every cut below leaves a different
  // damaged end or beginning.
  const QString seeds[] = {
      kProgressHead + "[Users/ann/a ]b.txt]",
      R"(<progress offset="1" size="2" per="100.0" fname="a &amp; &#x42; &#6;"/>)",
      R"(<res restype="0" size="0" ver="0" lmd="2024-05-01 10:20:30" resname="Sub"/>)",
      R"(<i k= m=x/ n="" o="/>" >)",
      "[[[]]]][[]]",
  };
  const QString alphabet = QString::fromUtf8("[]<>\"=/ &#;xa1\xC3\xA9");
  // The fixed seed gives the same lines in each run, so a failure can be repeated.
  QRandomGenerator random(20261212);
  FileTransferData transfer;
  RemoteListingData listing;
  RecordingHandler recording;
  DataHandler* handlers[] = {&transfer, &listing, &recording};
  int parsed = 0;
  const auto feed = [&](const QString& line, int n) {
    // Handlers change with n % 3, and options run from -1 to 9 with n % 11. As 3 and 11 share no
    // factor, each handler meets each option within 33 lines, including the two without keys.
    DataHandler& handler = *handlers[n % 3];
    const int result = KVSYNCParser::parseLineStr(line, handler, n % 11 - 1);
    // A failed ASSERT leaves only this lambda, so the loops go on with the next line.
    ASSERT_TRUE(result == 0 || result == -1 || result == -2);
    parsed += result == 0;
    stringByDecodingXMLEntities(line);
  };
  int n = 0;
  for (const QString& seed : seeds)
    for (qsizetype cut = 0; cut <= seed.size(); ++cut) {
      // Feeds both halves of every cut, from the empty string up to the whole seed.
      feed(seed.left(cut), n++);
      feed(seed.mid(cut), n++);
    }
  for (int i = 0; i < 300000; ++i) {
    QString line;
    // Gives 0 to 47, so empty lines occur as well.
    const int length = random.bounded(48);
    line.reserve(length);
    for (int k = 0; k < length; ++k) line.append(alphabet[random.bounded(alphabet.size())]);
    // Half of the lines get a valid first character, "<" and "[" in turn, so that they reach the
    // two parsers instead of being refused at once.
    if (i % 2 == 0 && !line.isEmpty()) line[0] = i % 4 == 0 ? u'<' : u'[';
    feed(line, n++);
  }
  // Makes sure that a good share of the lines was really parsed; otherwise the test could pass on
  // refusals alone.
  EXPECT_GT(parsed, 1000);
}

}  // namespace
