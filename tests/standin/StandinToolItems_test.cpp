// The stand-in tool's requests on stored items, run with the client's own argument lists: TAV
// searches, enumerations, sizes, versions, delete, trash and put back; the classic
// enumeration, search, dry runs, check mode and snapshot sources; byte names; fault directives.
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vztest::runTool;
using vztest::StandinInstance;
using vztest::ToolResult;

using vztest::kToolTime;
const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// `expected` with "TIMESTAMP" standing for any time stamp matches `text` whole.
bool matchesWithStamps(const QString& text, const QString& expected) {
  const QString pattern = "^" + QRegularExpression::escape(expected).replace("TIMESTAMP", kStamp) + "$";
  return QRegularExpression(pattern).match(text).hasMatch();
}

// Writes a file whose name is given as bytes (it need not be UTF-8).
bool writeBytesNamed(const QByteArray& path, const QByteArray& content) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  ::close(fd);
  return ok;
}

QByteArray readBytesNamed(const QByteArray& path) {
  QFile f;
  const int fd = ::open(path.constData(), O_RDONLY);
  if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return "<missing>";
  return f.readAll();
}

class StandinToolItemsTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "one", kToolTime - 100));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "two!", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/Sub/c.txt", "sub", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/report.pdf", "pdf!!", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/backup_restore_logs_do_not_delete/M/x.xml", "<records/>", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/filelist.ldb", "ldb", kToolTime));
  }

  qint64 quotaUsed() {
    const ToolResult r =
        vptav({"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote("jdoe", "/")});
    const auto m = QRegularExpression("quota_used=\"(\\d+)\"").match(r.out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  }
  QStringList entriesOf(const QString& login, const QString& area) {
    QStringList out;
    for (const QJsonValue& v : service_.dump(login, area).value("entries").toArray())
      out << v.toObject().value("path").toString();
    return out;
  }
  ToolResult remove(const QString& list, bool purge = false) {
    return vptav({purge ? "--deletefrom-trash" : "--delete-items", "--no-relative", "--timeout=900", "--xml-output",
                  "--proxy=", "--port=443", "--files-from=" + file("DeleteFiles.txt", list), remote("jdoe", "/")});
  }
  ToolResult putBack(const QString& list) {
    return vptav({"--moveto-original", "--no-relative", "--timeout=900", "--xml-output", "--proxy=", "--port=443",
                  "--e=" + work_.path() + "/errorM.txt", "--files-from=" + file("MoveFiles.txt", list),
                  remote("jdoe", "/")});
  }
  ToolResult trashSearch() {
    return vptav({"-v", "--search", "--trash", "--xml-output", "--timeout=900", "--port=443", remote("jdoe", "//*")});
  }
};

TEST_F(StandinToolItemsTest, TrashKeepsDeletedFilesWithVersionsAndThumbnailsUntilPutBackOrPurge) {
  // An image with both thumbnails.
  file("up/Pics/p.jpg", "image");
  file("thumbs/Pics/p.jpg_THINT", "int");
  file("thumbs/Pics/p.jpg_THSML", "sml");
  ASSERT_EQ(vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/up.err", "--proxy=",
                   "--files-from=" + file("up.txt", "/Pics/p.jpg\n"), work_.path() + "/up", remote("jdoe", "/")})
                .exit,
            0);
  ASSERT_EQ(
      vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/th.err", "--thumbnail",
             "--proxy=", "--files-from=" + file("th.txt", "/Pics/p.jpg_THINT\n/Pics/p.jpg_THSML\n"),
             work_.path() + "/thumbs", remote("jdoe", "/")})
          .exit,
      0);
  // Current files, versions and the logs count; the listing file does not.
  const qint64 start = 4 + 3 + 3 + 5 + 10 + 5;
  EXPECT_EQ(quotaUsed(), start);

  // Delete: files with their versions and thumbnails go to the trash. The thumbnail names that
  // went along are passed over; a missing name and a thumbnail that never existed give E21.
  ToolResult r =
      remove("/Docs/a.txt\n/Pics/p.jpg\n/Pics/p.jpg_THINT\n/Pics/p.jpg_THSML\n/Docs/none.txt\n/Pics/q.jpg_THINT\n");
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.out, "<item op=\"deleted\" fname=\"/Docs/a.txt\"/>\n<item op=\"deleted\" fname=\"/Pics/p.jpg\"/>\n"
                   "2 item(s) deleted\n");
  EXPECT_EQ(r.errLines(), (QStringList{"IOERROR [/Docs/none.txt] Reason: No such file or directory",
                                       "IOERROR [/Pics/q.jpg_THINT] Reason: No such file or directory"}));
  EXPECT_EQ(quotaUsed(), start);  // the trash and its versions still count
  EXPECT_EQ(entriesOf("jdoe", "trash"), (QStringList{"/Docs/a.txt", "/Pics/p.jpg"}));
  EXPECT_EQ(entriesOf("jdoe", "trash-versions"), QStringList{"/Docs/a.txt"});
  EXPECT_EQ(entriesOf("jdoe", "trash-thumbs"), (QStringList{"/Pics/p.jpg_THINT", "/Pics/p.jpg_THSML"}));
  EXPECT_TRUE(entriesOf("jdoe", "thumbs").isEmpty());

  r = trashSearch();
  EXPECT_EQ(r.exit, 0);
  EXPECT_TRUE(matchesWithStamps(
      r.out, "searching for \"*\" in /\npattern *\n"
             "<item mod_time=\"" +
                 vztest::toolTime(kToolTime) +
                 "\" size=\"4\" file_ver=\"2\" in_trash=\"1\" fname=\"/Docs/a.txt\"/>\n"
                 "<item mod_time=\"TIMESTAMP\" size=\"5\" file_ver=\"1\" in_trash=\"1\" fname=\"/Pics/p.jpg\"/>\n"
                 "2 item(s) found\n"))
      << r.out.toStdString();

  // Put back: an occupied original fails, the other comes back with its versions.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Pics/p.jpg", "newer", kToolTime));
  r = putBack("/Docs/a.txt\n/Pics/p.jpg\n");
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.outLines(), (QStringList{"<item op=\"moved successfully\" fname=\"/Docs/a.txt\"/>",
                                       "<item op=\"failed\" fname=\"/Pics/p.jpg\"/>",
                                       "<summary op=\"op_end\" tot_items_moved=\"1\"/>"}));
  EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/jdoe/files/Docs/a.txt"), "two!");
  EXPECT_TRUE(entriesOf("jdoe", "versions").contains("/Docs/a.txt"));
  EXPECT_EQ(quotaUsed(), start + 5);

  // Delete again, then purge: the bytes go.
  ASSERT_EQ(remove("/Docs/a.txt\n").exit, 0);
  EXPECT_EQ(quotaUsed(), start + 5);
  r = remove("/Docs/a.txt\n/Pics/p.jpg\n", true);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.outLines(), (QStringList{"<item op=\"deleted\" fname=\"/Docs/a.txt\"/>",
                                       "<item op=\"deleted\" fname=\"/Pics/p.jpg\"/>", "2 item(s) deleted"}));
  EXPECT_EQ(quotaUsed(), start + 5 - 4 - 3 - 5);
  EXPECT_TRUE(entriesOf("jdoe", "trash-thumbs").isEmpty());
  // An empty trash is exactly three lines.
  r = trashSearch();
  EXPECT_EQ(r.out, "searching for \"*\" in /\npattern *\n0 item(s) found\n");
  EXPECT_EQ(r.out.split('\n').size(), 4);
}

