// The remote search against the stand-in tool: the classic listing filtered here, the storage
// service's search with its command line, try-later, retries of a lasting transfer error,
// maintenance, and the trash listing that feeds Empty Trash.
#include "app/remote/search/RemoteSearch.h"
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "app/session/SessionAccount.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>

#include <csignal>

namespace {

using vztest::kFixedTime;

// Records what the search hands to its window, from any thread.
class RecordingWindow : public remotesearch::SearchWindow {
 public:
  // Results can arrive on the thread that runs the tool while a test polls from its own, so each
  // access that can overlap with a running search goes through the mutex.
  void addSearchedObject(const QVariantMap& record) override {
    QMutexLocker lock(&mutex);
    records << record;
  }
  void setTryLaterFlag(bool flag) override {
    QMutexLocker lock(&mutex);
    tryLater = flag;
  }
  // Counts the endings instead of setting a flag, so run() can tell the end of its own search from
  // that of an earlier one. Whether the search was stopped is not recorded.
  void searchDidFinish(bool stopped) override {
    QMutexLocker lock(&mutex);
    ++finished;
  }
  // Keeps the text exactly as it came, because a null string and an empty one mean different
  // things to the window: TheWindowComesBackAfterADeletionFromIt checks isNull() on it.
  void orderFrontSearchPanelForWindow(QWidget*, const QString& text) override { opened << text; }
  void performSearch() override { ++searchPresses; }
  void orderOutPrefsPanel() override {}
  void cleanUpSearchWindow() override {}
  void clearSearchedItems() override {}
  void setSearchingProgressHidden(bool) override {}
  void setSearchingFolderName(const QString&) override {}
  // Builds a copy under the lock, in the order the results arrived. A test that doesn't depend on
  // that order sorts the copy first.
  QStringList paths() {
    QMutexLocker lock(&mutex);
    QStringList out;
    for (const QVariantMap& r : records) out << r.value("filePath").toString();
    return out;
  }
  int finishedCount() {
    QMutexLocker lock(&mutex);
    return finished;
  }
  QMutex mutex;
  QList<QVariantMap> records;
  bool tryLater = false;
  int finished = 0;
  QStringList opened;
  int searchPresses = 0;
};

// Answers the search from plain fields that a test sets, and notes the calls made back to it.
// RemoteSearch owns the object through a unique_ptr; tests change it through a raw pointer, which
// is good only as long as the search lives.
struct Host : RemoteSearch::Host {
  const SessionAccount& account() const override { return sessionAccount; }
  QString executerPath() const override { return tool; }
  bool isDefaultKeySet() override { return defaultKey; }
  // Writes the file on each call, so its presence on disk shows two things: that the search asked
  // for a key at all, and whether it removed the file after the run.
  QString pvtKeySessionFileForUser() override {
    vztest::writeText(keyFile, key);
    return keyFile;
  }
  QString proxyArgument() override { return QStringLiteral("--proxy="); }
  bool isJobsInProgress() override { return jobs; }
  QString selectedRemotePath() override { return selected; }
  QWidget* mainWindow() override { return nullptr; }
  // Both clear calls append to one list, so a test sees which marks were reset and in which order.
  void clearEncryptionFailures() override { cleared << "encryption"; }
  void clearApplicationDisconnected() override { cleared << "disconnected"; }
  // The separate flag tells a deletion called with an empty list from no deletion at all; the list
  // alone would be empty in both cases.
  void deleteTAVFiles(const QStringList& paths) override {
    QMutexLocker lock(&mutex);
    deleted = paths;
    deleteCalled = true;
  }
  void onCancelDeletion() override { ++cancels; }

