// The stand-in transfer tool run against a service instance with the client's own argument
// lists: records, error lines and exit codes, the run log, and the transfer machinery (pacing,
// pause, cancel, kill).
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

using vztest::StandinInstance;

using vztest::runTool;
using vztest::toolEnvironment;
using vztest::ToolResult;

using vztest::kToolTime;

// Gives the text in which a listing record shows the time t, so that an expected line can be put
// together from the same seconds value that the seeding used.
QString lmd(qint64 t) { return vztest::toolTime(t); }

// Makes the parent folders, replaces whatever the file held and reports success when the write
// took the full byte count. Callers assert the result, since a short file would make a later
// comparison of sizes or contents mislead.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives each test a service with the same small store: jdoe on the default key, jkey on a private
// key, and ann, who starts with no files and serves the classic runs. The sizes and versions
// seeded here are what the quota and version numbers in the tests are worked out from, so a change
// to a seeded file changes those expectations too.
class StandinToolTest : public vztest::StandinToolFixture {
 protected:
  // Accounts come before files, because each seeding names a login that has to exist. A fatal
  // failure in here keeps the test body from running, so the tests can rely on the whole store
  // being in place.
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    // Seeding the same path twice makes a history: "one" becomes version 1 in the versions area,
    // 100 seconds older, and "two!" is the current version 2. With "sub" and the record file,
    // jdoe's used quota is 4 + 3 + 3 + 10 = 20 bytes over three current files.
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "one", kToolTime - 100));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "two!", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/Sub/c.txt", "sub", kToolTime));
    // This folder counts towards the quota and the file count, yet the listing of the root is
    // expected to leave it out and show Docs alone.
    ASSERT_TRUE(service_.seedFile("jdoe", "/backup_restore_logs_do_not_delete/M/x.xml", "<records/>", kToolTime));
    // The listing file must show up neither in the quota numbers nor in the root listing; without
    // it here those two exclusions would go unchecked.
    ASSERT_TRUE(service_.seedFile("jdoe", "/filelist.ldb", "ldb", kToolTime));
    ASSERT_TRUE(service_.seedFile("jkey", "/Private/s.txt", "secret", kToolTime));
    keyFile_ = work_.path() + "/kvkey.txt";
    // The key file ends in a line break while the account's key does not, so the private key cases
    // also show that the tool drops the line break before it compares.
    vztest::writeText(keyFile_, "k3y-material\n");
  }

  QString pvtKey() const { return "--pvt-key=" + keyFile_; }
  // Looks a path up in what the service itself reports for one area: current files by default, or
  // "versions" and "thumbs". The first entry with that path is returned. An absent path gives an
  // empty object, which the tests read as not stored; its size and version then read as 0.
  QJsonObject stored(const QString& login, const QString& path, const QString& area = "files") {
    for (const QJsonValue& v : service_.dump(login, area).value("entries").toArray())
      if (v.toObject().value("path").toString() == path) return v.toObject();
    return {};
  }

  QString keyFile_;
};

TEST_F(StandinToolTest, FixedRequestLinesPrintTheirRecords) {
  // The two rate cases print the link speed, so it has to be set before they run: 1024 here comes
  // back as 1024.00KB/s for the upload and the download alike.
  ASSERT_TRUE(service_.setLinkKBps(1024));
  const QString t = lmd(kToolTime);
  // One command line with the complete output it must give. The order of the options differs
  // between the rows on purpose of the check: the result may not depend on where an option stands.
  struct Case {
    const char* name;
    bool privateKey;
    QStringList args;
    QString expected;  // whole stdout; TIMESTAMP stands for any time stamp
  } cases[] = {
      {"quota, default key",
       false,
       {"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote("jdoe", "/")},
       // Current files and versions count, the listing file does not; the file count is current
       // files only.
       "<quota quota_used=\"20\" files_count=\"3\"/>\n"},
      {"quota, private key",
       true,
       {"--calc-quota", "--timeout=900", "--port=443", pvtKey(), "--xml-output", "--proxy=", remote("jkey", "/")},
       "<quota quota_used=\"6\" files_count=\"1\"/>\n"},
      {"authorization list, default key",
       false,
       {"--proxy=", "--port=443", "--auth-list2", "--timeout=900", remote("jdoe", "/")},
       "authenticated as jdoe\nlisting of /\n[drwxr-xr-x][0][0][TIMESTAMP][Docs]\n"},
      {"authorization list, private key",
       true,
       {"--port=443", "--proxy=", pvtKey(), "--auth-list2", "--timeout=900", remote("jkey", "/")},
       "authenticated as jkey\nlisting of /\n[drwxr-xr-x][0][0][TIMESTAMP][Private]\n"},
      {"listing of a folder",
       false,
       {"--auth-list2", "--timeout=900", "--proxy=", "--port=443", "--xml-output", remote("jdoe", "//Docs")},
       "authenticated as jdoe\nlisting of /Docs\n"
       "<res restype=\"0\" size=\"0\" ver=\"0\" lmd=\"TIMESTAMP\" resname=\"Sub\"/>\n"
       "<res restype=\"1\" size=\"4\" ver=\"2\" lmd=\"" +
           t + "\" resname=\"a.txt\"/>\n"},
      {"upload rate",
       false,
       {"--xml-output", "--trf-uprate", remote("jdoe", "/")},
       "<rate trf_type=\"upload\" trf_rate=\"1024.00KB/s\"/>\n"},
      {"download rate, private key",
       true,
       {"--xml-output", pvtKey(), "--trf-downrate", remote("jkey", "/")},
       "<rate trf_type=\"download\" trf_rate=\"1024.00KB/s\"/>\n"},
  };
  // The rows share one service and change nothing in it, so they can run in any order and a new
  // row needs no clean-up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = vptav(c.args);
    EXPECT_EQ(r.exit, 0);
    // Stderr has to stay empty on success, since the listings and records go to stdout alone.
    EXPECT_EQ(r.err, "");
    // The expected text is escaped first and the time stamp pattern put in afterwards. The other
    // way round, the backslashes of the pattern would be escaped as well and match nothing. The
    // word TIMESTAMP is plain letters, so escaping leaves it findable. The two anchors make the
    // match cover the whole output, so an extra line fails.
    const QString pattern =
        "^" + QRegularExpression::escape(c.expected).replace("TIMESTAMP", "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d") +
        "$";
    EXPECT_TRUE(QRegularExpression(pattern).match(r.out).hasMatch()) << r.out.toStdString();
    // The run log keeps the exact argument vector and the password check, never the password.
    const QJsonObject run = service_.lastToolRun();
    // The vector is compared as a list, so an argument that was split, joined, dropped or moved on
    // its way into the log shows up, as does an empty value such as the one in "--proxy=".
    EXPECT_EQ(run.value("argv").toVariant().toStringList(), c.args);
    EXPECT_EQ(run.value("passwordVariable").toString(), "TAV_PASSWORD");
    EXPECT_TRUE(run.value("passwordMatched").toBool());
    // The whole record is searched as text, so the password is found in whichever field it might
    // have slipped into. Both accounts used in the rows have the same password, which lets one
    // search serve for them all.
    EXPECT_FALSE(QJsonDocument(run).toJson().contains("tavpw"));
  }
}

