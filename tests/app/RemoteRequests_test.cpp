// The remote views' requests and replies without a window: listing, size and snapshot requests,
// reply decoding and parsing, unsafe names, and the snapshot path rewriting.
#include "app/remote/tree/RemoteRequests.h"
#include "BrandTable.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "app/remote/tree/RemoteTransport.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/network/NetworkTrust.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

using namespace remoterequests;

namespace {

// The login name "alice" and the transfer user "kv123" differ on purpose, so a test shows which of
// the two ends up in a request or path. The servers have different host names for the same reason.
// The password holds characters with a meaning in forms and URLs (&, =, +, %, # and a space), so
// missing escaping changes the expected text.
SessionAccount classicAccount() {
  SessionAccount a;
  a.setCurrentVudizuvUserName("alice");
  a.setCurrentVudizuvPassword("pw");
  a.setCurrentTransferLogin("kv123");
  a.setCurrentDerivudUserPassword("p&s=+%# w");
  a.setCurrentQuotaServer("server5.vudizuv.test");
  a.setWebDAVServerName("webdav5.vudizuv.test");
  a.setCurrentDerivudServer("server2.vudizuv.test");
  a.setCurrentMainServerName("server1.vudizuv.test");
  return a;
}

// Gives the value of the first header whose name matches exactly, case included, and an empty
// string when there is none, so a missing header fails the comparison with its expected text.
QString header(const URLRequest& r, const QByteArray& name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return QString::fromLatin1(value);
  return {};
}

}  // namespace

