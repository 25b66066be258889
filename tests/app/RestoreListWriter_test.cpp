// The restore list writer with its folder expansions run by the stand-in tool: chunk numbering
// and dealing, the restore chunk format, classic, snapshot and TAV sources, the nothing-found
// texts, the maintenance and cancel stops, the busy service's three tries and names refused.
#include "common/run/RestoreListWriter.h"

#include "StandinInstance.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using run::RestoreEnumerator;
using run::RestoreListWriter;

using vztest::kFixedTime;

// The writer's host with real expansions through the stand-in tool; engine starts are recorded.
class Host : public RestoreListWriter::Host, public RestoreEnumerator::Host {
 public:
  // The default of -1 switches cancelling off. Zero cancels at once, because dealtSeen also starts
  // at 0; a larger n cancels once totalsChanged has reported n files.
  bool isCancelled() override { return cancelAfterFiles >= 0 && dealtSeen >= cancelAfterFiles; }
  bool isUnderMaintenance() override { return false; }
  bool isNoSpaceLeft() override { return false; }
  bool shouldStop() override { return false; }
  bool isRemoteDirectory(const QString& path) override { return folders.contains(path); }
  // A path missing from sizes counts as 0 bytes, since QHash::value returns a default-constructed
  // double.
  double remoteFileSize(const QString& path) override { return sizes.value(path); }
  // With fixedExpansion set, the prepared result comes back for whatever folder is asked, with no
  // tool run and no call to the sink. Otherwise a fresh enumerator reads the current account, so a
  // test may switch accounts between two writes.
  RestoreEnumerator::Result expandFolder(const QString& folder, const RestoreEnumerator::EntrySink& sink) override {
    if (fixedExpansion) return *fixedExpansion;
    RestoreEnumerator enumerator(account, *this);
    // Raised only around the real listing, so startEngine can tell whether an engine was started
    // from inside it or after it had ended.
    expanding = true;
    auto result = enumerator.remoteRestoreEnumeratorAtPath(folder, snapshotFolders, sink);
    expanding = false;
    return result;
  }
  // Nothing is transferred here. The call, the listing state and the chunk count are noted
  // together, so the same index in the three lists describes the same start.
  void startEngine(int engine, const QString& chunk) override {
    starts << QString("%1 %2").arg(engine).arg(chunk);
    expandingAtStart << expanding;
    if (written) writtenAtStart << written->load();
  }
  void sessionLine(const QString& line) override { session << line; }
  // This closes the loop for cancelling: the file total the writer reports is what isCancelled
  // compares with its limit.
  void totalsChanged(qint64 files, double) override { dealtSeen = files; }
  void alert(const QString& text) override { alerts << text; }
  void trace(const QString& line) override { traces << line; }
  // The path is remembered so that a test can expect it in the tool's arguments and later check
  // that the file is gone. The text is the private key the TAV test gives its second account.
  QString createKeyFile() override {
    keyFile = keys.path() + "/k.txt";
    vztest::writeText(keyFile, "k3y");
    return keyFile;
  }
  void removeKeyFile(const QString& path) override { QFile::remove(path); }

  RestoreEnumerator::Account account;
  // folders decides what isRemoteDirectory answers, and so which selected paths are expanded; a
  // path left out is treated as a single file. A snapshot folder has to be in both lists.
  QStringList folders, snapshotFolders;
  QHash<QString, double> sizes;
  // Stays in force for later writes too, until a test replaces it.
  std::optional<RestoreEnumerator::Result> fixedExpansion;
  qint64 cancelAfterFiles = -1, dealtSeen = 0;
  QStringList starts, session, alerts, traces;
  const std::atomic<int>* written = nullptr;  // the chunks counted, as the engines' queue sees them
  QList<int> writtenAtStart;
  bool expanding = false;  // inside a real expansion, its listing tool running
  QList<bool> expandingAtStart;
  QTemporaryDir keys;
  QString keyFile;
};

class RestoreListWriterTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may rely on both accounts
  // existing. They start out on the classic one.
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    options_.paths.processFolder = work_.path() + "/run";
    options_.paths.chunkTemplate = work_.path() + "/run/Chunk_%d.txt";
    classic();
  }
  void classic() {
    // Clearing the whole account first drops TAV settings such as the key choice and the proxy
    // argument.
    host_.account = {};
    host_.account.tool = service_.classicTool();
    host_.account.user = "ann";
    host_.account.server = "127.0.0.1";
    host_.account.password = "annpw";
    host_.account.directPort = "873";
    options_.tav = false;
  }
  // The account's flag steers the enumerator and the option's flag steers the writer, so both are
  // set together. Passing false selects a private key, which reaches the tool through a key file.
  void tav(bool defaultKey = true) {
    host_.account = {};
    host_.account.tool = service_.vptavTool();
    host_.account.user = "jdoe";
    host_.account.server = "127.0.0.1";
    host_.account.password = "tavpw";
    host_.account.tav = true;
    host_.account.defaultKey = defaultKey;
    host_.account.proxyArgument = "--proxy=";
    options_.tav = true;
  }
  RestoreListWriter::Result write(const QStringList& selection) {
    // Writer and enumerator must agree on which folders are snapshots, so the host's list is
    // copied just before the run.
    options_.snapshotFolders = host_.snapshotFolders;
    // A new writer serves each call, but the counter is shared: an atomic cannot be copied, so the
    // writer counts in chunks_ itself and the tests read it afterwards.
    RestoreListWriter writer(host_, options_, chunks_);
    return writer.run(selection);
  }
  // Gives the base folder as the first element and the entries after it. A newline at the end of
  // the file would show up as an extra empty element, so comparing whole lists also checks that
  // there is none.
  QStringList chunk(int n) {
    return QString::fromUtf8(platform::readWholeFile(options_.paths.chunkPath(n))).split('\n');
  }
  QJsonArray argv(int run) { return service_.toolRuns().value(run).value("argv").toArray(); }

  vztest::StandinInstance service_;
  QTemporaryDir work_;
  Host host_;
  RestoreListWriter::Options options_;
  std::atomic<int> chunks_{0};
};

TEST_F(RestoreListWriterTest, AClassicFolderOf2000FilesFillsTwoListsThenEndsWithTwoShortChunks) {
  ASSERT_EQ(service_.seedBulk("ann", "/Big", 2000), 2000);
  host_.folders << "/Big";
  // Lets the host sample the chunk count at the moment an engine starts, which could not be
  // recovered after the run.
  host_.written = &chunks_;
  const auto result = write({"/Big"});

  EXPECT_EQ(result.ending, RestoreListWriter::Ending::Normal);
  EXPECT_EQ(result.totalFileCount, 2000);
  EXPECT_EQ(chunks_.load(), 4);
  // Four chunks but two starts: only the first chunk of each engine starts it, and chunks 2 and 3
  // are left to be picked up through the count.
  EXPECT_EQ(host_.starts, QStringList({"1 " + options_.paths.chunkPath(0), "2 " + options_.paths.chunkPath(1)}));
  // An engine's first chunk is not counted yet while it starts: the other engine, ending
  // meanwhile, cannot take it as its next one.
  EXPECT_EQ(host_.writtenAtStart, QList<int>({0, 1}));
  // Both engines start on the first chunks while the listing is still being read.
  EXPECT_EQ(host_.expandingAtStart, QList<bool>({true, true}));
  // Files are dealt in turn to two open lists, and a list is closed at 950. After 1900 files
  // chunks 0 and 1 are full; the remaining 100 go 50 each into chunks 2 and 3.
  const int sizes[] = {950, 950, 50, 50};
  QSet<QString> all;
  for (int n = 0; n < 4; ++n) {
    const QStringList lines = chunk(n);
    EXPECT_EQ(lines.first(), "") << n;  // classic folder entries are full paths
    EXPECT_EQ(lines.size() - 1, sizes[n]) << n;
    for (const QString& entry : lines.mid(1)) {
      EXPECT_TRUE(entry.startsWith("/Big/")) << entry.toStdString();
      all.insert(entry);
    }
  }
  // The four chunks hold 2000 lines together, so 2000 distinct entries means that no file was
  // dealt twice and none was lost.
  EXPECT_EQ(all.size(), 2000);
  // The expansion's exact command line (the password only in the environment).
  EXPECT_EQ(argv(0), QJsonArray({"-r", "-n", "-z", "-t", "--stats", "--timeout=90", "--port=873",
                                 "ann@127.0.0.1::derivud/Big/"}));
  EXPECT_TRUE(service_.toolRuns().value(0).value("passwordMatched").toBool());
}

