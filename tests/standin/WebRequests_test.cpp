// The classic web scripts of the stand-in service as the client calls them: account status and
// mapping, version check, quota, listing (with snapshots), folder size, sub-account root, the
// server listing job, permanent deletion; uploaded records read back as events; the fault kinds
// by request, account and path.
#include "StandinInstance.h"
#include "StandinSetup.h"
#include "WebClient.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using vztest::web;
using vztest::WebReply;

constexpr qint64 kMay1 = 1714558830;  // 2024-05-01 10:20:30 UTC
// The folder ends in the transfer user, not in the login jdoe, and the scripts' answers name it
// even when the login asks.
const QByteArray kRoot = "/srv/derivud/data/kv123";

// The account jdoe can be reached by two pairs of credentials: the control calls name it by its
// login, while most script requests use the transfer pair kv123 and kvpw.
class WebRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    // A first-brand classic account whose transfer credentials differ from its login.
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"},
                                        {"password", "p@ss"},
                                        {"type", "VUDIZUV"},
                                        {"transferUser", "kv123"},
                                        {"transferPassword", "kvpw"},
                                        {"quota", 2147483648.0},
                                        {"plan", "Business"}}));
    // A second account lets the fault test show that a rule bound to jdoe leaves others alone.
    ASSERT_TRUE(
        service_.createAccount({{"login", "other"}, {"password", "pw"}, {"type", "KVWIN"}, {"brand", "derivud"}}));
  }

  // Gives back the body alone, so a test that cares about status or transport error calls web()
  // itself. The query must come already escaped.
  QByteArray get(const QString& pathAndQuery) {
    return web("GET", (service_.webTlsBase() + pathAndQuery).toUtf8()).body;
  }
  // Path and credentials go into the form as they stand; any escaping is up to the caller, which
  // lets the tests send raw and escaped forms alike.
  WebReply list(const QByteArray& path, const QByteArray& user = "kv123", const QByteArray& password = "kvpw") {
    return web(
        "POST", (service_.webTlsBase() + "/cgi-bin/list_files_mac_new_long.cgi").toUtf8(),
        "user=" + user + "&passwd=" + password + "&path=" + path, vztest::kWebBoundMs,
        {{"User-Agent", "Diviviz Era Zid"}, {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}});
  }
  // Reads the store on disk directly, past the scripts. A file that cannot be opened reads as
  // empty.
  QByteArray storeFile(const QString& login, const QString& path) {
    QFile f(service_.storeFolder() + "/accounts/" + login + "/files" + path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  vztest::StandinInstance service_;
};

// The records of a listing reply, each split into its relpath and three fields.
QList<QByteArrayList> records(const QByteArray& reply) {
  QList<QByteArrayList> out;
  // The split works on a single character, so the two-character separator is first turned into one
  // byte. The copy is needed because replace() changes the array it is called on.
  for (const QByteArray& record : QByteArray(reply).replace("||", "\x01").split('\x01')) {
    const qsizetype cut = record.indexOf("//");
    // Error texts such as "Invalid path." and the lone newline of an empty folder hold no "//" and
    // so give no record.
    if (cut < 0) continue;
    // A record "<root>//Docs/.hidden|5|<time>|100644" becomes root, "Docs/.hidden", "5", time and
    // mode, so the tests find the name at index 1.
    QByteArrayList fields = record.mid(cut + 2).split('|');
    fields.prepend(record.left(cut));
    out.append(fields);
  }
  return out;
}

TEST_F(WebRequests, AccountScriptsAnswerByStateAndCredentials) {
  // Credentials raw or percent-escaped; the transfer credentials work as well as the login's.
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=jdoe&password=p@ss"), "Active");
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=jdoe&password=p%40ss"), "Active");
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=kv123&password=kvpw"), "Active");
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=jdoe&password=wrong"), "Invalid user or password");
  for (const auto& [state, text] : {std::pair{"E", "Expired"}, {"C", "Cancelled"}}) {
    ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", state}}));
    EXPECT_EQ(get("/cgi-bin/get_account_status?user=jdoe&password=p@ss"), text);
  }
  // The loop leaves the account cancelled, so it is made active again before the mapping is asked
  // for.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "A"}}));

  // Behind the first word come the transfer user, transfer password, quota in bytes and plan that
  // SetUp() gave the account.
  EXPECT_EQ(get("/cgi-bin/vudizuve_get_derivud_and_vudizuv_new?user=jdoe&pass=p%40ss"),
            "derivud:kv123:kvpw:2147483648:Business");
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"windowsUser", true}}));
  EXPECT_EQ(get("/cgi-bin/vudizuve_get_derivud_and_vudizuv_new?user=jdoe&pass=p@ss"), "windows_user");

  EXPECT_EQ(get("/cgi-bin/setup_install.cgi?app=ZedividivoRid-1"), "OK");
  ASSERT_EQ(service_.events("install").size(), 1);
  EXPECT_EQ(service_.events("install")[0].toObject().value("app").toString(), "ZedividivoRid-1");

  // The version check compares with the latest version the control API set.
  const QString check = "/cgi-bin/check_version_upgrades_kvwin_new.cgi?appln=ZedividivoRid&version=";
  EXPECT_EQ(get(check + "3.1"), "N");
  ASSERT_TRUE(service_.setLatestVersion("3.10"));
  // The parts are compared as numbers: 9 is less than 10, so 3.9 is older than 3.10, although as
  // text "3.10" would sort first.
  EXPECT_EQ(get(check + "3.9"), "Y");
  EXPECT_EQ(get(check + "3.10"), "N");
  // A client ahead of the latest version is offered nothing, even when its version has more parts.
  EXPECT_EQ(get(check + "4.0.1"), "N");
}