TEST(RemoteRequests, ClassicListingRequestCarriesTheBodyInOrderWithEscapedCredentials) {
  vztest::BrandTable brand;
  SessionAccount a = classicAccount();
  const URLRequest r = classicListingRequest(a, "/a+b&c*d");
  EXPECT_EQ(r.url.toString(), "https://server5.vudizuv.test/cgi-bin/list_files_mac_new_long.cgi");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.timeoutSeconds, 300);
  EXPECT_EQ(header(r, "User-Agent"), "Diviviz Era Zid");
  EXPECT_EQ(header(r, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  // The body is compared as one string, so the order of the fields counts too. Two escapings are
  // at work: the password is percent-encoded ("&" becomes %26), while "+", "&" and "*" in the path
  // become words, so "a+b" turns into "aplus_encode_macb".
  EXPECT_EQ(r.body, "user=kv123&passwd=p%26s%3D%2B%25%23%20w&path=/aplus_encode_macband_encode_maccstar_encode_macd");
  // The password arrives whole however the form is read.
  EXPECT_EQ(QUrlQuery(QString::fromUtf8(r.body)).queryItemValue("passwd", QUrl::FullyDecoded), "p&s=+%# w");

  // The main server's name picks the script: "server1" above led to the "_long" one, a "www" host
  // leads to the one without that suffix.
  a.setCurrentMainServerName("www.vudizuv.test");
  EXPECT_EQ(classicListingRequest(a, "/").url.path(), "/cgi-bin/list_files_mac_new.cgi");
  // Snapshot components name the transfer user; the rest of the path is left alone.
  EXPECT_TRUE(classicListingRequest(a, "/BackUp_nightly.3_alice/alice docs")
                  .body.endsWith("path=/BackUp_nightly.3_kv123/alice%20docs"));
}

TEST(RemoteRequests, SecondBrandListsItsFirstTwoWebHostsThroughWebDAV) {
  vztest::BrandTable brand("derivud");
  SessionAccount a = classicAccount();
  // The expected host is not the account's own WebDAV server, which is still webdav5.vudizuv.test
  // here. The swap ends after www2: www3 below is used as it stands.
  for (const char* host : {"www1.derivud.test", "www2.derivud.test"}) {
    a.setCurrentQuotaServer(host);
    EXPECT_EQ(listingHost(a), "webdav.derivud.test") << host;
  }
  a.setCurrentQuotaServer("www3.derivud.test");
  EXPECT_EQ(listingHost(a), "www3.derivud.test");
}

// The listing request as it reaches the stand-in service: an account whose quota server is the
// second brand's first numbered web host is listed by the brand's WebDAV host, the host the
// daemon's listing scripts go to for the same "Server Address".
TEST(RemoteRequests, TheSecondBrandsListingReachesTheWebDAVHost) {
  QStringList hosts;
  {
    vztest::StandinSetup world("derivud");
    ASSERT_TRUE(world.ok()) << world.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    ASSERT_TRUE(world.service.createAccount({{"login", "dora"}, {"password", "pw"}, {"type", "KVWIN"}}));
    SessionAccount a = classicAccount();
    a.setCurrentTransferLogin("dora");
    a.setCurrentDerivudUserPassword("pw");
    a.setCurrentQuotaServer("www1.derivud.test");
    const remote::ServiceReply reply = remote::RemoteTransport().send(classicListingRequest(a, "/"));
    EXPECT_TRUE(reply.succeeded()) << reply.errorText.toStdString() << " " << reply.statusCode;
    // The service records whatever requests it got, so the listing is picked out by its script
    // name; the shortened name matches both the plain and the "_long" script. The final comparison
    // also requires that the listing was asked for exactly once.
    for (const QJsonValue& r : world.service.requests())
      if (r.toObject().value("path").toString().contains("list_files_mac_new"))
        hosts << r.toObject().value("headers").toObject().value("host").toString();
  }
  // The brand's table goes with the stand-in's resource folder.
  resetStringTableForTesting();
  EXPECT_EQ(hosts, QStringList{"webdav.derivud.test"});
}

TEST(RemoteRequests, ReplyIsUtf8ElseMacRoman) {
  EXPECT_EQ(decodeListingReply(QByteArray("K\xC3\xA4se")), QString::fromUtf8("Käse"));
  // A lone 0x8A cannot occur in UTF-8, so the whole reply is read as Mac Roman, where 0x8A is "ä",
  // 0xA5 the bullet and 0xD2 and 0xD3 the curly quotes.
  EXPECT_EQ(decodeListingReply(QByteArray("K\x8Ase \xA5 \xD2x\xD3")), QString::fromUtf8("Käse • “x”"));
}

TEST(RemoteRequests, ClassicListingDropsShortRepliesAndUnsafeNames) {
  for (const char* reply : {"\n", "Invalid path.", "Invalid account.", "x//a|1|2|100644||"})
    EXPECT_TRUE(parseClassicListing(reply, "/").isEmpty()) << reply;

  // With hidden files shown, "." and ".." would otherwise pass as names.
  vztest::ScopedStateRoot root;
  // Sends the preferences to the temporary folder, so it has to be in place before the setting
  // below is written.
  vztest::ScopedEnv config{"XDG_CONFIG_HOME", root.path() + "/config"};
  platform::UserDefaults::standard().setValue(settings::prefkeys::kShowHiddenFiles, true);
  QStringList traced;
  // Records end with "||" and their fields are split by "|": path, size, date and mode, where
  // 40755 is a folder and 100644 a file. Of the five records, "..", "." and filelist.ldb are
  // dropped. For a.txt the entry holds the bare name, while its size is recorded under the full
  // path "/Docs/a.txt".
  const QString reply = "/r//Docs|0|2024-01-01 10:00:00|40755||/r//Docs/..|0|2024-01-01 10:00:00|40755||"
                        "/r//.|0|d|40755||/r//Docs/a.txt|5|2024-01-01 10:00:00|100644||/r//filelist.ldb|1|d|100644";
  const QVariantList entries = parseClassicListing(reply, "/", [&](const QString& l) { traced << l; });
  QStringList names;
  for (const QVariant& e : entries) names << e.toMap().value("filePath").toString();
  // Removed before the checks, as the defaults object is shared and the setting would reach later
  // tests.
  platform::UserDefaults::standard().remove(settings::prefkeys::kShowHiddenFiles);
  EXPECT_EQ(names, (QStringList{"Docs", "a.txt"}));
  EXPECT_EQ(traced.size(), 2);
  EXPECT_TRUE(KVUtility::isRemoteDirectory("/Docs"));
  EXPECT_EQ(KVUtility::remoteFileSize("/Docs/a.txt").toString(), "5");
}

TEST(RemoteRequests, ToolListingArgumentsAndOutput) {
  SessionAccount a = classicAccount();
  EXPECT_EQ(tavListingArguments(a, "--proxy=p:1", "", "/"),
            (QStringList{"--auth-list2", "--timeout=900", "--proxy=p:1", "--port=443", "--xml-output",
                         "kv123@server2.vudizuv.test::derivud//"}));
  // An empty proxy argument is left out, not passed as an empty string, so three arguments precede
  // --xml-output here instead of four.
  EXPECT_EQ(tavListingArguments(a, "", "/k/.key", "/Docs").mid(3),
            (QStringList{"--xml-output", "--pvt-key=/k/.key", "kv123@server2.vudizuv.test::derivud//Docs"}));

  EXPECT_TRUE(parseTAVListing("authenticated as kv123\nlisting of /\n", "/", false).isEmpty());
  // Two line formats are mixed: XML records, where restype 0 is a folder, and bracketed ones
  // holding mode, size, version, date and name. Hence "3" is the version of b.txt.
  const QString output = "authenticated as kv123\nlisting of /T\n"
                         "<res restype=\"0\" size=\"0\" ver=\"1\" lmd=\"2024-01-01\" resname=\"Pics\"/>\n"
                         "[-rw-r--r--][12][3][2024-01-02][b.txt]\n"
                         "<res restype=\"1\" size=\"1\" ver=\"1\" lmd=\"d\" resname=\"x.vpxlist\"/>\n"
                         "<res restype=\"1\" size=\"1\" ver=\"1\" lmd=\"d\" resname=\".hidden\"/>\n"
                         "<res restype=\"1\" size=\"1\" ver=\"1\" lmd=\"d\" resname=\"../evil\"/>\n"
                         "<res restype=\"1\" size=\"1\" ver=\"1\" lmd=\"d\" resname=\"..\"/>\n"
                         "chatter\n";
  const QVariantList entries = parseTAVListing(output, "/T", false);
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].toMap().value("filePath").toString(), "Pics");
  EXPECT_EQ(entries[1].toMap().value("Version").toString(), "3");
  EXPECT_TRUE(KVUtility::isRemoteDirectory("/T/Pics"));
  EXPECT_FALSE(KVUtility::isRemoteDirectory("/T/b.txt"));
  // The flag lets one more entry through. "..", "../evil" and ".hidden" all start with a dot, so
  // the count would be higher if showing hidden names also let the parent paths pass.
  EXPECT_EQ(parseTAVListing(output, "/T", true).size(), 3);
}