TEST_F(RestoreListWriterTest, AFolderWhoseNameIsNotUtf8ReachesTheToolAsItsBytes) {
  // The byte 0xff never occurs in valid UTF-8, so plain decoding would lose it. The space after it
  // also matters to the compiler: a hex escape runs on through following hex digits, and the "d"
  // of "dir" is one.
  const QString folder = platform::filenames::toText(QByteArray("/Bad\xff dir"));
  ASSERT_TRUE(service_.seedFile("ann", folder + "/a.txt", "a", kFixedTime));
  host_.folders << folder;
  const auto result = write({folder});
  EXPECT_EQ(result.totalFileCount, 1) << host_.traces.join('\n').toStdString();
  // Compared as raw bytes, since text would hide a changed byte. The leading newline ends the
  // empty base line of a classic folder chunk.
  EXPECT_EQ(platform::readWholeFile(options_.paths.chunkPath(0)), QByteArray("\n/Bad\xff dir/a.txt"));
  EXPECT_TRUE(service_.toolRuns().value(0).value("passwordMatched").toBool());
}

// A chunk has one base line for its entries, so files of different folders cannot share one. After
// sorting, one.txt opens the first list and two.txt the second; three.txt has the base /Y, fits
// neither, and goes into a third chunk.
TEST_F(RestoreListWriterTest, SingleFilesAreSortedAndTheirBaseFolderCutsTheChunks) {
  host_.sizes = {{"/X/one.txt", 10}, {"/X/two.txt", 20}, {"/Y/three.txt", 30}};
  const auto result = write({"/Y/three.txt", "/X/two.txt", "/X/one.txt"});

  EXPECT_EQ(result.ending, RestoreListWriter::Ending::Normal);
  EXPECT_EQ(result.totalBytes, 60);
  EXPECT_EQ(chunks_.load(), 3);
  EXPECT_EQ(chunk(0), QStringList({"/X", "one.txt"}));
  EXPECT_EQ(chunk(1), QStringList({"/X", "two.txt"}));
  EXPECT_EQ(chunk(2), QStringList({"/Y", "three.txt"}));
  EXPECT_EQ(host_.starts, QStringList({"1 " + options_.paths.chunkPath(0), "2 " + options_.paths.chunkPath(1)}));
  EXPECT_TRUE(service_.toolRuns().isEmpty());  // single files are never expanded
}

TEST_F(RestoreListWriterTest, BaseFoldersOfSelectedFiles) {
  // A file at the top, or a name without a slash, has the base "/". A leading version number stays
  // in front, as in 3/Docs. In the last case the 4 inside the backup folder's name is also put in
  // front as the version.
  const struct {
    const char* path;
    const char* base;
  } cases[] = {{"/a.txt", "/"},
               {"/Docs/Sub/a.txt", "/Docs/Sub"},
               {"3/Docs/a.txt", "3/Docs"},
               {"a.txt", "/"},
               {"/BackUp_nightly.4_ann/Docs/a.txt", "4/BackUp_nightly.4_ann/Docs"}};
  for (const auto& c : cases) EXPECT_EQ(RestoreListWriter::baseFolderOfFile(c.path), c.base) << c.path;
}

TEST_F(RestoreListWriterTest, ASnapshotFolderIsReadFromItsSnapshotWithTheVersionAsBase) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "old", kFixedTime));
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/Sub/b.txt", "bee", kFixedTime));
  ASSERT_EQ(service_.snapshot("ann"), 1);
  // Seeded after the snapshot was taken, so it would appear in the list only if the current files
  // were read instead of version 1.
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/later.txt", "new", kFixedTime));
  host_.folders << "1/Docs";
  host_.snapshotFolders << "1/Docs";
  write({"1/Docs"});

  EXPECT_EQ(argv(0).last().toString(), "ann@127.0.0.1::derivud1/Docs/");
  QStringList lines = chunk(0);
  // The version moves out of the path into the base line: 1/Docs is requested, "1" is the base and
  // the entries start at /Docs. The base is taken off before the two chunks are merged.
  EXPECT_EQ(lines.takeFirst(), "1");
  lines << chunk(1).mid(1);
  // The two files are spread over two chunks, so their order is fixed by sorting. Uppercase sorts
  // before lowercase, which puts Sub/b.txt ahead of a.txt.
  lines.sort();
  EXPECT_EQ(lines, QStringList({"/Docs/Sub/b.txt", "/Docs/a.txt"}));  // no later.txt: it is not in the snapshot
}