TEST_F(StandinToolTest, RenameMovesVersionsAndReportsConflicts) {
  // A second file in the folder gives the conflict case a target that is already taken.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "taken", kToolTime));
  // Both paths travel as options and the operand carries an empty path, so the operand does no
  // more than name the account. The lambda returns the whole result because the cases differ in
  // exit code and error lines.
  auto rename = [&](const QString& from, const QString& to) {
    return vptav({"-v", "--rename", "--timeout=90", "--proxy=", "--xml-output", "--port=443", "--old-path=" + from,
                  "--new-path=" + to, remote("jdoe", "")});
  };
  ToolResult r = rename("/Docs/a.txt", "/Docs/c.txt");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "<rename op=\"renamed\" fname=\"/Docs/c.txt\"/>\n");
  // The rename keeps the numbering: the current file is still version 2 and its older content is
  // still version 1, now under the new name. A rename done as a copy and a delete would start
  // again at 1.
  EXPECT_EQ(stored("jdoe", "/Docs/c.txt").value("version").toInt(), 2);
  EXPECT_EQ(stored("jdoe", "/Docs/c.txt", "versions").value("version").toInt(), 1);
  EXPECT_TRUE(stored("jdoe", "/Docs/a.txt").isEmpty());

  // The target was seeded above, so the rename is refused. The list of error lines is compared
  // whole: a failed rename gives one line and no summary line, although it ends with 23 as a
  // partial transfer does.
  r = rename("/Docs/c.txt", "/Docs/b.txt");
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(), QStringList{"vptav: new path already exists: /Docs/b.txt"});
  r = rename("/Docs/gone.txt", "/Docs/d.txt");
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(), QStringList{"IOERROR [/Docs/gone.txt] Reason: No such file or directory"});
  // A folder takes its files' thumbnails along.
  vztest::writeText(work_.path() + "/th/Docs/p.jpg_THINT", "int");
  // The list names thumbnails relative to the source folder given as operand, with a leading
  // slash: "/Docs/p.jpg_THINT" is read from the "th" folder and stored under the remote root.
  vztest::writeText(work_.path() + "/th.txt", "/Docs/p.jpg_THINT\n");
  r = vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/th.err", "--thumbnail",
             "--proxy=", "--files-from=" + work_.path() + "/th.txt", work_.path() + "/th", remote("jdoe", "/")});
  ASSERT_EQ(r.exit, 0) << r.err.toStdString();
  // By now the folder holds c.txt with its older version, b.txt, the Sub folder and one thumbnail,
  // so renaming it has to move entries in the three areas together.
  r = rename("/Docs", "/Papers");
  EXPECT_EQ(r.exit, 0);
  EXPECT_FALSE(stored("jdoe", "/Papers/c.txt", "versions").isEmpty());
  // No file p.jpg was ever stored, so the thumbnail has to be moved by its folder's path and not
  // by way of the picture it belongs to.
  EXPECT_FALSE(stored("jdoe", "/Papers/p.jpg_THINT", "thumbs").isEmpty());
  EXPECT_TRUE(stored("jdoe", "/Docs/p.jpg_THINT", "thumbs").isEmpty());
  // The bytes are read from the store's folder on disk, since the dump could list the new path
  // while the content still lay under the old one.
  EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/jdoe/thumbs/Papers/p.jpg_THINT"), "int");
  // The rule applies to one rename request and is then used up. It turns a rename that would have
  // worked into an account-wide refusal, which ends with 5 and not with the 23 of a path problem.
  ASSERT_TRUE(service_.addFault(
      {{"target", "transfer"}, {"match", "rename"}, {"action", "error:upload-in-progress"}, {"times", 1}}));
  r = rename("/Papers/c.txt", "/Papers/d.txt");
  EXPECT_EQ(r.exit, 5);
  EXPECT_EQ(r.errLines(), QStringList{"Unable to perform the rename operation. Reason: Data upload is in progress for "
                                      "this account. Try later"});
}

TEST_F(StandinToolTest, UploadsStoreFilesWithTheirTimesAndThumbnailsApart) {
  // Classic upload of session records through the logical non-SSL port.
  service_.mapToolPort(8730);
  const QString local = work_.path() + "/records";
  vztest::writeText(local + "/Studio/05-01-2024_05012024221005.xml", "<records/>");
  vztest::writeText(local + "/Studio/log/05-01-2024_x.txt", "log line\n");
  QFile(local + "/Studio/log/05-01-2024_x.txt").open(QIODevice::ReadWrite);
  // The times are set after the contents are written, because a write would move them to the
  // present. Fixed seconds let the stored time be compared exactly.
  for (const QString& f : {QString("/Studio/05-01-2024_05012024221005.xml"), QString("/Studio/log/05-01-2024_x.txt")}) {
    QFile file(local + f);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::fromSecsSinceEpoch(kToolTime), QFileDevice::FileModificationTime);
  }
  const QString list = work_.path() + "/upload.txt", errors = work_.path() + "/upload.err";
  vztest::writeText(list, "/Studio/05-01-2024_05012024221005.xml\n/Studio/log/05-01-2024_x.txt\n");
  // The list's paths are taken relative to the local folder operand and appended to the remote
  // one, so "/Studio/..." ends up below the record folder. Port 8730 works here because it was
  // mapped before the run.
  ToolResult r = classic({"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900",
                          "--port=8730", "--errlog-from=" + errors, "--progress", "--block-size=30720",
                          "--files-from=" + list, local, remote("ann", "/backup_restore_logs_do_not_delete/")});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vztest::readText(errors), "");
  // With --progress a file may print several lines on its way; the ones at 100.0 are its finished
  // records, one for each of the two files.
  const QStringList finished = r.outLines().filter("[100.0]");
  ASSERT_EQ(finished.size(), 2);
  EXPECT_GT(finished[0].size(), 75);  // shorter progress lines are ignored by the client
  // The record names the file without the leading slash that its list entry has, and a client that
  // matches records to its list has to allow for that.
  EXPECT_TRUE(finished[0].endsWith("[Full Backup][Studio/05-01-2024_05012024221005.xml]"));
  const QJsonObject xml = stored("ann", "/backup_restore_logs_do_not_delete/Studio/05-01-2024_05012024221005.xml");
  EXPECT_EQ(xml.value("size").toInt(), 10);
  // JSON numbers are read as doubles, which hold whole seconds exactly, so the cast back to 64
  // bits loses nothing.
  EXPECT_EQ(qint64(xml.value("mtime").toDouble()), kToolTime);

  // TAV thumbnails (private key): stored in the thumbnail area, never as files or in the quota.
  const QString thumbs = work_.path() + "/thumbs";
  vztest::writeText(thumbs + "/Pics/p.jpg_THINT", "int");
  vztest::writeText(thumbs + "/Pics/p.jpg_THSML", "sml");
  vztest::writeText(work_.path() + "/source.txt", "/Pics/p.jpg_THINT\n/Pics/p.jpg_THSML\n");
  const QString terr = work_.path() + "/thumbs.err";
  // The same vptav upload line as for files, apart from --thumbnail, which is what sends the two
  // images to the thumbnail area. The account has a private key, so the key option is needed or
  // the run would be refused.
  r = vptav({"--relative", "--timeout=90", "--port=443", pvtKey(), "--errlog-from=" + terr, "--thumbnail", "--proxy=",
             "--temp=" + work_.path(), "--files-from=" + work_.path() + "/source.txt", thumbs, remote("jkey", "/")});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(service_.dump("jkey", "thumbs").value("entries").toArray().size(), 2);
  // The default area is the one for files: the path must be absent there although the dump above
  // lists it as a thumbnail.
  EXPECT_TRUE(stored("jkey", "/Pics/p.jpg_THINT").isEmpty());
  // Only the 6 bytes of the seeded "secret" count. The two thumbnails of 3 bytes each would have
  // made it 12.
  EXPECT_EQ(service_.dump("jkey").value("used").toInt(), 6);

  // Session record upload, default key, with a vanished source: the report form goes to the
  // error file, the stat line to stderr, and the run fails with 23.
  vztest::writeText(work_.path() + "/rec.txt", "/Studio/05-01-2024_05012024221005.xml\n/Studio/missing.xml\n");
  r = vptav({"--backup-log", "--relative", "--timeout=90", "--port=443", "--errlog-from=" + terr,
             "--proxy=", "--temp=" + work_.path(), "--files-from=" + work_.path() + "/rec.txt", local,
             remote("jdoe", "/backup_restore_logs_do_not_delete/")});
  EXPECT_EQ(r.exit, 23);
  // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas in the list would otherwise split the macro's arguments.
  EXPECT_EQ(r.errLines(),
            (QStringList{"vptav: link_stat [" + local + "/Studio/missing.xml] failed: No such file or directory (2)",
                         "vptav error: some files could not be transferred (code 23) at main.c(1040)"}));
  // The error file words the same failure differently from stderr, with the path first and the
  // reason after it, and shares just the closing summary line. A client reading one cannot use the
  // patterns meant for the other.
  EXPECT_EQ(vztest::readText(terr), "IOERROR [" + local +
                                        "/Studio/missing.xml], :No such file or directory (2)\n"
                                        "vptav error: some files could not be transferred (code 23) at main.c(1040)\n");
  // The file that did exist is stored even though the run ended with 23: one missing source does
  // not undo or stop the others.
  EXPECT_FALSE(stored("jdoe", "/backup_restore_logs_do_not_delete/Studio/05-01-2024_05012024221005.xml").isEmpty());
}