TEST_F(StandinToolItemsTest, FolderDeletionNamesEachFileThenEachFolderAndPutBackRebuildsParents) {
  ToolResult r = remove("/Docs\n");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(
      r.outLines(),
      (QStringList{"<item op=\"deleted\" fname=\"/Docs/Sub/c.txt\"/>", "<item op=\"deleted\" fname=\"/Docs/a.txt\"/>",
                   "<item op=\"deleted\" fname=\"/Docs/report.pdf\"/>", "<item op=\"deleted\" fname=\"/Docs/Sub/\"/>",
                   "<item op=\"deleted\" fname=\"/Docs/\"/>", "5 item(s) deleted"}));
  EXPECT_FALSE(QFileInfo::exists(service_.storeFolder() + "/accounts/jdoe/files/Docs"));
  // The trash holds the files only.
  r = trashSearch();
  EXPECT_EQ(r.outLines().size(), 2 + 3 + 1);
  EXPECT_FALSE(r.out.contains("fname=\"/Docs/Sub/\""));

  r = putBack("/Docs/Sub/c.txt\n");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/jdoe/files/Docs/Sub/c.txt"), "sub");

  // Over the quota (lowered below what the account holds), put back moves nothing.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"quota", 10.0}}));
  r = putBack("/Docs/a.txt\n");
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(), QStringList{"@ERROR: some files could not be copied due to quota over limit"});
  EXPECT_EQ(vztest::readText(work_.path() + "/errorM.txt"), r.err);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(entriesOf("jdoe", "trash").contains("/Docs/a.txt"));
}