TEST_F(RestoreListWriterTest, TavFoldersListFullPathsReadFromTheRootWithEitherKey) {
  for (const bool defaultKey : {true, false}) {
    SCOPED_TRACE(defaultKey);
    const QString login = defaultKey ? "jdoe" : "jkey";
    if (!defaultKey) {
      ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                          {"password", "tavpw"},
                                          {"type", "KVSYNC"},
                                          {"enctype", "PRIVATE"},
                                          {"privateKey", "k3y"}}));
    }
    ASSERT_TRUE(service_.seedFile(login, "/Docs/a.txt", "a", kFixedTime));
    ASSERT_TRUE(service_.seedFile(login, "/Docs/Sub/b b.txt", "b", kFixedTime));
    tav(defaultKey);
    // Has to follow tav(), which resets the user to jdoe.
    host_.account.user = login;
    host_.folders = {"/Docs"};
    // Tool runs add up over both passes of the loop, so the count before the write is the index of
    // this pass's first run.
    const qsizetype before = service_.toolRuns().size();
    const auto result = write({"/Docs"});

    EXPECT_EQ(result.totalFileCount, 2);
    EXPECT_EQ(chunk(0), QStringList({"/", "/Docs/Sub/b b.txt"}));
    EXPECT_EQ(chunk(1), QStringList({"/", "/Docs/a.txt"}));
    QJsonArray expected{"--search", "--xml-output", "--case", "--timeout=900", "--port=443", "--proxy="};
    if (!defaultKey) expected.append(QString("--pvt-key=" + host_.keyFile));
    // The double slash comes from the root followed by the full path /Docs/.
    expected.append(QString(login + "@127.0.0.1::derivud//Docs/"));
    EXPECT_EQ(argv(int(before)), expected);
    if (!defaultKey) {
      EXPECT_FALSE(QFile::exists(host_.keyFile));  // removed after the run
    }
  }
}

TEST_F(RestoreListWriterTest, FoldersThatYieldNothingLogWhyAndTheRestoreGoesOn) {
  // An answer without an "ok" field counts as success, because toBool is given true as its
  // default.
  ASSERT_TRUE(service_.control("POST", "/control/seed", {{"login", "ann"}, {"path", "/Empty"}, {"folder", true}})
                  .value("ok")
                  .toBool(true));
  ASSERT_TRUE(service_.seedFile("ann", "/Full/a.txt", "a", kFixedTime));
  host_.folders << "/Empty"
                << "/Full";
  auto result = write({"/Empty", "/Full"});
  // The listing answered: the folder is empty, and no connection is blamed.
  EXPECT_EQ(host_.session, QStringList{"No items found in '/Empty'"});
  EXPECT_EQ(result.totalFileCount, 1);
  // An empty folder is a valid answer, so it does not mark the run as failed, unlike the two
  // errors below.
  EXPECT_FALSE(result.enumerationFailed);

  // A listing that failed otherwise blames the connection.
  host_.session.clear();
  // From here on the tool is bypassed and the same error is returned for each expansion.
  host_.fixedExpansion =
      RestoreEnumerator::Result{{}, "rsync: failed to connect to 127.0.0.1: Connection refused (111)", false, {}};
  result = write({"/Empty"});
  EXPECT_EQ(host_.session, QStringList{"No items found in '/Empty' Reason: Unable to connect to server"});
  EXPECT_TRUE(result.enumerationFailed);

  // An expansion whose error names an I/O error gets the short form; nothing found at all.
  host_.session.clear();
  host_.fixedExpansion = RestoreEnumerator::Result{{}, "IOERROR [/Gone], :Path not Found", false, {}};
  host_.folders << "/Gone";
  result = write({"/Gone"});
  EXPECT_EQ(host_.session, QStringList{"No items found in '/Gone'"});
  EXPECT_EQ(result.ending, RestoreListWriter::Ending::NothingFound);
  EXPECT_TRUE(result.enumerationFailed);
}

TEST_F(RestoreListWriterTest, MaintenanceStopsTheListingAndEncryptionFailureAlertsAndGoesOn) {
  ASSERT_TRUE(service_.seedFile("ann", "/A/a.txt", "a", kFixedTime));
  ASSERT_TRUE(service_.seedFile("ann", "/B/b.txt", "b", kFixedTime));
  host_.folders << "/A"
                << "/B";
  // The fault fires once, for /A only, so /B is still listed and supplies the single file counted
  // below.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "/A"}, {"action", "error:key"}, {"times", 1}}));
  auto result = write({"/A", "/B"});
  EXPECT_EQ(host_.alerts, QStringList{"Enter a valid encryption key"});
  EXPECT_EQ(result.ending, RestoreListWriter::Ending::Normal);
  EXPECT_EQ(result.totalFileCount, 1);
  EXPECT_TRUE(result.enumerationFailed);

  // The host keeps answering false to isUnderMaintenance, so the stop has to come from the
  // service's reply to the listing.
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "M"}}));
  result = write({"/A", "/B"});
  EXPECT_EQ(result.ending, RestoreListWriter::Ending::Maintenance);
  // The first write left a chunk behind, so zero also shows that the count starts afresh with each
  // run.
  EXPECT_EQ(chunks_.load(), 0);
}