// A local tree seeded into the store stands as its finished upload would: the same sizes and
// times at the uploaded paths, counted in the used quota, so the tool finds it in sync and sends
// nothing again.
TEST_F(StandinToolTest, ASeededTreeIsInSyncWithItsLocalFiles) {
  const QString local = work_.path() + "/tree";
  vztest::writeText(local + "/a.txt", "alpha");
  vztest::writeText(local + "/Sub/Deeper/b.txt", "be");
  // Both files get the same fixed time before the tree is seeded, because the seeding takes over
  // the times it finds.
  for (const QString& f : {QString("/a.txt"), QString("/Sub/Deeper/b.txt")}) {
    QFile file(local + f);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::fromSecsSinceEpoch(kToolTime), QFileDevice::FileModificationTime);
  }
  // Taken before the seeding, so that the check below measures the growth alone and does not
  // depend on what the account held at the start.
  const int usedBefore = service_.dump("jdoe").value("used").toInt();
  const QJsonObject seeded =
      service_.control("POST", "/control/seed/tree", {{"login", "jdoe"}, {"local", local}, {"remote", "/M"}});
  EXPECT_EQ(seeded.value("written").toInt(), 2);
  // An uploaded absolute path is stored below the remote folder in full: "/M" followed by the
  // local path, beginning with its own slash. The run further down must arrive at these same names
  // to find the files in sync.
  const QJsonObject b = stored("jdoe", "/M" + local + "/Sub/Deeper/b.txt");
  EXPECT_EQ(b.value("size").toInt(), 2);
  EXPECT_EQ(qint64(b.value("mtime").toDouble()), kToolTime);
  // "alpha" has 5 bytes and "be" has 2, so the used quota grows by 7.
  EXPECT_EQ(service_.dump("jdoe").value("used").toInt(), usedBefore + 7);
  // A relative local path has to be refused. The default of true counts against the check: a reply
  // that lacks "ok" altogether reads as true and fails it, so an explicit false is required.
  EXPECT_FALSE(service_.control("POST", "/control/seed/tree", {{"login", "jdoe"}, {"local", "relative/path"}})
                   .value("ok")
                   .toBool(true));

  // The list holds absolute paths and the source operand is "/", which together name the local
  // files and lead to the stored names checked above.
  vztest::writeText(work_.path() + "/list.txt", local + "/a.txt\n" + local + "/Sub/Deeper/b.txt\n");
  const ToolResult r = vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/e.txt",
                              "--proxy=", "--temp=" + work_.path(), "--files-from=" + work_.path() + "/list.txt", "/",
                              remote("jdoe", "/M")});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  // The version number is the evidence that nothing was sent again. Storing a path a second time
  // raises it, as the two seedings of /Docs/a.txt do, so a needless upload would show as 2.
  EXPECT_EQ(stored("jdoe", "/M" + local + "/a.txt").value("version").toInt(), 1);
  EXPECT_EQ(stored("jdoe", "/M" + local + "/Sub/Deeper/b.txt").value("version").toInt(), 1);
}

TEST_F(StandinToolTest, AnUploadTheServiceCannotWriteIsNotStored) {
  // The service's first upload lands in staging file "1"; on a full disk its bytes are lost.
  ASSERT_TRUE(QFile::link("/dev/full", service_.storeFolder() + "/accounts/jdoe/staging/1"));
  vztest::writeText(work_.path() + "/up/f.txt", "data");
  vztest::writeText(work_.path() + "/up.txt", "/f.txt\n");
  // The failure is on the service's side, so the tool cannot tell which file is at fault. It ends
  // the whole run as a broken data stream, with 12, where a local problem with one file would give
  // 23 and a line naming it.
  const ToolResult r =
      vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work_.path() + "/up.err",
             "--proxy=", "--files-from=" + work_.path() + "/up.txt", work_.path() + "/up", remote("jdoe", "/Up")});
  EXPECT_EQ(r.exit, 12);
  EXPECT_EQ(r.err, "vptav error: error in protocol data stream (code 12)\n");
  // The file must not appear in the store, not even as an empty or shortened entry.
  EXPECT_TRUE(stored("jdoe", "/Up/f.txt").isEmpty());
}

TEST_F(StandinToolTest, RefusalsGiveTheirExactLinesAndExitCodes) {
  // Both classic password cases expect the same two lines, so a client cannot tell a wrong
  // password from one that was not handed over.
  const QStringList e1{"@ERROR: auth failed on module derivud",
                       "rsync error: error starting client-server protocol (code 5) at main.c(1534) [sender=2.6.9]"};
  // A busy machine may keep the tool from its first answer for many seconds: only the case that
  // checks the time-out gives a short one (the last --timeout given counts).
  const QStringList quota{"--calc-quota", "--timeout=300", "--xml-output", "--proxy=", "--port=443"};
  // One refusal: which tool runs, as whom, with which environment, and what has to come out. The
  // environment is spelled out in each row because the name of the password variable is itself
  // being checked: the classic tool ignores TAV_PASSWORD, and vptav ignores RSYNC_PASSWORD.
  struct Case {
    const char* name;
    bool tav;
    QString user;
    QMap<QString, QString> env;
    QStringList extra;  // more arguments before the operand
    // With a "login" it changes that account, otherwise it is added as a fault rule, and empty it
    // does nothing. The account changed must be the row's own user, because that is the one set
    // back to state "A" afterwards.
    QJsonObject setup;  // account change or fault rule
    QStringList lines;
    int exit;
  } cases[] = {
      {"classic wrong password", false, "ann", {{"RSYNC_PASSWORD", "nope"}}, {}, {}, e1, 5},
      {"classic password unset", false, "ann", {{"TAV_PASSWORD", "annpw"}}, {}, {}, e1, 5},
      {"vptav wrong password", true, "jdoe", {{"TAV_PASSWORD", "nope"}}, {}, {}, {"@ERROR: password mismatch"}, 5},
      {"vptav reads only its own variable",
       true,
       "jdoe",
       {{"RSYNC_PASSWORD", "tavpw"}},
       {},
       {},
       {"@ERROR: password mismatch"},
       5},
      {"private key missing",
       true,
       "jkey",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"private key wrong",
       true,
       "jkey",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--pvt-key=@WRONGKEY@"},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"key file missing",
       true,
       "jkey",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--pvt-key=/nonexistent/k.txt"},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"key option naming no file",
       true,
       "jkey",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--pvt-key="},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"empty key option on a default-key account",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--pvt-key="},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"key for a default-key account",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--pvt-key=@KEY@"},
       {},
       {"@ERROR: encryption verification failed"},
       5},
      {"maintenance",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {{"login", "jdoe"}, {"state", "M"}},
       {"@ERROR: account is under maintenance"},
       5},
      {"expired",
       false,
       "ann",
       {{"RSYNC_PASSWORD", "annpw"}},
       {},
       {{"login", "ann"}, {"state", "E"}},
       {"@ERROR: account has been expired"},
       5},
      {"cancelled",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {{"login", "jdoe"}, {"state", "C"}},
       {"@ERROR: account has been cancelled"},
       5},
      {"protocol mismatch",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {{"target", "transfer"}, {"action", "error:protocol-mismatch"}},
       {"@ERROR: protocol version mismatch"},
       5},
      {"account moved",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {{"target", "transfer"}, {"action", "error:unauthorized"}},
       {"@ERROR: unauthorized user"},
       5},
      {"out of memory",
       false,
       "ann",
       {{"RSYNC_PASSWORD", "annpw"}},
       {},
       {{"target", "transfer"}, {"action", "error:out-of-memory"}},
       {"@ERROR: out of memory"},
       5},
      {"service error reply",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {},
       {{"target", "transfer"}, {"action", "status:500"}},
       {"vptav error: error in protocol data stream (code 12)"},
       12},
      {"connection refused",
       false,
       "ann",
       {{"RSYNC_PASSWORD", "annpw"}},
       {},
       {{"target", "transfer"}, {"action", "refuse"}},
       {"rsync: failed to connect to 127.0.0.1 (127.0.0.1): Connection refused (61)",
        "rsync error: error in socket IO (code 10) at clientserver.c(122) [sender=2.6.9]"},
       10},
      {"no answer within --timeout",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--timeout=2"},
       {{"target", "transfer"}, {"action", "hang"}},
       {"vptav: connection to 127.0.0.1 failed: Operation timed out",
        "vptav error: timeout in data send/receive (code 30)"},
       30},
      {"unknown option",
       true,
       "jdoe",
       {{"TAV_PASSWORD", "tavpw"}},
       {"--verbose"},
       {},
       {"vptav: --verbose: unknown option", "vptav error: syntax or usage error (code 1)"},
       1},
      {"valued option without a value",
       false,
       "ann",
       {{"RSYNC_PASSWORD", "annpw"}},
       {"--timeout"},
       {},
       {"rsync: --timeout: unknown option", "rsync error: syntax or usage error (code 1)"},
       1},
  };
  // This file exists and can be read but holds the wrong key, which sets its row apart from the
  // one whose key file is missing. Both have to give the same answer.
  const QString wrongKey = work_.path() + "/wrong.txt";
  vztest::writeText(wrongKey, "not-the-key");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault rule has no "login" member, so its presence is enough to tell the two kinds of setup
    // apart. A new row must keep to that.
    if (c.setup.contains("login")) {
      ASSERT_TRUE(service_.updateAccount(c.setup));
    } else if (!c.setup.isEmpty()) {
      ASSERT_TRUE(service_.addFault(c.setup));
    }
    QStringList args = quota;
    // Each argument is copied, since the replacement works in place and the row is const. The two
    // markers do not overlap: "@KEY@" is not contained in "@WRONGKEY@", where a G stands before
    // KEY. The extras go after the shared options, so that their --timeout is the last one.
    for (QString a : c.extra) args.append(a.replace("@WRONGKEY@", wrongKey).replace("@KEY@", keyFile_));
    args.append(remote(c.user, "/"));
    // Calls the tool directly so that the row's environment is used as it stands, with no password
    // filled in by a helper.
    const ToolResult r = runTool(c.tav ? service_.vptavTool() : service_.classicTool(), args, c.env);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.errLines(), c.lines);
    // A refusal leaves stdout empty, even with --xml-output, so a client that parses records finds
    // none.
    EXPECT_EQ(r.out, "");
    const QJsonObject run = service_.lastToolRun();
    EXPECT_EQ(run.value("exit").toInt(), c.exit);
    // The run log has to hold the very lines the client saw, in the same order, next to the exit
    // code.
    EXPECT_EQ(run.value("errors").toVariant().toStringList(), c.lines);
    // The rules in the rows carry no "times", so they would go on applying to the rows that
    // follow. Clearing them and setting the account back to "A" lets each row start from the same
    // state.
    ASSERT_TRUE(service_.clearFaults());
    ASSERT_TRUE(service_.updateAccount({{"login", c.user}, {"state", "A"}}));
  }
  // A password variable that is unset is logged as such.
  runTool(service_.classicTool(), quota + QStringList{remote("ann", "/")}, {});
  EXPECT_FALSE(service_.lastToolRun().value("passwordSet").toBool());

  // A usage error goes to the error file too, wherever the option naming the file stands.
  const QString err = work_.path() + "/usage.err";
  vztest::writeText(err, "left from an earlier run\n");
  // --verbose, which is what fails, stands before --errlog-from. The tool therefore has to look
  // for the error file among the remaining arguments before it gives up.
  const ToolResult r = classic({"--calc-quota", "--verbose", "--errlog-from=" + err, remote("ann", "/")});
  EXPECT_EQ(r.exit, 1);
  // The old line is gone: the error file is written anew for a usage error and not appended to, so
  // a client does not take an earlier run's message for this one's.
  EXPECT_EQ(vztest::readText(err), "rsync: --verbose: unknown option\nrsync error: syntax or usage error (code 1)\n");
}