TEST_F(WebRequests, QuotaCountsFilesAndVersionsInKilobytes) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QByteArray(4096, 'a'), kMay1));
  // Writing the same path again keeps the first content as a version, and both count: 4096 + 8192
  // = 12288 bytes, or 12 KB. The quota of 2147483648 bytes is likewise 2097152 KB.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QByteArray(8192, 'b'), kMay1 + 60));
  EXPECT_EQ(get("/cgi-bin/recalculate_mac.cgi?USER=kv123&PASSWD=kvpw"), "2097152:12");
  EXPECT_EQ(get("/cgi-bin/recalculate_mac.cgi?USER=jdoe&PASSWD=p@ss"), "2097152:12");
  // The wording of the refusal is left open; it only must not look like the "total:used" pair,
  // which a client would read as numbers.
  EXPECT_EQ(get("/cgi-bin/recalculate_mac.cgi?USER=kv123&PASSWD=nope").contains(':'), false);
}

TEST_F(WebRequests, ListingFollowsTheScriptGrammarAndShowsEveryName) {
  for (const char* path : {"/Docs/a+b&c*.txt", "/Docs/.hidden", "/Docs/x.vpxlist", "/filelist_final.ldb",
                           "/Encrypted_Data/k", "/backup_restore_logs_do_not_delete/M/m.xml"})
    ASSERT_TRUE(service_.seedFile("jdoe", path, "12345", kMay1)) << path;
  // Creates a folder with no file in it, through the raw control call, for the empty listing
  // further down.
  ASSERT_TRUE(service_.control("POST", "/control/seed", {{"login", "jdoe"}, {"path", "/Docs/Empty"}, {"folder", true}})
                  .value("ok")
                  .toBool());

  // The path arrives with the "+", "&", "*" replacements, then escaped; "//" mean nothing.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Sp ace+&*/f.txt", "1", kMay1));
  // Unescaping gives "//Sp aceplus_encode_macand_encode_macstar_encode_mac/". The three markers
  // then become "+", "&" and "*", and the extra slashes at both ends drop out, which leaves the
  // folder "/Sp ace+&*".
  EXPECT_EQ(list("%2F%2FSp%20aceplus_encode_macand_encode_macstar_encode_mac%2F").body,
            kRoot + "//Sp ace+&*/f.txt|1|2024-05-01 10:20:30|100644");
  // The folder Empty was seeded without a time, so its time is unknown here; the answer is
  // compared from the start up to that field and from just behind it to the end.
  const WebReply docs = list("/Docs/");
  EXPECT_TRUE(docs.body.startsWith(
      QByteArray(kRoot + "//Docs/.hidden|5|2024-05-01 10:20:30|100644||" + kRoot + "//Docs/Empty|0|")));
  EXPECT_TRUE(docs.body.endsWith(QByteArray("|40755||" + kRoot + "//Docs/a+b&c*.txt|5|2024-05-01 10:20:30|100644||" +
                                            kRoot + "//Docs/x.vpxlist|5|2024-05-01 10:20:30|100644")));
  // Four records in all prove that nothing else stands between the two compared parts.
  EXPECT_EQ(records(docs.body).size(), 4);

  QByteArrayList rootNames;
  for (const auto& r : records(list("/").body)) rootNames << r[1];
  // The names come in byte order, capitals before small letters, and only one level deep: the
  // files inside Docs do not show up here.
  EXPECT_EQ(rootNames, (QByteArrayList{"Docs", "Encrypted_Data", "Sp ace+&*", "backup_restore_logs_do_not_delete",
                                       "filelist_final.ldb"}));

  // An existing empty folder answers with a bare newline, which sets it apart from a missing one.
  EXPECT_EQ(list("/Docs/Empty").body, "\n");
  EXPECT_EQ(list("/Nowhere").body, "Invalid path.");
  EXPECT_EQ(list("/", "kv123", "wrong").body, "Invalid account.");
  // A raw password holding "&" is read by the key sequence, not split at "&".
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"transferPassword", "kv&pw"}}));
  // Five is the number of root entries found above, so the changed password was accepted and the
  // listing is complete.
  EXPECT_EQ(records(list("/", "kv123", "kv&pw").body).size(), 5);
}