TEST_F(StandinToolItemsTest, SearchesEnumerationsSizesAndVersionsGiveTheirRecords) {
  const QString t = vztest::toolTime(kToolTime);
  auto item = [&](const QString& fname, const QString& size, const QString& ver,
                  const QString& time = QString()) -> QString {
    return "<item mod_time=\"" + (time.isEmpty() ? t : time) + "\" size=\"" + size + "\" file_ver=\"" + ver +
           "\" in_trash=\"0\" fname=\"" + fname + "\"/>\n";
  };
  struct Case {
    const char* name;
    QStringList args;
    QString expected;
  } cases[] = {
      {"restore enumeration: everything below, folders end in \"/\", no \".\" record",
       {"--search", "--xml-output", "--case", "--timeout=900", "--port=443", "--proxy=", remote("jdoe", "//Docs/")},
       "searching for \"*\" in /Docs\npattern *\n" + item("/Docs/Sub/", "0", "0", "TIMESTAMP") +
           item("/Docs/Sub/c.txt", "3", "1") + item("/Docs/a.txt", "4", "2") + item("/Docs/report.pdf", "5", "1") +
           "4 item(s) found\n"},
      {"search at the root, any case; hidden names never show",
       {"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443", remote("jdoe", "/REPORT")},
       "searching for \"REPORT\" in /\npattern REPORT\n" + item("/Docs/report.pdf", "5", "1") + "1 item(s) found\n"},
      {"search with --case",
       {"-v", "--search", "--case", "--xml-output", "--timeout=900", "--proxy=", "--port=443",
        remote("jdoe", "/REPORT")},
       "searching for \"REPORT\" in /\npattern REPORT\n0 item(s) found\n"},
      {"glob in a folder",
       {"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443", remote("jdoe", "/Docs/?.txt")},
       "searching for \"?.txt\" in /Docs\npattern ?.txt\n" + item("/Docs/Sub/c.txt", "3", "1") +
           item("/Docs/a.txt", "4", "2") + "2 item(s) found\n"},
      {"Sync search: the operand before --xml-output",
       {"--search", "--case", "--port=443", "--proxy=", remote("jdoe", "//Docs/Sub/*.*"), "--xml-output"},
       "searching for \"*.*\" in /Docs/Sub\npattern *.*\n" + item("/Docs/Sub/c.txt", "3", "1") + "1 item(s) found\n"},
      {"daemon listing pass: bracket form",
       {"--search", "--case", "--timeout=900", "--port=443", "--proxy=", remote("jdoe", "/Docs/Sub/*")},
       "searching for \"*\" in /Docs/Sub\npattern *\n[" + t + "][3][1][0][/Docs/Sub/c.txt]\n1 item(s) found\n"},
      {"folder size",
       {"-v", "--get-size", "--timeout=900", "--proxy=", "--xml-output", "--port=443", remote("jdoe", "/Docs")},
       "<size folder_size=\"12\" files_count=\"3\"/>\n"},
      {"versions, newest first",
       {"--version-info", "--no-relative", "--timeout=900", "--proxy=", "--xml-output", "--port=443",
        remote("jdoe", "/Docs/a.txt")},
       "<version mod_time=\"" + t + "\" size=\"4\" ver=\"2\"/>\n<version mod_time=\"" +
           vztest::toolTime(kToolTime - 100) + "\" size=\"3\" ver=\"1\"/>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = vptav(c.args);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(matchesWithStamps(r.out, c.expected)) << r.out.toStdString();
  }
  const ToolResult r = vptav({"--version-info", "--no-relative", "--timeout=900", "--proxy=", "--xml-output",
                              "--port=443", remote("jdoe", "/Docs/none.txt")});
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(), QStringList{"vptav: [/Docs/none.txt] Path not Found"});
  EXPECT_EQ(r.out, "");
}