TEST_F(StandinToolTest, OptionsMayFollowOperandsAndVerboseEndsWithTheExitLine) {
  // --xml-output comes after the operand and still takes effect, as the form of the quota record
  // shows. The numbers are 0 because ann starts with no files.
  ToolResult r = classic({"-vvv", "--calc-quota", "--port=443", remote("ann", "/"), "--xml-output"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.outLines(), (QStringList{"<quota quota_used=\"0\" files_count=\"0\"/>",
                                       "_exit_cleanup(code=0, file=main.c, line=1040): about to call exit(0)"}));
  // The second argument stands in for the account's right password. The exit line has to be
  // printed for a failed run too.
  r = classic({"-vvv", "--calc-quota", "--port=443", remote("ann", "/")}, "bad");
  EXPECT_EQ(r.exit, 5);
  // Stdout holds the exit line and nothing else; it repeats the code in two places, and both must
  // agree with the process's own exit code.
  EXPECT_EQ(r.outLines(), QStringList{"_exit_cleanup(code=5, file=main.c, line=1040): about to call exit(5)"});
}

// A transfer line of the classic backup engine for one file, paced by --bwlimit (KB/s).
class PacedUploadTest : public StandinToolTest {
 protected:
  // The base set-up runs first, because the paths below lie in its work folder and the runs need
  // its accounts.
  void SetUp() override {
    StandinToolTest::SetUp();
    source_ = work_.path() + "/src/big.bin";
    QDir().mkpath(QFileInfo(source_).path());
    QFile f(source_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'b');
    // Twenty blocks of 1 MiB make 20,971,520 bytes, the number that the last progress line is
    // compared with. At 4096 KB/s that is at least five seconds of upload, enough to step in
    // halfway.
    for (int i = 0; i < 20; ++i) f.write(block);
    // Closing flushes the buffered bytes; a tool started earlier could see a shorter file.
    f.close();
    list_ = work_.path() + "/run/SourceA.txt";
    cancel_ = work_.path() + "/run/cancel.txt";
    // The list holds the absolute path and the source operand is "/", so the file is stored in
    // ann's account under exactly the path in source_.
    vztest::writeText(list_, source_ + "\n");
    // "1" lets the run go on and "3" cancels it. The tests write the new value into this same file
    // while the tool is running.
    vztest::writeText(cancel_, "1");
  }

  // Starts the upload and returns once the process is up, unlike the helpers that wait for the
  // end. A limit of 0 sends without pacing. The caller has to keep p alive until the tool has
  // ended.
  void start(QProcess& p, qint64 bwlimitKBps) {
    p.setProcessEnvironment(toolEnvironment({{"RSYNC_PASSWORD", "annpw"}}));
    p.start(service_.classicTool(),
            {"--compress", "-v", "-t", "--inplace", "--bwlimit=" + QString::number(bwlimitKBps), "--relative",
             "--timeout=900", "--port=443", "--errlog-from=" + work_.path() + "/run/err.txt", "--progress",
             "--block-size=30720", "--files-from=" + list_, "--chk-cancel=" + cancel_, "/", remote("ann", "/")});
    ASSERT_TRUE(p.waitForStarted());
  }
  // Bytes the service has received for uploads not yet committed.
  qint64 staged() {
    // Sums the file sizes afresh on each call, so that polling sees the upload grow. An empty
    // folder gives 0, which is how the tests recognise that nothing is left over from a cancelled
    // or killed run.
    qint64 total = 0;
    const QDir dir(service_.storeFolder() + "/accounts/ann/staging");
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) total += info.size();
    return total;
  }
  bool finished(QProcess& p, std::chrono::milliseconds timeout) {
    // A plain sleep would not do: QProcess notices that its child has ended only while Qt events
    // are handled or one of its own waiting calls runs.
    return vztest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeout);
  }

  QString source_, list_, cancel_;
};

TEST_F(PacedUploadTest, APacedUploadNeverOutrunsItsLimitAndArrivesWhole) {
  // 20 MiB at 4 MiB/s. A busy machine may make the run slower, never faster: the bytes the
  // service has received stay within the limit times the time since the start (one piece of
  // slack), and the whole file arrives.
  QProcess p;
  // The clock starts before the process does, so the time it takes to start counts in the tool's
  // favour and cannot make a correct run look too fast.
  QElapsedTimer clock;
  clock.start();
  start(p, 4096);
  qint64 most = 0;
  bool withinLimit = true;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        // The size is read first and the clock afterwards. If the machine stalls between the two,
        // the allowance grows and the reading does not, so a delay here cannot cause a false
        // alarm.
        const qint64 now = staged();
        most = std::max(most, now);
        // The limit in bytes: after 1000 ms it is 4 MiB plus the 1 MiB of slack, or 5,242,880. A
        // breach is remembered in a flag, so that a single one during the run counts even if later
        // readings are within the limit again.
        if (now > double(clock.elapsed()) / 1000.0 * (4 << 20) + (1 << 20)) withinLimit = false;
        return p.state() == QProcess::NotRunning;
      },
      vztest::kRunBound));
  EXPECT_TRUE(withinLimit);
  EXPECT_GT(most, 0);  // it went in pieces
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // Empty parts are dropped, so the line break at the end does not leave an empty last entry in
  // place of the final progress line.
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_GT(lines.size(), 20);  // intermediate progress lines with --progress
  // The numbers are padded to twelve digits, and the client reads them by position, so the padding
  // is part of what is checked.
  EXPECT_TRUE(lines.last().startsWith("[000020971520][000020971520][000020971520][000020971520][000000000000][100.0]"));
  EXPECT_EQ(stored("ann", source_).value("size").toInt(), 20 << 20);
}

TEST_F(PacedUploadTest, PauseHoldsTheProcessAndCancelStopsIt) {
  // The classic pause marker beside the list file: nothing moves, the process stays alive.
  const QString pause = QFileInfo(list_).path() + "/pause.txt";
  // Written before the start, so that the tool finds the pause in force when it comes to send its
  // first bytes.
  vztest::writeText(pause, "1");
  QProcess p;
  start(p, 4096);
  // The count includes "." and "..", so more than 2 means that a staging file exists. The tool has
  // then reached the upload, and its standing still can be put down to the pause.
  ASSERT_TRUE(vztest::waitUntil([&] { return QDir(service_.storeFolder() + "/accounts/ann/staging").count() > 2; },
                                vztest::kRunBound));
  // A piece already on its way may still land; then nothing more may move.
  qint64 before = -1;
  // Two readings 400 ms apart have to agree before the level counts as settled. The condition is
  // tried again until they do, and "before" then holds the level from which the checks below
  // measure.
  ASSERT_TRUE(vztest::waitUntil([&] {
    const qint64 now = staged();
    // A condition that stays false turns the wait into a delay of its full length.
    vztest::waitUntil([] { return false; }, std::chrono::milliseconds(400));
    before = now;
    return staged() == now;
  }));
  // At 4 MiB/s an upload that was not held would move about 6 MiB in this time, so an unchanged
  // size is a clear sign of the pause.
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(p.state(), QProcess::Running);
  EXPECT_EQ(staged(), before);

  // Writing "0" lifts the pause without removing the file; the same process has to carry on from
  // where it stood.
  vztest::writeText(pause, "0");
  // More than 1 MiB beyond the paused level shows that the flow has resumed, and also that the
  // cancel below meets an upload in motion.
  ASSERT_TRUE(vztest::waitUntil([&] { return staged() > before + (1 << 20); }, vztest::kRunBound));

  vztest::writeText(cancel_, "3");
  ASSERT_TRUE(finished(p, vztest::kRunBound));
  EXPECT_EQ(p.exitCode(), 20);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "rsync error: received cancel request (code 20)\n");
  EXPECT_TRUE(stored("ann", source_).isEmpty());
  // Read straight after the exit, with no waiting: on an orderly cancel the tool sees to it that
  // the staged bytes are gone before it ends.
  EXPECT_EQ(staged(), 0);
}