  SessionAccount sessionAccount;
  QString tool;
  bool defaultKey = true;
  QString key;
  QString keyFile;
  QString selected;
  QMutex mutex;
  QStringList deleted;
  bool deleteCalled = false;
  int cancels = 0;
  bool jobs = false;
  QStringList cleared;
};

class RemoteSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    // Answers each alert with its first button, so no test waits for a person, and keeps the text
    // for the checks on alerts_.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    const int nonSSL = localizedString(QStringLiteral("NonSSLPort")).toInt();
    if (nonSSL > 0) service_.mapToolPort(nonSSL);
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    auto owned = std::make_unique<Host>();
    // The raw pointer has to be taken before the move two lines down; after it, owned is null.
    host_ = owned.get();
    host_->keyFile = root_.path() + "/key.txt";
    search_ = std::make_unique<RemoteSearch>(std::move(owned));
    search_->setSearchWindow(&window_);
  }
  // The responder captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { platform::setAlertResponder({}); }

  // Login, password, server and tool have to fit together, so they are switched as one: true gives
  // the storage service account with its tool, false the classic account. A test that wants
  // another tool sets host_->tool after this call.
  void signIn(bool tav) {
    SessionAccount& a = host_->sessionAccount;
    a.setTavUserStatus(tav, false);
    a.setCurrentTransferLogin(tav ? "jdoe" : "ann");
    a.setCurrentDerivudUserPassword(tav ? "tavpw" : "annpw");
    a.setCurrentDerivudServer("127.0.0.1");
    host_->tool = tav ? service_.vptavTool() : service_.classicTool();
  }
  // Runs one search to its filtered end.
  void run(const QString& pattern) {
    // Only the records are reset here. The finished count, tryLater and alerts_ carry over from
    // one run to the next within a test, and so does the search's own runsStarted().
    window_.records.clear();
    const int before = window_.finishedCount();
    search_->performSearch(pattern);
    // Both conditions are needed: the window must have been told of this end, and the search must
    // be idle before another can start. A failed ASSERT here leaves only run(), not the test that
    // called it.
    ASSERT_TRUE(vztest::waitUntil([&] { return window_.finishedCount() > before && !search_->isSearchRunning(); }));
  }
  QList<QJsonObject> searchRuns() {
    QList<QJsonObject> runs;
    for (const QJsonObject& r : service_.toolRuns())
      if (r.value("argv").toArray().contains(QJsonValue("--search")) ||
          r.value("argv").toArray().contains(QJsonValue("-n")))
        runs << r;
    return runs;
  }
  static QStringList argv(const QJsonObject& run) {
    QStringList out;
    for (const QJsonValue& v : run.value("argv").toArray()) out << v.toString();
    return out;
  }

  // Declared before config_, whose path is built from it; members are initialized in the order of
  // their declaration.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  RecordingWindow window_;
  Host* host_ = nullptr;
  // Declared after window_ and service_, so it is destroyed before them and can still reach its
  // window while it shuts down.
  std::unique_ptr<RemoteSearch> search_;
  QStringList alerts_;
};

}  // namespace