TEST_F(WebRequests, SnapshotsAreListedAndReadOnlyWhileSwitchedOn) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "old", kMay1));
  ASSERT_EQ(service_.snapshot("jdoe"), 1);
  // Written after the snapshot, so the live file and the frozen one differ in size and time: 10
  // bytes a day later against 3 bytes at kMay1.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "newer text", kMay1 + 86400));
  const QByteArray snapshotDocs = "/BackUp_nightly.1_kv123/Docs";

  auto rootNames = [&] {
    QByteArrayList names;
    for (const auto& r : records(list("/").body)) names << r[1];
    return names;
  };
  EXPECT_EQ(rootNames(), QByteArrayList{"Docs"});
  // The snapshot already exists at this point, but its folder cannot be reached until the account
  // switches snapshots on.
  EXPECT_EQ(list(snapshotDocs).body, "Invalid path.");

  EXPECT_EQ(get("/cgi-bin/enable_snapshots?USER=kv123&PASSWORD=kvpw"), "Y");
  EXPECT_EQ(rootNames(), (QByteArrayList{"BackUp_nightly.1_kv123", "Docs"}));
  // Size 3 and the first time stamp show that the frozen "old" is listed and not the newer live
  // file.
  EXPECT_EQ(list(snapshotDocs).body, kRoot + "//BackUp_nightly.1_kv123/Docs/a.txt|3|2024-05-01 10:20:30|100644");
  // The answer is kilobytes, then number of files; 3 bytes are rounded up to 1.
  EXPECT_EQ(get("/cgi-bin/compute_size_long.cgi?user=kv123&pass=kvpw&path=/BackUp_nightly.1_kv123"), "1 1");
  EXPECT_EQ(get("/cgi-bin/delete_long.cgi?user=kv123&password=kvpw&path=/BackUp_nightly.1_kv123/Docs/a.txt"),
            "Error: /BackUp_nightly.1_kv123/Docs/a.txt Permission denied\n");
  // Only the transfer name's folder leads into the snapshot.
  EXPECT_EQ(list("/BackUp_nightly.1_jdoe/Docs").body, "Invalid path.");

  EXPECT_EQ(get("/cgi-bin/disable_snapshots?USER=kv123&PASSWORD=kvpw"), "Y");
  EXPECT_EQ(rootNames(), QByteArrayList{"Docs"});
  // Refusals: wrong credentials or a TAV account ("NOT OK"), snapshots not configured ("N").
  EXPECT_EQ(get("/cgi-bin/enable_snapshots?USER=kv123&PASSWORD=x"), "NOT OK");
  ASSERT_TRUE(
      service_.control("POST", "/control/snapshots", {{"login", "jdoe"}, {"configured", false}}).value("ok").toBool());
  EXPECT_EQ(get("/cgi-bin/enable_snapshots?USER=kv123&PASSWORD=kvpw"), "N");
}

