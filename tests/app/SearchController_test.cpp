// The search window offscreen: both looks, the feed from a worker thread with its counts, the
// rows never shown, picks and questions, select-all images, the version item, Done and Close, and
// the recent searches.
#include "app/remote/search/SearchController.h"
#include "SearchActionsDouble.h"
#include "TestSupport.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "widgets/KVGradientSelectionTableView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <thread>

namespace {

struct Actions : vztest::SearchActionsDouble {
  bool isTAVUser() override { return tav; }
  bool isTrashSelected() override { return trash; }
  void setIsTrashSelected(bool on) override { trash = on; }
  void performSearch(const QString& text) override { searches << text; }
  void stopSearch() override { ++stops; }
  void setSearchFlag(bool on) override { searchFlag = on; }
  void setShouldSearchSelectedFolder(bool on) override { folderSearch = on; }
  void setIsEmptyTrashSelected(bool on) override { emptyTrashSelected = on; }
  void emptyTrashFromSearch() override { ++emptyTrashes; }
  void executeRestorezForSearchedItems(const QStringList& p) override { restored = p; }
  void executeDeleteForSearchedItems(const QStringList& p) override { deleted = p; }
  void executeMoveFromTrash(const QStringList& p) override { moved = p; }
  void versionHistory(const QString& path, QObject*, bool isSearchWindow) override {
    versions << path;
    fromWindow = isSearchWindow;
  }
  bool isAnyFileMoved() override { return anyMoved; }
  void refreshRemoteServer() override { ++refreshes; }

  bool tav = true, trash = false, searchFlag = true, folderSearch = true, emptyTrashSelected = false, anyMoved = false;
  bool fromWindow = false;
  int stops = 0, emptyTrashes = 0, refreshes = 0;
  QStringList searches, restored, deleted, moved, versions;
};

QVariantMap record(const QString& path, const QString& version = "1") {
  return {{"filePath", path}, {"fileSize", "10"}, {"fileDate", "2024-05-01 10:20:30"}, {"Version1", version}};
}

class SearchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts << r.text;
      return answer;
    });
    auto owned = std::make_unique<Actions>();
    actions = owned.get();
    window = std::make_unique<SearchController>(std::move(owned));
  }
  void TearDown() override { platform::setAlertResponder({}); }

  // Opens the window, searches for `text`, feeds `paths` and ends the search.
  void searchWith(const QString& text, const QList<QVariantMap>& records) {
    window->orderFrontSearchPanelForWindow(nullptr, text);
    window->performSearch();
    for (const QVariantMap& r : records) window->addSearchedObject(r);
    finish();
  }
  void finish() {
    bool ended = false;
    // The connection ends with this call: a later search's end must not write to `ended`.
    QObject scope;
    QObject::connect(window.get(), &SearchController::searchFinished, &scope, [&] { ended = true; });
    window->searchDidFinish(false);
    ASSERT_TRUE(vztest::waitUntil([&] { return ended; }));
  }
  QStringList shownPaths() {
    QStringList out;
    for (int i = 0; i < window->model()->count(); ++i) out << window->model()->record(i).value("filePath").toString();
    return out;
  }

  vztest::ScopedStateRoot root;
  vztest::ScopedEnv config{"XDG_CONFIG_HOME", root.path() + "/config"};
  Actions* actions = nullptr;
  std::unique_ptr<SearchController> window;
  QStringList alerts;
  int answer = platform::kAlertFirstButtonReturn;
};

}  // namespace