// Builds argument lists only; no tool is started. Whole lists are compared, so the order of the
// options is part of what is checked.
TEST(SearchArguments, StorageServiceCommandLines) {
  const remotesearch::SearchTarget t{"jdoe", "srv"};
  struct Case {
    const char* name;
    // The cases fill this by position: pattern, trash, folder search, folder path, ignore case,
    // proxy argument, key file. The fifth value works in reverse on the command line: false adds
    // "--case", true leaves it out.
    remotesearch::TAVSearchOptions options;
    QStringList expected;
  } cases[] = {
      {"plain, case kept, default key",
       {"a.txt", false, false, {}, false, "--proxy=", {}},
       {"-v", "--search", "--case", "--xml-output", "--timeout=900", "--proxy=", "--port=443",
        "jdoe@srv::derivud/a.txt"}},
      {"trash, case ignored, own key: two slashes, key before the port",
       {"*", true, false, {}, true, "--proxy=", "/k"},
       {"-v", "--search", "--trash", "--xml-output", "--timeout=900", "--proxy=", "--pvt-key=/k", "--port=443",
        "jdoe@srv::derivud//*"}},
      {"folder search",
       {"*.txt", false, true, "/Docs/Sub", true, "--proxy=", {}},
       {"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443",
        "jdoe@srv::derivud/Docs/Sub/*.txt"}},
      {"folder search of a node without a path",
       {"x", false, true, "", true, "--proxy=", {}},
       {"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443", "jdoe@srv::derivud/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remotesearch::tavSearchArguments(t, c.options), c.expected);
  }
  // Emptying the trash takes no pattern: it searches for "*" and, like the trash case above,
  // leaves out "--case". The proxy argument is passed on as given, with its host and port.
  EXPECT_EQ(remotesearch::emptyTrashSearchArguments(t, "", "--proxy=h:1"),
            (QStringList{"-v", "--search", "--trash", "--xml-output", "--timeout=900", "--proxy=h:1", "--port=443",
                         "jdoe@srv::derivud//*"}));
}

TEST(SearchFilters, UnsafeAndSkippedPathsNeverBecomeResults) {
  // Four items, one of them usable: the first path climbs with "..", the second ends in a slash
  // and so is a folder, the third is the listed directory itself.
  const QString output = "<item mod_time=\"t\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\"/a/../etc/x.txt\"/>\n"
                         "<item mod_time=\"t\" size=\"0\" file_ver=\"0\" in_trash=\"0\" fname=\"/Docs/\"/>\n"
                         "<item mod_time=\"t\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\".\"/>\n"
                         "<item mod_time=\"t\" size=\"2\" file_ver=\"3\" in_trash=\"0\" fname=\"/Docs/x.txt\"/>\n";
  QList<QVariantMap> records;
  // The callback appends to records by reference, so the same sink serves both halves of the test
  // once records is cleared.
  remotesearch::FilterSink sink;
  sink.addSearchedObject = [&](const QVariantMap& r) { records << r; };
  const auto result = remotesearch::filterTAVSearch(output, "*", true, sink);
  ASSERT_EQ(records.size(), 1);
  // Shows how the attributes are renamed: fname becomes filePath, size fileSize, file_ver Version1
  // and mod_time fileDate. Each value stays a string.
  EXPECT_EQ(records[0],
            (QVariantMap{{"filePath", "/Docs/x.txt"}, {"fileSize", "2"}, {"Version1", "3"}, {"fileDate", "t"}}));
  // The three rejected paths must be missing here as well, since this list names what a deletion
  // would take.
  EXPECT_EQ(result.deleteList, QStringList{"/Docs/x.txt"});

  records.clear();
  // A classic line holds permissions, size, time and path in brackets. A leading "d" marks a
  // folder, and the size may be padded: "[ 5]" has to come out as "5".
  const QString classic = "[drwxr-xr-x][0][t][.]\n[drwxr-xr-x][0][t][Docs]\n[-rw-r--r--][ 5][t][Docs/x.txt]\n"
                          "[-rw-r--r--][5][t][../up.txt]\n";
  remotesearch::filterClassicSearch(classic, "*", sink);
  ASSERT_EQ(records.size(), 1);
  // There is no Version1 here because a classic line carries no version. The path also stays
  // without a leading slash, unlike the storage service's.
  EXPECT_EQ(records[0], (QVariantMap{{"filePath", "Docs/x.txt"}, {"fileSize", "5"}, {"fileDate", "t"}}));
}

// The entry points of the main window: its search field, the Search panel command and the trash
// view, each with the run state it resets and the window it opens.
TEST(SearchEntryPoints, SearchFieldPanelAndTrashOpenTheWindow) {
  vztest::ScopedStateRoot root;
  auto owned = std::make_unique<Host>();
  Host* host = owned.get();
  RemoteSearch search(std::move(owned));
  RecordingWindow window;
  search.setSearchWindow(&window);
  QLineEdit field;
  search.connectSearchField(&field);

  // While a job runs no entry point does anything.
  host->jobs = true;
  field.setText("report");
  // A Qt signal is an ordinary public function, so emitting it stands for the Return key without
  // showing the field. The connected code runs before the next line, in the same thread.
  Q_EMIT field.returnPressed();
  search.showSearchPanel();
  search.onTrash();
  EXPECT_TRUE(window.opened.isEmpty());
  EXPECT_TRUE(host->cleared.isEmpty());
  host->jobs = false;

  // Return in the field: the failure marks reset, the trash view left, the text as typed.
  search.setIsTrashSelected(true);
  field.setText("  report ");
  Q_EMIT field.returnPressed();
  EXPECT_EQ(host->cleared, (QStringList{"encryption", "disconnected"}));
  EXPECT_FALSE(search.isTrashSelected());
  EXPECT_TRUE(search.isSearch());
  EXPECT_EQ(window.opened, QStringList{"  report "});
  EXPECT_EQ(window.searchPresses, 1);

  // A blank text searches nothing, unless a folder search of the tree is still pending: then the
  // selected folder's path, less its leading "/", is searched for.
  field.setText(" \n ");
  Q_EMIT field.returnPressed();
  // Still the one entry from the first Return: spaces and a newline count as blank, so no window
  // was opened.
  EXPECT_EQ(window.opened.size(), 1);
  host->selected = "/M/Docs";
  search.setShouldSearchSelectedFolder(true);
  Q_EMIT field.returnPressed();
  EXPECT_EQ(window.opened.last(), "M/Docs");
  EXPECT_EQ(window.searchPresses, 2);
  // Turned off again so that the pending folder search can't affect the steps below.
  search.setShouldSearchSelectedFolder(false);

  // The Search panel command opens the window with the field's text and starts nothing.
  host->cleared.clear();
  field.setText("notes");
  search.showSearchPanel();
  EXPECT_EQ(window.opened.last(), "notes");
  EXPECT_EQ(window.searchPresses, 2);
  EXPECT_TRUE(host->cleared.isEmpty());

  // The trash view resets the encryption count only, and lists the whole trash.
  search.onTrash();
  EXPECT_EQ(host->cleared, QStringList{"encryption"});
  EXPECT_TRUE(search.isTrashSelected());
  EXPECT_EQ(window.opened.last(), "*");
  // Three presses in all: the typed text, the selected folder and the trash. The Search panel
  // command added none.
  EXPECT_EQ(window.searchPresses, 3);
}

TEST(SearchEntryPoints, RecentSearchMenuOfTheSearchField) {
  vztest::ScopedStateRoot root;
  RemoteSearch search(std::make_unique<Host>());
  QLineEdit field;
  search.connectSearchField(&field);
  // Written straight to the settings, past the menu, so updateSearchMenu() has to read it from
  // there.
  platform::UserDefaults::standard().setValue("RecentSearchedItems", QVariantList{"a.txt", "*.pdf"});
  search.updateSearchMenu();
  // Asks for the actions afresh on each call, because clearing the searches changes the menu and
  // an older list would be out of date.
  const auto titles = [&] {
    QStringList out;
    for (QAction* a : search.searchMenu()->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  };
  EXPECT_EQ(search.searchMenu()->title(), "Search Menu");
  EXPECT_EQ(titles(), (QStringList{"a.txt", "*.pdf", "-", "Clear Recent Searches"}));

  // Index 1 is the second recent search. Choosing it puts its text into the field that
  // connectSearchField() was given.
  search.searchMenu()->actions()[1]->trigger();
  EXPECT_EQ(field.text(), "*.pdf");
  search.searchMenu()->actions().last()->trigger();
  EXPECT_FALSE(platform::UserDefaults::standard().contains("RecentSearchedItems"));
  // The menu has followed by itself, with no second call of updateSearchMenu(). The separator and
  // the clear command stay when no search is left.
  EXPECT_EQ(titles(), (QStringList{"-", "Clear Recent Searches"}));
}

TEST_F(RemoteSearchTest, ClassicSearchListsTheWholeAccountAndFiltersHere) {
  signIn(false);
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "a", kFixedTime));
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/Report.PDF", "pdf", kFixedTime));
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/Sub/b.txt", "b", kFixedTime));
  // The patterns show the matching rules: "*.pdf" finds "Report.PDF", so case is ignored, and
  // "sub" finds "Docs/Sub/b.txt" through its folder, so a word without wildcards is looked for in
  // the whole path.
  struct Case {
    QString pattern;
    QStringList expected;
  } cases[] = {
      {"*.pdf", {"Docs/Report.PDF"}},
      {"sub", {"Docs/Sub/b.txt"}},  // the folder "Docs/Sub" matches too but is never a result
      {"*", {"Docs/Report.PDF", "Docs/Sub/b.txt", "Docs/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.toStdString());
    run(c.pattern);
    // Sorted because the order of the listing is not what is tested. Capitals sort before small
    // letters, which is why "Docs/a.txt" comes last in the expected list.
    QStringList paths = window_.paths();
    paths.sort();
    EXPECT_EQ(paths, c.expected);
  }
  const QList<QJsonObject> runs = searchRuns();
  ASSERT_EQ(runs.size(), 3);
  const QStringList args = argv(runs[0]);
  // The pattern appears nowhere in the command: the tool lists from the root of the account and
  // the matching is done on its output. Each of the three patterns therefore costs one full
  // listing.
  EXPECT_EQ(args, (QStringList{"-n", "-r", "-v", "-t", "--timeout=90", "--port=" + localizedString("NonSSLPort"),
                               "--progress", "--block-size=30720", "ann@127.0.0.1::derivud/"}));
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
}

TEST_F(RemoteSearchTest, StorageServiceSearchHonoursTheCaseSettingAndTheKey) {
  signIn(true);
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/Report.pdf", "pdf", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "a", kFixedTime));
  platform::UserDefaults::standard().setValue(settings::prefkeys::kShouldIgnoreCaseInSearch, true);
  settings::CancelFile::stopRSyncOperation();  // left by a cancelled run
  run("REPORT");
  EXPECT_EQ(settings::CancelFile::contents(), "1") << "the search sets the cancel file going";
  EXPECT_EQ(window_.paths(), QStringList{"/Docs/Report.pdf"});
  ASSERT_EQ(window_.records.size(), 1);
  EXPECT_EQ(window_.records[0].value("Version1").toString(), "1");
  // Three bytes, the length of the seeded content "pdf"; the version above is 1 because the file
  // was stored once.
  EXPECT_EQ(window_.records[0].value("fileSize").toString(), "3");

  platform::UserDefaults::standard().setValue(settings::prefkeys::kShouldIgnoreCaseInSearch, false);
  // The same pattern again, now with case kept, so "REPORT" no longer matches "Report.pdf".
  run("REPORT");
  EXPECT_TRUE(window_.paths().isEmpty());
  const QList<QJsonObject> runs = searchRuns();
  ASSERT_EQ(runs.size(), 2);
  EXPECT_FALSE(argv(runs[0]).contains("--case"));
  EXPECT_EQ(argv(runs[1]).mid(0, 3), (QStringList{"-v", "--search", "--case"}));
  // The host writes this file whenever it is asked for the key, so its absence shows that the
  // search never asked.
  EXPECT_FALSE(QFile::exists(host_->keyFile)) << "no key file for a default-key account";
}

TEST_F(RemoteSearchTest, APrivateKeyGoesToTheToolAndItsFileIsRemovedAtTheEnd) {
  signIn(true);
  host_->defaultKey = false;
  host_->key = "secret";
  run("*");
  const QList<QJsonObject> runs = searchRuns();
  ASSERT_EQ(runs.size(), 1);
  const QStringList args = argv(runs[0]);
  // The option must name the very file the host wrote. Its neighbours are checked below to fix its
  // place between the proxy and the port.
  const qsizetype key = args.indexOf("--pvt-key=" + host_->keyFile);
  ASSERT_GE(key, 0) << args.join(' ').toStdString();
  EXPECT_EQ(args.value(key - 1), "--proxy=");
  EXPECT_EQ(args.value(key + 1), "--port=443");
  // The argument above proves that the file was made for this run, so its absence now means that
  // the search removed it.
  EXPECT_FALSE(QFile::exists(host_->keyFile));
}

TEST_F(RemoteSearchTest, TheWindowComesBackAfterADeletionFromIt) {
  signIn(true);
  search_->reopenSearchPanelAfterRootListing();
  // Without the delete mark a root listing has nothing to do with the search window, so it stays
  // closed.
  EXPECT_TRUE(window_.opened.isEmpty());
  search_->setDeleteFromSearchPanel(true);
  search_->reopenSearchPanelAfterRootListing();
  // The second call must do nothing: the first one used up the mark. Otherwise each later root
  // listing would bring the window back.
  search_->reopenSearchPanelAfterRootListing();
  ASSERT_EQ(window_.opened.size(), 1);
  EXPECT_FALSE(window_.opened[0].isNull()) << "a finished deletion brings a text, so the ticked rows go";
  search_->setDeleteFromSearchPanel(true);
  search_->setDeletionCancel(true);
  search_->reopenSearchPanelAfterRootListing();
  ASSERT_EQ(window_.opened.size(), 2);
  // A cancelled deletion brings a null text instead, which the window can tell from an empty one.
  EXPECT_TRUE(window_.opened[1].isNull());
}

TEST_F(RemoteSearchTest, TryLaterKeepsTheResultsReadSoFar) {
  signIn(true);
  // Replaces the tool's output for one run: an item, the try-later message, then another item.
  ASSERT_TRUE(service_.addFault(
      {{"target", "tool"},
       {"match", "search"},
       {"action", "stdout:<item mod_time=\"t\" size=\"1\" file_ver=\"1\" in_trash=\"0\" "
                  "fname=\"/Docs/a.txt\"/>\nfailed to retrieve the information. try later\n"
                  "<item mod_time=\"t\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\"/Docs/b.txt\"/>"},
       {"times", 1}}));
  run("*");
  // The item after the message is dropped, so reading stops at the message, but the one already
  // handed over stays.
  EXPECT_EQ(window_.paths(), QStringList{"/Docs/a.txt"});
  EXPECT_TRUE(window_.tryLater);
}

TEST_F(RemoteSearchTest, ALastingTransferErrorRunsFourTimesThenMaintenanceStopsAtOnce) {
  signIn(true);
  // The count of -1 keeps the fault in place for the whole series; a fault that was used up would
  // let one of the retries succeed.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "status:500"}, {"times", -1}}));
  run("*");
  // The first run and three retries. The retry count is back at 0 afterwards, so the next search
  // starts with its full number of tries, and the window hears of one end, not four.
  EXPECT_EQ(search_->runsStarted(), 4);
  EXPECT_EQ(search_->searchRetryCount(), 0);
  EXPECT_EQ(window_.finishedCount(), 1);

  ASSERT_TRUE(service_.clearFaults());
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "M"}}));
  run("*");
  // runsStarted() adds up over the fixture's life: four from before and one now, so maintenance
  // was not retried.
  EXPECT_EQ(search_->runsStarted(), 5);
  EXPECT_EQ(alerts_, QStringList{"Your account is under maintenance. Try later."});

  // A restore started from the window: one run only.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "A"}}));
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "status:500"}, {"times", -1}}));
  search_->setRestoreFromSearchPanel(true);
  run("*");
  // Five from before and one now, although the same error led to three retries at the start of the
  // test.
  EXPECT_EQ(search_->runsStarted(), 6);
}

