// Search and Sync installed on a controller with doubles: the window's commands reaching the parts
// installed for them, and Sync's progress sheet on the main window, closed at the Sync's end and
// cancelling the Sync from its Cancel button.
#include "app/remote/SearchAndSync.h"
#include "ControllerDoubles.h"
#include "TestSupport.h"
#include "app/remote/search/RemoteSearch.h"
#include "app/remote/search/SearchController.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/remote/tree/RemoteService.h"
#include "app/remote/tree/RemoteTransport.h"
#include "app/window/ZedividivoRidController.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The restore's and the deletion's sides of the window's commands, recorded.
struct RecordedRestore : remotesearch::RestoreActions {
  // The list belongs to the test and is only pointed to, so it must outlive this recorder.
  explicit RecordedRestore(QStringList* calls) : calls(calls) {}
  void executeRestorezForSearchedItems(const QStringList& p) override { *calls << "restore:" + p.join(','); }
  void versionHistory(const QString& path, QObject*, bool) override { *calls << "versions:" + path; }
  QStringList* calls;
};

// Each command is recorded with its own prefix, so a test can tell a plain deletion from a Sync or
// TAV one. The two trash setters record nothing, and no file ever counts as moved.
struct RecordedDeletion : remotesearch::DeletionActions {
  explicit RecordedDeletion(QStringList* calls) : calls(calls) {}
  void executeDeleteForSearchedItems(const QStringList& p) override { *calls << "delete:" + p.join(','); }
  void setIsTrashSelected(bool) override {}
  void setIsEmptyTrashSelected(bool) override {}
  void emptyTrashFromSearch() override { *calls << "emptyTrash"; }
  void executeMoveFromTrash(const QStringList& p) override { *calls << "putBack:" + p.join(','); }
  bool isAnyFileMoved() override { return false; }
  void deleteTAVFiles(const QStringList& p) override { *calls << "deleteTAV:" + p.join(','); }
  void onCancelDeletion() override { *calls << "cancel"; }
  void deleteForSync(const QStringList& p) override { *calls << "sync:" + p.join(','); }
  QStringList* calls;
};

class SearchAndSyncInstall : public ::testing::Test {
 protected:
  // Search and Sync are installed last, because they need the main window that awakeFromNib()
  // prepares and a remote service that the controller already owns.
  void SetUp() override {
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    auto remote = std::make_unique<RemoteService>(controller_, std::make_shared<remote::RemoteTransport>());
    // The pointer is taken before the move, since install() needs the service after ownership has
    // gone to the controller.
    RemoteService* service = remote.get();
    controller_->services().remote = std::move(remote);
    installed_ = searchandsync::install(controller_, service, nullptr);
  }
  void TearDown() override {
    // The shared search controller is released while the main controller and its window still
    // exist.
    SearchController::releaseSharedController();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
  }
  // The sheet on the main window whose heading is Sync's caption.
  QDialog* syncSheet() {
    // Only a visible dialog counts, so a sheet that was closed but not yet deleted is treated as
    // gone. The caption must match exactly.
    for (QDialog* d : controller_->mainWindow()->findChildren<QDialog*>())
      for (QLabel* l : d->findChildren<QLabel*>())
        if (d->isVisible() && l->text() == "Sync is in progress...") return d;
    return nullptr;
  }

  vztest::ScopedStateRoot root_;
  // Members are built in the order they are declared, so this one must stay below root_, whose
  // path it uses. It keeps the settings inside the temporary folder.
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  searchandsync::Installed installed_;
};

}  // namespace