TEST(RemoteRequests, FolderSizeRequestAndReply) {
  SessionAccount a = classicAccount();
  const URLRequest r = folderSizeRequest(a, "/Docs/a+b&c*.txt");
  // Compared fully encoded, since the default text form of a URL would show %20 as a space.
  EXPECT_EQ(r.url.toString(QUrl::FullyEncoded),
            "https://webdav5.vudizuv.test/cgi-bin/compute_size_long.cgi?user=kv123&pass=p%26s%3D%2B%25%23%20w"
            "&path=/Docs/aplus_encode_macband_encode_maccstar_encode_mac.txt");
  EXPECT_EQ(parseFolderSizeReply("2048 17"), 2048.0);
  EXPECT_EQ(parseFolderSizeReply("2048\n 17"), 2048.0);
  // A size counts when a second field follows it; otherwise the result is -1, which cannot be
  // mistaken for an empty folder's 0.
  for (const char* reply : {"2048", "", "abc 1"}) EXPECT_EQ(parseFolderSizeReply(reply), -1.0) << reply;
}

TEST(RemoteRequests, SnapshotRequestTraceAndAnswers) {
  SessionAccount a = classicAccount();
  a.setCurrentQuotaServer("quota.derivud.test");
  EXPECT_EQ(snapshotRequest(a, true).url.toString(QUrl::FullyEncoded),
            "https://quota.derivud.test/cgi-bin/enable_snapshots?USER=kv123&PASSWORD=p%26s%3D%2B%25%23%20w");
  // The traced address has the other brand's domain and no query, so the user and password stay
  // out of it.
  EXPECT_EQ(snapshotTraceAddress(a, false), "quota.vudizuv.test/cgi-bin/disable_snapshots");

  struct Case {
    const char* reply;
    int status;
    bool failed;
    SnapshotAnswer answer;
  };
  // "NOT OK" also starts with "N" but must not be taken for it, and a "Y" sent with status 500 is
  // still a failure.
  for (const Case& c :
       {Case{"Y", 200, false, SnapshotAnswer::Accepted}, Case{"N", 200, false, SnapshotAnswer::NotConfigured},
        Case{"NOT OK", 200, false, SnapshotAnswer::Refused}, Case{"Y", 500, false, SnapshotAnswer::Failed},
        Case{"", 0, true, SnapshotAnswer::Failed}})
    EXPECT_EQ(judgeSnapshotReply(c.reply, c.status, c.failed), c.answer) << c.reply << " " << c.status;
}