TEST_F(PacedUploadTest, KillingTheToolMidUploadLeavesTheStoreAsItWas) {
  // Puts a file at the very path the upload is aimed at, so the test can tell an untouched store
  // from one with a half-made replacement. Its content is 11 bytes long and it is version 1.
  ASSERT_TRUE(service_.seedFile("ann", source_, "old content", kToolTime));
  QProcess p;
  // Half the usual pace: 20 MiB take about ten seconds, so the kill at just over 1 MiB comes well
  // before the end.
  start(p, 2048);
  ASSERT_TRUE(vztest::waitUntil([&] { return staged() > (1 << 20); }, vztest::kRunBound));
  // A tool that has ended has no process id: kill(0, ...) would hit this test's process group.
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGKILL);
  ASSERT_TRUE(finished(p, vztest::kRunBound));
  const QJsonObject kept = stored("ann", source_);
  // Size and version are both checked: a partial upload that had been committed would change the
  // size, and one rolled back after the commit could still leave the version raised.
  EXPECT_EQ(kept.value("size").toInt(), 11);
  EXPECT_EQ(kept.value("version").toInt(), 1);
  // The content is read from the store's own folder as well, in case the entry were kept while the
  // bytes beneath it had been overwritten.
  EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/ann/files" + source_), "old content");
  // The killed tool said no goodbye; its connection ended, and with it what it had staged.
  EXPECT_TRUE(vztest::waitUntil([&] { return staged() == 0; }, vztest::kRunBound)) << staged();
}

TEST_F(PacedUploadTest, ACancelWhileAPieceIsOnItsWayLeavesNothingStaged) {
  // The service holds back its answer to one piece (ten minutes); the cancel comes meanwhile.
  // The tool ends at once, and what it had sent leaves the staging area with it.
  QProcess p;
  start(p, 4096);
  // Over 1 MiB staged means that the upload is in the middle of its pieces. The rule added next
  // then catches a later piece and not the opening of the file.
  ASSERT_TRUE(vztest::waitUntil([&] { return staged() > (1 << 20); }, vztest::kRunBound));
  // The rule applies to one "put" and vanishes from the fault list once it is used up. The wait
  // below takes the empty list as the sign that the piece has come in and its answer is being
  // held.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "put"}, {"action", "delay:600000"}, {"times", 1}}));
  // The piece whose answer is held back has arrived.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return service_.control("GET", "/control/faults").value("faults").toArray().isEmpty(); },
                        vztest::kRunBound));
  vztest::writeText(cancel_, "3");
  // The bound has to be well below the ten-minute delay for this to show anything: a tool that
  // waited for the answer before looking at the cancel file would overrun it.
  ASSERT_TRUE(finished(p, vztest::kRunBound));
  EXPECT_EQ(p.exitCode(), 20);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "rsync error: received cancel request (code 20)\n");
  // Here a wait is needed, since the service clears the staged bytes when it notices that the
  // connection has ended, which may be a moment after the tool's exit.
  EXPECT_TRUE(vztest::waitUntil([&] { return staged() == 0; }, vztest::kRunBound)) << staged();
  EXPECT_TRUE(stored("ann", source_).isEmpty());
}

// A cancel (the cancel file or SIGTERM) that comes once the service has stored a file, while its
// answer is still on its way (held back three seconds, longer than SIGTERM's usual second): the
// tool waits for the answer, prints the file's record, then ends as cancelled. The service keeps
// the file, so a client counting the records counts it. The request is a paced upload's commit
// or, unpaced, a small file sent whole.
TEST_F(PacedUploadTest, ACancelWhileAFileIsStoredWaitsForTheAnswerAndPrintsTheRecord) {
  // "whole" picks the small file sent in one request over the paced one that ends in a commit;
  // "terminate" picks SIGTERM over the cancel file. The four rows are the full set of
  // combinations.
  struct Case {
    const char* name;
    bool whole;
    bool terminate;
  };
  const Case cases[] = {{"commit, cancel file", false, false},
                        {"commit, SIGTERM", false, true},
                        {"whole, cancel file", true, false},
                        {"whole, SIGTERM", true, true}};
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A name of its own for each round, so that a stored file or a record from an earlier round
    // cannot satisfy the checks of this one.
    const QString file = work_.path() + QString("/src/case%1.bin").arg(i);
    // 100 bytes go out in a single request. 2 MiB are sent in pieces at 4 MiB/s, in about half a
    // second, and then need a commit to become a file.
    const QByteArray content(c.whole ? 100 : 2 << 20, 'c');
    vztest::writeText(file, QString::fromLatin1(content));
    vztest::writeText(list_, file + "\n");
    // The round before may have left "3" in the cancel file, which would stop this upload before
    // it began.
    vztest::writeText(cancel_, "1");
    // The rule names the request together with the path. For the large file it therefore passes
    // over the pieces and holds back the commit, the one request after which the file is stored.
    ASSERT_TRUE(service_.addFault(QJsonObject{{"target", "transfer"},
                                              {"match", QString((c.whole ? "put " : "commit ") + file)},
                                              {"action", "delay:3000"},
                                              {"times", 1}}));
    QProcess p;
    start(p, c.whole ? 0 : 4096);
    // The request has come: the file is stored, its answer held back.
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return service_.control("GET", "/control/faults").value("faults").toArray().isEmpty(); },
        vztest::kRunBound));
    // The file is in the store while the tool has not heard so yet. This is the moment the test is
    // about, so it has to be certain before the cancel is sent.
    ASSERT_EQ(stored("ann", file).value("size").toInteger(), content.size());
    ASSERT_EQ(p.state(), QProcess::Running);
    if (c.terminate)
      ::kill(pid_t(p.processId()), SIGTERM);
    else
      vztest::writeText(cancel_, "3");
    ASSERT_TRUE(finished(p, vztest::kRunBound));
    // The exit code still says cancelled, although the one file in the list was stored completely.
    EXPECT_EQ(p.exitCode(), 20);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "rsync error: received cancel request (code 20)\n");
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Asking an empty list for its last entry is not allowed in Qt, so a run without output has to
    // stop here.
    ASSERT_FALSE(lines.isEmpty());
    // The finished record must be the very last line: it is printed after the cancel has come and
    // nothing follows it on stdout.
    EXPECT_TRUE(lines.last().contains("[100.0]") && lines.last().contains(QString("case%1.bin").arg(i)))
        << lines.join('\n').toStdString();
  }
}

}  // namespace

namespace {

TEST_F(StandinToolTest, QuotaOverLimitSkipsFilesWithTheModesLines) {
  // The limit is 30 bytes. jdoe already uses 20, so the 4 bytes of small.txt bring him to 24,
  // while the 64 of big.txt would need 88. ann starts at 0 and gets to 4, and then would need 68.
  // In both accounts the first file fits and the second does not.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"quota", 30.0}}));
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"quota", 30.0}}));
  const QString local = work_.path() + "/q";
  vztest::writeText(local + "/small.txt", "fits");
  vztest::writeText(local + "/big.txt", QString(64, 'x'));
  vztest::writeText(work_.path() + "/q.txt", "/small.txt\n/big.txt\n");
  const QString err = work_.path() + "/q.err";

  ToolResult r = vptav({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + err,
                        "--proxy=", "--files-from=" + work_.path() + "/q.txt", local, remote("jdoe", "/Up")});
  EXPECT_EQ(r.exit, 23);
  // vptav has a summary line of its own when the quota is the reason, but the code is the usual
  // 23. The skipped file is named by its remote path.
  EXPECT_EQ(r.errLines(),
            (QStringList{"[skipped-over limit] [/Up/big.txt]",
                         "vptav error: some files could not be transferred due to quota over limit (code 23) "
                         "at main.c(1040)"}));
  // For this failure the error file and stderr are word for word the same, unlike a missing
  // source, which each of them words in its own way.
  EXPECT_EQ(vztest::readText(err), r.err);
  // The file that fits is stored; being over the limit costs the run just the files that do not
  // fit.
  EXPECT_FALSE(stored("jdoe", "/Up/small.txt").isEmpty());
  EXPECT_TRUE(stored("jdoe", "/Up/big.txt").isEmpty());

  service_.mapToolPort(8730);
  r = classic({"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900",
               "--port=8730", "--errlog-from=" + err, "--progress", "--block-size=30720",
               "--files-from=" + work_.path() + "/q.txt", local, remote("ann", "/Up")});
  EXPECT_EQ(r.exit, 23);
  // The classic tool words the skip differently and keeps its general summary line, so a client
  // has to look at the per-file line to learn that the quota was the cause.
  EXPECT_EQ(r.errLines(), (QStringList{"IOERROR:\"/Up/big.txt\",quota over limit [skipped-over limit]",
                                       "rsync error: some files could not be transferred (code 23) at main.c(1040) "
                                       "[sender=2.6.9]"}));
}

