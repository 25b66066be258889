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
  remote::ServiceReply send(const URLRequest& request) override {
    URLRequest redirected = request;
    const QUrl target(base_);
    redirected.url.setHost(target.host());
    redirected.url.setPort(target.port());
    return RemoteTransport::send(redirected);
  }
  QString base_;
  QString tool_;
};

class RemoteServiceStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    controller = ZedividivoRidController::init(vztest::controllerDoubles(&calls));
    controller->setExitHandler([](int) {});
    controller->awakeFromNib();
    ASSERT_TRUE(service.createAccount({{"login", "alice"},
                                       {"password", "pw1"},
                                       {"type", "VUDIZUV"},
                                       {"transferUser", "kv123"},
                                       {"transferPassword", "x&p=w+1"}}));
    SessionAccount& a = controller->account();
    a.setCurrentVudizuvUserName("alice");
    a.setCurrentVudizuvPassword("pw1");
    a.setCurrentTransferLogin("kv123");
    a.setCurrentDerivudUserPassword("x&p=w+1");
    a.setCurrentQuotaServer("server5.vudizuv.test");
    a.setWebDAVServerName("server5.vudizuv.test");
    a.setCurrentMainServerName("server1.vudizuv.test");

    auto owned = std::make_unique<RemoteService>(
        controller, std::make_shared<StandinTransport>(service.webTlsBase(), service.vptavTool()));
    remote = owned.get();
    RemoteFileTree::Session session;
    session.account = [this]() -> const SessionAccount& { return controller->account(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), remote->treeListing());
    remoteTree->awakeFromNib(controller->mainWindow()->remoteOutline());
    tree = remoteTree.get();
    remote->setTree(tree);
    controller->services().remoteFolderRefresh = std::move(remoteTree);
    controller->services().remote = std::move(owned);
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
  }
  QStringList rootNames() const {
    QStringList names;
    for (SimpleTreeNode* n : tree->getRemoteViewItems()) names << n->nodePath();
    return names;
  }
  QStringList listingBodies() {
    QStringList bodies;
    for (const QJsonValue& v : service.requests()) {
      const QJsonObject r = v.toObject();
      if (r.value("path").toString().contains("list_files_mac")) bodies << r.value("body").toString();
    }
    return bodies;
  }

  vztest::ScopedStateRoot root;
  vztest::ScopedEnv config{"XDG_CONFIG_HOME", root.path() + "/config"};
  vztest::StandinInstance service;
  vztest::ControllerCalls calls;
  ZedividivoRidController* controller = nullptr;
  RemoteService* remote = nullptr;
  RemoteFileTree* tree = nullptr;
  QStringList alerts;
};

}  // namespace

TEST_F(RemoteServiceStandin, RootAndAFolderWithSpecialCharactersReachTheTree) {
  ASSERT_TRUE(service.seedFile("alice", "/a+b&c*d/x.txt", "x"));
  ASSERT_TRUE(service.seedFile("alice", "/Docs/a.txt", "abc"));
  ASSERT_TRUE(service.seedFile("alice", "/.hidden", "h"));
  ASSERT_GT(service.snapshot("alice"), 0);
  ASSERT_TRUE(service.setSnapshots("alice", true));

  remote->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree->isRootListed(); }));
  const QStringList names = rootNames();
  ASSERT_EQ(names.size(), 3) << names.join(",").toStdString();
  EXPECT_TRUE(names.first().startsWith("/BackUp_nightly.")) << names.first().toStdString();
  EXPECT_TRUE(names.first().endsWith("_alice")) << "shown with the login name";
  EXPECT_TRUE(names.contains("/a+b&c*d"));

  SimpleTreeNode* special = nullptr;
  for (SimpleTreeNode* n : tree->getRemoteViewItems())
    if (n->nodePath() == "/a+b&c*d") special = n;
  ASSERT_NE(special, nullptr);
  tree->outlineViewItemDidExpand(special);
  ASSERT_TRUE(vztest::waitUntil([&] { return special->numberOfChildren() == 1; }));
  EXPECT_EQ(special->child(0)->nodePath(), "/a+b&c*d/x.txt");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("|").toStdString();

  const QStringList bodies = listingBodies();
  ASSERT_EQ(bodies.size(), 2);
  // The service log masks the password; the listings above prove it arrived whole.
  EXPECT_EQ(bodies[0], "user=kv123&passwd=********&path=/");
  EXPECT_EQ(bodies[1], "user=kv123&passwd=********&path=/aplus_encode_macband_encode_maccstar_encode_macd");
}

