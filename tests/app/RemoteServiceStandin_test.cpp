// The remote views' service against the stand-in service: a classic account's root and a folder
// whose name holds "+", "&" and "*", the folder size, Recalculate and the snapshot switch. The
// account's hosts are sent to the stand-in's TLS listener.
#include "ControllerDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteService.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/network/NetworkTrust.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "widgets/KVGradientSelectionOutlineView.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Every request goes to the stand-in, whatever host the account names.
struct StandinTransport : remote::RemoteTransport {
  StandinTransport(QString base, QString tool) : base_(std::move(base)), tool_(std::move(tool)) {}
  remote::ToolRun runTool(const QString&, const QStringList& arguments, const QString& password) override {
    return RemoteTransport::runTool(tool_, arguments, password);
  }
  // Works on a copy, and changes only host and port. Scheme, path and body stay as the service
  // made them, which is what listingBodies() later reads.
  remote::ServiceReply send(const URLRequest& request) override {
    URLRequest redirected = request;
    const QUrl target(base_);
    redirected.url.setHost(target.host());
    redirected.url.setPort(target.port());
    return RemoteTransport::send(redirected);
  }

 private:
  QString base_;
  QString tool_;
};

class RemoteServiceStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    // The doubles keep a pointer to calls_, through which a test also steers them, as with
    // defaultKeySet. calls_ must therefore outlive the controller.
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    // The transfer password holds "&", "=" and "+", which all have a meaning in a form body. If
    // one were sent unescaped, the password would arrive cut or changed and the listing would
    // fail.
    ASSERT_TRUE(service_.createAccount({{"login", "alice"},
                                        {"password", "pw1"},
                                        {"type", "VUDIZUV"},
                                        {"transferUser", "kv123"},
                                        {"transferPassword", "x&p=w+1"}}));
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("alice");
    a.setCurrentVudizuvPassword("pw1");
    a.setCurrentTransferLogin("kv123");
    a.setCurrentDerivudUserPassword("x&p=w+1");
    a.setCurrentQuotaServer("server5.vudizuv.test");
    a.setWebDAVServerName("server5.vudizuv.test");
    a.setCurrentMainServerName("server1.vudizuv.test");

    // The raw pointers remote_ and tree_ are taken before the objects move into the controller's
    // services. They stay good until TearDown() destroys the controller.
    auto owned = std::make_unique<RemoteService>(
        controller_, std::make_shared<StandinTransport>(service_.webTlsBase(), service_.vptavTool()));
    remote_ = owned.get();
    RemoteFileTree::Session session;
    // Returns the live account, so a test that changes it later is seen by the tree. The written
    // return type matters: without it the lambda would return a copy.
    session.account = [this]() -> const SessionAccount& { return controller_->account(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), remote_->treeListing());
    remoteTree->awakeFromNib(controller_->mainWindow()->remoteOutline());
    tree_ = remoteTree.get();
    // The two need each other: the tree lists through the service, and the service fills the tree.
    // The tree is built from the service's listing, so the way back can only be set now.
    remote_->setTree(tree_);
    controller_->services().remoteFolderRefresh = std::move(remoteTree);
    controller_->services().remote = std::move(owned);
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
  }
  QStringList rootNames() const {
    QStringList names;
    for (SimpleTreeNode* n : tree_->getRemoteViewItems()) names << n->nodePath();
    return names;
  }
  QStringList listingBodies() {
    QStringList bodies;
    for (const QJsonValue& v : service_.requests()) {
      const QJsonObject r = v.toObject();
      if (r.value("path").toString().contains("list_files_mac")) bodies << r.value("body").toString();
    }
    return bodies;
  }

  // Declared before config_, which takes its path from it.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  RemoteService* remote_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
  QStringList alerts_;
};

}  // namespace