class ClassicItemsTest : public StandinToolItemsTest {
 protected:
  void SetUp() override {
    StandinToolItemsTest::SetUp();
    ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "classic", kToolTime));
    ASSERT_TRUE(service_.seedFile("ann", "/Docs/Sub/b.txt", "bee", kToolTime));
    ASSERT_EQ(service_.snapshot("ann"), 1);
    ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "changed!", kToolTime + 60));
    ASSERT_TRUE(service_.seedFile("ann", "/Docs/new.txt", "new", kToolTime));
  }
  ToolResult enumerate(const QString& source) {
    return classic({"-r", "-n", "-z", "-t", "--stats", "--timeout=90", "--port=873", remote("ann", source)});
  }
  QString t_ = vztest::toolTime(kToolTime);
};

TEST_F(ClassicItemsTest, EnumerationAndRestoreReadSnapshotsInBothForms) {
  const QStringList fromSnapshot{"receiving incremental file list", "[drwxr-xr-x][0][TIMESTAMP][.]",
                                 "[drwxr-xr-x][0][TIMESTAMP][Sub]", "[-rw-r--r--][3][" + t_ + "][Sub/b.txt]",
                                 "[-rw-r--r--][7][" + t_ + "][a.txt]"};
  for (const QString& source : {QString("1/Docs/"), QString("/1/Docs/")}) {
    SCOPED_TRACE(source.toStdString());
    const ToolResult r = enumerate(source);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(matchesWithStamps(r.outLines().mid(0, 5).join('\n'), fromSnapshot.join('\n'))) << r.out.toStdString();
    EXPECT_TRUE(r.outLines().last().startsWith("total size is 10"));
  }
  // A top-level folder "1" takes the search window's form back from the snapshot.
  ASSERT_TRUE(service_.seedFile("ann", "/1/Docs/only.txt", "x", kToolTime));
  EXPECT_TRUE(enumerate("/1/Docs/").out.contains("[only.txt]"));

  // Restore from the snapshot: entries "/Docs/...", files below the destination.
  const QString into = work_.path() + "/restore";
  ToolResult r =
      classic({"--compress", "-v", "-t", "--timeout=900", "--port=873", "--errlog-from=" + work_.path() + "/r.err",
               "--progress", "--block-size=30720", "--files-from=" + file("r.txt", "/Docs/a.txt\n"),
               "--chk-cancel=" + file("cancel.txt", "1"), remote("ann", "1"), into});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  EXPECT_EQ(vztest::readText(into + "/Docs/a.txt"), "classic");
  EXPECT_TRUE(r.outLines().last().endsWith("[100.0][" + r.outLines().last().section("][", 6, 6) +
                                           "][00:00:00][Full Restore][Docs/a.txt]"));

  // Snapshots are read-only, and exist for classic accounts only.
  r = classic({"--relative", "--timeout=900", "--port=873", "--files-from=" + file("u.txt", "/x.txt\n"),
               QFileInfo(file("x.txt", "x")).path(), remote("ann", "1/")});
  EXPECT_EQ(r.exit, 5);
  EXPECT_EQ(r.errLines(), QStringList{"@ERROR: module 'derivud1' is read only"});
  r = classic({"-r", "-n", "-z", "-t", "--stats", "--timeout=90", "--port=873", remote("ann", "7/Docs/")});
  EXPECT_EQ(r.errLines(), QStringList{"@ERROR: Unknown module 'derivud7'"});
  r = vptav(
      {"--search", "--xml-output", "--case", "--timeout=900", "--port=443", "--proxy=", remote("jdoe", "1/Docs/")});
  EXPECT_EQ(r.errLines(), QStringList{"@ERROR: Unknown module 'derivud1'"});
}