TEST_F(WebRequests, FolderSizeAndSubaccountRoot) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/team1/a.bin", QByteArray(3000, 'a'), kMay1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/team1/Sub/b.bin", QByteArray(2000, 'b'), kMay1));
  // The files below subfolders count too: 3000 + 2000 = 5000 bytes are 4.88 KB, shown as 5, in 2
  // files.
  EXPECT_EQ(get("/cgi-bin/compute_size_long.cgi?user=kv123&pass=kvpw&path=/team1"), "5 2");
  // The path may also name a single file: 3000 bytes are 2.93 KB, shown as 3.
  EXPECT_EQ(get("/cgi-bin/compute_size.cgi?user=kv123&pass=kvpw&path=/team1/a.bin"), "3 1");
  EXPECT_EQ(get("/cgi-bin/compute_size_long.cgi?user=kv123&pass=kvpw&path=/none"), "-1");
  // Wrong credentials give the same "-1" as a missing folder, so a client cannot tell the two
  // apart.
  EXPECT_EQ(get("/cgi-bin/compute_size_long.cgi?user=kv123&pass=bad&path=/team1"), "-1");

  EXPECT_EQ(get("/cgi-bin/get_subaccount_rootpath.cgi?user=jdoe"), kRoot);
  // The root is given without a leading slash; the service joins it to the account's folder with
  // one.
  ASSERT_TRUE(service_.setSubaccountRoot("jdoe", "team1"));
  EXPECT_EQ(get("/cgi-bin/get_subaccount_rootpath.cgi?user=jdoe"), kRoot + "/team1");
  EXPECT_EQ(get("/cgi-bin/get_subaccount_rootpath.cgi?user=nobody"), "Invalid account.");
}

TEST_F(WebRequests, ServerListingJobWritesTheListingFileAndReportsIt) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/notes.txt", QByteArray(1234, 'n'), kMay1));
  // The two spaces in this name check that the listing file keeps names as they are. Its time, an
  // hour after kMay1, must appear as 11:20:30.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/my  file.txt", QByteArray(99, 'm'), kMay1 + 3600));
  // As the prefixes of the answers show, num=1 asks about filelist and num=2 about filelist_final.
  EXPECT_EQ(get("/cgi-bin/ldb_file_present.cgi?user=kv123&num=1"), "filelist:no");
  EXPECT_EQ(get("/cgi-bin/localdb_list_files_server_long.cgi?user=kv123&passwd=kvpw"), "Listing started");
  EXPECT_EQ(get("/cgi-bin/localdb_list_files_server.cgi?user=kv123&passwd=bad"), "Invalid account.");

  const QString listing = QString::fromUtf8(storeFile("jdoe", "/filelist_final.ldb"));
  // The time of the folder Docs is not set by the test, so its date and clock fields are replaced
  // by a fixed word before the otherwise exact comparison.
  static const QRegularExpression folderTime("(drwxr-xr-x 2 kv123 users 4096) \\S+ \\S+ \\+0000");
  // One block per folder, parted by an empty line. The totals come to 4 for each entry: 8 for the
  // two in the root, 4 for the one in Docs. The listing file itself does not appear.
  EXPECT_EQ(QString(listing).replace(folderTime, "\\1 <time> +0000"),
            "/srv/derivud/data/kv123:\ntotal 8\n"
            "drwxr-xr-x 2 kv123 users 4096 <time> +0000 Docs\n"
            "-rw-r--r-- 1 kv123 users 1234 2024-05-01 10:20:30 +0000 notes.txt\n"
            "\n"
            "/srv/derivud/data/kv123/Docs:\ntotal 4\n"
            "-rw-r--r-- 1 kv123 users 99 2024-05-01 11:20:30 +0000 my  file.txt\n");
  // Only filelist_final.ldb has content after the job, which is why the clean-up at the end of
  // this test reports filelist.ldb as missing.
  EXPECT_TRUE(storeFile("jdoe", "/filelist.ldb").isEmpty());
  // The listing files never count towards the quota.
  EXPECT_EQ(get("/cgi-bin/recalculate_mac.cgi?USER=kv123&PASSWD=kvpw"), "2097152:1");

  EXPECT_EQ(get("/cgi-bin/ldb_file_present.cgi?user=kv123&num=1"), "filelist:yes");
  // The rule counts matching requests, whatever their num: the first two, one with num=1 and one
  // with num=2, are told "no", and the third gets the true answer.
  ASSERT_TRUE(service_.addFault({{"match", "ldb_file_present"}, {"action", "not-ready:2"}}));
  EXPECT_EQ(get("/cgi-bin/ldb_file_present.cgi?user=kv123&num=1"), "filelist:no");
  EXPECT_EQ(get("/cgi-bin/ldb_file_present.cgi?user=kv123&num=2"), "filelist_final:no");
  EXPECT_EQ(get("/cgi-bin/ldb_file_present.cgi?user=kv123&num=2"), "filelist_final:yes");

  // The daemon's clean-up removes both files by their bare names.
  EXPECT_EQ(
      get("/cgi-bin/delete_mac_long_1206.cgi?user=kv123&password=kvpw&path1=filelist_final.ldb&path2=filelist.ldb"),
      "unlink " + kRoot + "//filelist_final.ldb\nError: /filelist.ldb No such file or directory\n");
}