TEST_F(RemoteServiceStandin, RootAndAFolderWithSpecialCharactersReachTheTree) {
  ASSERT_TRUE(service_.seedFile("alice", "/a+b&c*d/x.txt", "x"));
  ASSERT_TRUE(service_.seedFile("alice", "/Docs/a.txt", "abc"));
  ASSERT_TRUE(service_.seedFile("alice", "/.hidden", "h"));
  // Taken after the files are seeded and before the first listing, so that the root has a snapshot
  // folder to show.
  ASSERT_GT(service_.snapshot("alice"), 0);
  ASSERT_TRUE(service_.setSnapshots("alice", true));

  remote_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  const QStringList names = rootNames();
  // Three of the four entries: the snapshot folder and the two ordinary folders. "/.hidden" is
  // left out.
  ASSERT_EQ(names.size(), 3) << names.join(",").toStdString();
  EXPECT_TRUE(names.first().startsWith("/BackUp_nightly.")) << names.first().toStdString();
  // The account signs in to transfers as "kv123", so the ending shows that the name was changed
  // for display.
  EXPECT_TRUE(names.first().endsWith("_alice")) << "shown with the login name";
  EXPECT_TRUE(names.contains("/a+b&c*d"));

  SimpleTreeNode* special = nullptr;
  for (SimpleTreeNode* n : tree_->getRemoteViewItems())
    if (n->nodePath() == "/a+b&c*d") special = n;
  ASSERT_NE(special, nullptr);
  // Expanding the node starts its listing; the child appears only when the reply has been read,
  // hence the wait.
  tree_->outlineViewItemDidExpand(special);
  ASSERT_TRUE(vztest::waitUntil([&] { return special->numberOfChildren() == 1; }));
  EXPECT_EQ(special->child(0)->nodePath(), "/a+b&c*d/x.txt");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("|").toStdString();

  const QStringList bodies = listingBodies();
  // One request for the root and one for the expanded folder, with nothing listed twice.
  ASSERT_EQ(bodies.size(), 2);
  // The service log masks the password; the listings above prove it arrived whole.
  EXPECT_EQ(bodies[0], "user=kv123&passwd=********&path=/");
  // Each special character is replaced by a word: "+" by "plus_encode_mac", "&" by
  // "and_encode_mac" and "*" by "star_encode_mac". So "/a+b&c*d" becomes "/a", "b", "c" and "d"
  // with these between them.
  EXPECT_EQ(bodies[1], "user=kv123&passwd=********&path=/aplus_encode_macband_encode_maccstar_encode_macd");
}

// A root listing that fails, however the reply fails (an error status, a server's error page or
// "temporarily unavailable" text in a 200 reply, a listing cut short), is told on screen and in
// the session log, never shown as an empty tree.
TEST_F(RemoteServiceStandin, FailedRootListingAlerts) {
  ASSERT_TRUE(service_.seedFile("alice", "/Docs/a.txt", "abc"));
  // The logged texts are only beginnings, since what follows quotes the reply itself.
  const struct {
    const char* action;
    const char* logged;
  } cases[] = {
      {"status:500", "Couldn't retrieve file/folder  Reason:HTTP status 500 (error code=500)"},
      {"unavailable", "Couldn't retrieve file/folder  Reason:the service's reply is not a file listing (Service"},
      {"body:<html><body>Internal error</body></html>",
       "Couldn't retrieve file/folder  Reason:the service's reply is not a file listing (<html>"},
      {"malformed", "Couldn't retrieve file/folder  Reason:the service's reply is not a file listing ("},
  };
  const QString sessionLog = controller_->pathForApplicationFile(appfile::InteractiveSessionLog);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Alerts and log are emptied for each case; a text left by the case before could otherwise
    // satisfy the checks.
    alerts_.clear();
    QFile::remove(sessionLog);
    // The fault serves one request, so it is used up by this listing and can't reach into the next
    // case.
    ASSERT_TRUE(
        service_.addFault({{"target", "web"}, {"match", "list_files_mac"}, {"action", c.action}, {"times", 1}}));
    remote_->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }));
    EXPECT_EQ(alerts_, QStringList{"Unable to retrieve files.Try again."});
    // The root must not count as listed after a failure, or an empty tree would look like an empty
    // account.
    EXPECT_FALSE(tree_->isRootListed());
    EXPECT_TRUE(vztest::readText(sessionLog).contains(c.logged)) << vztest::readText(sessionLog).toStdString();
  }
  // The listing itself is read as before.
  remote_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(rootNames(), QStringList{"/Docs"});
  // The one alert is from the last failing case, as the list was not emptied since. The good
  // listing added none.
  EXPECT_EQ(alerts_.size(), 1);
}

