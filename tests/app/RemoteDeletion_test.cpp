// The remote file commands against the stand-in service and tool: classic deletions in batches
// with cancel and a dropped request, the refusals, the used quota; storage-service deletion, the
// trash, Delete Forever, Empty Trash, the tool's error texts and cancel; put back; the rename
// session log and the share refusal. The main window's side is a recording host.
#include "DeletionHostDouble.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/deletion/RemoteFileCommands.h"
#include "app/remote/deletion/TavDeletion.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/QuotaDetails.h"
#include "platform/Alerts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The main window's side, recorded.
class RecordingHost : public vztest::DeletionHostDouble {
 public:
  SessionAccount& account() override { return sessionAccount; }
  // The path depends on the user name set at the moment of the call, so a test has to sign in
  // before it asks for a path. The same file id gives another path once the name changes.
  QString pathForApplicationFile(int id) const override {
    return appfile::pathForApplicationFile(id, sessionAccount.currentVudizuvUserName());
  }
  bool isDefaultKeySet() override { return defaultKey; }
  // Each call writes the key file anew and then returns its path, so the file exists by the time
  // the caller reads the result.
  QString pvtKeySessionFile() override {
    const QString file = pathForApplicationFile(appfile::UserFolder) + "/key.txt";
    vztest::writeText(file, "demo-private-key");
    return file;
  }
  // Returned with an empty value, yet it still reaches the tool as an argument of its own. The
  // storage-service deletion test expects this exact text between the XML option and the port.
  QString proxyArgument() override { return "--proxy="; }
  void createApplicationFolders() override { QDir().mkpath(pathForApplicationFile(appfile::UserFolder)); }
  QString selectedRemotePath() override { return selected; }
  QStringList tickedRemotePaths() override { return ticked; }
  void openProgressSheet(const QString&, const QString&) override { progressOpen = true; }
  void closeProgressSheet() override { progressOpen = false; }
  // The sheet text doubles as the open flag: non-empty means the sheet is up, and closing clears
  // it. The refusal test relies on this to decide whether there is anything to confirm.
  void openConfirmationSheet(const QString& text) override { confirmation = text; }
  void closeConfirmationSheet() override { confirmation.clear(); }
  void showSearchWindow(const QString& text) override { calls << "search:" + text; }
  void clearSearchedItems() override { calls << "clearSearchedItems"; }
  void deleteFromDatasource() override { calls << "deleteFromDatasource"; }
  // Hands out the buffer itself and not a copy, so whatever the commands append stays here until
  // deleteFilesFromLDB takes it. Tests read the same buffer to see what is still waiting.
  QByteArray& deletedItems() override { return buffer; }
  // Stores the buffer as one entry of `applied`, with its context at the same index, and then
  // empties it. Without the clear, a second deletion would count the lines of the first again. The
  // size of `applied` is therefore the number of database steps.
  void deleteFilesFromLDB(const LDBDeletionContext& context) override {
    applied << QString::fromUtf8(buffer);
    contexts << context;
    buffer.clear();
  }
  void notifyDaemonWithOpCode(const QString& code) override { calls << code; }
  void reloadSessionLogs() override { calls << "reloadSessionLogs"; }
  void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) override {
    calls << "upload:" + details.value("opType").toString();
  }
  void calculateQuota() override { calls << "calculateQuota"; }
  bool isSyncRunning() override { return sync; }
  QStringList syncFolders() override { return {"/Users/alice/Docs"}; }
  QStringList savedSyncSelection() override { return {"/saved"}; }
  // Drops the flag as well as recording the call, so isSyncRunning answers false afterwards. A
  // test that needs a second Sync run has to set `sync` again.
  void endSync() override {
    calls << "endSync";
    sync = false;
  }
  void stopTunnel() override { calls << "stopTunnel"; }
  void upgradeAccount() override { calls << "upgradeAccount"; }

  SessionAccount sessionAccount;
  bool defaultKey = true;
  bool sync = false;
  QString selected;
  QStringList ticked;
  bool progressOpen = false;
  QString confirmation;
  // Host calls in the order they came, with a prefix such as "search:" or "upload:" where an
  // argument matters. Tests compare the whole list, so one extra, missing or swapped call fails
  // them.
  QStringList calls;
  QByteArray buffer;
  QStringList applied;
  QList<LDBDeletionContext> contexts;
};

