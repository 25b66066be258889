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

// Runs the real search window offscreen while a double stands in for the program behind it,
// recording the window's requests and answering its questions from plain fields. The fixture gives
// the double to the window and keeps a raw pointer to it, so a test can set the account kind or
// trash view before an action and read the requests after it. Results enter through
// addSearchedObject and the search ends with searchDidFinish; rows and final counts are checked
// once searchFinished has arrived. Alerts never open: the responder stores their text and presses
// the button held in answer_.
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
  // The path lists of restore, delete and move are overwritten, so a check sees the latest
  // request; searches and versions are appended to, so a repeated request would show up there as
  // an extra entry.
  void executeRestorezForSearchedItems(const QStringList& p) override { restored = p; }
  void executeDeleteForSearchedItems(const QStringList& p) override { deleted = p; }
  void executeMoveFromTrash(const QStringList& p) override { moved = p; }
  void versionHistory(const QString& path, QObject*, bool isSearchWindow) override {
    versions << path;
    fromWindow = isSearchWindow;
  }
  bool isAnyFileMoved() override { return anyMoved; }
  void refreshRemoteServer() override { ++refreshes; }

  // The start values are the opposite of what the tests expect later: searchFlag and folderSearch
  // begin true so that finding them false proves that Close or Done made the call.
  bool tav = true, trash = false, searchFlag = true, folderSearch = true, emptyTrashSelected = false, anyMoved = false;
  bool fromWindow = false;
  int stops = 0, emptyTrashes = 0, refreshes = 0;
  QStringList searches, restored, deleted, moved, versions;
};

// One search result as the window receives it, with all values as strings. The version decides
// whether the history item is enabled for the row: "1" disables it, "2" enables it.
QVariantMap record(const QString& path, const QString& version = "1") {
  return {{"filePath", path}, {"fileSize", "10"}, {"fileDate", "2024-05-01 10:20:30"}, {"Version1", version}};
}

class SearchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return answer_;
    });
    auto owned = std::make_unique<Actions>();
    // The pointer has to be taken before the move, which leaves `owned` empty. From then on the
    // window owns the double, so actions_ is valid as long as window_ is.
    actions_ = owned.get();
    window_ = std::make_unique<SearchController>(std::move(owned));
  }
  // The responder captures this fixture, so it must be removed before the fixture is destroyed; an
  // alert raised later in the process would otherwise call into a dead object.
  void TearDown() override { platform::setAlertResponder({}); }

  // Opens the window, searches for `text`, feeds `paths` and ends the search.
  void searchWith(const QString& text, const QList<QVariantMap>& records) {
    window_->orderFrontSearchPanelForWindow(nullptr, text);
    window_->performSearch();
    for (const QVariantMap& r : records) window_->addSearchedObject(r);
    finish();
  }
  void finish() {
    bool ended = false;
    // The connection ends with this call: a later search's end must not write to `ended`.
    QObject scope;
    // Connected before the search is ended, so a signal sent from inside searchDidFinish is not
    // missed.
    QObject::connect(window_.get(), &SearchController::searchFinished, &scope, [&] { ended = true; });
    window_->searchDidFinish(false);
    // A failed ASSERT leaves just this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(vztest::waitUntil([&] { return ended; }));
  }
  QStringList shownPaths() {
    QStringList out;
    for (int i = 0; i < window_->model()->count(); ++i) out << window_->model()->record(i).value("filePath").toString();
    return out;
  }

  // Members are built in this order and destroyed in reverse: config_ reads root_.path(), so root_
  // comes first, and the window goes away while its settings folder is still in place.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  Actions* actions_ = nullptr;
  std::unique_ptr<SearchController> window_;
  QStringList alerts_;
  // The first button is "No" in the delete and Empty Trash questions, so a test that wants them
  // carried out has to switch to the second.
  int answer_ = platform::kAlertFirstButtonReturn;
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
    actions_->tav = c.tav;
    actions_->trash = c.trash;
    // The same window is reopened for all cases, so a case also proves that the previous look was
    // undone: the heading and the two trash buttons of the first must be gone in the second. The
    // visibility checks come before the window is closed, because a widget in a hidden window
    // reports itself as not visible.
    window_->orderFrontSearchPanelForWindow(nullptr, "x");
    EXPECT_EQ(window_->searchButtonTitle(), c.searchTitle);
    EXPECT_EQ(window_->deleteButton()->text(), c.deleteTitle);
    EXPECT_EQ(window_->deleteButton()->toolTip(), c.deleteTip);
    EXPECT_EQ(window_->headingText(), c.heading);
    EXPECT_EQ(window_->putBackButton()->isVisible(), c.trashButtons);
    EXPECT_EQ(window_->emptyTrashButton()->isVisible(), c.trashButtons);
    EXPECT_EQ(window_->ignoreCaseButton()->isVisible(), c.ignoreCase);
    // A column that is absent has the index -1. With the version column at index 2 there are six
    // columns, without it five.
    EXPECT_EQ(window_->model()->columnOf(SearchResultModel::kVersion), c.versionColumn ? 2 : -1);
    EXPECT_EQ(window_->model()->columnCount(), c.versionColumn ? 6 : 5);
    window_->closeSearchPanel();
  }
  // The ignore-case box starts ticked and stores its state.
  platform::UserDefaults::standard().remove(settings::prefkeys::kShouldIgnoreCaseInSearch);
  actions_->tav = true;
  window_->orderFrontSearchPanelForWindow(nullptr, "x");
  EXPECT_TRUE(window_->ignoreCaseButton()->isChecked());
  window_->ignoreCaseButton()->click();
  EXPECT_FALSE(platform::UserDefaults::standard().boolValue(settings::prefkeys::kShouldIgnoreCaseInSearch));
}