TEST_F(WebRequests, DeletionIsPermanentAndNamesEveryItem) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a+b.txt", "1", kMay1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a+b.txt", "22", kMay1));  // a version
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/Sub/c d.txt", "3", kMay1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Keep/k.txt", "4", kMay1));

  // Paths with the "+"/"&" replacements, then escaped; numbered from 1.
  const QByteArray reply = get("/cgi-bin/delete_mac_long_1206.cgi?user=kv123&password=kvpw"
                               "&path1=%2FDocs%2Fa%20plus_encode_mac&path2=/Docs/aplus_encode_macb.txt&path3=/Docs");
  // path1 decodes to "/Docs/a +", which does not exist; its error does not stop the paths after
  // it. path2 decodes to "/Docs/a+b.txt" and is removed on its own. path3 then takes the rest of
  // the tree from the bottom up: files as "unlink", then each emptied folder as "Successfully
  // deleted". Errors repeat the path asked for, while successes name the full server path.
  EXPECT_EQ(reply, "Error: /Docs/a + No such file or directory\n"
                   "unlink " +
                       kRoot +
                       "//Docs/a+b.txt\n"
                       "unlink " +
                       kRoot +
                       "//Docs/Sub/c d.txt\n"
                       "Successfully deleted " +
                       kRoot +
                       "//Docs/Sub\n"
                       "Successfully deleted " +
                       kRoot + "//Docs\n");
  QStringList left;
  for (const QJsonValue& e : service_.dump("jdoe").value("entries").toArray())
    left << e.toObject().value("path").toString();
  EXPECT_EQ(left, QStringList{"/Keep/k.txt"});
  // The earlier content "1" of a+b.txt is gone as well, so a deletion leaves no version to go back
  // to.
  EXPECT_TRUE(service_.dump("jdoe", "versions").value("entries").toArray().isEmpty());

  EXPECT_EQ(get("/cgi-bin/delete_long.cgi?user=kv123&password=kvpw&path=/Keep/k.txt"),
            "unlink " + kRoot + "//Keep/k.txt\n");
  EXPECT_EQ(get("/cgi-bin/delete.cgi?user=kv123&password=kvpw&path=/Keep/k.txt"),
            "Error: /Keep/k.txt No such file or directory\n");
  // The root itself is refused rather than emptied.
  EXPECT_EQ(get("/cgi-bin/delete.cgi?user=kv123&password=kvpw&path=/"), "Error: / Permission denied\n");
}

// The bytes of a request to the plain web listener and of its whole answer, up to the end of the
// connection.
QByteArray exchangeRaw(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // An empty answer has no end of headers, so the caller's check on headEnd fails and reports it.
  if (!socket.waitForConnected(10000)) return {};
  socket.write(request);
  QByteArray answer;
  // Ends when the service closes the connection, which the request asks for with "Connection:
  // close". At most 300 waits of 100 ms bound it to about 30 seconds.
  for (int waits = 0; waits < 300 && socket.state() == QAbstractSocket::ConnectedState; ++waits) {
    socket.waitForReadyRead(100);
    answer += socket.readAll();
  }
  // When the connection closes, bytes may still lie in the socket's buffer, even if the loop was
  // never entered.
  return answer + socket.readAll();
}