// Gives each test a fresh state root, service, host and command object. A test signs in, seeds
// files, drives the commands as the window would, and then compares what the service holds with
// what the host recorded.
class RemoteCommandsStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so a service that did not
    // start is reported once with its own error text.
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    // Alerts are answered at once instead of waiting for a person. The text is kept for the test,
    // and the returned button is the first one plus `answer_`: 0 presses the first button, 1 the
    // second.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn + answer_;
    });
    commands_.deletion().setKillPause(50);
    commands_.putBack().setKillPause(50);
  }
  // The responder captures `this`, and it is installed through a free function that outlives the
  // fixture. Replacing it here keeps a later alert from calling into a destroyed object.
  void TearDown() override { platform::setAlertResponder({}); }

  // The main server name decides which script family is called: the default leads to
  // delete_mac_1206.cgi, while the server1 name in the cancel test leads to
  // delete_mac_long_1206.cgi and delete_long.cgi. The transfer login differs from the account
  // name, so mixing up the two shows. The transfer password holds &, = and +, which have a meaning
  // of their own in a query string.
  void signInClassic(const QString& mainServer = "www.vudizuv.test") {
    ASSERT_TRUE(service_.createAccount({{"login", "alice"},
                                        {"password", "pw1"},
                                        {"type", "VUDIZUV"},
                                        {"transferUser", "kv123"},
                                        {"transferPassword", "x&p=w+1"}}));
    SessionAccount& a = host_.sessionAccount;
    a.setCurrentVudizuvUserName("alice");
    a.setCurrentTransferLogin("kv123");
    a.setCurrentDerivudUserPassword("x&p=w+1");
    // Only host and port are taken from the service's TLS address, because the account stores a
    // server name and not a URL.
    a.setWebDAVServerName(QUrl(service_.webTlsBase()).authority());
    a.setCurrentMainServerName(mainServer);
    a.setTavUserStatus(false, false);
    a.setExecuterPath();
  }
  // Here the account name and the transfer login are the same. With `privateKey` set, the service
  // account gets a key and the host reports a non-default one; the two must agree, so both are set
  // from the one argument.
  void signInTav(bool privateKey = false) {
    QJsonObject account{{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}};
    if (privateKey) account.insert("privateKey", "demo-private-key");
    ASSERT_TRUE(service_.createAccount(account));
    SessionAccount& a = host_.sessionAccount;
    a.setCurrentVudizuvUserName("jdoe");
    a.setCurrentTransferLogin("jdoe");
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    a.setTavUserStatus(true, false);
    a.setExecuterPath();
    host_.defaultKey = !privateKey;
  }

  // Makes `count` one-byte files /folder/n0, /folder/n1 and so on, and returns their paths in that
  // order, which decides the request each one falls into. It uses EXPECT because a gtest ASSERT
  // cannot be used in a function that returns a value.
  QStringList seed(const QString& login, const QString& folder, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      paths << QStringLiteral("/%1/n%2").arg(folder).arg(i);
      EXPECT_TRUE(service_.seedFile(login, paths.last(), "x"));
    }
    return paths;
  }
  // Asks the service what it holds, not the client, so a deletion is judged by its effect. The
  // area picks the live files, the trash or the older versions kept in the trash.
  QStringList entries(const QString& login, const QString& area = "files") {
    QStringList out;
    for (const QJsonValue& v : service_.dump(login, area).value("entries").toArray())
      out << v.toObject().value("path").toString();
    return out;
  }
  // Filters on the common start of the script names, so batch and single deletions are both
  // counted. A request appears here while its reply is still held back, which the cancel test
  // needs to know when the third one has arrived.
  QStringList deleteRequests() {
    QStringList out;
    for (const QJsonValue& v : service_.requests()) {
      const QString path = v.toObject().value("path").toString();
      if (path.contains("/cgi-bin/delete")) out << path + "?" + v.toObject().value("query").toString();
    }
    return out;
  }
  // The session log files of the account's session-log folder whose names begin with `name`.
  QStringList sessionLogs(const QString& name) {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);
    // The space before the star matters: "Delete *" does not match a log that begins with
    // "Delete_Forever ", so counts for one kind of operation leave out the others.
    return QDir(host_.pathForApplicationFile(appfile::SessionLogsFolderPath)).entryList({name + " *"}, QDir::Files);
  }
  // Reads the log whose name sorts last, as QDir lists by name unless told otherwise. With no
  // matching log the result is empty, so a check that some text is absent passes too and should
  // stand beside one that finds text.
  QString sessionLogText(const QString& name) {
    const QStringList logs = sessionLogs(name);
    return logs.isEmpty()
               ? QString()
               : vztest::readText(host_.pathForApplicationFile(appfile::SessionLogsFolderPath) + "/" + logs.last());
  }
  // Waits for both flags, since the deletion state and the tool process are reported separately.
  // For classic accounts the first is the one that matters; for storage-service accounts a test
  // should not go on while the process is still alive.
  bool deletionEnds() {
    return vztest::waitUntil(
        [&] { return !commands_.deletion().isDeletionInProgress() && !commands_.deletion().isToolRunning(); },
        vztest::kRunBound);
  }
  // A negative index means the latest database step. QList::value returns an empty string for an
  // index outside the list, so with nothing applied the count is 0 and the check fails without a
  // crash.
  int unlinkLines(int applied = -1) const {
    return host_.applied.value(applied < 0 ? host_.applied.size() - 1 : applied).count("unlink ");
  }

  // Members are built in this order and destroyed in reverse, so the state root is in place before
  // the service and the commands start and goes away after them.
  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  // Created bare so that the tests keep typed access to the recorded fields. The next member takes
  // ownership through its unique_ptr, so the reference is valid as long as `commands_` lives and
  // must not be deleted here.
  RecordingHost& host_ = *new RecordingHost;
  RemoteFileCommands commands_{std::unique_ptr<remote::DeletionHost>(&host_)};
  QStringList alerts_;
  int answer_ = 0;
};

}  // namespace

// ---- Classic accounts ------------------------------------------------------------------------