TEST_F(RestoreListWriterTest, ThreeTryLaterAnswersTwoMinutesApartGiveUpWithTheirAlert) {
  tav();
  host_.folders << "/Docs";
  // With the clock fixed, time spent running the tests does not count, so the waits can be
  // compared to the exact millisecond.
  platform::Clock::setFixed(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
  const qint64 start = platform::Clock::currentMSecsSinceEpoch();
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "error:try-later"}, {"times", -1}}));
  const auto result = write({"/Docs"});
  // Must be read before the reset below, which brings back the real time.
  const qint64 waited = platform::Clock::currentMSecsSinceEpoch() - start;
  platform::Clock::reset();

  EXPECT_EQ(service_.toolRuns().size(), 3);
  // Three tries have two pauses between them: 2 x 120 s = 240000 ms. There is no further wait
  // after the last try.
  EXPECT_EQ(waited, 2 * 120 * 1000);
  EXPECT_EQ(host_.alerts, QStringList{"Failed to retrieve the information. Try later"});
  EXPECT_EQ(result.ending, RestoreListWriter::Ending::NothingFound);
  EXPECT_TRUE(result.enumerationFailed);
}

TEST_F(RestoreListWriterTest, NamesThatCouldLeaveTheFolderOrBreakALineAreRefused) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/x.txt", "x", kFixedTime));
  host_.folders << "/Docs";
  const QString t = "2024-05-01 10:20:30";
  // The fault replaces the listing with three lines of mode, size, time and name. The first name
  // climbs out directly; a/../../b goes down one level and up two, ending one above the folder.
  ASSERT_TRUE(service_.addFault({{"target", "tool"},
                                 {"match", "enumerate"},
                                 {"times", 1},
                                 {"action", QString("stdout:[-rw-r--r--][3][" + t + "][../evil]\n[-rw-r--r--][3][" + t +
                                                    "][ok.txt]\n[-rw-r--r--][3][" + t + "][a/../../b]")}}));
  const auto result = write({"/Docs", "/../etc/passwd"});
  EXPECT_EQ(result.totalFileCount, 1);
  EXPECT_EQ(chunk(0), QStringList({"", "/Docs/ok.txt"}));
  // The selected path is refused ahead of the names the listing brings, hence this order.
  EXPECT_EQ(result.refused, QStringList({"/../etc/passwd", "../evil", "a/../../b"}));

  // A list holds one entry per line, so a line break inside a name would turn it into two entries.
  EXPECT_FALSE(RestoreEnumerator::isSafeRemoteName("a\nb"));
  EXPECT_FALSE(RestoreEnumerator::isSafeRemoteName("a\rb"));
  EXPECT_FALSE(RestoreEnumerator::isSafeRemoteName(QString("a") + QChar(0)));
  // Dots count only when they make up a whole path component; "..y" is an ordinary name.
  EXPECT_TRUE(RestoreEnumerator::isSafeRemoteName("/x/..y/z"));
}