TEST_F(SearchControllerTest, BothLooksForBothAccountKinds) {
  struct Case {
    const char* name;
    bool tav, trash;
    QString searchTitle, deleteTitle, deleteTip, heading;
    bool trashButtons, ignoreCase, versionColumn;
  } cases[] = {
      {"storage service, trash", true, true, "Trash Search", "Delete Forever",
       "Delete the selected file(s) from your account permanently.",
       "Files/folders present in Trash for more than 30 days will be automatically deleted.", true, true, true},
      {"storage service, plain", true, false, "Search", "Delete", "Delete the selected file(s) from your account.", "",
       false, true, true},
      {"classic", false, false, "Search", "Delete", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions->tav = c.tav;
    actions->trash = c.trash;
    window->orderFrontSearchPanelForWindow(nullptr, "x");
    EXPECT_EQ(window->searchButtonTitle(), c.searchTitle);
    EXPECT_EQ(window->deleteButton()->text(), c.deleteTitle);
    EXPECT_EQ(window->deleteButton()->toolTip(), c.deleteTip);
    EXPECT_EQ(window->headingText(), c.heading);
    EXPECT_EQ(window->putBackButton()->isVisible(), c.trashButtons);
    EXPECT_EQ(window->emptyTrashButton()->isVisible(), c.trashButtons);
    EXPECT_EQ(window->ignoreCaseButton()->isVisible(), c.ignoreCase);
    EXPECT_EQ(window->model()->columnOf(SearchResultModel::kVersion), c.versionColumn ? 2 : -1);
    EXPECT_EQ(window->model()->columnCount(), c.versionColumn ? 6 : 5);
    window->closeSearchPanel();
  }
  // The ignore-case box starts ticked and stores its state.
  platform::UserDefaults::standard().remove(settings::prefkeys::kShouldIgnoreCaseInSearch);
  actions->tav = true;
  window->orderFrontSearchPanelForWindow(nullptr, "x");
  EXPECT_TRUE(window->ignoreCaseButton()->isChecked());
  window->ignoreCaseButton()->click();
  EXPECT_FALSE(platform::UserDefaults::standard().boolValue(settings::prefkeys::kShouldIgnoreCaseInSearch));
}

TEST_F(SearchControllerTest, CountsAndRowsNeverShown) {
  searchWith("a", {});
  EXPECT_EQ(window->countText(), "No items found");
  EXPECT_EQ(actions->searches, QStringList{"a"});

  searchWith("a", {record("/M/a.txt"), record("backup_restore_logs_do_not_delete/x.xml"),
                   record("/backup_restore_logs_do_not_delete/y.xml"), record("/M/.a.txt.vpxlist")});
  EXPECT_EQ(shownPaths(), QStringList{"/M/a.txt"});
  EXPECT_EQ(window->countText(), "1 items found");

  // The 500th result shows the count while the search still runs.
  window->performSearch();
  EXPECT_EQ(window->countText(), "Searching...");
  EXPECT_EQ(window->searchButtonTitle(), "Stop Search");
  window->setSearchingFolderName("/M/Docs");
  for (int i = 0; i < 500; ++i) window->addSearchedObject(record(QString("/M/f%1").arg(i)));
  ASSERT_TRUE(vztest::waitUntil([&] { return window->countText() == "500 items found"; }));
  EXPECT_EQ(window->searchingInText(), "Searching in:\n/M/Docs");
  EXPECT_EQ(window->searchButtonTitle(), "Stop Search");
  finish();
  EXPECT_EQ(window->searchButtonTitle(), "Search");
  EXPECT_EQ(window->searchingInText(), "");

  // Try later: the results read so far stay, the count says why the list ended.
  window->performSearch();
  window->addSearchedObject(record("/M/a.txt"));
  window->setTryLaterFlag(true);
  finish();
  EXPECT_EQ(window->model()->count(), 1);
  EXPECT_EQ(window->countText(), "Failed to retrieve the information. Try later");

  EXPECT_EQ(SearchController::itemsCountString(1234567), "12,34,567");
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("/Mac/Docs/a.txt"), "/Docs/a.txt");
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("/a.txt"), "/");
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("a.txt"), "a.txt");
}

