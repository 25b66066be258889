// The main application's local backup database against a database folder of the test's own and,
// for the sub-account root and a classic deletion, the stand-in service.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <optional>

#include "../common/database/LocalDatabaseTestSupport.h"
#include "BrandTable.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/database/LDBReaders.h"
#include "app/database/LocalBackupDatabase.h"
#include "app/remote/deletion/ClassicDeletion.h"
#include "app/remote/tree/RemoteRequests.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/database/LDBDetails.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/NetworkTrust.h"
#include "common/remote/DeletionRequests.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/StringExtensions.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"

namespace {

// Keeps the search results in arrival order. The stop hook runs when the count equals stopAfter,
// so once per search and from inside the delivery of that very row; with stopAfter at 0 it never
// runs. Assigning a fresh Feed clears the hook along with the results.
struct Feed : ldb::SearchFeed {
  void addSearchedObject(const QVariantMap& entry) override {
    paths << entry.value("filePath").toString();
    if (stopAfter > 0 && paths.size() == stopAfter && onStop) onStop();
  }
  void searchDidFinish() override { finished = true; }
  QStringList paths;
  bool finished = false;
  int stopAfter = 0;
  std::function<void()> onStop;
};

// Stands in for the rest of the application: calls a test may care about are appended to a shared
// log as text, so tests can compare their order as well as their presence. The session, log and
// feed are borrowed and must outlive the database. The log is used without a null check, so it has
// to be set; the feed may stay null when no search is run.
struct Neighbours : ldb::Neighbours {
  const SessionAccount& account() const override { return *session; }
  // An id missing from the map yields an empty path, so a test that reaches another application
  // file has to add it here.
  QString pathForApplicationFile(int id) const override { return paths.value(id); }
  bool isMultiplePCEnabled() const override { return !machine.isEmpty(); }
  QString multiplePCFolderName() const override { return machine; }
  QStringList backupSetPaths() const override { return {"/home/ann/Docs"}; }
  bool isDefaultKeySet() const override { return defaultKey; }
  void loadQuotaDetails() override { *log << "loadQuotaDetails"; }
  void showQuota(const ldb::QuotaDisplay& d) override {
    *log << QStringLiteral("quota %1|%2|%3").arg(d.usedText, d.totalText, d.percentText);
  }
  void calculateQuota() override { *log << "calculateQuota"; }
  // Leaves no trace in the log, as does the next method, so the tests that compare the whole log
  // say nothing about these two calls.
  void clearMainWindowLaunched() override {}
  void addNodeChildrenToDeleteList() override {}
  bool hasSelectedRemoteItem() override { return true; }
  void recordSelectedItemForDeletion(const QString& path) override { *log << "record " + path; }
  void removeNodesFromTree(const QString& path) override { *log << "remove " + path; }
  void clearAllSelectedNodes() override { *log << "clearAllSelectedNodes"; }
  void reloadRemoteTree() override { *log << "reload"; }
  bool remoteTreeHasItems() override { return treeHasItems; }
  ldb::SearchFeed* searchFeed() override { return feed; }
  void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) override {
    *log << "upload " + details.value("opType").toString();
  }

  SessionAccount* session = nullptr;
  QMap<int, QString> paths;
  QString machine;
  bool defaultKey = true;
  bool treeHasItems = false;
  Feed* feed = nullptr;
  QStringList* log = nullptr;
};