TEST_F(RemoteSearchTest, EmptyPatternAsksForOneAndStartsNothing) {
  signIn(true);
  // run() returns only once the window has been told of an end, so a refused search has to report
  // its end too, not just show the alert.
  run("");
  EXPECT_EQ(alerts_, QStringList{"Enter the file/folder name that you want to search"});
  EXPECT_EQ(search_->runsStarted(), 0);
}

// A search that goes while its tool still runs (its window closed as the application quits) kills
// the tool and waits for the thread that ran it: nothing of it is left to call into an application
// that is gone.
TEST_F(RemoteSearchTest, ASearchThatGoesWhileItsToolRunsEndsTheTool) {
  signIn(true);
  const QString pidFile = root_.path() + "/tool.pid";
  host_->tool = root_.path() + "/slow-tool";
  // The shell writes its process id, then exec turns that same process into the sleep. The id in
  // the file is thus the one to be killed, and no child is left behind.
  vztest::writeText(host_->tool, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 300\n");
  ASSERT_TRUE(QFile::setPermissions(host_->tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  search_->performSearch("a.txt");
  // Waits for the newline, not just for the file: without it, half of the number could be read as
  // another process id.
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::readText(pidFile).endsWith('\n'); }));
  const pid_t tool = pid_t(vztest::readText(pidFile).trimmed().toInt());
  // toInt() gives 0 for an unreadable text, and kill() with 0 addresses the test's own process
  // group instead of the tool.
  ASSERT_GT(tool, 0);
  search_.reset();
  // Killed and reaped: no such process any more.
  EXPECT_NE(::kill(tool, 0), 0);
}