TEST_F(SearchControllerTest, PicksQuestionsAndSelectAllImages) {
  window->orderFrontSearchPanelForWindow(nullptr, "a");
  window->restoreFromSearchPanel();
  window->moveToOriginalLocation();
  EXPECT_EQ(alerts, (QStringList{"There are no items to restore.", "There are no items to move."}));

  searchWith("a", {record("/M/1"), record("/M/2"), record("/M/3")});
  EXPECT_EQ(window->selectAllImageName(), "Vudizuv_Deselect");
  alerts.clear();
  window->deleteFromSearchPanel();
  EXPECT_EQ(alerts, QStringList{"Select the file(s)/folder(s) to delete."});

  SearchResultModel* m = window->model();
  m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(window->selectAllImageName(), "Vudizuv_Mixed");

  alerts.clear();
  window->deleteFromSearchPanel();  // "No"
  EXPECT_EQ(alerts, QStringList{"Are you sure you wish to delete the selected file(s)?"});
  EXPECT_TRUE(actions->deleted.isEmpty());
  answer = platform::kAlertSecondButtonReturn;  // "Yes"
  window->deleteFromSearchPanel();
  EXPECT_EQ(actions->deleted, (QStringList{"//M/3", "//M/1"}));
  EXPECT_TRUE(window->isDeleteFlagSet());
  window->restoreFromSearchPanel();
  EXPECT_EQ(actions->restored, (QStringList{"/M/3", "/M/1"}));
  window->moveToOriginalLocation();
  EXPECT_EQ(actions->moved, (QStringList{"/M/3", "/M/1"}));

  window->selectDeselectAll(true);
  EXPECT_EQ(window->selectAllImageName(), "Vudizuv_Select");
  window->selectDeselectAll(false);
  EXPECT_EQ(window->selectAllImageName(), "Vudizuv_Deselect");

  // Back after a deletion from here: the ticked rows go.
  m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  window->orderOutPrefsPanel();
  EXPECT_FALSE(window->isDeleteFlagSet());
  window->deleteFromSearchPanel();
  window->orderFrontSearchPanelForWindow(nullptr, "a");
  EXPECT_EQ(window->model()->count(), 2);
  EXPECT_EQ(window->countText(), "2 items found");

  // Empty Trash: "No" sends nothing but keeps the flag; "Yes" closes and empties.
  answer = platform::kAlertFirstButtonReturn;
  window->emptyTrash();
  EXPECT_TRUE(actions->emptyTrashSelected);
  EXPECT_EQ(actions->emptyTrashes, 0);
  answer = platform::kAlertSecondButtonReturn;
  window->emptyTrash();
  EXPECT_EQ(actions->emptyTrashes, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SearchControllerTest, VersionItemDoneAndClose) {
  window->orderFrontSearchPanelForWindow(nullptr, "a");
  EXPECT_FALSE(window->validateVersionHistoryItem());
  searchWith("a", {record("/M/one", "1"), record("/M/two", "2")});
  EXPECT_TRUE(window->validateVersionHistoryItem()) << "no row selected";
  window->showVersionHistory();
  EXPECT_TRUE(actions->versions.isEmpty());
  window->tableView()->selectRow(0);
  EXPECT_FALSE(window->validateVersionHistoryItem());
  window->tableView()->selectRow(1);
  EXPECT_TRUE(window->validateVersionHistoryItem());
  window->showVersionHistory();
  EXPECT_EQ(actions->versions, QStringList{"/M/two"});
  EXPECT_TRUE(actions->fromWindow);

  // Close keeps the results and the search settings; Done resets them.
  actions->trash = true;
  window->closeSearchPanel();
  EXPECT_FALSE(actions->searchFlag);
  EXPECT_TRUE(actions->folderSearch);
  EXPECT_EQ(window->model()->count(), 2);
  window->orderFrontSearchPanelForWindow(nullptr, {});
  actions->anyMoved = true;
  window->done();
  EXPECT_FALSE(actions->folderSearch);
  EXPECT_FALSE(actions->trash);
  EXPECT_EQ(window->model()->count(), 0);
  EXPECT_EQ(actions->refreshes, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SearchControllerTest, RecentSearchesAreStoredOnce) {
  platform::UserDefaults::standard().remove("RecentSearchedItems");
  searchWith("alpha", {});
  searchWith("beta", {});
  searchWith("alpha", {});
  EXPECT_EQ(platform::UserDefaults::standard().value("RecentSearchedItems").toStringList(),
            (QStringList{"alpha", "beta"}));
  QStringList titles;
  for (QAction* a : window->recentMenu()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"alpha", "beta", "", "Clear Recent Searches"}));
  window->recentMenu()->actions().at(1)->trigger();
  EXPECT_EQ(window->searchField()->text(), "beta");
  window->recentMenu()->actions().last()->trigger();
  EXPECT_FALSE(platform::UserDefaults::standard().contains("RecentSearchedItems"));
  EXPECT_EQ(window->recentMenu()->actions().size(), 2);
}

TEST_F(SearchControllerTest, AHundredThousandResultsFromAWorkerAreAllShown) {
  window->orderFrontSearchPanelForWindow(nullptr, "*");
  window->performSearch();
  bool ended = false;
  QObject::connect(window.get(), &SearchController::searchFinished, [&] { ended = true; });
  std::thread worker([this] {
    for (int i = 0; i < 100000; ++i) window->addSearchedObject(record(QString("/M/f%1").arg(i)));
    window->searchDidFinish(false);
  });
  const bool finished = vztest::waitUntil([&] { return ended; }, std::chrono::seconds(120));
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(window->model()->count(), 100000);
  EXPECT_EQ(window->countText(), "1,00,000 items found");
}