// Gives each test its own temporary folder, account and database. The user "ann" names the files,
// while the transfer login "kv-ann" differs on purpose of the checks below, which tell the two
// apart.
class LocalDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    account_.setCurrentVudizuvUserName("ann");
    account_.setCurrentVudizuvPassword("pw'1");
    account_.setCurrentTransferLogin("kv-ann");
    account_.setCurrentDerivudUserPassword("kvpw");
    account_.setCurrentQuotaServer("quota.vudizuv.test");
    account_.setWebDAVServerName("webdav.vudizuv.test");
    account_.setCurrentDerivudServer("127.77.0.5");
    auto n = std::make_unique<Neighbours>();
    n->session = &account_;
    n->log = &log_;
    n->feed = &feed_;
    const QString base = dir_.path();
    n->paths = {{appfile::LDBFolder, base + "/LDB/ann"},
                {appfile::LDBDetailsFilePath, base + "/LDB/ann/LDBDetails.plist"},
                {appfile::LDBTempFolderPath, base + "/LDB/ann/Temp"},
                {appfile::BGFilePath, base + "/DaemonFlag.plist"},
                {appfile::UserDetailsPath, base + "/quota.plist"},
                {appfile::RootUserFolder, base + "/Users/ann"}};
    // The raw pointer is taken before the move because the database then owns the object. It stays
    // valid until TearDown resets the database, and lets a test change the answers midway.
    neighbours_ = n.get();
    db_ = std::make_unique<LocalBackupDatabase>(std::move(n));
    db_->initLDB();
    db_->observeOwnQuotaNotificationsOnly();
  }
  // The database goes first, while the account, log and feed it reaches through its neighbours
  // still exist.
  void TearDown() override { db_.reset(); }

  QString folder() const { return dir_.path() + "/LDB/ann"; }
  QString master() const { return folder() + "/ann.kv"; }
  QString detailsPath() const { return folder() + "/LDBDetails.plist"; }

  // A master with `rows` (key, size) and, when given, a finished per-run file of `pending` rows.
  void seedMaster(const QList<QPair<QString, qint64>>& rows) {
    VPDatabaseWrapper w;
    // The last argument selects the file: true gives the master, ann.kv, and false, as in seedRun,
    // a per-run file. A failing ASSERT leaves this helper only; the calling test carries on with
    // whatever was written.
    ASSERT_TRUE(w.initializeDatabaseAtPath(folder(), "ann", true));
    w.beginTransaction();
    for (const auto& r : rows) ASSERT_TRUE(w.insertRecord(ldbtest::record(r.first, r.second), false, true));
    w.commitTransaction();
    w.closeDatabase();
  }
  void seedRun(const QList<QVariantList>& rows) {
    VPDatabaseWrapper w;
    ASSERT_TRUE(w.initializeDatabaseAtPath(folder(), "ann", false));
    for (const auto& r : rows) ASSERT_TRUE(w.insertValues(r, kTempTable));
    // Ends the run in a different way from closeDatabase above. The file left in the folder
    // matches *.kvt, the pattern by which the tests count pending runs.
    ASSERT_TRUE(w.unInitializeDatabase());
  }
  QByteArray bytesOf(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so two missing files would compare equal;
    // callers take the first copy right after seeding the master.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList search(const QString& text) {
    feed_ = Feed();
    db_->performSearchFromLDB(text);
    db_->waitForWorkers();
    // The end of the worker is not enough, because rows reach the feed through the main thread.
    // The paths are read once searchDidFinish has arrived, otherwise the list could still be
    // short.
    EXPECT_TRUE(vztest::waitUntil([&] { return feed_.finished; }));
    return feed_.paths;
  }

  vztest::ScopedStateRoot root_;
  vztest::BrandTable brand_;
  QTemporaryDir dir_;
  SessionAccount account_;
  QStringList log_;
  Feed feed_;
  Neighbours* neighbours_ = nullptr;
  std::unique_ptr<LocalBackupDatabase> db_;
};