TEST_F(RemoteCommandsStandin, ClassicSelectionGoesOutInThreeNumberedRequestsAndIsApplied) {
  signInClassic();
  // 59 files here and the odd one below make 60 paths. At 25 a request that gives 25, 25 and 10,
  // so the last request is a partly filled one.
  QStringList paths = seed("alice", "del", 59);
  ASSERT_TRUE(service_.seedFile("alice", "/odd/a+b&c.txt", "o"));
  ASSERT_TRUE(service_.seedFile("alice", "/keep/k.txt", "k"));
  // Added last so that it lands in the third request, where the test looks for the replacement
  // words for plus and ampersand.
  paths << "/odd/a+b&c.txt";
  host_.ticked = paths;

  commands_.deletion().onRemoteMultipleDeletions(true);
  // The list shows the paths without their machine-name folder.
  EXPECT_TRUE(host_.confirmation.startsWith("/n0\n/n1\n")) << host_.confirmation.left(80).toStdString();
  // Sixty paths joined by line breaks have 59 of them, so no path is left out and none follows the
  // last break.
  EXPECT_EQ(host_.confirmation.count('\n'), 59);
  // The deletion counts as in progress from the moment the sheet opens, before the user has
  // confirmed it.
  EXPECT_TRUE(commands_.deletion().isDeletionInProgress());
  commands_.deletion().onRemoteDeletionOK();
  EXPECT_TRUE(host_.progressOpen);
  ASSERT_TRUE(deletionEnds());

  const QStringList requests = deleteRequests();
  ASSERT_EQ(requests.size(), 3);
  const int expected[] = {25, 25, 10};
  // Finding path25= without path26= fixes the size of a request and also shows that numbering
  // starts again at 1 in each one. If it ran on, the second request would hold path26= and fail;
  // the third must stop at path10=.
  for (int r = 0; r < 3; ++r) {
    EXPECT_TRUE(requests[r].contains("/cgi-bin/delete_mac_1206.cgi")) << requests[r].toStdString();
    EXPECT_TRUE(requests[r].contains(QStringLiteral("path%1=").arg(expected[r])));
    EXPECT_FALSE(requests[r].contains(QStringLiteral("path%1=").arg(expected[r] + 1)));
  }
  EXPECT_TRUE(requests[2].contains("plus_encode_mac") && requests[2].contains("and_encode_mac"));
  EXPECT_EQ(entries("alice"), QStringList{"/keep/k.txt"});
  // Three replies lead to one database step with 60 lines: they are gathered in the buffer and
  // applied when the last one is in. The daemon likewise gets a single "delt".
  ASSERT_EQ(host_.applied.size(), 1);
  EXPECT_EQ(unlinkLines(), 60);
  EXPECT_EQ(host_.calls, QStringList{"delt"});
  EXPECT_FALSE(host_.progressOpen);
  EXPECT_FALSE(commands_.deletion().isMultipleFileDeletion());
  EXPECT_TRUE(sessionLogText("Delete").contains("Successfully logged on to 'alice' account"))
      << sessionLogText("Delete").toStdString();
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
}

TEST_F(RemoteCommandsStandin, CancelAfterTwoOfFiveRequestsAppliesTwoRepliesAndTheNextSingleDeletionSendsOne) {
  signInClassic("server1.vudizuv.test");
  QStringList paths;
  // Five folders of 25 files fill five requests exactly, one folder each, so a folder name in a
  // path tells which request it belongs to. /c2/ is the third.
  for (int i = 0; i < 5; ++i) paths << seed("alice", QStringLiteral("c%1").arg(i), 25);
  ASSERT_TRUE(service_.seedFile("alice", "/single.txt", "s"));
  ASSERT_TRUE(service_.addFault(
      {{"target", "web"}, {"match", "delete_mac"}, {"path", "/c2/"}, {"action", "delay:60000"}, {"times", 1}}));
  host_.ticked = paths;
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  // Three requests seen means two were answered and the third is being held by the delay, so the
  // cancel falls in the middle of a request at a known point.
  ASSERT_TRUE(vztest::waitUntil([&] { return deleteRequests().size() == 3; }));
  commands_.deletion().onCancelDeletion();

  // Checked without waiting, so the cancel itself must apply the replies already received: two
  // requests of 25 give the 50 lines expected next.
  ASSERT_EQ(host_.applied.size(), 1);
  EXPECT_EQ(unlinkLines(), 50);
  EXPECT_TRUE(host_.contexts.last().cancelled);
  EXPECT_EQ(host_.calls, QStringList{"delt"});
  EXPECT_FALSE(host_.progressOpen);
  EXPECT_FALSE(commands_.deletion().isDeletionInProgress());
  EXPECT_TRUE(sessionLogText("Delete").contains("Delete operation canceled."));
  for (const QString& r : deleteRequests()) EXPECT_TRUE(r.contains("delete_mac_long_1206.cgi"));

  // The earlier ticks are still set. A single deletion takes the selected path instead, and this
  // also shows that the cancelled selection is not sent again.
  host_.selected = "/single.txt";
  commands_.deletion().deleteSheetDidEnd(true);
  ASSERT_TRUE(vztest::waitUntil([&] { return host_.applied.size() == 2; }));
  const QStringList requests = deleteRequests();
  // Three batch requests and this one make four, so the fourth and fifth batches never went out.
  // That is why /c4/n0 must still exist at the end.
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(requests.last().contains("/cgi-bin/delete_long.cgi")) << requests.last().toStdString();
  EXPECT_EQ(unlinkLines(), 1);
  EXPECT_FALSE(entries("alice").contains("/single.txt"));
  EXPECT_TRUE(entries("alice").contains("/c4/n0"));
}