TEST_F(ClassicItemsTest, SearchSyncDryRunQuotaDryRunCheckModeAndListingDownload) {
  // Search: the whole account relative to "/".
  ToolResult r = classic(
      {"-n", "-r", "-v", "-t", "--timeout=90", "--port=873", "--progress", "--block-size=30720", remote("ann", "/")});
  EXPECT_EQ(r.exit, 0);
  const QStringList records = r.outLines().filter(QRegularExpression("^\\["));
  EXPECT_TRUE(matchesWithStamps(records.join('\n'), "[drwxr-xr-x][0][TIMESTAMP][.]\n[drwxr-xr-x][0][TIMESTAMP][Docs]\n"
                                                    "[drwxr-xr-x][0][TIMESTAMP][Docs/Sub]\n[-rw-r--r--][3][" +
                                                        t_ +
                                                        "][Docs/Sub/b.txt]\n"
                                                        "[-rw-r--r--][8][" +
                                                        vztest::toolTime(kToolTime + 60) +
                                                        "][Docs/a.txt]\n"
                                                        "[-rw-r--r--][3][" +
                                                        t_ + "][Docs/new.txt]"))
      << r.out.toStdString();

  // Sync dry run against a local tree that has a.txt only.
  const QString local = QFileInfo(file("local/a.txt", "mine")).path();
  r = classic({"-v", "-r", "-z", "-t", "-n", "--ignore-existing", "--timeout=300", "--port=873",
               "--errlog-from=" + work_.path() + "/sync.err", remote("ann", "/Docs/"), local + "/"});
  EXPECT_EQ(r.exit, 0);
  const QStringList lines = r.out.split('\n');
  EXPECT_EQ(lines.mid(0, 6), (QStringList{"receiving file list ... done", "./", "Sub/", "Sub/b.txt", "new.txt", ""}));
  EXPECT_TRUE(lines.value(6).startsWith("sent ") && lines.value(6).contains(" bytes  received "));
  EXPECT_TRUE(lines.value(7).startsWith("total size is 14  speedup is ") && lines.value(7).endsWith(" (DRY RUN)"));
  EXPECT_EQ(vztest::readText(work_.path() + "/sync.err"), "");

  // Quota dry run: new, changed and unchanged files, by the list file's name.
  const QString fresh = file("src/new1.pdf", "1234567"), changed = file("src/changed.txt", "longer now"),
                same = file("src/same.txt", "same");
  for (const QString& f : {changed, same}) {
    QFile h(f);
    ASSERT_TRUE(h.open(QIODevice::ReadWrite));
    ASSERT_TRUE(h.setFileTime(QDateTime::fromSecsSinceEpoch(kToolTime), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(service_.seedFile("ann", changed, "short", kToolTime));
  ASSERT_TRUE(service_.seedFile("ann", same, "same", kToolTime));
  const QString list = file("Processfiles/SourceA.txt", fresh + "\n" + changed + "\n" + same + "\n");
  r = classic({"-v", "-t", "-j", "--compress", "--inplace", "--port=873", "--timeout=90", "--block-size=30720",
               "--progress", "--relative", "--files-from=" + list, "/", remote("ann", "/")});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  EXPECT_EQ(vztest::readText(list + ".reqlist"), fresh);
  EXPECT_EQ(vztest::readText(list + ".increqlist"), changed);
  EXPECT_EQ(vztest::readText(list + ".reqsize"), "12");  // 7 new + (10 - 5) grown

  // Check mode: everything on stdout, ending with the exit line.
  const QStringList check{"-n", "-vvv", "-t", "-z", "--timeout=60", "--port=873", remote("ann", "")};
  r = classic(check);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.outLines(),
            (QStringList{"opening tcp connection to 127.0.0.1 port 873",
                         "(Client) Protocol versions: remote=29, negotiated=29", "derivud         Vudizuv storage",
                         "_exit_cleanup(code=0, file=main.c, line=1040): about to call exit(0)"}));
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "M"}}));
  r = classic(check);
  EXPECT_EQ(r.exit, 5);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.outLines().mid(2), (QStringList{"@ERROR: account is under maintenance",
                                              "_exit_cleanup(code=5, file=main.c, line=1040): about to call exit(5)"}));
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "A"}}));

  // The server listing file comes down as it is.
  const QByteArray listing =
      "/srv/derivud/data/ann:\ntotal 8\n-rw-r--r-- 1 ann users 4 2024-05-01 10:20:30 +0000 a.txt\n";
  ASSERT_TRUE(service_.seedFile("ann", "/filelist_final.ldb", listing, kToolTime));
  const QString ldb = work_.path() + "/ldb";
  QDir().mkpath(ldb);
  r = classic({"--compress", "-v", "-t", "--timeout=200", "--port=873", "--errlog-from=" + work_.path() + "/ldb.err",
               "--progress", "--block-size=30720", "--files-from=" + file("ldbsource.txt", "filelist_final.ldb\n"),
               "--chk-cancel=" + file("ldbcancel.txt", ""), remote("ann", "/"), ldb});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  EXPECT_EQ(vztest::readText(ldb + "/filelist_final.ldb"), QString::fromUtf8(listing));
}

