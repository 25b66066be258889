// The search window's Delete, Empty Trash and put back carried out by the remote file commands,
// against the stand-in service and tool: the real window fed by the real search, the deletion's
// host taking the window back as the running program's does.
#include "app/remote/deletion/SearchWindowCommands.h"
#include "DeletionHostDouble.h"
#include "SearchActionsDouble.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/deletion/RemoteFileCommands.h"
#include "app/remote/search/RemoteSearch.h"
#include "app/remote/search/SearchController.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>

namespace {

// The deletion's host: the session of a storage-service account and the search window.
class WindowHost : public vztest::DeletionHostDouble {
 public:
  SessionAccount& account() override { return sessionAccount; }
  QString pathForApplicationFile(int id) const override {
    // The path depends on the user name, so the name has to be set in the session before a path is
    // asked for.
    return appfile::pathForApplicationFile(id, sessionAccount.currentVudizuvUserName());
  }
  QString proxyArgument() override { return "--proxy="; }
  void createApplicationFolders() override { QDir().mkpath(pathForApplicationFile(appfile::UserFolder)); }
  void openProgressSheet(const QString&, const QString&) override { progressOpen = true; }
  void closeProgressSheet() override { progressOpen = false; }
  void openConfirmationSheet(const QString& text) override { confirmation = text; }
  void closeConfirmationSheet() override { confirmation.clear(); }
  // This and the other window calls use the pointer unchecked; it is null until the end of SetUp,
  // so no deletion may start before then.
  void orderOutSearchWindow() override { window->orderOutPrefsPanel(); }
  void showSearchWindow(const QString& text) override { window->orderFrontSearchPanelForWindow(nullptr, text); }
  QString searchFieldText() override { return window->searchField()->text(); }
  void clearSearchedItems() override { window->clearSearchedItems(); }
  void deleteFromDatasource() override { window->deleteFromDatasource(); }
  // Handed out by reference, so the commands fill this very buffer, and deleteFilesFromLDB empties
  // it without touching a local database.
  QByteArray& deletedItems() override { return buffer; }
  void deleteFilesFromLDB(const LDBDeletionContext&) override { buffer.clear(); }
  QString selectedRemotePath() override { return selected; }
  QStringList tickedRemotePaths() override { return ticked; }
  bool isSyncRunning() override { return sync; }
  void endSync() override {
    // The flag is cleared as well as counted, so a test that wants another Sync has to set it
    // again.
    sync = false;
    ++syncEnds;
  }

  SessionAccount sessionAccount;
  SearchController* window = nullptr;
  bool progressOpen = false;
  QString confirmation;
  QByteArray buffer;
  bool sync = false;
  int syncEnds = 0;
  QString selected;
  QStringList ticked;
};

// What the remote search asks of the program. It shares the session of the deletion's host by
// reference, so account values set after its construction are seen here too, and that session must
// outlive the search.
struct SearchHost : RemoteSearch::Host {
  explicit SearchHost(const SessionAccount& a) : sessionAccount(a) {}
  const SessionAccount& account() const override { return sessionAccount; }
  bool isDefaultKeySet() override { return true; }
  QString pvtKeySessionFileForUser() override { return {}; }
  QString proxyArgument() override { return "--proxy="; }
  bool isJobsInProgress() override { return false; }
  QString selectedRemotePath() override { return {}; }
  QWidget* mainWindow() override { return nullptr; }
  void clearEncryptionFailures() override {}
  void clearApplicationDisconnected() override {}
  // A trash listing made for Empty Trash comes back through here: the search passes on the paths
  // it found and the commands delete them.
  void deleteTAVFiles(const QStringList& paths) override { commands->deleteTAVFiles(paths); }
  void onCancelDeletion() override { commands->onCancelDeletion(); }

  const SessionAccount& sessionAccount;
  // Filled in after construction, because the commands need the search and the search needs this
  // host first. It must be set before a search can hand over a deletion.
  remotesearch::DeletionActions* commands = nullptr;
};

// The window's requests: the search goes to the remote search, the rest to the commands under test.
class WindowActions : public vztest::SearchActionsDouble {
 public:
  WindowActions(SearchWindowCommands& commands, RemoteSearch& search) : commands_(commands), search_(search) {}
  bool isTAVUser() override { return true; }
  bool isTrashSelected() override { return search_.isTrashSelected(); }
  // The search and the commands are both told, as the view decides what is listed and also whether
  // a deletion trashes or purges. Reading it back asks the search alone.
  void setIsTrashSelected(bool on) override {
    search_.setIsTrashSelected(on);
    commands_.setIsTrashSelected(on);
  }
  void performSearch(const QString& text) override { search_.performSearch(text); }
  void stopSearch() override { search_.stopSearch(); }
  void setIsSearchingToEmptyTrash(bool on) override { search_.setIsSearchingToEmptyTrash(on); }
  void executeDeleteForSearchedItems(const QStringList& paths) override {
    commands_.executeDeleteForSearchedItems(paths);
  }
  void setIsEmptyTrashSelected(bool on) override { commands_.setIsEmptyTrashSelected(on); }
  void emptyTrashFromSearch() override { commands_.emptyTrashFromSearch(); }
  void executeMoveFromTrash(const QStringList& paths) override { commands_.executeMoveFromTrash(paths); }
  bool isAnyFileMoved() override { return commands_.isAnyFileMoved(); }