// A chunked body decoded strictly: the data of its chunks, and whether its zero-length last
// chunk and the empty line after it came.
struct Dechunked {
  QByteArray data;
  // Stays false when the data ends early, which is how the test tells a cut answer from a whole
  // one.
  bool terminated = false;
};
// Stops at the first departure from the format and returns the data gathered up to there, so a cut
// answer can still be compared with the start of the full one.
Dechunked dechunk(const QByteArray& body) {
  Dechunked out;
  qsizetype at = 0;
  for (;;) {
    const qsizetype lineEnd = body.indexOf("\r\n", at);
    if (lineEnd < 0) return out;
    bool ok = false;
    // Chunk sizes are hexadecimal: a 64-byte chunk is announced as "40".
    const qint64 size = body.mid(at, lineEnd - at).toLongLong(&ok, 16);
    if (!ok) return out;
    if (size == 0) {
      // The rest must be exactly the empty line; a byte more or less counts as not terminated.
      out.terminated = body.mid(lineEnd + 2) == "\r\n";
      return out;
    }
    // mid() gives fewer bytes when the chunk was cut, so a partial chunk is kept: of 64 announced
    // bytes with 36 received, those 36 are added, and the missing line end below stops the
    // decoding.
    out.data += body.mid(lineEnd + 2, size);
    if (body.mid(lineEnd + 2 + size, 2) != "\r\n") return out;
    // Skips the line end after the size, the data and the line end after the data: with "40" at 0,
    // lineEnd is 2 and the next size begins at 2 + 4 + 64 = 70.
    at = lineEnd + 4 + size;
  }
}

// The chunked answers as they go on the wire: in 64-byte chunks without a length, whole with the
// last chunk, cut after n body bytes (inside a chunk, between chunks, or all data but the last
// chunk) without it.
TEST_F(WebRequests, ChunkedAnswersWholeAndCutShort) {
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(service_.seedFile("jdoe", QStringLiteral("/Docs/file-%1.txt").arg(i), "hello", kMay1));
  const QByteArray full = list("/Docs").body;
  // The body must be longer than three chunks, so that the cuts at 100 and 128 bytes both fall
  // well inside it.
  ASSERT_GT(full.size(), 3 * 64);
  const QByteArray form = "user=kv123&passwd=kvpw&path=/Docs";
  // Written by hand for a bare socket, because QNetworkAccessManager would hide the chunk framing
  // that is tested here.
  const QByteArray request = "POST /cgi-bin/list_files_mac_new_long.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  struct Case {
    QString action;
    qsizetype sent;
    bool whole;
  };
  // With 64-byte chunks, 100 is one whole chunk and 36 bytes of the second, and 128 is exactly
  // two. A cut far beyond the end sends all the data and leaves out only the last chunk.
  const Case cases[] = {
      {"chunked", full.size(), true},
      {"chunked-cut:100", 100, false},
      {"chunked-cut:128", 128, false},
      {"chunked-cut:0", 0, false},
      {"chunked-cut:100000000", full.size(), false},
      {"chunked-reset:100", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.toStdString());
    // Each rule serves one request, so no case meets the rule of the one before, and none is left
    // for the plain request after the loop.
    ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", c.action}, {"times", 1}}));
    const QByteArray answer = exchangeRaw(service_.webPlainPort(), request);
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0) << answer.constData();
    // Lowered because header names may come in any case.
    const QByteArray head = answer.left(headEnd).toLower();
    EXPECT_TRUE(head.startsWith("http/1.1 200 ")) << head.constData();
    EXPECT_TRUE(head.contains("\r\ntransfer-encoding: chunked")) << head.constData();
    EXPECT_FALSE(head.contains("content-length")) << head.constData();
    const Dechunked body = dechunk(answer.mid(headEnd + 4));
    EXPECT_EQ(body.terminated, c.whole);
    if (c.action.startsWith("chunked-reset")) {
      // A reset may take bytes already sent with it; none beyond the cut ever come.
      EXPECT_TRUE(full.left(c.sent).startsWith(body.data));
    } else {
      EXPECT_EQ(body.data, full.left(c.sent));
    }
  }
  // Without a rule the same request is answered with its length, as the client always sees it.
  const QByteArray plain = exchangeRaw(service_.webPlainPort(), request);
  const QByteArray length = "\r\ncontent-length: " + QByteArray::number(full.size()) + "\r\n";
  EXPECT_TRUE(plain.toLower().contains(length));
  EXPECT_TRUE(plain.endsWith(full));
}