TEST_F(RemoteCommandsStandin, ADroppedRequestShowsTheFailureAndAppliesNothing) {
  signInClassic();
  // Thirty paths make requests of 25 and 5. /f/n25 is the first path of the second, so the fault
  // leaves the first request alone and hits the second.
  host_.ticked = seed("alice", "f", 30);
  ASSERT_TRUE(service_.addFault(
      {{"target", "web"}, {"match", "delete_mac"}, {"path", "/f/n25"}, {"action", "drop"}, {"times", -1}}));
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }, vztest::kRunBound));
  // The space at the end belongs to this text. The alert for refused paths in the next test has
  // the same words without it, and the comparison is exact.
  EXPECT_EQ(alerts_, QStringList{"Unable to delete the selected file(s)/folder(s). "});
  EXPECT_TRUE(host_.applied.isEmpty());
  EXPECT_TRUE(host_.calls.isEmpty());
  EXPECT_FALSE(commands_.deletion().isDeletionInProgress());
  // The first reply stays in the buffer for the next database step.
  EXPECT_EQ(QString::fromUtf8(host_.buffer).count("unlink "), 25);
  const QString log = sessionLogText("Delete");
  EXPECT_TRUE(log.contains("Unable to delete the selected file(s)/folder(s)."));
  EXPECT_FALSE(log.contains("has logged out"));
}

TEST_F(RemoteCommandsStandin, RefusedSelectionsSendNothing) {
  signInClassic();
  struct Case {
    const char* name;
    QStringList ticked;  // empty: a single deletion of `selected`
    QString selected;
    QString alert;
  };
  const QString unable = "Unable to delete the selected file(s)/folder(s).";
  // A selection is refused as a whole: in the last two cases one ordinary path stands beside the
  // bad one and still nothing is sent. The snapshot name ends in the transfer login set by
  // signInClassic and has an alert of its own, while the other cases share the general one.
  const Case cases[] = {
      {"single dot-dot path", {}, "/a/../b", unable},
      {"single path with a semicolon", {}, "/a;b", unable},
      {"only refused paths", {"/x=y", "/a/./b"}, {}, unable},
      {"a path too long for any request", {"/ok", "/" + QString(9000, u'h')}, {}, unable},
      {"a snapshot path", {"/BackUp_nightly.1_kv123/a", "/a"}, {}, "The snapshot files selected cannot be deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    host_.ticked = c.ticked;
    host_.selected = c.selected;
    // A single deletion reports its refusal later, so the test waits for the alert. The multiple
    // form has raised it by the time its calls return.
    if (c.ticked.isEmpty()) {
      commands_.deletion().deleteSheetDidEnd(true);
      ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }));
    } else {
      commands_.deletion().onRemoteMultipleDeletions(true);
      // A refusal may come before the sheet opens or after it is confirmed. OK is pressed only
      // when there is a sheet, so both kinds can share this loop.
      if (!host_.confirmation.isEmpty()) commands_.deletion().onRemoteDeletionOK();
    }
    EXPECT_EQ(alerts_, QStringList{c.alert});
    EXPECT_FALSE(host_.progressOpen);
    EXPECT_FALSE(commands_.deletion().isDeletionInProgress());
  }
  EXPECT_TRUE(deleteRequests().isEmpty());

  alerts_.clear();
  // With nothing ticked, the multiple form asks the user to select something instead of reporting
  // a failed deletion.
  host_.ticked.clear();
  commands_.deletion().onRemoteMultipleDeletions(true);
  EXPECT_EQ(alerts_, QStringList{"Select the file(s)/folder(s) on the 'My Vudizuv' side to delete. "});
}

TEST_F(RemoteCommandsStandin, SyncDeletionAsksAgainAndStopsTheTunnelItStarted) {
  signInClassic();
  host_.ticked = seed("alice", "s", 2);
  // "No" to the Sync question: nothing is sent, the selection goes back to Sync's.
  host_.sync = true;
  // Makes the responder press the second button, which is "No" in the Sync question.
  answer_ = 1;
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  EXPECT_EQ(commands_.deletion().selectedFiles(), QStringList{"/saved"});
  EXPECT_EQ(host_.calls, (QStringList{"endSync", "stopTunnel"}));
  EXPECT_FALSE(commands_.deletion().isDeletionInProgress());

  // "Yes": the deletion runs, its log lists Sync's folders, and the Sync ends after it.
  host_.calls.clear();
  // Set again because endSync cleared it in the first half; otherwise this run would be an
  // ordinary deletion with a "Delete" log.
  host_.sync = true;
  answer_ = 0;
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());
  // The order differs from the refused run: here endSync comes last, after the daemon was told,
  // because the Sync must outlast the deletion that belongs to it.
  EXPECT_EQ(host_.calls, (QStringList{"stopTunnel", "delt", "endSync"}));
  EXPECT_EQ(unlinkLines(), 2);
  EXPECT_TRUE(host_.contexts.last().isSync);
  const QString log = sessionLogText("Sync");
  EXPECT_TRUE(log.contains("Listed below are the folder(s) selected for the 'Sync' operation:"));
  EXPECT_TRUE(log.contains("/Users/alice/Docs"));
}