 private:
  SearchWindowCommands& commands_;
  RemoteSearch& search_;
};

class SearchWindowDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    // The strings name this service's tool and ports, not those of an earlier test in the process.
    resetStringTableForTesting();
    // A missing or non-numeric string gives 0, and then no port is mapped.
    const int nonSSL = localizedString(QStringLiteral("NonSSLPort")).toInt();
    if (nonSSL > 0) service_.mapToolPort(nonSSL);
    // Queued answers are used up first. Without one, a question with two buttons gets its second
    // and other alerts their first, so a question whose "Yes" comes first needs a queued answer.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      // "Yes" to the window's questions (its second button), the first button otherwise.
      if (!answers_.isEmpty()) return answers_.takeFirst();
      return r.buttons.size() == 2 ? platform::kAlertSecondButtonReturn : platform::kAlertFirstButtonReturn;
    });
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    // A reference, not a copy: the commands and the search both read this session through their
    // hosts.
    SessionAccount& a = host_.sessionAccount;
    a.setCurrentVudizuvUserName("jdoe");
    a.setCurrentTransferLogin("jdoe");
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    a.setTavUserStatus(true, false);
    a.setExecuterPath();
    commands_.deletion().setKillPause(50);
    auto searchHost = std::make_unique<SearchHost>(host_.sessionAccount);
    // The raw pointer is kept because the search takes over the host on the next line, while the
    // host still lacks the commands, which can be built only once the search exists.
    SearchHost* sh = searchHost.get();
    search_ = std::make_unique<RemoteSearch>(std::move(searchHost));
    actionsOwned_ = std::make_unique<SearchWindowCommands>(commands_, *search_);
    actions_ = actionsOwned_.get();
    sh->commands = actions_;
    window_ = std::make_unique<SearchController>(std::make_unique<WindowActions>(*actions_, *search_));
    // The links run both ways: the search needs the window to deliver its rows, and the deletion's
    // host needs it to hide it and bring it back.
    search_->setSearchWindow(window_.get());
    host_.window = window_.get();
  }
  void TearDown() override {
    // A trash listing may still be running when a test ends. It is waited for while the window,
    // the commands and the alert responder are all still there to receive its result.
    EXPECT_TRUE(vztest::waitUntil([&] { return !actions_->isListingTrash(); }, vztest::kRunBound));
    platform::setAlertResponder({});
  }

  // The window opened over the account (or its trash), searched for everything.
  void searchAll(bool trash) {
    search_->setIsTrashSelected(trash);
    window_->orderFrontSearchPanelForWindow(nullptr, "*");
    bool ended = false;
    // The connection ends with this call: a later search's end must not write to `ended`.
    QObject scope;
    QObject::connect(window_.get(), &SearchController::searchFinished, &scope, [&] { ended = true; });
    window_->performSearch();
    // Both conditions are needed: the signal says that the window has its results, the second that
    // the search itself is over, so the next command does not meet one still running.
    ASSERT_TRUE(vztest::waitUntil([&] { return ended && !search_->isSearchRunning(); }, vztest::kRunBound));
  }
  QStringList shown() {
    QStringList out;
    for (int i = 0; i < window_->model()->count(); ++i) out << window_->model()->record(i).value("filePath").toString();
    return out;
  }
  // Compares the end of the path, so whatever a row has in front of the name does not matter. All
  // rows that end this way are ticked.
  void tick(const QString& name) {
    SearchResultModel* m = window_->model();
    for (int i = 0; i < m->count(); ++i)
      if (m->record(i).value("filePath").toString().endsWith(name))
        m->setData(m->index(i, 0), Qt::Checked, Qt::CheckStateRole);
  }
  // Reads the service's own state, so the tests compare what really happened to the files with
  // what the window shows.
  QStringList entries(const QString& area) {
    QStringList out;
    for (const QJsonValue& v : service_.dump("jdoe", area).value("entries").toArray())
      out << v.toObject().value("path").toString();
    return out;
  }
  // Waits until listing, deletion, tool and put back are all idle. One flag would not do: Empty
  // Trash goes from a listing to a deletion, and the first being over does not mean that the
  // second is. A timeout returns false, so callers have to assert the result.
  bool ends() {
    return vztest::waitUntil(
        [&] {
          return !actions_->isListingTrash() && !commands_.deletion().isDeletionInProgress() &&
                 !commands_.deletion().isToolRunning() && !commands_.putBack().isMoveSelected();
        },
        vztest::kRunBound);
  }
  // Deletes both items from the window's plain view (whatever view the deletion saw before).
  void trashAll() {
    search_->setIsTrashSelected(false);
    actions_->executeDeleteForSearchedItems({"/Docs/a.txt", "/Docs/b.txt"});
    // The delete command goes no further than the confirmation list; this stands for its OK
    // button, which starts the deletion.
    commands_.deletion().onRemoteDeletionOK();
    ASSERT_TRUE(ends());
    ASSERT_EQ(entries("trash").size(), 2);
  }

  // Destruction runs in reverse, so the window goes before the commands and the search it refers
  // to, and those before commands_, which holds the host and its session.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  // Owned by commands_, which receives the pointer in the next initialiser. It therefore has to be
  // declared first and must not be deleted here.
  WindowHost& host_ = *new WindowHost;
  RemoteFileCommands commands_{std::unique_ptr<remote::DeletionHost>(&host_)};
  std::unique_ptr<RemoteSearch> search_;
  std::unique_ptr<SearchWindowCommands> actionsOwned_;
  SearchWindowCommands* actions_ = nullptr;
  std::unique_ptr<SearchController> window_;
  QStringList alerts_;
  QList<int> answers_;  // given to the next alerts, in order
};

}  // namespace