TEST_F(LocalDatabase, ListingWritesTheDetailsOwnerOnlyBeforeQueueingTheAccount) {
  db_->initializeListing();
  const QVariantMap details = platform::plist::readDictionary(detailsPath());
  EXPECT_EQ(details.value("User Name").toString(), "kv-ann");
  EXPECT_EQ(details.value("Password").toString(), encryptedString("kvpw"));
  EXPECT_EQ(details.value("Server Address").toString(), "quota.vudizuv.test");
  EXPECT_EQ(details.value("WebDAVServer").toString(), "webdav.vudizuv.test");
  EXPECT_EQ(details.value("Server IP").toString(), "127.77.0.5");
  EXPECT_EQ(details.value("Account Type"), QVariant(false));
  // For this classic account with the default key and no sub-account root the two entries are
  // absent altogether; contains() tells that apart from an entry with an empty value.
  EXPECT_FALSE(details.contains("Encryption Key"));
  EXPECT_FALSE(details.contains("Subaccount Path"));
  // The two flags together mean that a listing is wanted and not yet done. Their presence also
  // changes the text quotaDisplay gives.
  EXPECT_EQ(details.value("Should perform listing for recalculate"), QVariant(true));
  EXPECT_EQ(details.value("Is listing done for recalculate"), QVariant(false));
  EXPECT_EQ(vztest::modeOf(detailsPath()), 0600);
  const QVariantMap flags = platform::plist::readDictionary(dir_.path() + "/DaemonFlag.plist");
  // The queue holds the user name "ann", not the transfer login "kv-ann" that the details carry.
  EXPECT_EQ(flags.value("Users").toStringList(), QStringList{"ann"});

  // Details set by others land in the existing file; a TAV account gets its key kind.
  db_->setLDBDetail(true, ldb::kLDBDetailMultiplePCEnabledKey);
  EXPECT_EQ(db_->ldbDetailForKey(ldb::kLDBDetailMultiplePCEnabledKey), QVariant(true));
  account_.setTavUserStatus(true, false);
  neighbours_->defaultKey = false;
  db_->initializeListing();
  EXPECT_EQ(db_->ldbDetailForKey("Encryption Key").toString(), SessionAccount::fetchDecryptedPvtKeyFilePath());
  // A second listing keeps keys it does not set itself, so it updates the existing plist and does
  // not start a new one.
  EXPECT_EQ(db_->ldbDetailForKey(ldb::kLDBDetailMultiplePCEnabledKey), QVariant(true));

  // Without the file nothing is written.
  QFile::remove(detailsPath());
  db_->setLDBDetail("x", "MultiplePCName");
  EXPECT_FALSE(QFile::exists(detailsPath()));
  EXPECT_FALSE(db_->ldbDetailForKey("MultiplePCName").isValid());
}

TEST_F(LocalDatabase, ShouldUseTheDatabaseOnlyForAClassicAccountWithAMaster) {
  EXPECT_FALSE(db_->shouldUseLDB());  // no master
  seedMaster({});
  EXPECT_TRUE(db_->shouldUseLDB());  // empty master, empty tree
  neighbours_->treeHasItems = true;
  EXPECT_FALSE(db_->shouldUseLDB());  // empty master, the tree shows items
  // This call takes the file name with its extension, unlike initializeDatabaseAtPath, which takes
  // the bare user name.
  VPDatabaseWrapper w;
  ASSERT_TRUE(w.openDatabaseAtPath(folder(), "ann.kv"));
  ASSERT_TRUE(w.insertRecord(ldbtest::record("\\\\a", 1), false, true));
  w.closeDatabase();
  // One row is enough although the tree still shows items: the tree matters just while the master
  // is empty.
  EXPECT_TRUE(db_->shouldUseLDB());
  account_.setTavUserStatus(true, false);
  EXPECT_FALSE(db_->shouldUseLDB());
}