// U+F72E and U+F72F stand for the bytes "." and "/" of a name that is not UTF-8: a name made of
// them is the bytes "../" once written into a list, and is refused as such, whether the service
// lists it or it is selected.
TEST_F(RestoreListWriterTest, CharactersStandingForDotAndSlashCountAsThoseBytes) {
  tav();
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/ok.txt", "x", kFixedTime));
  host_.folders << "/Docs";
  const QString item = "<item mod_time=\"t\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\"%1\"/>";
  // The low byte of each character is the byte it stands for: 0xF72E is 0x2E, a dot, and 0xF72F is
  // 0x2F, a slash. Once written out, the name would read /Docs/../../etc/shadow.
  const QString hostile = "/Docs/&#xF72E;&#xF72E;&#xF72F;&#xF72E;&#xF72E;&#xF72F;etc&#xF72F;shadow";
  ASSERT_TRUE(
      service_.addFault({{"target", "tool"},
                         {"match", "/Docs"},
                         {"times", 1},
                         {"action", QString("stdout:" + item.arg(hostile) + "\n" + item.arg("/Docs/ok.txt"))}}));
  const QString up = QString(QChar(0xF72E)) + QChar(0xF72E) + QChar(0xF72F);
  // Covers both ways in: one such name from the listing and one from the selection, which would
  // become /Docs/../../x.txt.
  const auto result = write({"/Docs", "/Docs/" + up + up + "x.txt"});

  EXPECT_EQ(result.totalFileCount, 1);
  EXPECT_EQ(chunk(0), QStringList({"/", "/Docs/ok.txt"}));
  EXPECT_EQ(result.refused.size(), 2) << result.refused.join(", ").toStdString();
  for (int n = 0; n < chunks_.load(); ++n)
    EXPECT_FALSE(platform::readWholeFile(options_.paths.chunkPath(n)).contains("..")) << n;
  EXPECT_FALSE(RestoreEnumerator::isSafeRemoteName("/a/" + up + "b"));
  EXPECT_FALSE(RestoreEnumerator::isSafeRemoteName(QString(QChar(0xF700)) + "x"));         // a NUL byte
  EXPECT_TRUE(RestoreEnumerator::isSafeRemoteName("/a/" + QString(QChar(0xF72E)) + "b"));  // ".b"
}

// Whatever the service names, an entry lands inside the chosen folder: ".." never climbs out of
// it and a link already there never leads out of it.
TEST_F(RestoreListWriterTest, EntriesThatWouldLeaveTheRestoreFolderAreRefused) {
  QTemporaryDir into, outside;
  // QFile::link takes the target first: Docs inside the restore folder points out of it, while
  // Near below points to a folder within it.
  ASSERT_TRUE(QFile::link(outside.path(), into.path() + "/Docs"));
  ASSERT_TRUE(QDir().mkpath(into.path() + "/Inner/Sub"));
  ASSERT_TRUE(QFile::link(into.path() + "/Inner/Sub", into.path() + "/Near"));
  options_.restoreFolder = into.path();
  host_.folders << "/Docs";
  // The sizes are powers of two, so the byte total tells which entries were accepted: 2 + 8 = 10
  // can only be /Other/b.txt and /Near/d.txt. /Other/../../c.txt goes down one level and up two,
  // so it is refused.
  host_.fixedExpansion = RestoreEnumerator::Result{
      {{"/Docs/a.txt", "1"}, {"/Other/b.txt", "2"}, {"/Other/../../c.txt", "4"}, {"/Near/d.txt", "8"}}, {}, false, {}};
  const auto result = write({"/Docs"});

  EXPECT_EQ(result.totalFileCount, 2);
  EXPECT_EQ(result.totalBytes, 10);
  QStringList listed = chunk(0).mid(1) + chunk(1).mid(1);
  listed.sort();
  EXPECT_EQ(listed, QStringList({"/Near/d.txt", "/Other/b.txt"}));
  EXPECT_EQ(result.refused, QStringList({"/Docs/a.txt", "/Other/../../c.txt"}));

  // What counts is where the path ends up: /Inner/Sub/../../e goes down two and up two and is /e,
  // still inside. "/" names the restore folder itself, not an entry in it, and is refused; /Docs
  // is refused even without a path behind the link.
  const struct {
    const char* entry;
    bool inside;
  } cases[] = {{"/a/b.txt", true}, {"a/./b", true},  {"/a/../b", true},    {"/../b", false},
               {"/", false},       {"/Docs", false}, {"/Docs/x/y", false}, {"/Inner/Sub/../../e", true}};
  for (const auto& c : cases) EXPECT_EQ(RestoreListWriter::staysInside(into.path(), c.entry), c.inside) << c.entry;
}

TEST_F(RestoreListWriterTest, CancelDuringAFolderStopsTheWriter) {
  ASSERT_EQ(service_.seedBulk("ann", "/Big", 1000), 1000);
  host_.folders << "/Big";
  host_.cancelAfterFiles = 0;  // cancelled before the first file is dealt
  const auto result = write({"/Big"});
  // No file was dealt, yet the ending is Cancelled and not NothingFound, so the user's stop is not
  // reported as an empty selection.
  EXPECT_EQ(result.ending, RestoreListWriter::Ending::Cancelled);
  EXPECT_EQ(chunks_.load(), 0);
  EXPECT_TRUE(host_.starts.isEmpty());
}

}  // namespace