TEST_F(StandinToolTest, RestoresWriteBesideTheDestinationAndReadVersions) {
  const QString into = work_.path() + "/restore";
  // Three kinds of entry: a current file with a doubled slash, which has to be read as a single
  // one, an earlier version asked for by the suffix _KVVER001, and a path that does not exist.
  vztest::writeText(work_.path() + "/r.txt", "//Docs/a.txt\n/Docs/a.txt_KVVER001\n/Docs/none.txt\n");
  const QString err = work_.path() + "/r.err";
  const ToolResult r = vptav({"--relative", "--add-progress", "--xml-output", "--errlog-from=" + err,
                              "--temp=" + work_.path(), "--port=443", "--timeout=900",
                              "--proxy=", "--files-from=" + work_.path() + "/r.txt", remote("jdoe", "///"), into});
  EXPECT_EQ(r.exit, 23);
  // The version is restored under the file's own name, after the current one.
  EXPECT_EQ(vztest::readText(into + "/Docs/a.txt"), "one");
  // The restored file gets the time of the version it came from. The current file's time is 100
  // seconds later, so a mix-up of the two would show.
  EXPECT_EQ(QFileInfo(into + "/Docs/a.txt").lastModified().toSecsSinceEpoch(), kToolTime - 100);
  // Both restores count as finished although they went to the same local file, and the missing
  // path gives no such record.
  const QStringList finished = r.outLines().filter("per=\"100.0\"");
  ASSERT_EQ(finished.size(), 2);
  EXPECT_TRUE(finished[0].contains("trf_type=\"Full Restore\" fname=\"Docs/a.txt\""));
  // The record keeps the suffix that the list entry had, while the file on disk does not. A client
  // has to map the one to the other.
  EXPECT_TRUE(finished[1].contains("trf_type=\"Incremental Restore\" fname=\"Docs/a.txt_KVVER001\""));
  // A missing remote path has one wording on stderr and another in the error file. It does not
  // keep the other two entries from being restored.
  EXPECT_EQ(r.errLines(), (QStringList{"vptav: [/Docs/none.txt] Path not Found",
                                       "vptav error: some files could not be transferred (code 23) at main.c(1040)"}));
  EXPECT_EQ(vztest::readText(err), "IOERROR [/Docs/none.txt], :Path not Found\n"
                                   "vptav error: some files could not be transferred (code 23) at main.c(1040)\n");
}

// A file's mode goes up with it and comes back with its time, whole (through pieces too), for the
// current file and an earlier version, whatever the umask of the process that restores.
TEST_F(StandinToolTest, RestoredFilesKeepTheModesTheyWereBackedUpWith) {
  const QString local = work_.path() + "/home";
  // A local file with the bytes and mode it starts with; the upload, the change to the script and
  // the restore all work from this table.
  struct File {
    QString name;
    QByteArray bytes;
    QFile::Permissions mode;
  };
  // Qt keeps separate flags for a file's owner and for the current user, and both are set here; on
  // Unix they stand for the same owner bits, so rw is 0600.
  const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  const QFile::Permissions r = QFile::ReadGroup | QFile::ReadOther;
  const QFile::Permissions x = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
  const File files[] = {
      {"/notes.txt", "plain\n", rw | r},                              // 644
      {"/shared.txt", "group writes\n", rw | r | QFile::WriteGroup},  // 664
      {"/run.sh", "#!/bin/sh\necho hi\n", rw | r | x},                // 755
      {"/big.bin", QByteArray(5 << 20, 'b'), rw | r | x},             // 755, sent in pieces
  };
  QString list;
  for (const File& f : files) {
    ASSERT_TRUE(writeBytes(local + f.name, f.bytes));
    // Setting the mode outright after the write makes it independent of the umask under which the
    // file was created.
    ASSERT_TRUE(QFile::setPermissions(local + f.name, f.mode));
    list += f.name + '\n';
  }
  vztest::writeText(work_.path() + "/up.txt", list);
  // Used twice with the same list, so the second run is an ordinary repeat backup in which just
  // the changed script needs to be sent.
  const auto upload = [&] {
    return vptav({"--relative", "--add-progress", "--xml-output", "--timeout=900", "--port=443",
                  "--proxy=", "--files-from=" + work_.path() + "/up.txt", local, remote("jdoe", "/Home")});
  };
  ASSERT_EQ(upload().exit, 0);
  // The script changes and loses its execute bit: the version keeps the mode it had.
  ASSERT_TRUE(writeBytes(local + "/run.sh", "#!/bin/sh\necho changed\n"));
  // The new content is 23 bytes long against the old 18, so the change shows in the size even if
  // both writes fall into the same second. The mode drops from 0755 to 0600 in the same step,
  // which gives the two versions different modes.
  ASSERT_TRUE(QFile::setPermissions(local + "/run.sh", rw));
  ASSERT_EQ(upload().exit, 0);

  // The umask belongs to the process and is inherited by the tool it starts. Under 077 a file
  // created with 0644 would end up as 0600, so the wide modes below can come only from the tool
  // setting them explicitly. The call returns the old value, which is needed to put it back.
  const mode_t umask = ::umask(077);  // the restoring process's umask narrows nothing
  vztest::writeText(work_.path() + "/down.txt",
                    "/Home/notes.txt\n/Home/shared.txt\n/Home/big.bin\n/Home/run.sh_KVVER001\n");
  const QString into = work_.path() + "/restored";
  const ToolResult down =
      vptav({"--relative", "--add-progress", "--xml-output", "--temp=" + work_.path(), "--port=443", "--timeout=900",
             "--proxy=", "--files-from=" + work_.path() + "/down.txt", remote("jdoe", "///"), into});
  ::umask(umask);
  // The old umask is back in place before this check, because a fatal failure returns at once and
  // would leave 077 in force for the tests that follow.
  ASSERT_EQ(down.exit, 0) << down.err.toStdString();
  // The mask drops the file type bits and keeps the permissions together with the set-id and
  // sticky bits, so an unexpected one of those would fail the comparison as well.
  const auto mode = [](const QString& path) { return vztest::modeOf(path) & 07777; };
  EXPECT_EQ(mode(into + "/Home/notes.txt"), 0644);
  EXPECT_EQ(mode(into + "/Home/shared.txt"), 0664);
  EXPECT_EQ(mode(into + "/Home/big.bin"), 0755);
  EXPECT_EQ(vztest::readText(into + "/Home/run.sh"), "#!/bin/sh\necho hi\n");
  // The stored current file has 0600 by now, so 0755 here has to come from the version's own
  // record.
  EXPECT_EQ(mode(into + "/Home/run.sh"), 0755);
  // The mode alone could be right on a shortened file; the size shows that the pieces came back
  // complete.
  EXPECT_EQ(QFileInfo(into + "/Home/big.bin").size(), 5 << 20);
}

TEST_F(StandinToolTest, ManyFailingFilesKeepStderrSmallAndTheErrorFileWhole) {
  // A client that reads stdout to its end before stderr stalls once stderr fills its pipe
  // (64 KiB); per-file lines beyond that go to the error file only, the last line to both.
  const QString name(120, u'n');
  // Each name is over 120 characters long and nothing exists under "/gone", so a thousand error
  // lines come to well over 120,000 bytes, about twice what a 64 KiB pipe holds.
  QStringList entries;
  for (int i = 0; i < 1000; ++i) entries << "/gone/" + name + QString::number(i);
  vztest::writeText(work_.path() + "/many.txt", entries.join('\n') + '\n');
  const QString err = work_.path() + "/many.err";
  const ToolResult r =
      classic({"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900",
               "--port=443", "--errlog-from=" + err, "--progress", "--block-size=30720",
               "--files-from=" + work_.path() + "/many.txt", work_.path(), remote("ann", "/")});
  EXPECT_EQ(r.exit, 23);
  // The limit is 65,536 bytes for the whole of stderr, the summary line included, so the tool has
  // to keep room for that line when it stops printing the others.
  EXPECT_LT(r.err.toUtf8().size(), 64 << 10);
  const QString summary = "rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]";
  EXPECT_EQ(r.errLines().last(), summary);
  const QStringList logged = vztest::readText(err).split('\n', Qt::SkipEmptyParts);
  // A thousand files and one summary. Nothing may be missing from the error file, since that is
  // where a client finds the files that stderr left out.
  ASSERT_EQ(logged.size(), 1001);
  // The last file's line sits at its own place in the list order, long after stderr had stopped
  // taking per-file lines.
  EXPECT_EQ(logged[999],
            "rsync: link_stat \"" + work_.path() + entries[999] + "\" failed: No such file or directory (2)");
  EXPECT_EQ(logged.last(), summary);
}

