// What a deletion the service confirmed does in the main application's own wiring: the local
// backup database with the controller's neighbours over the installed remote tree. The deleted
// rows leave the tree wherever they are (not only in the selected folder), their ticks and the
// restore selection go with them, and a storage account's deletion has its session record.
#include "ControllerDoubles.h"
#include "RemoteTreeDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/database/LocalBackupDatabase.h"
#include "app/remote/RemoteSide.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/views/MainWindow.h"
#include "app/window/ControllerLDBNeighbours.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "widgets/KVGradientSelectionOutlineView.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>

namespace {

class DeletionInTheTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    ASSERT_TRUE(service_.createAccount({{"login", "jdel"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
    calls_.defaultKeySet = true;
    session::Services services = vztest::controllerDoubles(&calls_);
    auto db = std::make_unique<LocalBackupDatabase>(std::make_unique<ControllerLDBNeighbours>());
    database_ = db.get();
    services.localDatabase = std::move(db);
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    tree_ = remoteside::install(controller_, std::make_unique<vztest::ListingDouble>()).tree;
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("jdel");
    a.setCurrentTransferLogin("jdel");
    a.setCurrentVudizuvPassword("tavpw");
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    controller_->setTavUserStatus(true, false);
  }
  void TearDown() override {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  static QVariantList records(const QString& parentPath, const QStringList& names) {
    QVariantList list;
    for (QString name : names) {
      const bool folder = name.endsWith('/');
      if (folder) name.chop(1);
      KVUtility::setRemoteDirectoryState(folder ? "directory" : "not directory",
                                         (parentPath == "/" ? "" : parentPath) + "/" + name);
      list << vztest::listingRecord(name);
    }
    return list;
  }
  SimpleTreeNode* node(const QString& path) const {
    std::vector<SimpleTreeNode*> pending{tree_->remoteTreeData()};
    while (!pending.empty()) {
      SimpleTreeNode* n = pending.back();
      pending.pop_back();
      if (n->nodePath() == path && n != tree_->remoteTreeData()) return n;
      for (int i = 0; i < n->numberOfChildren(); ++i) pending.push_back(n->child(i));
    }
    return nullptr;
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  LocalBackupDatabase* database_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
};

TEST_F(DeletionInTheTree, DeletedRowsLeaveTheTreeAndTheRecordGoesUp) {
  tree_->loadRootListing(records("/", {"Docs/", "Other/"}));
  tree_->createRemoteSubNodesOfParent(node("/Docs"), records("/Docs", {"a.txt", "keep.txt"}));
  tree_->createRemoteSubNodesOfParent(node("/Other"), records("/Other", {"b.txt"}));
  ASSERT_TRUE(node("/Docs/a.txt") && node("/Other/b.txt"));
  tree_->setTickState(node("/Docs/a.txt"), 1);
  tree_->setTickState(node("/Other/b.txt"), 1);
  EXPECT_EQ(tree_->restoreSelectedFiles().size(), 2);
  // The user's selected row is the first folder; a deleted row outside it goes too.
  auto* outline = controller_->mainWindow()->remoteOutline();
  outline->selectionModel()->select(tree_->model()->indexForNode(node("/Docs")),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const qsizetype recordsBefore = service_.events("session-record").size();

  database_->deletedFolders() = "/Docs/a.txt\n/Other/b.txt\n";
  database_->deleteFilesFromLDB(LDBDeletionContext{});

  EXPECT_EQ(node("/Docs/a.txt"), nullptr);
  EXPECT_EQ(node("/Other/b.txt"), nullptr);
  ASSERT_NE(node("/Docs/keep.txt"), nullptr);
  EXPECT_EQ(node("/Docs")->state(), 0);
  EXPECT_EQ(node("/Other")->state(), 0);
  EXPECT_TRUE(tree_->restoreSelectedFiles().isEmpty()) << tree_->restoreSelectedFiles().join(",").toStdString();
  EXPECT_TRUE(tree_->remoteNodesToDelete().isEmpty());
  OnlineLogController::sharedOnlineLogController().waitForUpload();
  EXPECT_TRUE(
      vztest::waitUntil([&] { return service_.events("session-record").size() > recordsBefore; }, vztest::kRunBound));
}

}  // namespace