TEST_F(RemoteCommandsStandin, ASingleDeletionLowersTheUsedQuotaNeverBelowZero) {
  signInClassic();
  const QString quota = host_.pathForApplicationFile(appfile::UserDetailsPath);
  QDir().mkpath(QFileInfo(quota).path());
  // The size is given in bytes and the quota in units of 1048576 bytes, so this file weighs 3.
  // From 10 used that leaves 7; from 2 it would leave -1, and the result is held at 0.
  KVUtility::setRemoteSize(3 * 1048576.0, "/big.bin");
  KVUtility::setRemoteDirectoryState("not directory", "/big.bin");
  for (const auto& [before, after] : {std::pair{10.0, 7.0}, std::pair{2.0, 0.0}}) {
    settings::QuotaDetails::updateQuotaDetails(
        quota, {{settings::QuotaDetails::kTotalKey, 100.0}, {settings::QuotaDetails::kUsedKey, before}});
    commands_.deletion().updateDeletionProgress("/big.bin");
    EXPECT_DOUBLE_EQ(settings::QuotaDetails::getQuotaDetails(quota).value(settings::QuotaDetails::kUsedKey).toDouble(),
                     after);
  }
}

// ---- Storage-service accounts ----------------------------------------------------------------

TEST_F(RemoteCommandsStandin, TavDeletionListsThumbnailsAndSendsItemsWithVersionsToTheTrash) {
  signInTav();
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "one"));
  // Storing the same path twice leaves an older version behind. Only this file has one, so only it
  // may show up among the trash versions below.
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "two!"));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Pics/P.JPG", "image"));
  host_.ticked = {"/Pics/P.JPG", "/Docs/a.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());

  // A thumbnail that never existed is no failure.
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
  const QString userFolder = host_.pathForApplicationFile(appfile::UserFolder);
  // The chosen paths come first in their ticked order, then two thumbnail names for each image.
  // The upper-case .JPG counts as an image, and the text file adds nothing.
  EXPECT_EQ(vztest::readText(userFolder + "/DeleteFiles.txt"),
            "/Pics/P.JPG\n/Docs/a.txt\n/Pics/P.JPG_THINT\n/Pics/P.JPG_THSML");
  const QJsonObject run = service_.lastToolRun();
  QStringList argv;
  for (const QJsonValue& v : run.value("argv").toArray()) argv << v.toString();
  EXPECT_EQ(argv,
            (QStringList{"--delete-items", "--no-relative", "--timeout=900", "--xml-output", "--proxy=", "--port=443",
                         "--files-from=" + userFolder + "/DeleteFiles.txt", "jdoe@127.0.0.1::derivud/"}));
  // The password is not among the arguments checked above, so the match is taken from the
  // service's record of the run.
  EXPECT_TRUE(run.value("passwordMatched").toBool());
  EXPECT_EQ(entries("jdoe", "trash"), (QStringList{"/Docs/a.txt", "/Pics/P.JPG"}));
  EXPECT_EQ(entries("jdoe", "trash-versions"), QStringList{"/Docs/a.txt"});
  ASSERT_EQ(host_.applied.size(), 1);
  // Here the buffer holds plain paths, one to a line, and not the "unlink " lines of classic
  // accounts, so unlinkLines is of no use. Thumbnail names are left out as well.
  EXPECT_EQ(host_.applied[0], "/Pics/P.JPG\n/Docs/a.txt\n");
  EXPECT_EQ(host_.calls, QStringList{"delt"});
  const QString log = sessionLogText("Delete");
  EXPECT_TRUE(log.contains("Deleted: /Pics/P.JPG"));
  EXPECT_FALSE(host_.progressOpen);
}

TEST_F(RemoteCommandsStandin, DeleteForeverAndEmptyTrashPurgeTheTrash) {
  signInTav();
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  host_.ticked = {"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());
  ASSERT_EQ(entries("jdoe", "trash").size(), 3);

  // Delete Forever from the search window's trash view.
  commands_.deletion().setIsTrashSelected(true);
  commands_.deletion().executeDeleteForSearchedItems({"/Docs/a.txt"});
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());
  EXPECT_EQ(service_.lastToolRun().value("argv").toArray().first().toString(), "--deletefrom-trash");
  EXPECT_EQ(entries("jdoe", "trash"), (QStringList{"/Docs/b.txt", "/Docs/c.txt"}));
  EXPECT_EQ(sessionLogs("Delete_Forever").size(), 1);
  EXPECT_TRUE(host_.contexts.last().isTrashSelected);
  EXPECT_TRUE(host_.calls.contains("deleteFromDatasource"));

  // Empty Trash with the trash listing the search window made.
  host_.calls.clear();
  // Starts at once, with no onRemoteDeletionOK call, unlike the deletion of searched items above.
  commands_.deletion().emptyTrashFromSearch({"/Docs/b.txt", "/Docs/c.txt"});
  ASSERT_TRUE(deletionEnds());
  EXPECT_TRUE(entries("jdoe", "trash").isEmpty());
  EXPECT_EQ(sessionLogs("Empty_Trash").size(), 1);
  EXPECT_TRUE(host_.contexts.last().isEmptyTrashSelected);
  EXPECT_EQ(host_.calls, (QStringList{"delt", "clearSearchedItems", "deleteFromDatasource", "search:"}));
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
}