TEST_F(SearchControllerTest, CountsAndRowsNeverShown) {
  searchWith("a", {});
  EXPECT_EQ(window_->countText(), "No items found");
  EXPECT_EQ(actions_->searches, QStringList{"a"});

  // Four records go in and one row comes out. The log folder is recognised with and without a
  // leading slash, and the dot-file ending in .vpxlist is dropped too. The count follows the rows
  // shown, hence 1 and not 4.
  searchWith("a", {record("/M/a.txt"), record("backup_restore_logs_do_not_delete/x.xml"),
                   record("/backup_restore_logs_do_not_delete/y.xml"), record("/M/.a.txt.vpxlist")});
  EXPECT_EQ(shownPaths(), QStringList{"/M/a.txt"});
  EXPECT_EQ(window_->countText(), "1 items found");

  // The 500th result shows the count while the search still runs.
  window_->performSearch();
  EXPECT_EQ(window_->countText(), "Searching...");
  EXPECT_EQ(window_->searchButtonTitle(), "Stop Search");
  window_->setSearchingFolderName("/M/Docs");
  for (int i = 0; i < 500; ++i) window_->addSearchedObject(record(QString("/M/f%1").arg(i)));
  ASSERT_TRUE(vztest::waitUntil([&] { return window_->countText() == "500 items found"; }));
  EXPECT_EQ(window_->searchingInText(), "Searching in:\n/M/Docs");
  EXPECT_EQ(window_->searchButtonTitle(), "Stop Search");
  finish();
  EXPECT_EQ(window_->searchButtonTitle(), "Search");
  EXPECT_EQ(window_->searchingInText(), "");

  // Try later: the results read so far stay, the count says why the list ended.
  window_->performSearch();
  window_->addSearchedObject(record("/M/a.txt"));
  // Set before the search ends, because the closing count text depends on it: without the flag one
  // row would read "1 items found".
  window_->setTryLaterFlag(true);
  finish();
  // One row, not 501: starting the search removed the 500 rows of the one before.
  EXPECT_EQ(window_->model()->count(), 1);
  EXPECT_EQ(window_->countText(), "Failed to retrieve the information. Try later");

  // Digits are grouped as three from the right and then in pairs: 567, then 34, then 12.
  EXPECT_EQ(SearchController::itemsCountString(1234567), "12,34,567");
  // The first path component is cut off, here "/Mac". When it is the whole path a single slash
  // remains, and a path that does not start with a slash is returned unchanged.
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("/Mac/Docs/a.txt"), "/Docs/a.txt");
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("/a.txt"), "/");
  EXPECT_EQ(SearchResultModel::removeMachineNameInFilePath("a.txt"), "a.txt");
}