TEST_F(RemoteServiceStandin, FolderSizeRecalculateAndSnapshots) {
  ASSERT_TRUE(service_.seedFile("alice", "/Docs/a.txt", QByteArray(3000, 'a')));
  remote_->showRemoteFolderSize("/Docs");
  // No wait is needed: the size is fetched and shown before the call returns, unlike the
  // recalculation below.
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_.first().startsWith("Size of folder '/Docs'  is ")) << alerts_.first().toStdString();
  EXPECT_TRUE(alerts_.first().endsWith(".")) << alerts_.first().toStdString();

  remote_->recalculateQuota(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return !remote_->isScriptRunning(); }));
  // Read back from the user details file, so this checks that the new quota was stored, not merely
  // fetched.
  const QVariantMap quota =
      settings::QuotaDetails::getQuotaDetails(controller_->pathForApplicationFile(appfile::UserDetailsPath));
  EXPECT_GT(quota.value("USEDQUOTASIZE").toDouble(), 0.0);

  alerts_.clear();
  remote_->onSnapshotCommand();
  ASSERT_TRUE(vztest::waitUntil([&] { return !remote_->isSnapshotOperationRunning(); }));
  EXPECT_TRUE(remote_->isSnapshotEnabled()) << alerts_.join("|").toStdString();
  remote_->disableSnapshot();
  // Turning snapshots off is finished when the call returns; the command above runs on its own and
  // needs the wait.
  EXPECT_FALSE(remote_->isSnapshotEnabled());
}

TEST_F(RemoteServiceStandin, StorageServiceRootThroughTheToolWithBothKeyKinds) {
  ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                      {"password", "tavpw"},
                                      {"type", "KVSYNC"},
                                      {"enctype", "PRIVATE"},
                                      {"privateKey", "k3y-material"}}));
  ASSERT_TRUE(service_.seedFile("jkey", "/Pics/a.jpg", "a"));
  ASSERT_TRUE(service_.seedFile("jkey", "/.hidden", "h"));
  SessionAccount& a = controller_->account();
  // This switch sends the next listing through the command line tool instead of the web service.
  a.setTavUserStatus(true, false);
  a.setCurrentVudizuvUserName("jkey");
  a.setCurrentTransferLogin("jkey");
  a.setCurrentDerivudUserPassword("tavpw");
  a.setCurrentDerivudServer("127.0.0.1");

  // A private key goes to the tool as a copy made for the run, gone afterwards.
  const QString stored = controller_->pathForApplicationFile(appfile::EncKeyPath);
  vztest::writeText(stored, encryptedString("k3y-material"));
  // Makes the controller's double report an account with its own key, so that the service looks
  // for the stored one.
  calls_.defaultKeySet = false;
  remote_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(rootNames(), QStringList{"/Pics"}) << alerts_.join("|").toStdString();
  QStringList argv;
  for (const QJsonValue& v : service_.lastToolRun().value("argv").toArray()) argv << v.toString();
  ASSERT_EQ(argv.size(), 7) << argv.join(" ").toStdString();
  EXPECT_EQ(argv.mid(0, 2), (QStringList{"--auth-list2", "--timeout=900"}));
  EXPECT_EQ(argv.mid(3, 2), (QStringList{"--port=443", "--xml-output"}));
  EXPECT_TRUE(argv[5].startsWith("--pvt-key="));
  // "--pvt-key=" is ten characters long, so mid(10) leaves the path of the copy.
  EXPECT_FALSE(QFile::exists(argv[5].mid(10)));
  EXPECT_EQ(argv[6], "jkey@127.0.0.1::derivud//");

  // A wrong key: the panel, and the stored key is gone.
  vztest::writeText(stored, encryptedString("wrong"));
  // Clears the first listing away, so the second one starts from an empty tree.
  tree_->removeAllNodes();
  remote_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }));
  EXPECT_EQ(alerts_, QStringList{"Enter a valid encryption key"});
  // A refused key must not stay stored, or the next listing would use it again and fail the same
  // way.
  EXPECT_FALSE(QFile::exists(stored));
}