TEST_F(RemoteCommandsStandin, TavToolErrorsAreJudgedInOrder) {
  signInTav();
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "x"));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/pic.jpg", "x"));  // no thumbnails
  struct Case {
    const char* name;
    QJsonObject fault;
    QString selection;
    QString alert;  // empty: a clean run
    QString sessionLine;
  };
  // The last two cases differ in one point. For none.jpg the image itself is missing along with
  // its thumbnails, so an error remains after the thumbnail lines are dropped. For pic.jpg only
  // the thumbnails are missing, nothing remains, and the run counts as a success.
  const Case cases[] = {
      {"maintenance",
       {{"target", "transfer"}, {"match", "hello"}, {"action", "error:maintenance"}},
       "/Docs/a.txt",
       "Your account is under maintenance. Try later.",
       "Error occurred while deleting the files. Reason: Your account is under maintenance."},
      {"upload in progress",
       {{"target", "transfer"}, {"match", "delete"}, {"action", "error:upload-in-progress"}},
       "/Docs/a.txt",
       "Unable to delete the selected file(s)/folder(s).\nReason: Schedule backup operation is in progress for this "
       "account. Try later",
       "Error occurred while deleting the files."},
      {"a missing thumbnail beside another error",
       {},
       "/Docs/none.jpg",
       "Unable to delete the selected file(s)/folder(s).",
       "Error occurred while deleting the files."},
      {"missing thumbnails of an image alone", {}, "/Docs/pic.jpg", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    host_.calls.clear();
    host_.applied.clear();
    ASSERT_TRUE(service_.clearFaults());
    if (!c.fault.isEmpty()) {
      ASSERT_TRUE(service_.addFault(c.fault));
    }
    // The controller is shared by the whole process, so it is emptied first. Otherwise a "Failure"
    // left by one case would satisfy the check of the next.
    OnlineLogController::sharedOnlineLogController().setOperationStatus(QString());
    commands_.deletion().executeDeleteForSearchedItems({c.selection});
    commands_.deletion().onRemoteDeletionOK();
    ASSERT_TRUE(deletionEnds());
    if (c.alert.isEmpty()) {
      EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
      EXPECT_EQ(host_.calls.first(), "delt");
      EXPECT_EQ(OnlineLogController::sharedOnlineLogController().operationStatus(), "Success");
    } else {
      EXPECT_EQ(alerts_, QStringList{c.alert});
      // After an error nothing may reach the local database and the daemon is not told, since the
      // client would then drop files the service still has. The session logs are reloaded instead.
      EXPECT_TRUE(host_.applied.isEmpty());
      EXPECT_FALSE(host_.calls.contains("delt"));
      EXPECT_TRUE(host_.calls.contains("reloadSessionLogs"));
      EXPECT_EQ(OnlineLogController::sharedOnlineLogController().operationStatus(), "Failure");
      EXPECT_TRUE(sessionLogText("Delete").contains(c.sessionLine)) << sessionLogText("Delete").toStdString();
    }
    EXPECT_FALSE(host_.progressOpen);
    // Success or not, the search window is shown again, because these deletions were started from
    // it.
    EXPECT_TRUE(host_.calls.contains("search:"));
  }
}

TEST_F(RemoteCommandsStandin, CancelWhileTheToolRunsKillsItAndEndsTheDeletion) {
  signInTav();
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "x"));
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "delete"}, {"action", "delay:60000"}, {"times", 1}}));
  host_.selected = "/Docs/a.txt";
  commands_.deletion().deleteSheetDidEnd(true);
  // True straight after the call, so the tool is started within it and the cancel below meets a
  // running process.
  ASSERT_TRUE(commands_.deletion().isToolRunning());
  commands_.deletion().onCancelDeletion();
  // The daemon is told even after a cancel, so "delt" alone does not prove that anything was
  // deleted; the file is looked up at the end for that.
  ASSERT_TRUE(vztest::waitUntil([&] { return host_.calls.contains("delt"); }));
  ASSERT_TRUE(deletionEnds());
  EXPECT_TRUE(sessionLogText("Delete").contains("Delete operation canceled."));
  EXPECT_FALSE(host_.progressOpen);
  EXPECT_TRUE(host_.calls.contains("delt"));
  EXPECT_TRUE(entries("jdoe", "files").contains("/Docs/a.txt"));
}

// ---- Put back --------------------------------------------------------------------------------