TEST_F(RemoteServiceStandin, FailedRootListingAlerts) {
  ASSERT_TRUE(
      service.addFault({{"target", "web"}, {"match", "list_files_mac"}, {"action", "status:500"}, {"times", 1}}));
  remote->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_EQ(alerts, QStringList{"Unable to retrieve files.Try again."});
  EXPECT_FALSE(tree->isRootListed());
}

TEST_F(RemoteServiceStandin, FolderSizeRecalculateAndSnapshots) {
  ASSERT_TRUE(service.seedFile("alice", "/Docs/a.txt", QByteArray(3000, 'a')));
  remote->showRemoteFolderSize("/Docs");
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith("Size of folder '/Docs'  is ")) << alerts.first().toStdString();
  EXPECT_TRUE(alerts.first().endsWith(".")) << alerts.first().toStdString();

  remote->recalculateQuota(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return !remote->isScriptRunning(); }));
  const QVariantMap quota =
      settings::QuotaDetails::getQuotaDetails(controller->pathForApplicationFile(appfile::UserDetailsPath));
  EXPECT_GT(quota.value("USEDQUOTASIZE").toDouble(), 0.0);

  alerts.clear();
  remote->onSnapshotCommand();
  ASSERT_TRUE(vztest::waitUntil([&] { return !remote->isSnapshotOperationRunning(); }));
  EXPECT_TRUE(remote->isSnapshotEnabled()) << alerts.join("|").toStdString();
  remote->disableSnapshot();
  EXPECT_FALSE(remote->isSnapshotEnabled());
}

TEST_F(RemoteServiceStandin, StorageServiceRootThroughTheToolWithBothKeyKinds) {
  ASSERT_TRUE(service.createAccount({{"login", "jkey"},
                                     {"password", "tavpw"},
                                     {"type", "KVSYNC"},
                                     {"enctype", "PRIVATE"},
                                     {"privateKey", "k3y-material"}}));
  ASSERT_TRUE(service.seedFile("jkey", "/Pics/a.jpg", "a"));
  ASSERT_TRUE(service.seedFile("jkey", "/.hidden", "h"));
  SessionAccount& a = controller->account();
  a.setTavUserStatus(true, false);
  a.setCurrentVudizuvUserName("jkey");
  a.setCurrentTransferLogin("jkey");
  a.setCurrentDerivudUserPassword("tavpw");
  a.setCurrentDerivudServer("127.0.0.1");

  // A private key goes to the tool as a copy made for the run, gone afterwards.
  const QString stored = controller->pathForApplicationFile(appfile::EncKeyPath);
  vztest::writeText(stored, encryptedString("k3y-material"));
  calls.defaultKeySet = false;
  remote->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree->isRootListed(); }));
  EXPECT_EQ(rootNames(), QStringList{"/Pics"}) << alerts.join("|").toStdString();
  QStringList argv;
  for (const QJsonValue& v : service.toolRuns().last().value("argv").toArray()) argv << v.toString();
  ASSERT_EQ(argv.size(), 7) << argv.join(" ").toStdString();
  EXPECT_EQ(argv.mid(0, 2), (QStringList{"--auth-list2", "--timeout=900"}));
  EXPECT_EQ(argv.mid(3, 2), (QStringList{"--port=443", "--xml-output"}));
  EXPECT_TRUE(argv[5].startsWith("--pvt-key="));
  EXPECT_FALSE(QFile::exists(argv[5].mid(10)));
  EXPECT_EQ(argv[6], "jkey@127.0.0.1::derivud//");

  // A wrong key: the panel, and the stored key is gone.
  vztest::writeText(stored, encryptedString("wrong"));
  tree->removeAllNodes();
  remote->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_EQ(alerts, QStringList{"Enter a valid encryption key"});
  EXPECT_FALSE(QFile::exists(stored));
}