TEST_F(StandinToolItemsTest, NamesThatAreNotUtf8GoUpAreListedRawAndComeBackUnchanged) {
  const QByteArray name = "caf\xe9 \xff\xfe.txt";  // Latin-1 and stray bytes
  const QByteArray local = QFile::encodeName(work_.path()) + "/up";
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(local + "/raw")));
  ASSERT_TRUE(writeBytesNamed(local + "/raw/" + name, "bytes!"));
  const QString list = work_.path() + "/raw.txt";
  ASSERT_TRUE(writeBytesNamed(QFile::encodeName(list), "/raw/" + name + "\n"));

  struct Kind {
    const char* name;
    bool tav;
    QString login;
  } kinds[] = {{"vptav", true, "jdoe"}, {"classic", false, "ann"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    auto run = [&](const QStringList& args) { return k.tav ? vptav(args) : classic(args); };
    ToolResult r = run({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/raw.err",
                        "--proxy=", "--files-from=" + list, QFile::decodeName(local), remote(k.login, "/")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Stored under the same bytes.
    EXPECT_EQ(readBytesNamed(QFile::encodeName(service_.storeFolder()) + "/accounts/" + k.login.toUtf8() +
                             "/files/raw/" + name),
              "bytes!");
    // Listed raw.
    r = k.tav ? vptav({"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443",
                       remote("jdoe", "/raw/*")})
              : classic({"-n", "-r", "-v", "-t", "--timeout=90", "--port=443", remote("ann", "/raw/")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.outBytes.contains(k.tav ? QByteArray("fname=\"/raw/" + name + "\"") : QByteArray("][" + name + "]")))
        << r.outBytes.toStdString();
    // Restored byte-exact.
    const QByteArray into = QFile::encodeName(work_.path()) + "/back-" + k.name;
    r = k.tav ? vptav({"--relative", "--add-progress", "--xml-output", "--errlog-from=" + work_.path() + "/back.err",
                       "--temp=" + work_.path(), "--port=443", "--timeout=900", "--proxy=", "--files-from=" + list,
                       remote("jdoe", "/"), QFile::decodeName(into)})
              : classic({"--compress", "-v", "-t", "--timeout=900", "--port=443",
                         "--errlog-from=" + work_.path() + "/back.err", "--progress", "--block-size=30720",
                         "--files-from=" + list, "--chk-cancel=" + file("c.txt", "1"), remote("ann", "/"),
                         QFile::decodeName(into)});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(readBytesNamed(into + "/raw/" + name), "bytes!");
  }
  // The TAV listing shows the raw name too.
  const ToolResult r =
      vptav({"--auth-list2", "--timeout=900", "--proxy=", "--port=443", "--xml-output", remote("jdoe", "//raw")});
  EXPECT_TRUE(r.outBytes.contains(QByteArray("resname=\"" + name + "\"")));
}

}  // namespace