TEST_F(SearchWindowDeletion, DeleteFromTheWindowTrashesTheItemAndDropsItsRow) {
  // Two files, of which one is ticked: the other shows that the deletion kept to the selection.
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  searchAll(false);
  ASSERT_EQ(shown().size(), 2) << shown().join('|').toStdString();
  tick("a.txt");
  window_->deleteFromSearchPanel();
  // The window steps aside for the deletion's confirmation list, whose OK deletes.
  EXPECT_FALSE(window_->isVisible());
  // Checked before the OK, since closing the sheet clears the text.
  ASSERT_TRUE(host_.confirmation.contains("a.txt")) << host_.confirmation.toStdString();
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(ends());

  EXPECT_EQ(entries("files"), QStringList{"/Docs/b.txt"});
  EXPECT_EQ(entries("trash"), QStringList{"/Docs/a.txt"});
  EXPECT_EQ(shown().size(), 1);
  EXPECT_TRUE(shown().first().endsWith("b.txt"));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(host_.progressOpen);
  // The list is compared as a whole, so an error alert or a second question during the deletion
  // would fail here.
  EXPECT_EQ(alerts_, QStringList{"Are you sure you wish to delete the selected file(s)?"});
}

TEST_F(SearchWindowDeletion, PutBackFromTheTrashViewRestoresTheItemAndDropsItsRow) {
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  trashAll();
  searchAll(true);
  ASSERT_EQ(shown().size(), 2) << shown().join('|').toStdString();
  tick("b.txt");
  window_->moveToOriginalLocation();
  // No OK is simulated this time: putting back starts straight from the window, without the
  // confirmation list.
  ASSERT_TRUE(ends());

  EXPECT_EQ(entries("files"), QStringList{"/Docs/b.txt"});
  EXPECT_EQ(entries("trash"), QStringList{"/Docs/a.txt"});
  EXPECT_EQ(shown().size(), 1);
  // The window asks for this on Done to decide whether to refresh the remote view.
  EXPECT_TRUE(actions_->isAnyFileMoved());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(SearchWindowDeletion, EmptyTrashListsTheTrashAndPurgesIt) {
  // An empty trash: nothing is deleted, the sheet closes and the window comes back.
  searchAll(true);
  window_->emptyTrash();
  ASSERT_TRUE(ends());
  EXPECT_FALSE(host_.progressOpen);
  // The window is waited for separately, as its return is not among the conditions that ends()
  // watches.
  EXPECT_TRUE(vztest::waitUntil([&] { return window_->isVisible(); }));
  // Looks through all tool runs, not just the last: an empty listing must not start a purge at
  // all, not even one with an empty list.
  for (const QJsonObject& run : service_.toolRuns())
    EXPECT_FALSE(run.value("argv").toArray().contains(QJsonValue("--deletefrom-trash")));

  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  // This switches the search back to the plain view first. In the trash view left by the first
  // half, the deletion would purge the files instead of filling the trash.
  trashAll();
  searchAll(true);
  ASSERT_EQ(shown().size(), 2);
  window_->emptyTrash();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(host_.progressOpen);
  // The listing hands its items to the deletion, which purges them and brings the window back.
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return entries("trash").isEmpty() && !host_.progressOpen && window_->isVisible(); }, vztest::kRunBound));
  // The trash can be empty before the tool has exited, so its end is awaited before the last run
  // is read.
  ASSERT_TRUE(ends());
  EXPECT_TRUE(entries("trash").isEmpty());
  // Together with the empty trash this shows that the items were purged and not put back.
  EXPECT_TRUE(entries("files").isEmpty());
  EXPECT_EQ(service_.lastToolRun().value("argv").toArray().first().toString(), "--deletefrom-trash");
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(SearchWindowDeletion, SyncDeletionAsksOnceMoreThenTrashesWhatSyncFoundAndEndsTheSync) {
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  // A trash view left behind earlier does not make Sync's deletion one for good.
  commands_.deletion().setIsTrashSelected(true);
  const QString question =
      "The files that are listed will be deleted from your Diviviz era Zid account permanently. Do you want to proceed?";

  // "No": nothing is deleted and the Sync ends.
  host_.sync = true;
  // In this question "Yes" is the first button and "No" the second, the reverse of the window's
  // own questions.
  answers_ = {platform::kAlertSecondButtonReturn};
  actions_->deleteForSync({"/Docs/a.txt"});
  EXPECT_EQ(alerts_, QStringList{question});
  EXPECT_EQ(host_.syncEnds, 1);
  // Checked without waiting, because a refusal is settled within the call.
  EXPECT_FALSE(commands_.deletion().isDeletionInProgress());
  EXPECT_EQ(entries("files"), (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));

  // "Yes": the item goes to the trash, the Sync ends once, the window stays out of it.
  host_.sync = true;
  answers_ = {platform::kAlertFirstButtonReturn};
  actions_->deleteForSync({"/Docs/a.txt"});
  // The question takes the place of the confirmation list here, so the deletion runs without
  // onRemoteDeletionOK.
  ASSERT_TRUE(ends());
  EXPECT_EQ(entries("files"), QStringList{"/Docs/b.txt"});
  EXPECT_EQ(entries("trash"), QStringList{"/Docs/a.txt"});
  // One end from the refusal and one from this deletion; ending the same Sync twice would give 3.
  EXPECT_EQ(host_.syncEnds, 2);
  EXPECT_FALSE(host_.progressOpen);
  EXPECT_FALSE(window_->isVisible());
  const QString logs = host_.pathForApplicationFile(appfile::SessionLogsFolderPath);
  // File names come back sorted by name, so last() below is the highest-sorting Sync log.
  const QStringList syncLogs = QDir(logs).entryList({"Sync *"}, QDir::Files);
  ASSERT_FALSE(syncLogs.isEmpty());
  EXPECT_TRUE(vztest::readText(logs + "/" + syncLogs.last()).contains("Deleted: /Docs/a.txt"));
}