TEST_F(RemoteCommandsStandin, PutBackOfOneAndOfTwoItemsReportsAndLogs) {
  signInTav();
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  host_.ticked = {"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());
  host_.calls.clear();

  // Runs one put back to its end. isMoveSelected is true from the start of the move until its
  // reporting is over, which makes it the flag to wait on. Alerts are cleared for each run but the
  // host calls are not, so the list checked below covers both runs.
  const auto putBack = [&](const QStringList& paths) {
    alerts_.clear();
    commands_.putBack().executeMoveFromTrash(paths);
    EXPECT_TRUE(commands_.putBack().isMoveSelected());
    return vztest::waitUntil([&] { return !commands_.putBack().isMoveSelected(); }, vztest::kRunBound);
  };
  ASSERT_TRUE(putBack({"/Docs/a.txt"}));
  // The wording follows the number of items: "file" for one, "files" for two.
  EXPECT_EQ(alerts_, QStringList{"Selected file have been moved to original location."});
  ASSERT_TRUE(putBack({"/Docs/b.txt", "/Docs/c.txt"}));
  EXPECT_EQ(alerts_, QStringList{"Selected files have been moved to original location."});
  EXPECT_EQ(entries("jdoe", "files"), (QStringList{"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"}));
  EXPECT_TRUE(commands_.putBack().isAnyFileMoved());
  EXPECT_EQ(host_.calls, (QStringList{"deleteFromDatasource", "search:", "upload:Move to Original", "calculateQuota",
                                      "deleteFromDatasource", "search:", "upload:Move to Original", "calculateQuota"}));
  // Items put back exist again: they never reach the deleted-items buffer.
  EXPECT_TRUE(host_.buffer.isEmpty());
  // This log is looked for under the application root folder and not in the folder the sessionLogs
  // helper uses, so that helper cannot be used here.
  const QString logFolder = host_.pathForApplicationFile(appfile::ApplicationRootFolderPath) + "/SessionLogs";
  const QStringList logs = QDir(logFolder).entryList({"Put_Back *"}, QDir::Files);
  ASSERT_FALSE(logs.isEmpty());
  EXPECT_TRUE(vztest::readText(logFolder + "/" + logs.last()).contains("Moved to original location: /Docs/c.txt"));
  // The list file handed to the tool is removed once the put back has ended.
  EXPECT_FALSE(QFile::exists(host_.pathForApplicationFile(appfile::UserFolder) + "/MoveFiles.txt"));
}

TEST_F(RemoteCommandsStandin, PutBackFailuresAreReportedOnce) {
  signInTav();
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "12345"));
  host_.ticked = {"/Docs/a.txt", "/Docs/b.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());

  struct Case {
    const char* name;
    // Runs after the faults are cleared and before the put back, so each case begins with its own
    // faults only. Changes to stored files and to the account do carry over to later cases.
    std::function<void()> arrange;
    QStringList alerts;
    QStringList calls;
  };
  // The host calls shared by failures that show an alert. The occupied path lacks
  // reloadSessionLogs and shows no alert, though its status is "Failure" too. Over quota, the
  // first button is pressed because `answer_` is 0, so upgradeAccount comes before the rest.
  const QStringList failed{"reloadSessionLogs", "search:", "upload:Move to Original", "calculateQuota"};
  const Case cases[] = {
      {"an occupied original path",
       [&] { ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "newer")); },
       {},
       {"search:", "upload:Move to Original", "calculateQuota"}},
      {"maintenance only in the error file",
       [&] {
         ASSERT_TRUE(
             service_.addFault({{"target", "tool"}, {"match", "putback"}, {"action", "quiet-stderr"}, {"times", 1}}));
         ASSERT_TRUE(service_.addFault(
             {{"target", "transfer"}, {"match", "hello"}, {"action", "error:maintenance"}, {"times", 1}}));
       },
       {"Your account is under maintenance. Try later."},
       failed},
      {"quota over limit offers the upgrade",
       [&] {
         ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"quota", 1}}));
       },
       {"You have utilized the allocated quota. For further backups, upgrade your account."},
       QStringList{"upgradeAccount"} + failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_.clearFaults());
    c.arrange();
    alerts_.clear();
    host_.calls.clear();
    OnlineLogController::sharedOnlineLogController().setOperationStatus(QString());
    // The same path serves every case because each one fails and leaves the item in the trash.
    commands_.putBack().executeMoveFromTrash({"/Docs/a.txt"});
    ASSERT_TRUE(vztest::waitUntil([&] { return !commands_.putBack().isMoveSelected(); }, vztest::kRunBound));
    EXPECT_EQ(alerts_, c.alerts);
    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(OnlineLogController::sharedOnlineLogController().operationStatus(), "Failure");
    EXPECT_FALSE(QFile::exists(host_.pathForApplicationFile(appfile::UserFolder) + "/errorM.txt"));
    EXPECT_FALSE(host_.progressOpen);
  }
}

TEST_F(RemoteCommandsStandin, CancelOfAPutBackKillsTheTool) {
  signInTav();
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "x"));
  host_.ticked = {"/Docs/a.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(deletionEnds());
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "putback"}, {"action", "delay:60000"}, {"times", 1}}));
  commands_.putBack().executeMoveFromTrash({"/Docs/a.txt"});
  // The cancel goes through the deletion object although a put back is running; the one cancel
  // entry has to reach whichever operation is active.
  commands_.deletion().onCancelDeletion();
  ASSERT_TRUE(vztest::waitUntil([&] {
    return vztest::readText(commands_.putBack().sessionFilePath()).contains("'Move to original' operation canceled.");
  }));
  // The log line can appear before the process is gone, so the test waits for both flags before it
  // looks at the trash.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !commands_.putBack().isMoveSelected() && !commands_.putBack().isToolRunning(); },
                        vztest::kRunBound));
  EXPECT_FALSE(commands_.putBack().isAnyFileMoved());
  EXPECT_FALSE(host_.progressOpen);
  EXPECT_EQ(entries("jdoe", "trash"), QStringList{"/Docs/a.txt"});
}

// ---- Rename log and share --------------------------------------------------------------------