TEST_F(StandinToolTest, RestoreOntoAFullDiskFailsWithTheNoSpaceLines) {
  // The tool writes each file beside its target first; pointing that name at /dev/full makes
  // every write fail with "No space left on device", for a small file (the failure shows only
  // when buffered bytes are flushed) and for one larger than any write buffer.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/big.bin", QByteArray(300 << 10, 'b'), kToolTime));
  const QString into = work_.path() + "/full";
  // The folder has to exist before the links can be placed in it.
  QDir().mkpath(into + "/Docs");
  for (const char* name : {"a.txt", "big.bin"})
    ASSERT_TRUE(QFile::link("/dev/full", into + "/Docs/." + name + ".vzpart"));
  vztest::writeText(work_.path() + "/full.txt", "/Docs/a.txt\n/Docs/big.bin\n");
  const QString err = work_.path() + "/full.err";
  const ToolResult r = vptav({"--relative", "--add-progress", "--xml-output", "--errlog-from=" + err,
                              "--temp=" + work_.path(), "--port=443", "--timeout=900",
                              "--proxy=", "--files-from=" + work_.path() + "/full.txt", remote("jdoe", "/"), into});
  EXPECT_EQ(r.exit, 23);
  // Each file has its own line, so the full disk ends the one file and not the run: the second is
  // still tried after the first has failed.
  EXPECT_EQ(r.errLines(),
            (QStringList{"vptav: write failed on [" + into + "/Docs/a.txt]: No space left on device (28)",
                         "vptav: write failed on [" + into + "/Docs/big.bin]: No space left on device (28)",
                         "vptav error: some files could not be transferred (code 23) at main.c(1040)"}));
  EXPECT_EQ(vztest::readText(err),
            QString("IOERROR [" + into +
                    "/Docs/a.txt], :No space left on device (28)\n"
                    "IOERROR [" +
                    into +
                    "/Docs/big.bin], :No space left on device (28)\n"
                    "vptav error: some files could not be transferred (code 23) at main.c(1040)\n"));
  // Nothing may stand under the real name: the file takes that name once it has been written
  // completely, so a failed write leaves no target behind.
  EXPECT_FALSE(QFileInfo::exists(into + "/Docs/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(into + "/Docs/big.bin"));
  // No finished record either, or a client that counts records would take these files for
  // restored.
  EXPECT_TRUE(r.outLines().filter("per=\"100.0\"").isEmpty());
}

TEST_F(StandinToolTest, RestoreIntoAnUnwritableFolderGivesEachModesLine) {
  // A folder squatting the name the tool writes to first makes that file impossible to create.
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "classic", kToolTime));
  const QString into = work_.path() + "/locked";
  // Creates a folder whose name is the tool's temporary name for a.txt, a dot in front and .vzpart
  // behind. Opening it for writing fails whoever runs the test, whereas permission bits would not
  // stop root.
  QDir().mkpath(into + "/Docs/.a.txt.vzpart");
  vztest::writeText(work_.path() + "/tav.txt", "/Docs/a.txt\n");
  // The classic run names the folder in its operands and goes without --relative, so its list
  // holds the bare file name; the vptav list gives the path from the root.
  vztest::writeText(work_.path() + "/classic.txt", "a.txt\n");
  const QString err = work_.path() + "/locked.err";
  ToolResult r = vptav({"--relative", "--add-progress", "--xml-output", "--errlog-from=" + err,
                        "--temp=" + work_.path(), "--port=443", "--timeout=900",
                        "--proxy=", "--files-from=" + work_.path() + "/tav.txt", remote("jdoe", "/"), into});
  EXPECT_EQ(r.exit, 23);
  // vptav uses its no-space line for a file it cannot create, too, whatever the actual reason.
  // Taking the entry with value(0) gives an empty string on an empty list, so the check fails
  // without a crash.
  EXPECT_EQ(r.errLines().value(0), "vptav: write failed on [" + into + "/Docs/a.txt]: No space left on device (28)");
  EXPECT_EQ(vztest::readText(err).section('\n', 0, 0),
            "IOERROR [" + into + "/Docs/a.txt], :No space left on device (28)");

  // The cancel file named here is never created in this test, so the run also shows that a missing
  // one does not count as a request to cancel.
  r = classic({"--compress", "-v", "-t", "--timeout=900", "--port=443", "--errlog-from=" + err, "--progress",
               "--block-size=30720", "--files-from=" + work_.path() + "/classic.txt",
               "--chk-cancel=" + work_.path() + "/cancel.txt", remote("ann", "/Docs"), into + "/Docs"});
  EXPECT_EQ(r.exit, 23);
  // The classic tool reports the failure as a refused mkstemp, with the pattern XXXXXX in the
  // name, although the name actually blocked ends in .vzpart.
  EXPECT_EQ(r.errLines(),
            (QStringList{"rsync: mkstemp \"" + into + "/Docs/.a.txt.XXXXXX\" failed: Permission denied (13)",
                         "rsync error: some files could not be transferred (code 23) at main.c(1040) "
                         "[sender=2.6.9]"}));
  EXPECT_EQ(vztest::readText(err), r.err);
}

TEST_F(StandinToolTest, TryLaterGoesToBothStreamsWithExitZero) {
  // The rule matches the opening request of a run, so the answer comes before any quota is worked
  // out.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "error:try-later"}}));
  const ToolResult r =
      vptav({"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote("jdoe", "/")});
  // The exit code says success and no quota record is printed. A client can recognise this case by
  // the text alone.
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "failed to retrieve the information. try later\n");
  EXPECT_EQ(r.err, "failed to retrieve the information. try later\n");
}

TEST_F(PacedUploadTest, VptavThrottleFilePausesAndSigtermCancels) {
  // vptav paces to a percentage of the link speed; "-1" in its throttle file pauses it.
  ASSERT_TRUE(service_.setLinkKBps(2048));
  const QString bw = work_.path() + "/run/bw_tav.txt";
  // In place before the start, so that the tool is paused from the first piece on.
  vztest::writeText(bw, "-1");
  QProcess p;
  p.setProcessEnvironment(toolEnvironment({{"TAV_PASSWORD", "tavpw"}}));
  p.start(service_.vptavTool(),
          {"--bw-file=" + bw, "--proxy=", "--relative", "--add-progress", "--xml-output", "--timeout=900",
           "--temp=" + work_.path(), "--port=443", "--errlog-from=" + work_.path() + "/e", "--chk-cancel=" + cancel_,
           "--files-from=" + list_, "/", remote("jdoe", "/")});
  ASSERT_TRUE(p.waitForStarted());
  const QString staging = service_.storeFolder() + "/accounts/jdoe/staging";
  // The fixture's own counter looks at ann's staging folder; this upload belongs to jdoe and needs
  // a count of its own.
  auto stagedBytes = [&] {
    qint64 total = 0;
    for (const QFileInfo& info : QDir(staging).entryInfoList(QDir::Files)) total += info.size();
    return total;
  };
  // The tool opens the upload while it is paused, so the staging file is there but empty. Waiting
  // for it shows that the tool has got as far as sending.
  ASSERT_TRUE(vztest::waitUntil([&] { return QDir(staging).entryList(QDir::Files).size() == 1; }, vztest::kRunBound));
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(1000));
  EXPECT_EQ(stagedBytes(), 0);
  EXPECT_EQ(p.state(), QProcess::Running);

  vztest::writeText(bw, "100");
  // At 100 percent of 2048 KB/s the 512 KiB are reached in about a quarter of a second. The 20 MiB
  // take ten seconds, which leaves time for the signal to arrive in mid-upload.
  ASSERT_TRUE(vztest::waitUntil([&] { return stagedBytes() > (512 << 10); }, vztest::kRunBound));
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(finished(p, vztest::kRunBound));
  // SIGTERM gives the same code and message as the cancel file. The tool handles the signal
  // itself; a process that died of it would have no regular exit code.
  EXPECT_EQ(p.exitCode(), 20);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "vptav error: received cancel request (code 20)\n");
  // After a cancel by signal the staging folder is empty as soon as the process has ended, as it
  // is after a cancel by file.
  EXPECT_EQ(stagedBytes(), 0);
  // The run still reached the log, so a cancelled run leaves its record there as well.
  EXPECT_EQ(service_.lastToolRun().value("passwordVariable").toString(), "TAV_PASSWORD");
}