// Runs Sync twice on the same installation: once to its natural end and once cancelled. The second
// round also shows that the sheet can be opened again after it has closed.
TEST_F(SearchAndSyncInstall, SyncShowsItsProgressSheetUntilItEndsOrIsCancelled) {
  bool finished = false;
  QObject::connect(installed_.sync, &SyncOperation::syncFinished, [&] { finished = true; });
  installed_.sync->onSyncAlertContinue();
  ASSERT_NE(syncSheet(), nullptr);
  // The end is reported by a signal, so the test waits for it before checking that the sheet has
  // gone.
  ASSERT_TRUE(vztest::waitUntil([&] { return finished; }));
  EXPECT_EQ(syncSheet(), nullptr);

  // Cancel on the sheet cancels the Sync and closes the sheet.
  finished = false;
  installed_.sync->onSyncAlertContinue();
  QDialog* sheet = syncSheet();
  ASSERT_NE(sheet, nullptr);
  // The button is not looked up by its text: every visible button on the sheet is clicked, and
  // that must cancel the Sync.
  for (QPushButton* b : sheet->findChildren<QPushButton*>())
    if (b->isVisible()) b->click();
  EXPECT_EQ(syncSheet(), nullptr);
  // The Sync stops counting as running as soon as Cancel is clicked, while syncFinished is still
  // waited for below. A cancelled Sync must report its end too.
  EXPECT_FALSE(installed_.sync->isSyncRunning());
  ASSERT_TRUE(vztest::waitUntil([&] { return finished; }));
}

TEST_F(SearchAndSyncInstall, TheMainWindowsSearchFieldOpensTheSearchWindow) {
  auto* field = controller_->mainWindow()->findChild<QLineEdit*>("mainSearchField");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(installed_.search->searchField(), field);
  ASSERT_NE(field->findChild<QAction*>("recentSearchesButton"), nullptr) << "the recent-search menu's button";
  // One earlier search is stored first, to show that the new one is added behind it and does not
  // replace it.
  platform::UserDefaults::standard().setValue("RecentSearchedItems", QVariantList{"old"});
  // The flag is set beforehand so that the check after the Return key proves the search cleared
  // it.
  controller_->setApplicationDisconnected(true);
  field->setText("report");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(controller_->isApplicationDisconnected());
  EXPECT_TRUE(installed_.window->isVisible());
  EXPECT_EQ(installed_.window->searchField()->text(), "report");
  EXPECT_EQ(platform::UserDefaults::standard().value("RecentSearchedItems").toList(), (QVariantList{"old", "report"}));
  // The window cleared its results for the search and rebuilt the field's recent-search menu.
  ASSERT_FALSE(installed_.search->searchMenu()->actions().isEmpty());
  EXPECT_EQ(installed_.search->searchMenu()->actions().first()->text(), "old");
  installed_.window->done();
}

// Both recorders are installed side by side with separate lists. Comparing each whole list shows
// that a restore reaches only the restore side and a deletion only the deletion side.
TEST_F(SearchAndSyncInstall, RestoreAndDeletionCommandsAreInstalledApart) {
  QStringList restoreCalls, deletionCalls;
  searchandsync::setRestoreCommands(std::make_unique<RecordedRestore>(&restoreCalls));
  searchandsync::setWindowCommands(std::make_unique<RecordedDeletion>(&deletionCalls));
  SearchController* window = installed_.window;
  window->orderFrontSearchPanelForWindow(nullptr, "a");
  window->addSearchedObject({{"filePath", "/M/a.txt"}, {"Version1", "2"}});
  bool ended = false;
  QObject::connect(window, &SearchController::searchFinished, [&] { ended = true; });
  // The results are complete only once searchFinished has arrived, so selecting rows has to wait
  // for it.
  window->searchDidFinish(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return ended; }));
  window->selectDeselectAll(true);
  window->restoreFromSearchPanel();
  // The deletion asks first, and here the second button is the answer that lets it go on. The
  // fixture's responder would press the first.
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertSecondButtonReturn; });
  window->deleteFromSearchPanel();
  EXPECT_EQ(restoreCalls, QStringList{"restore:/M/a.txt"});
  // The deletion gets the path with an extra leading slash, "//M/a.txt", where the restore gets
  // "/M/a.txt" for the same row.
  EXPECT_EQ(deletionCalls, QStringList{"delete://M/a.txt"});
  // The recorders point to this test's local lists, so they are removed before those lists go
  // away.
  searchandsync::setRestoreCommands(nullptr);
  searchandsync::setWindowCommands(nullptr);
}