TEST_F(SearchControllerTest, PicksQuestionsAndSelectAllImages) {
  window_->orderFrontSearchPanelForWindow(nullptr, "a");
  // With no rows the alert says that there is nothing to act on; with rows but no ticks, as
  // further down, it asks for a selection instead.
  window_->restoreFromSearchPanel();
  window_->moveToOriginalLocation();
  EXPECT_EQ(alerts_, (QStringList{"There are no items to restore.", "There are no items to move."}));

  searchWith("a", {record("/M/1"), record("/M/2"), record("/M/3")});
  // The image name follows the ticks: Deselect for none, Mixed for some, Select for all.
  EXPECT_EQ(window_->selectAllImageName(), "Vudizuv_Deselect");
  alerts_.clear();
  window_->deleteFromSearchPanel();
  EXPECT_EQ(alerts_, QStringList{"Select the file(s)/folder(s) to delete."});

  SearchResultModel* m = window_->model();
  m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(window_->selectAllImageName(), "Vudizuv_Mixed");

  alerts_.clear();
  window_->deleteFromSearchPanel();  // "No"
  EXPECT_EQ(alerts_, QStringList{"Are you sure you wish to delete the selected file(s)?"});
  EXPECT_TRUE(actions_->deleted.isEmpty());
  answer_ = platform::kAlertSecondButtonReturn;  // "Yes"
  window_->deleteFromSearchPanel();
  // Rows 0 and 2 are ticked and arrive bottom row first. The delete request puts one more slash in
  // front of the stored path, "/M/3" becoming "//M/3", while restore and move send the path as it
  // is.
  EXPECT_EQ(actions_->deleted, (QStringList{"//M/3", "//M/1"}));
  EXPECT_TRUE(window_->isDeleteFlagSet());
  window_->restoreFromSearchPanel();
  EXPECT_EQ(actions_->restored, (QStringList{"/M/3", "/M/1"}));
  window_->moveToOriginalLocation();
  EXPECT_EQ(actions_->moved, (QStringList{"/M/3", "/M/1"}));

  window_->selectDeselectAll(true);
  EXPECT_EQ(window_->selectAllImageName(), "Vudizuv_Select");
  window_->selectDeselectAll(false);
  EXPECT_EQ(window_->selectAllImageName(), "Vudizuv_Deselect");

  // Back after a deletion from here: the ticked rows go.
  m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  // Putting the window away clears the delete flag, so the deletion is requested after this call.
  // The next opening then finds the flag set and removes ticked row 1, leaving 2 of 3 rows.
  window_->orderOutPrefsPanel();
  EXPECT_FALSE(window_->isDeleteFlagSet());
  window_->deleteFromSearchPanel();
  window_->orderFrontSearchPanelForWindow(nullptr, "a");
  EXPECT_EQ(window_->model()->count(), 2);
  EXPECT_EQ(window_->countText(), "2 items found");

  // Empty Trash: "No" sends nothing but keeps the flag; "Yes" closes and empties.
  answer_ = platform::kAlertFirstButtonReturn;
  window_->emptyTrash();
  EXPECT_TRUE(actions_->emptyTrashSelected);
  EXPECT_EQ(actions_->emptyTrashes, 0);
  answer_ = platform::kAlertSecondButtonReturn;
  window_->emptyTrash();
  EXPECT_EQ(actions_->emptyTrashes, 1);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(SearchControllerTest, VersionItemDoneAndClose) {
  window_->orderFrontSearchPanelForWindow(nullptr, "a");
  EXPECT_FALSE(window_->validateVersionHistoryItem());
  searchWith("a", {record("/M/one", "1"), record("/M/two", "2")});
  EXPECT_TRUE(window_->validateVersionHistoryItem()) << "no row selected";
  // The item is enabled without a selected row, so the request itself has to cope with that: it
  // sends nothing.
  window_->showVersionHistory();
  EXPECT_TRUE(actions_->versions.isEmpty());
  // The version item goes by the selected row, not by ticks. Row 0 has version "1" and row 1 has
  // "2".
  window_->tableView()->selectRow(0);
  EXPECT_FALSE(window_->validateVersionHistoryItem());
  window_->tableView()->selectRow(1);
  EXPECT_TRUE(window_->validateVersionHistoryItem());
  window_->showVersionHistory();
  EXPECT_EQ(actions_->versions, QStringList{"/M/two"});
  EXPECT_TRUE(actions_->fromWindow);

  // Close keeps the results and the search settings; Done resets them.
  actions_->trash = true;
  window_->closeSearchPanel();
  EXPECT_FALSE(actions_->searchFlag);
  EXPECT_TRUE(actions_->folderSearch);
  EXPECT_EQ(window_->model()->count(), 2);
  window_->orderFrontSearchPanelForWindow(nullptr, {});
  // A file moved earlier makes Done refresh the remote view, which is the one refresh counted
  // below.
  actions_->anyMoved = true;
  window_->done();
  EXPECT_FALSE(actions_->folderSearch);
  EXPECT_FALSE(actions_->trash);
  EXPECT_EQ(window_->model()->count(), 0);
  EXPECT_EQ(actions_->refreshes, 1);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(SearchControllerTest, RecentSearchesAreStoredOnce) {
  platform::UserDefaults::standard().remove("RecentSearchedItems");
  searchWith("alpha", {});
  searchWith("beta", {});
  // The repeated text is not stored a second time, so three searches leave two entries.
  searchWith("alpha", {});
  EXPECT_EQ(platform::UserDefaults::standard().value("RecentSearchedItems").toStringList(),
            (QStringList{"alpha", "beta"}));
  QStringList titles;
  for (QAction* a : window_->recentMenu()->actions()) titles << a->text();
  // The empty title is the separator between the stored searches and the clear command.
  EXPECT_EQ(titles, (QStringList{"alpha", "beta", "", "Clear Recent Searches"}));
  window_->recentMenu()->actions().at(1)->trigger();
  EXPECT_EQ(window_->searchField()->text(), "beta");
  window_->recentMenu()->actions().last()->trigger();
  EXPECT_FALSE(platform::UserDefaults::standard().contains("RecentSearchedItems"));
  EXPECT_EQ(window_->recentMenu()->actions().size(), 2);
}

TEST_F(SearchControllerTest, AHundredThousandResultsFromAWorkerAreAllShown) {
  window_->orderFrontSearchPanelForWindow(nullptr, "*");
  window_->performSearch();
  bool ended = false;
  QObject::connect(window_.get(), &SearchController::searchFinished, [&] { ended = true; });
  // The worker calls the window directly and takes no lock. The end is reported right after the
  // last record, so the window must still show all 100000 rows by the time it announces the end.
  std::thread worker([this] {
    for (int i = 0; i < 100000; ++i) window_->addSearchedObject(record(QString("/M/f%1").arg(i)));
    window_->searchDidFinish(false);
  });
  const bool finished = vztest::waitUntil([&] { return ended; }, vztest::kRunBound);
  // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable terminates the whole process.
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(window_->model()->count(), 100000);
  EXPECT_EQ(window_->countText(), "1,00,000 items found");
}