TEST_F(LocalDatabase, SearchReadsTheMasterInPlaceOrAPrivateMergeLeavingTheMasterUntouched) {
  // Keys are stored with two leading backslashes and backslash separators. The search hands them
  // back without the leading pair and with slashes, so \\Users\ann\report.txt arrives as
  // Users/ann/report.txt.
  seedMaster({{"\\\\Users\\ann\\report.txt", 10},
              {"\\\\Users\\ann\\Photos\\sea.jpg", 20},
              {"\\\\Users\\ann\\a?b", 30},
              {"\\\\Users\\ann\\old report.txt", 40}});
  const QByteArray before = bytesOf(master());

  // The blanks and the line break around the text are trimmed, and what is left matches anywhere
  // in the key.
  EXPECT_EQ(search("  report \n"), (QStringList{"Users/ann/old report.txt", "Users/ann/report.txt"}));
  EXPECT_EQ(search("*.jpg"), QStringList{"Users/ann/Photos/sea.jpg"});
  // "?" is no wildcard: a text holding it matches whole keys only.
  EXPECT_EQ(search("/Users/ann/a?b"), QStringList{"Users/ann/a?b"});
  EXPECT_TRUE(search("a?").isEmpty());
  // The search() helper cannot be used here: it waits for a finish that a blank text never brings.
  feed_ = Feed();
  db_->performSearchFromLDB("   ");  // starts nothing
  db_->waitForWorkers();
  EXPECT_FALSE(feed_.finished);

  // A finished per-run file waits: the search sees its rows, the master stays as it was.
  seedRun({ldbtest::row("\\\\Users\\ann\\new report.txt", "lmd", 5, false, "INSERT"),
           ldbtest::row("\\\\Users\\ann\\report.txt", "NA", 0, false, "DELETE")});
  // The pending INSERT adds "new report.txt" and the pending DELETE hides "report.txt", so two of
  // the three matching names remain. The checks that follow show the merge happened elsewhere:
  // same master bytes, the run file still waiting and the Temp folder empty again.
  EXPECT_EQ(search("report"), (QStringList{"Users/ann/new report.txt", "Users/ann/old report.txt"}));
  EXPECT_EQ(bytesOf(master()), before);
  EXPECT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 1);
  EXPECT_TRUE(QDir(folder() + "/Temp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(LocalDatabase, AStopHaltsTheSearchFeed) {
  QList<QPair<QString, qint64>> rows;
  // Zero padding to four digits gives f0000 to f0499, so the text "f" matches all 500 rows.
  for (int i = 0; i < 500; ++i) rows.append({QStringLiteral("\\\\f%1").arg(i, 4, 10, QChar('0')), i});
  seedMaster(rows);
  feed_.stopAfter = 3;
  feed_.onStop = [this] { db_->stopLDBSearch(); };
  // The rows are handed on through the main thread; the stop is seen within the rows already
  // queued, far from all 500.
  db_->performSearchFromLDB("f");
  // The feed is awaited before the worker, the other way round from search(), since the third row
  // must be delivered on the main thread for the stop to be called at all.
  ASSERT_TRUE(vztest::waitUntil([&] { return feed_.finished; }));
  db_->waitForWorkers();
  EXPECT_GE(feed_.paths.size(), 3);
  EXPECT_LT(feed_.paths.size(), 500);
}

TEST_F(LocalDatabase, FolderSizeAndUsedQuotaCountPendingRunFiles) {
  seedMaster({{"\\\\Docs\\a", 1024}, {"\\\\Docs\\Sub\\b", 2048}, {"\\\\Other\\c", 1048576}});
  const QByteArray before = bytesOf(master());
  qint64 count = 0;
  // The size comes back in KB and the number of files through the pointer: 1024 + 2048 bytes make
  // 3.0 and 2 files, with \\Other\c left out. The pending 4096 bytes below raise this to 7.0 and
  // 3.
  EXPECT_DOUBLE_EQ(db_->getRemoteFolderSizeFromLDB(db_->remoteKey("/Docs"), &count), 3.0);
  EXPECT_EQ(count, 2);
  seedRun({ldbtest::row("\\\\Docs\\d", "lmd", 4096, false, "INSERT")});
  EXPECT_DOUBLE_EQ(db_->getRemoteFolderSizeFromLDB(db_->remoteKey("/Docs"), &count), 7.0);
  EXPECT_EQ(count, 3);

  // Quota figures are in MB. The used value of 50 is deliberately far from what the rows add up
  // to, so a recomputation that did not happen would show.
  settings::QuotaDetails::updateQuotaDetails(dir_.path() + "/quota.plist",
                                             {{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", 50.0}});
  db_->initializeListing();  // the listing flags: the level is shown once the recomputation ends
  db_->setScriptRunning(true);
  db_->updateQuotaDetailsFromLDB();
  db_->waitForWorkers();
  ASSERT_TRUE(vztest::waitUntil([&] { return !log_.isEmpty(); }));
  // The rows add up to 1,055,744 bytes, about 1.007 MB, which is shown as 1 MB and as 1 percent of
  // 100 MB. The plist keeps the unrounded value.
  EXPECT_EQ(log_.last(), "quota 1 MB|100 MB|1");
  EXPECT_FALSE(db_->isScriptRunning());
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(dir_.path() + "/quota.plist");
  EXPECT_NEAR(quota.value("USEDQUOTASIZE").toDouble(), (1024 + 2048 + 1048576 + 4096) / 1048576.0, 1e-6);
  EXPECT_DOUBLE_EQ(quota.value("TOTALQUOTASIZE").toDouble(), 100.0);
  EXPECT_EQ(bytesOf(master()), before);

  // Without a master the ordinary quota load runs instead.
  QFile::remove(master());
  // The wait below compares the whole log, so the earlier quota line has to go first.
  log_.clear();
  db_->updateQuotaDetailsFromLDB();
  db_->waitForWorkers();
  EXPECT_TRUE(vztest::waitUntil([&] { return log_ == QStringList{"loadQuotaDetails"}; }));
}

TEST_F(LocalDatabase, AQuotaChangeNotificationRecomputesTheUsedQuota) {
  // No master: the recomputation falls back to the ordinary quota load.
  ASSERT_TRUE(platform::postDistributedNotification(LocalBackupDatabase::kQuotaDidChangeNotification));
  EXPECT_TRUE(vztest::waitUntil([&] { return log_.contains("loadQuotaDetails"); }));
}

TEST_F(LocalDatabase, QuotaDisplayLevelsAndTexts) {
  // A total of zero gives level 0 instead of a division by zero; 300 of 200 is held at 100.
  EXPECT_EQ(db_->quotaDisplay(0, 5).percent, 0);
  EXPECT_EQ(db_->quotaDisplay(200, 300).percent, 100);
  EXPECT_EQ(db_->quotaDisplay(200, 1).percent, 1);  // 0.5 rounds up
  // No listing flags yet: a classic account reads "Recalculating", a TAV account keeps its text.
  EXPECT_EQ(db_->quotaDisplay(100, 50).percentText, QStringLiteral("Recalculating in progress…"));
  account_.setTavUserStatus(true, false);
  // A null text, as opposed to an empty one, stands for leaving the shown text as it is.
  EXPECT_TRUE(db_->quotaDisplay(100, 50).percentText.isNull());
  db_->initializeListing();
  EXPECT_EQ(db_->quotaDisplay(100, 50).percentText, "50");
  // Sizes go in as MB, so 1024 reads as 1 GB.
  EXPECT_EQ(db_->quotaDisplay(1024, 512).totalText, "1 GB");
}

TEST_F(LocalDatabase, ATavResultStopsAtAFirstEmptyLineAndUploadsItsRecord) {
  account_.setTavUserStatus(true, false);
  db_->deletedFolders() = "/Docs/a.txt\n/Docs/Sub\n";
  EXPECT_FALSE(db_->deleteFilesFromLDB({}));
  EXPECT_TRUE(db_->deletedFolders().isEmpty());
  ASSERT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 1);
  FMDatabase run(folder() + "/" + ldbtest::filesIn(folder(), "*.kvt").first());
  ASSERT_TRUE(run.open());
  EXPECT_EQ(run.intForQuery("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE='DELETE'"), 2);
  // Each path is recorded and then taken off the tree, in the order of the lines; clearing the
  // selection, reloading, the quota and the upload follow once for the whole result.
  EXPECT_EQ(log_, (QStringList{"record /Docs/a.txt", "remove /Docs/a.txt", "record /Docs/Sub", "remove /Docs/Sub",
                               "clearAllSelectedNodes", "reload", "calculateQuota", "upload Delete"}));

  log_.clear();
  // The empty first line ends the reading, so b.txt is neither recorded nor removed. A second run
  // file still appears and the record is still uploaded, now named after the trash flags.
  db_->deletedFolders() = "\n/Docs/b.txt\n";
  LDBDeletionContext trash;
  trash.isTrashSelected = true;
  trash.isEmptyTrashSelected = true;
  db_->deleteFilesFromLDB(trash);
  EXPECT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 2);
  EXPECT_EQ(log_, QStringList{"upload Empty Trash"});
}

// Adds a running service to the fixture. The base SetUp must come first, since the account and
// database it makes are then pointed at that service.
class LocalDatabaseOnService : public LocalDatabase {
 protected:
  void SetUp() override {
    LocalDatabase::SetUp();
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    // The service's certificate authority has to be trusted before the first TLS request, or the
    // fetches would fail.
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    ASSERT_TRUE(
        service_.createAccount({{"login", "ann"}, {"password", "pw"}, {"type", "KVWIN"}, {"brand", "derivud"}}));
    account_.setWebDAVServerName(service_.webTlsBase().mid(QStringLiteral("https://").size()));
  }
  vztest::StandinInstance service_{"derivud"};
};

TEST_F(LocalDatabaseOnService, TheSubAccountRootComesFromTheService) {
  db_->fetchSubaccountPath();
  // An account without a root of its own yields "/", while a failed lookup further down yields an
  // empty string. A root such as "team1" comes back with a slash at both ends.
  EXPECT_EQ(db_->ldbSubaccountPath(), "/");
  ASSERT_TRUE(service_.setSubaccountRoot("ann", "team1"));
  db_->fetchSubaccountPath();
  EXPECT_EQ(db_->ldbSubaccountPath(), "/team1/");
  // Keys of the second brand begin with the root; the details plist keeps it.
  EXPECT_EQ(db_->remoteKey("/Docs"), "\\\\team1\\Docs");
  db_->initializeListing();
  EXPECT_EQ(db_->subAccountPath(), "/team1/");
  EXPECT_EQ(db_->stringByRemovingSubaccountPath("team1/Docs/a"), "/Docs/a");

  account_.setCurrentVudizuvUserName("nobody");
  db_->fetchSubaccountPath();
  // The root was "/team1/" until now, so the empty result shows that a failed lookup clears the
  // old value.
  EXPECT_EQ(db_->ldbSubaccountPath(), "");
  account_.setWebDAVServerName("127.0.0.1:1");
  db_->fetchSubaccountPath();
  EXPECT_EQ(db_->ldbSubaccountPath(), "");
}

TEST_F(LocalDatabaseOnService, AClassicDeletionRecordsExactlyWhatTheServiceRemoved) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "1"));
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/Sub/b.txt", "22"));
  ASSERT_TRUE(service_.seedFile("ann", "/c.txt", "333"));
  bool failed = false;
  const QByteArray reply = neighbours_->fetch(
      QUrl(service_.webTlsBase() + "/cgi-bin/delete_mac_long_1206.cgi?user=ann&password=pw&path1=/Docs&path2=/c.txt"),
      &failed);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(reply.contains("unlink ")) << reply.toStdString();
  const QString sessionFile = dir_.path() + "/session.txt";
  // The reply goes in as received; picking out the removed paths is left to deleteFilesFromLDB.
  db_->deletedFolders() = reply;
  LDBDeletionContext context;
  context.sessionFilePath = sessionFile;
  context.isDeleteFromSearchPanel = false;
  EXPECT_FALSE(db_->deleteFilesFromLDB(context));
  db_->waitForWorkers();

  const QStringList runs = ldbtest::filesIn(folder(), "*.kvt");
  ASSERT_EQ(runs.size(), 1);
  FMDatabase run(folder() + "/" + runs.first());
  ASSERT_TRUE(run.open());
  QStringList rows;
  // Sorting by the path compares bytes, where capitals come before small letters: "Sub" stands
  // ahead of "a.txt", and "Docs" ahead of "c.txt".
  auto rs = run.executeQuery("select OPERATION_TYPE, FILEPATH from FILE_TABLE_TEMP order by 2");
  while (rs && rs->next()) rows << rs->stringForColumnIndex(0) + " " + rs->stringForColumnIndex(1);
  EXPECT_EQ(rows, (QStringList{"DELETE \\\\Docs\\Sub\\b.txt", "DELETE \\\\Docs\\a.txt", "DELETE \\\\c.txt"}));

  const QString session = vztest::readText(sessionFile);
  for (const char* line :
       {"Deleted: /Docs/a.txt", "Deleted: /Docs/Sub/b.txt", "Deleted: /c.txt", "Number of files deleted: 3"})
    EXPECT_TRUE(session.contains(QString::fromUtf8(line))) << line << "\n" << session.toStdString();
  EXPECT_FALSE(session.contains("has logged out"));
  // Files are recorded and removed; folders are only taken off the tree.
  for (const char* entry : {"record /Docs/a.txt", "remove /Docs/a.txt", "remove /Docs/Sub", "remove /Docs",
                            "remove /c.txt", "clearAllSelectedNodes", "reload"})
    EXPECT_TRUE(log_.contains(QString::fromUtf8(entry))) << entry << "\n" << log_.join('\n').toStdString();
  EXPECT_FALSE(log_.contains("record /Docs"));
  EXPECT_TRUE(db_->deletedFolders().isEmpty());
}