TEST_F(RemoteSearchTest, EmptyTrashHandsTheTrashItemsToTheDeletion) {
  signIn(true);
  host_->defaultKey = true;
  // An empty trash: nothing is deleted, the deletion is cancelled.
  search_->performSearchToEmptyTrash();
  // Checked without waiting: this search hands over its result before the call returns, unlike
  // performSearch().
  EXPECT_FALSE(host_->deleteCalled);
  EXPECT_EQ(host_->cancels, 1);

  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "a", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "b", kFixedTime));
  const QString list = root_.path() + "/DeleteFiles.txt";
  vztest::writeText(list, "/Docs/a.txt\n/Docs/b.txt\n");
  // Seeded files are live, so they are moved to the trash by running the tool directly, past the
  // search under test. The list file names one path per line and the password goes in the
  // environment.
  ASSERT_EQ(vztest::runTool(service_.vptavTool(),
                            {"--delete-items", "--no-relative", "--timeout=900", "--xml-output",
                             "--proxy=", "--port=443", "--files-from=" + list, "jdoe@127.0.0.1::derivud/"},
                            {{"TAV_PASSWORD", "tavpw"}})
                .exit,
            0);
  search_->performSearchToEmptyTrash();
  EXPECT_TRUE(host_->deleteCalled);
  QStringList deleted = host_->deleted;
  deleted.sort();
  EXPECT_EQ(deleted, (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));
  EXPECT_EQ(window_.paths().size(), 2);
  // The host only notes the deletion and runs no tool for it, so the last logged run is still the
  // trash listing.
  const QStringList args = argv(service_.lastToolRun());
  EXPECT_TRUE(args.contains("--proxy=")) << "the trash listing carries the proxy argument";

  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "M"}}));
  search_->performSearchToEmptyTrash();
  EXPECT_TRUE(search_->isAccUnderMaintenanceOnEmptyTrash());
  // One cancel from the empty trash and one from now. deleteCalled can't show it, as it is still
  // true from the deletion above.
  EXPECT_EQ(host_->cancels, 2);
  EXPECT_EQ(alerts_, QStringList{"Your account is under maintenance. Try later."});
}