TEST_F(RemoteCommandsStandin, RenameSessionLogAfterSuccessAndFailure) {
  signInTav();
  host_.selected = "/Docs/old.txt";
  // An empty error stands for success and yields the "Renamed ... to ..." line, with the old name
  // taken from the host's selection. Any other text is written to the log as it is.
  for (const QString& error :
       {QString(), QStringLiteral("Unable to rename. Reason: Your account is under maintenance.")}) {
    SCOPED_TRACE(error.toStdString());
    host_.calls.clear();
    // Set in each round, because writing the log clears it, as the last check of the loop shows.
    host_.sessionAccount.setIsRenameSelected(true);
    commands_.putBack().createLogForRenameAndPutBackOperations("/Docs/new.txt", error);
    const QString log = vztest::readText(commands_.putBack().sessionFilePath());
    EXPECT_TRUE(QFileInfo(commands_.putBack().sessionFilePath()).fileName().startsWith("Rename "));
    EXPECT_TRUE(log.contains("Successfully logged on to 'jdoe' account"));
    EXPECT_TRUE(log.contains(error.isEmpty() ? QStringLiteral("Renamed '/Docs/old.txt' to '/Docs/new.txt'") : error));
    EXPECT_FALSE(log.contains("has logged out"));
    EXPECT_EQ(host_.calls, QStringList{"upload:Rename"});
    EXPECT_FALSE(host_.sessionAccount.renameSelected());
  }
}

TEST_F(RemoteCommandsStandin, SharingIsRefusedForPrivateKeyAccountsFromEveryEntry) {
  signInTav(true);
  host_.ticked = {"/Docs/a.txt"};
  host_.selected = "/Docs/a.txt";
  const QString refusal = "Your account has been configured with private encryption key. Files/folders sharing is "
                          "allowed only for default encryption key account.";
  // Three entries, three equal alerts: each must make the check by itself, and none may open
  // anything before refusing.
  commands_.entries().onShare(true);
  commands_.entries().onShare(false);
  commands_.entries().shareRightClick();
  EXPECT_EQ(alerts_, (QStringList{refusal, refusal, refusal}));
}

// ---- The tool's texts ------------------------------------------------------------------------

TEST(TavDeletionTexts, ErrorTextsAreJudgedInOrderAndOnlyThumbnailLinesAreDropped) {
  using tavdeletion::ToolError;
  const QString thumb = "IOERROR [/P/a.jpg_THINT] Reason: No such file or directory\n"
                        "IOERROR [/P/a.jpg_THSML] Reason: No such file or directory\n";
  struct Case {
    QString text;
    ToolError deletion;
    ToolError putBack;
  };
  // The two judges differ on purpose. Thumbnail lines are dropped for a deletion but count as
  // Other for a put back. An upload in progress is known only to the deletion side, quota over
  // limit only to the put back. Maintenance is found by both, even after thumbnail lines, and text
  // that matches nothing is Other, not None.
  const Case cases[] = {
      {"", ToolError::None, ToolError::None},
      {thumb, ToolError::None, ToolError::Other},
      {thumb + "IOERROR [/P/b.txt] Reason: No such file or directory\n", ToolError::Other, ToolError::Other},
      {thumb + "@ERROR: account is under maintenance\n", ToolError::Maintenance, ToolError::Maintenance},
      {"Unable to perform the delete operation. Reason: Data upload is in progress for this account. Try later",
       ToolError::UploadInProgress, ToolError::Other},
      {"@ERROR: some files could not be copied due to quota over limit", ToolError::Other, ToolError::QuotaOverLimit},
      {"vz-vptav was ended by signal 9\n", ToolError::Other, ToolError::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(tavdeletion::judgeDeleteError(c.text), c.deletion);
    EXPECT_EQ(tavdeletion::judgePutBackError(c.text), c.putBack);
  }
}

TEST(TavDeletionTexts, ReportsAreReadUntilAnotherRecord) {
  // The plain count line is passed over, but the refused record ends the reading. /c comes after
  // it and is therefore not reported, although it is marked deleted, and the result is not
  // complete.
  const auto deleted = tavdeletion::parseDeleteOperation(
      "<item op=\"deleted\" fname=\"/a\"/>\n2 item(s) deleted\n<item op=\"refused\" fname=\"/b\"/>\n"
      "<item op=\"deleted\" fname=\"/c\"/>\n");
  EXPECT_EQ(deleted.items, QStringList{"/a"});
  EXPECT_EQ(deleted.stopText, "refused");
  EXPECT_FALSE(deleted.complete);

  const QString moved =
      "<item op=\"moved successfully\" fname=\"/a\"/>\n<item op=\"moved successfully\" fname=\"/b\"/>\n"
      "<summary op=\"op_end\" tot_items_moved=\"2\"/>\n";
  // The end record alone is not enough: its total must equal the number of items asked for. The
  // same text is complete for 2 and incomplete for 3.
  EXPECT_TRUE(tavdeletion::parseMoveOperation(moved, 2).complete);
  EXPECT_FALSE(tavdeletion::parseMoveOperation(moved, 3).complete);
  // A failed record stops the reading as in a deletion. Items moved before it are still returned,
  // so the caller can report what was done.
  const auto failed = tavdeletion::parseMoveOperation(
      "<item op=\"moved successfully\" fname=\"/a\"/>\n<item op=\"failed\" fname=\"/b\"/>\n", 2);
  EXPECT_EQ(failed.items, QStringList{"/a"});
  EXPECT_EQ(failed.stopText, "failed");
  EXPECT_FALSE(failed.complete);
}