TEST_F(WebRequests, FaultsApplyByRequestAccountAndPath) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "hello", kMay1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Other/b.txt", "hello", kMay1));
  // Taken before any rule is set, as the undamaged answer the broken ones are measured against.
  const QByteArray full = list("/Docs").body;

  // A reply cut after n bytes: the promised length never arrives.
  ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", "cut:10"}, {"times", 1}}));
  const WebReply cut = list("/Docs");
  EXPECT_NE(cut.error, QNetworkReply::NoError);
  // The client may hand over fewer than the 10 bytes sent, so only a matching start and an upper
  // bound are asked for.
  EXPECT_TRUE(full.startsWith(cut.body));
  EXPECT_LE(cut.body.size(), 10);

  // Malformed: a complete answer cut inside its last record.
  ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", "malformed"}, {"times", 1}}));
  const WebReply broken = list("/Docs");
  // The transport sees nothing wrong here; only the content shows the damage, as its last record
  // lacks the mode "100644" at the end.
  EXPECT_EQ(broken.error, QNetworkReply::NoError);
  EXPECT_TRUE(full.startsWith(broken.body));
  EXPECT_LT(broken.body.size(), full.size());
  EXPECT_FALSE(broken.body.endsWith("100644"));

  // By path: only the listing of /Other fails; by account: only requests of that account.
  ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"path", "/Other"}, {"action", "status:503"}}));
  EXPECT_EQ(list("/Docs").status, 200);
  EXPECT_EQ(list("/Other").status, 503);
  // The rule has no times limit and would go on failing requests, so it is removed before the next
  // one is tried.
  ASSERT_TRUE(service_.clearFaults());
  ASSERT_TRUE(service_.addFault({{"account", "jdoe"}, {"action", "body:Invalid account."}}));
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=other&password=pw"), "Active");
  EXPECT_EQ(get("/cgi-bin/get_account_status?user=jdoe&password=p@ss"), "Invalid account.");
  // A request by the transfer name concerns the same account.
  EXPECT_EQ(list("/Docs").body, "Invalid account.");
  ASSERT_TRUE(service_.clearFaults());

  // Drop and hang end in transport errors.
  // (The network layer resends a GET once when the connection drops, so the rule stays.)
  ASSERT_TRUE(service_.addFault({{"match", "recalculate"}, {"action", "drop"}}));
  EXPECT_NE(web("GET", (service_.webTlsBase() + "/cgi-bin/recalculate_mac.cgi?USER=kv123&PASSWD=kvpw").toUtf8()).error,
            QNetworkReply::NoError);
  ASSERT_TRUE(service_.clearFaults());
  // The service never answers, so the request is ended by the client's own transfer timeout, set
  // to 300 ms here instead of two minutes; Qt reports that as a cancelled operation.
  ASSERT_TRUE(service_.addFault({{"match", "recalculate"}, {"action", "hang"}, {"times", 1}}));
  EXPECT_EQ(
      web("GET", (service_.webTlsBase() + "/cgi-bin/recalculate_mac.cgi?USER=kv123&PASSWD=kvpw").toUtf8(), {}, 300)
          .error,
      QNetworkReply::OperationCanceledError);
}