TEST_F(LocalDatabaseOnService, BatchedDeletionRepliesReachTheDatabaseWhole) {
  // The login must match the account created on the service, because the request base is built
  // from this account and not written out by hand.
  account_.setCurrentVudizuvPassword("pw");
  account_.setCurrentTransferLogin("ann");
  account_.setCurrentDerivudUserPassword("pw");
  QStringList paths;
  for (int i = 0; i < 30; ++i) {
    paths << QStringLiteral("/Docs/f%1.txt").arg(i);
    ASSERT_TRUE(service_.seedFile("ann", paths.last(), "x"));
  }
  const auto batches =
      deletionrequests::batchRequests(deletionrequests::batchBase(remoterequests::deleteScriptLogin(account_)), paths);
  // Thirty paths need two requests, so the replies of both have to end up in one buffer for the
  // count of 30 below to hold.
  ASSERT_EQ(batches.urls.size(), 2);
  // Stays empty until the callback runs, which is how the wait tells "not finished" from any
  // outcome.
  std::optional<ClassicDeletion::Outcome> outcome;
  // The deletion is given the database's own buffer, so the replies are already in place when
  // deleteFilesFromLDB reads it.
  ClassicDeletion deletion(db_->deletedFolders(), [&](const ClassicDeletion::Outcome& o) { outcome = o; });
  ASSERT_TRUE(deletion.start(batches.urls));
  ASSERT_TRUE(vztest::waitUntil([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome->end, ClassicDeletion::End::Finished);

  EXPECT_FALSE(db_->deleteFilesFromLDB({}));
  db_->waitForWorkers();
  const QStringList runs = ldbtest::filesIn(folder(), "*.kvt");
  ASSERT_EQ(runs.size(), 1);
  FMDatabase run(folder() + "/" + runs.first());
  ASSERT_TRUE(run.open());
  EXPECT_EQ(run.intForQuery("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE = 'DELETE'"), 30);
  EXPECT_TRUE(db_->deletedFolders().isEmpty());
}

TEST(LocalDatabaseLines, ClassicLinesOfTheEdgeLengthsAreIgnored) {
  // Unlink lines of exactly 8 characters and "Successfully deleted" lines under 23 name nothing.
  vztest::ScopedStateRoot root;
  QTemporaryDir dir;
  SessionAccount account;
  account.setCurrentVudizuvUserName("ann");
  QStringList log;
  auto n = std::make_unique<Neighbours>();
  n->session = &account;
  n->log = &log;
  n->paths = {{appfile::LDBFolder, dir.path() + "/LDB"}, {appfile::LDBTempFolderPath, dir.path() + "/LDB/Temp"}};
  // Declared last and so destroyed first, before the log and the account its neighbours point to.
  LocalBackupDatabase db(std::move(n));
  // "unlink x" has exactly 8 characters and "Successfully deleted/" has 21, so both are passed
  // over. The third line is long enough, and of "/r//ok" the part after the double slash is kept,
  // giving "/ok".
  db.deletedFolders() = "unlink x\nSuccessfully deleted/\nunlink /r//ok\n";
  db.deleteFilesFromLDB({});
  db.waitForWorkers();
  EXPECT_EQ(log.filter("remove").join(','), "remove /ok");
}

}  // namespace