TEST_F(PacedUploadTest, ZeroPercentCrawlsEvenWithoutALinkSpeed) {
  // No link speed is set, so only the throttle file slows the run: 0 % means 1 KB/s. Whatever
  // the machine's load, the bytes received stay within 1 KB/s since the start plus one piece.
  const QString bw = work_.path() + "/run/bw_tav.txt";
  vztest::writeText(bw, "0");
  QProcess p;
  p.setProcessEnvironment(toolEnvironment({{"TAV_PASSWORD", "tavpw"}}));
  // Started before the tool, so that the start-up time widens the allowance and does not narrow
  // it.
  QElapsedTimer clock;
  clock.start();
  p.start(service_.vptavTool(),
          {"--bw-file=" + bw, "--proxy=", "--relative", "--add-progress", "--xml-output", "--timeout=900",
           "--temp=" + work_.path(), "--port=443", "--errlog-from=" + work_.path() + "/e", "--chk-cancel=" + cancel_,
           "--files-from=" + list_, "/", remote("jdoe", "/")});
  ASSERT_TRUE(p.waitForStarted());
  const QString staging = service_.storeFolder() + "/accounts/jdoe/staging";
  auto stagedBytes = [&] {
    qint64 total = 0;
    for (const QFileInfo& info : QDir(staging).entryInfoList(QDir::Files)) total += info.size();
    return total;
  };
  bool withinLimit = true;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        // The allowance is 1024 bytes for each second since the start plus 4096 for one piece:
        // after two seconds 2048 + 4096 = 6144 bytes.
        if (stagedBytes() > double(clock.elapsed()) / 1000.0 * 1024 + (4 << 10)) withinLimit = false;
        return stagedBytes() >= (4 << 10);  // the first piece has arrived
      },
      vztest::kRunBound));
  EXPECT_TRUE(withinLimit);
  // At 1 KB/s the 20 MiB would take more than five hours, so a tool that had ended by now would
  // not have kept to the pace.
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGTERM);
  // Between two pieces the tool waits for seconds at this pace. The bound of ten seconds requires
  // the signal to be noticed during such a wait and not after the upload.
  ASSERT_TRUE(finished(p, std::chrono::seconds(10)));
  EXPECT_EQ(p.exitCode(), 20);
}

}  // namespace

namespace {

// A proxy that refuses every CONNECT with a credentials challenge.
class ChallengingProxy {
 public:
  ChallengingProxy() {
    // No port is given, so the system picks a free one, which port() then reports. Runs side by
    // side do not get in each other's way.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      // The socket is the context of the connection as well as its source, so the handler goes
      // away together with the socket.
      QObject::connect(s, &QTcpSocket::readyRead, s, [s, this] {
        // TCP may deliver the request in several parts. They are collected, and nothing is
        // answered until the empty line that ends the headers has come.
        request_ += s->readAll();
        if (!request_.contains("\r\n\r\n")) return;
        s->write(
            "HTTP/1.1 407 Authentication needed\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n");
        // Closing this way still sends the bytes waiting to be written, so the client gets the
        // complete answer first.
        s->disconnectFromHost();
      });
    });
  }
  quint16 port() const { return server_.serverPort(); }
  // What has been received so far, with the parts joined in the order they came.
  QByteArray request() const { return request_; }

 private:
  QTcpServer server_;
  QByteArray request_;
};

TEST_F(StandinToolTest, ProxyRefusalAndTheConfiguredCancelFile) {
  ChallengingProxy proxy;
  QProcess p;
  // The proxy's password comes from the environment when the option names only the user.
  p.setProcessEnvironment(toolEnvironment({{"TAV_PASSWORD", "tavpw"}, {"TAV_PROXY_PASSWORD", "secret"}}));
  p.start(service_.vptavTool(),
          {"--calc-quota", "--timeout=900", "--xml-output", QString("--proxy=bob@127.0.0.1:%1").arg(proxy.port()),
           "--port=443", remote("jdoe", "/")});
  // The proxy needs this process's event loop, so the wait has to handle events while the tool
  // runs. With a blocking wait the CONNECT would go unanswered.
  ASSERT_TRUE(vztest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
  EXPECT_EQ(p.exitCode(), 10);
  // The proxy's own words were "Authentication needed", but the line shows the standard text for
  // 407: it depends on the status code and not on the wording of the proxy.
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
            "vptav: proxy CONNECT failed: HTTP/1.1 407 Proxy Authentication Required\n"
            "vptav error: error in socket IO (code 10)\n");
  EXPECT_TRUE(
      proxy.request().startsWith(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n").arg(service_.transferPort()).toUtf8()));
  // Basic credentials are the user and password joined by a colon, in Base64. Finding them here
  // shows that the user came from the option and the password from the environment.
  EXPECT_TRUE(proxy.request().contains(
      QByteArray(QByteArray("Proxy-Authorization: Basic ") + QByteArray("bob:secret").toBase64())));

  // The daemon's classic backup line names no cancel file: the configured one is read.
  const QString cancel = work_.path() + "/RSyncCancel.txt";
  // The cancel request is there before the run begins, so the tool has to look at the file before
  // it sends anything.
  vztest::writeText(cancel, "3");
  service_.setToolCancelFile(cancel);
  vztest::writeText(work_.path() + "/src/f.txt", "data");
  vztest::writeText(work_.path() + "/SchedSourceA.txt", work_.path() + "/src/f.txt\n");
  // There is no --chk-cancel among the arguments, so the exit code 20 can come only from the
  // cancel file in the tool's configuration.
  const ToolResult r =
      classic({"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900",
               "--port=443", "--errlog-from=" + work_.path() + "/e1", "--progress", "--block-size=30720",
               "--files-from=" + work_.path() + "/SchedSourceA.txt", "/", remote("ann", "")});
  EXPECT_EQ(r.exit, 20);
  EXPECT_EQ(r.err, "rsync error: received cancel request (code 20)\n");
  // The file is small enough to go out in one request; its absence shows that the cancel was
  // obeyed before that request was made.
  EXPECT_TRUE(stored("ann", work_.path() + "/src/f.txt").isEmpty());
}

// Two stand-in services side by side from one built tool, as two demos or a demo and a test run
// have them: VZ_STANDIN_TOOL_CONFIG, passed down in the environment, names the configuration of
// the service the run belongs to, whatever lies beside the tool; without it the tool reads the one
// beside it.
TEST_F(StandinToolTest, ConfigurationNamedInTheEnvironmentWinsOverTheOneBesideTheTool) {
  // A complete second service with its own store, tool folder and run log, in the same process as
  // the fixture's.
  StandinInstance other;
  ASSERT_TRUE(other.ok()) << other.error().toStdString();
  // The account exists in the second service alone, so a login as zoe tells which of the two
  // services a run has reached.
  ASSERT_TRUE(other.createAccount({{"login", "zoe"}, {"password", "zoepw"}, {"type", "KVSYNC"}}));
  ASSERT_TRUE(other.seedFile("zoe", "/z.txt", "zzz", kToolTime));
  const QStringList quota{"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443"};

  QProcess p;
  QProcessEnvironment env = toolEnvironment({{"TAV_PASSWORD", "zoepw"}});
  // The path points to the other service's configuration, while the tool started below is the one
  // from this service's folder. The two sources disagree, and the result shows which one is used.
  env.insert("VZ_STANDIN_TOOL_CONFIG", other.toolFolder() + "/vz-standin-tool.json");
  p.setProcessEnvironment(env);
  p.start(service_.vptavTool(), quota + QStringList{remote("zoe", "/")});
  // A blocking wait is used here, after which the exit code and the output can be read directly.
  ASSERT_TRUE(p.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // The run reached the other service and went into its run log, not into this one's.
  ASSERT_EQ(other.toolRuns().size(), 1);
  EXPECT_EQ(other.toolRuns().first().value("exit").toInt(), 0);
  // No other run has been made in this test so far, so the fixture's log must still be empty; an
  // entry would mean that the run was booked with the wrong service.
  EXPECT_TRUE(service_.toolRuns().isEmpty());

  // Without the variable the configuration beside the tool holds: this service, which knows no zoe.
  const ToolResult beside = vptav(quota + QStringList{remote("zoe", "/")}, "zoepw");
  // The password is zoe's right one for the other service, so the refusal comes from the account
  // being unknown here.
  EXPECT_NE(beside.exit, 0);
  // A refused run is logged as well, and that gives the proof of where it went: this log has grown
  // to one entry while the other still has its single one.
  ASSERT_EQ(service_.toolRuns().size(), 1);
  EXPECT_EQ(other.toolRuns().size(), 1);
}

}  // namespace