TEST_F(WebRequests, UploadedRecordsAndMachineDetailsBecomeEvents) {
  const QByteArray day =
      R"(<?xml version="1.0" encoding="utf-8"?><records><record><DateTime>2024-05-01 22:10:05</DateTime><uname>jdoe</uname><status>Success</status><content>Ref : Username - jdoe!!!Backup completed!!!</content><optype>Schedule Backup</optype><lpath>05-01-2024_05012024221005.txt</lpath>        
</record>        
</records>)";
  // Seeding a file below the log folder has the effect of an upload: the service reads the XML and
  // makes an event of each record.
  ASSERT_TRUE(
      service_.seedFile("jdoe", "/backup_restore_logs_do_not_delete/StudiosiMac/05-01-2024_05012024221005.xml", day));
  ASSERT_TRUE(service_.seedFile(
      "jdoe", "/backup_restore_logs_do_not_delete/StudiosiMac/StudiosiMac.xml",
      R"(<?xml version="1.0" encoding="utf-8" ?> <machinedetails> <QuotaSize>1.5 GB</QuotaSize>  <FileCount>1234</FileCount> <LastBackup>05/01/2024 10:10:05 PM</LastBackup>  </machinedetails>)"));

  const QJsonArray records = service_.events("session-record");
  ASSERT_EQ(records.size(), 1);
  const QJsonObject r = records[0].toObject();
  // This value is not in the XML; it comes from the folder the file was put in.
  EXPECT_EQ(r.value("machineFolder").toString(), "StudiosiMac");
  EXPECT_EQ(r.value("DateTime").toString(), "2024-05-01 22:10:05");
  EXPECT_EQ(r.value("status").toString(), "Success");
  EXPECT_EQ(r.value("optype").toString(), "Schedule Backup");
  EXPECT_EQ(r.value("lpath").toString(), "05-01-2024_05012024221005.txt");
  // The content is split at "!!!", and the empty piece after the last one is dropped.
  EXPECT_EQ(r.value("content").toArray(), (QJsonArray{"Ref : Username - jdoe", "Backup completed"}));
  const QJsonArray details = service_.events("machine-details");
  ASSERT_EQ(details.size(), 1);
  // The details stay text as uploaded, with unit and date format untouched.
  EXPECT_EQ(details[0].toObject().value("QuotaSize").toString(), "1.5 GB");
  EXPECT_EQ(details[0].toObject().value("FileCount").toString(), "1234");
  EXPECT_EQ(details[0].toObject().value("LastBackup").toString(), "05/01/2024 10:10:05 PM");

  // A day file uploaded again with one more record: its events are replaced, not repeated.
  QByteArray longer = day;
  // Put before the closing tag of the whole list; the search does not stop at "</record>", which
  // lacks the "s".
  longer.insert(longer.indexOf("</records>"),
                "<record><DateTime>2024-05-01 23:00:00</DateTime><status>Failure</status></record>");
  ASSERT_TRUE(service_.seedFile("jdoe", "/backup_restore_logs_do_not_delete/StudiosiMac/05-01-2024_05012024221005.xml",
                                longer));
  // One old and one new record; had the second upload been added to the first, there would be
  // three.
  ASSERT_EQ(service_.events("session-record").size(), 2);
  EXPECT_EQ(service_.events("session-record")[1].toObject().value("status").toString(), "Failure");

  // The text breaks off inside a tag, so it cannot be parsed. The seeding itself still succeeds,
  // and the trouble shows up as an event of its own.
  ASSERT_TRUE(
      service_.seedFile("jdoe", "/backup_restore_logs_do_not_delete/StudiosiMac/bad.xml", "<records><record><Date"));
  EXPECT_EQ(service_.events("upload-unreadable").size(), 1);
}

TEST_F(WebRequests, BulkSeedingWritesNamesTheScriptsMustCarry) {
  ASSERT_EQ(service_.seedBulk("jdoe", "/Many", 2000), 2000);
  const auto listed = records(list("/Many").body);
  EXPECT_EQ(listed.size(), 2000);
  QByteArrayList names;
  // The names are relative to the account's root, so they begin with "Many/".
  for (const auto& r : listed) names << r[1];
  for (const char* part :
       {"Many/Tom & Jerry ", "Many/a+b ", "Many/star*", "Many/it's ", "Many/Ünïcødé ", "Many/日本語 "})
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const QByteArray& n) { return n.startsWith(part); }))
        << part;
  // The dump agrees with the listing, so no name was lost or split on its way through the script's
  // answer.
  EXPECT_EQ(service_.dump("jdoe").value("entries").toArray().size(), 2000);
  // The sum is rounded, not each file: 32 KB over 2000 files is about 16 bytes apiece.
  EXPECT_EQ(get("/cgi-bin/compute_size_long.cgi?user=kv123&pass=kvpw&path=/Many"), "32 2000");
}

// Uses no fixture, since StandinSetup brings its own service along with the proxy and the settings
// file.
TEST(StandinSetup, GivesServiceProxyAndSettingsInOneCall) {
  vztest::StandinSetup setup;
  ASSERT_TRUE(setup.ok()) << setup.error().toStdString();
  ASSERT_TRUE(setup.service.createAccount({{"login", "ann"}, {"password", "pw"}, {"type", "KVWIN"}}));
  // ".test" names reach the service through the proxy, https and http alike.
  const QNetworkProxy proxy = setup.proxy->networkProxy();
  // Names under ".test" are reserved and have no public address, so an answer can only have come
  // by way of the proxy.
  EXPECT_EQ(vztest::web("GET", "https://www.vudizuv.test/cgi-bin/get_account_status?user=ann&password=pw", {},
                        vztest::kWebBoundMs, {}, proxy)
                .body,
            "Active");
  EXPECT_EQ(vztest::web("GET", "http://quota.derivud.test/cgi-bin/get_account_status?user=ann&password=pw", {},
                        vztest::kWebBoundMs, {}, proxy)
                .body,
            "Active");
  EXPECT_TRUE(QFile::exists(setup.proxySettingsFile()));
  // The settings file must lie inside the setup's own support folder.
  EXPECT_TRUE(setup.proxySettingsFile().startsWith(setup.root.supportFolder()));
}

}  // namespace