TEST_F(SearchWindowDeletion, TheRemoteViewsDeletionsGoToTheTrashAfterTheWindowsTrashView) {
  for (const char* p : {"/Docs/a.txt", "/Docs/b.txt"}) ASSERT_TRUE(service_.seedFile("jdoe", p, "x"));
  // Each time the window was closed (not Done) while it showed the trash.
  commands_.deletion().setIsTrashSelected(true);
  // The multiple deletion takes the ticked paths from the host, the single one further down takes
  // the selected path.
  host_.ticked = {"/Docs/a.txt"};
  commands_.deletion().onRemoteMultipleDeletions(true);
  commands_.deletion().onRemoteDeletionOK();
  ASSERT_TRUE(ends());
  // Set again so that the second deletion starts from the same leftover trash view, whatever the
  // first one did to the flag.
  commands_.deletion().setIsTrashSelected(true);
  host_.selected = "/Docs/b.txt";
  // For the single item the sheet's answer is enough; no separate OK follows.
  commands_.deletion().deleteSheetDidEnd(true);
  ASSERT_TRUE(ends());
  EXPECT_TRUE(entries("files").isEmpty());
  // Had the leftover view been obeyed, both files would have been purged and the trash would be
  // empty.
  EXPECT_EQ(entries("trash"), (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));
}