TEST(RemoteRequests, RestorePathsOfSnapshotsAreNumbered) {
  SessionAccount a = classicAccount();
  KVUtility::setRemoteDirectoryState("directory", "/BackUp_nightly.3_kv123/Docs");
  // The number after the dot replaces the snapshot component, so "/BackUp_nightly.3_alice/Docs"
  // becomes "3/Docs". Ordinary paths come first in the result, and a folder without a user suffix
  // counts as ordinary. The folder state recorded above under kv123 must be found for alice's path
  // and carried over to the numbered one.
  const RestorePaths r = reConstructFilesForSnapshot({"/BackUp_nightly.3_alice/Docs/a.txt", "/Docs/b.txt",
                                                      "/BackUp_nightly.3_alice/Docs", "/BackUp_nightly.3/Docs/a.txt"},
                                                     a);
  EXPECT_EQ(r.paths, (QStringList{"/Docs/b.txt", "/BackUp_nightly.3/Docs/a.txt", "3/Docs/a.txt", "3/Docs"}));
  EXPECT_TRUE(r.hadSnapshotPath);
  EXPECT_EQ(r.snapshotPaths.size(), 2);
  EXPECT_EQ(r.numberedPaths, (QStringList{"3/Docs/a.txt", "3/Docs"}));
  EXPECT_TRUE(KVUtility::isRemoteDirectory("3/Docs"));
  EXPECT_FALSE(reConstructFilesForSnapshot({"/BackUp_nightly.3/Docs/a.txt"}, a).hadSnapshotPath);
}

TEST(RemoteRequests, SnapshotEntriesShowTheLoginName) {
  SessionAccount a = classicAccount();
  KVUtility::setRemoteDirectoryState("directory", "/BackUp_nightly.4_kv123");
  QVariantList entries{
      QVariantMap{
          {"filePath", "BackUp_nightly.4_kv123"}, {"fileSize", "0"}, {"fileModificationDate", "d"}, {"Version", "9"}},
      QVariantMap{{"filePath", "kv123_MAC"}, {"fileSize", "0"}}};
  // Entries are changed in place. The snapshot entry also loses its Version, and its folder state
  // is recorded again under the new name, since lookups go by path. Machine folders are renamed
  // when the flag is true, as the second call shows.
  replaceSnapshotFolderWithVudizuvUsername(entries, false, a);
  EXPECT_EQ(entries[0].toMap(),
            (QVariantMap{{"filePath", "BackUp_nightly.4_alice"}, {"fileSize", "0"}, {"fileModificationDate", "d"}}));
  EXPECT_TRUE(KVUtility::isRemoteDirectory("/BackUp_nightly.4_alice"));
  EXPECT_EQ(entries[1].toMap().value("filePath").toString(), "kv123_MAC");
  replaceSnapshotFolderWithVudizuvUsername(entries, true, a);
  EXPECT_EQ(entries[1].toMap().value("filePath").toString(), "alice_MAC");
}
