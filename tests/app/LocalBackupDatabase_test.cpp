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

struct Neighbours : ldb::Neighbours {
  const SessionAccount& account() const override { return *session; }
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

class LocalDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    account.setCurrentVudizuvUserName("ann");
    account.setCurrentVudizuvPassword("pw'1");
    account.setCurrentTransferLogin("kv-ann");
    account.setCurrentDerivudUserPassword("kvpw");
    account.setCurrentQuotaServer("quota.vudizuv.test");
    account.setWebDAVServerName("webdav.vudizuv.test");
    account.setCurrentDerivudServer("127.77.0.5");
    auto n = std::make_unique<Neighbours>();
    n->session = &account;
    n->log = &log;
    n->feed = &feed;
    const QString base = dir.path();
    n->paths = {{appfile::LDBFolder, base + "/LDB/ann"},
                {appfile::LDBDetailsFilePath, base + "/LDB/ann/LDBDetails.plist"},
                {appfile::LDBTempFolderPath, base + "/LDB/ann/Temp"},
                {appfile::BGFilePath, base + "/DaemonFlag.plist"},
                {appfile::UserDetailsPath, base + "/quota.plist"},
                {appfile::RootUserFolder, base + "/Users/ann"}};
    neighbours = n.get();
    db = std::make_unique<LocalBackupDatabase>(std::move(n));
    db->initLDB();
    db->observeOwnQuotaNotificationsOnly();
  }
  void TearDown() override { db.reset(); }

  QString folder() const { return dir.path() + "/LDB/ann"; }
  QString master() const { return folder() + "/ann.kv"; }
  QString detailsPath() const { return folder() + "/LDBDetails.plist"; }

  // A master with `rows` (key, size) and, when given, a finished per-run file of `pending` rows.
  void seedMaster(const QList<QPair<QString, qint64>>& rows) {
    VPDatabaseWrapper w;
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
    ASSERT_TRUE(w.unInitializeDatabase());
  }
  QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList search(const QString& text) {
    feed = Feed();
    db->performSearchFromLDB(text);
    db->waitForWorkers();
    EXPECT_TRUE(vztest::waitUntil([&] { return feed.finished; }));
    return feed.paths;
  }

  vztest::ScopedStateRoot root;
  vztest::BrandTable brand;
  QTemporaryDir dir;
  SessionAccount account;
  QStringList log;
  Feed feed;
  Neighbours* neighbours = nullptr;
  std::unique_ptr<LocalBackupDatabase> db;
};

TEST_F(LocalDatabase, ListingWritesTheDetailsOwnerOnlyBeforeQueueingTheAccount) {
  db->initializeListing();
  const QVariantMap details = platform::plist::readDictionary(detailsPath());
  EXPECT_EQ(details.value("User Name").toString(), "kv-ann");
  EXPECT_EQ(details.value("Password").toString(), encryptedString("kvpw"));
  EXPECT_EQ(details.value("Server Address").toString(), "quota.vudizuv.test");
  EXPECT_EQ(details.value("WebDAVServer").toString(), "webdav.vudizuv.test");
  EXPECT_EQ(details.value("Server IP").toString(), "127.77.0.5");
  EXPECT_EQ(details.value("Account Type"), QVariant(false));
  EXPECT_FALSE(details.contains("Encryption Key"));
  EXPECT_FALSE(details.contains("Subaccount Path"));
  EXPECT_EQ(details.value("Should perform listing for recalculate"), QVariant(true));
  EXPECT_EQ(details.value("Is listing done for recalculate"), QVariant(false));
  EXPECT_EQ(vztest::modeOf(detailsPath()), 0600);
  const QVariantMap flags = platform::plist::readDictionary(dir.path() + "/DaemonFlag.plist");
  EXPECT_EQ(flags.value("Users").toStringList(), QStringList{"ann"});

  // Details set by others land in the existing file; a TAV account gets its key kind.
  db->setLDBDetail(true, ldb::kLDBDetailMultiplePCEnabledKey);
  EXPECT_EQ(db->ldbDetailForKey(ldb::kLDBDetailMultiplePCEnabledKey), QVariant(true));
  account.setTavUserStatus(true, false);
  neighbours->defaultKey = false;
  db->initializeListing();
  EXPECT_EQ(db->ldbDetailForKey("Encryption Key").toString(), SessionAccount::fetchDecryptedPvtKeyFilePath());
  EXPECT_EQ(db->ldbDetailForKey(ldb::kLDBDetailMultiplePCEnabledKey), QVariant(true));

  // Without the file nothing is written.
  QFile::remove(detailsPath());
  db->setLDBDetail("x", "MultiplePCName");
  EXPECT_FALSE(QFile::exists(detailsPath()));
  EXPECT_FALSE(db->ldbDetailForKey("MultiplePCName").isValid());
}

TEST_F(LocalDatabase, ShouldUseTheDatabaseOnlyForAClassicAccountWithAMaster) {
  EXPECT_FALSE(db->shouldUseLDB());  // no master
  seedMaster({});
  EXPECT_TRUE(db->shouldUseLDB());  // empty master, empty tree
  neighbours->treeHasItems = true;
  EXPECT_FALSE(db->shouldUseLDB());  // empty master, the tree shows items
  VPDatabaseWrapper w;
  ASSERT_TRUE(w.openDatabaseAtPath(folder(), "ann.kv"));
  ASSERT_TRUE(w.insertRecord(ldbtest::record("\\\\a", 1), false, true));
  w.closeDatabase();
  EXPECT_TRUE(db->shouldUseLDB());
  account.setTavUserStatus(true, false);
  EXPECT_FALSE(db->shouldUseLDB());
}

TEST_F(LocalDatabase, SearchReadsTheMasterInPlaceOrAPrivateMergeLeavingTheMasterUntouched) {
  seedMaster({{"\\\\Users\\ann\\report.txt", 10},
              {"\\\\Users\\ann\\Photos\\sea.jpg", 20},
              {"\\\\Users\\ann\\a?b", 30},
              {"\\\\Users\\ann\\old report.txt", 40}});
  const QByteArray before = bytesOf(master());

  EXPECT_EQ(search("  report \n"), (QStringList{"Users/ann/old report.txt", "Users/ann/report.txt"}));
  EXPECT_EQ(search("*.jpg"), QStringList{"Users/ann/Photos/sea.jpg"});
  // "?" is no wildcard: a text holding it matches whole keys only.
  EXPECT_EQ(search("/Users/ann/a?b"), QStringList{"Users/ann/a?b"});
  EXPECT_TRUE(search("a?").isEmpty());
  feed = Feed();
  db->performSearchFromLDB("   ");  // starts nothing
  db->waitForWorkers();
  EXPECT_FALSE(feed.finished);

  // A finished per-run file waits: the search sees its rows, the master stays as it was.
  seedRun({ldbtest::row("\\\\Users\\ann\\new report.txt", "lmd", 5, false, "INSERT"),
           ldbtest::row("\\\\Users\\ann\\report.txt", "NA", 0, false, "DELETE")});
  EXPECT_EQ(search("report"), (QStringList{"Users/ann/new report.txt", "Users/ann/old report.txt"}));
  EXPECT_EQ(bytesOf(master()), before);
  EXPECT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 1);
  EXPECT_TRUE(QDir(folder() + "/Temp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(LocalDatabase, AStopHaltsTheSearchFeed) {
  QList<QPair<QString, qint64>> rows;
  for (int i = 0; i < 500; ++i) rows.append({QStringLiteral("\\\\f%1").arg(i, 4, 10, QChar('0')), i});
  seedMaster(rows);
  feed.stopAfter = 3;
  feed.onStop = [this] { db->stopLDBSearch(); };
  // The rows are handed on through the main thread; the stop is seen within the rows already
  // queued, far from all 500.
  db->performSearchFromLDB("f");
  ASSERT_TRUE(vztest::waitUntil([&] { return feed.finished; }));
  db->waitForWorkers();
  EXPECT_GE(feed.paths.size(), 3);
  EXPECT_LT(feed.paths.size(), 500);
}

TEST_F(LocalDatabase, FolderSizeAndUsedQuotaCountPendingRunFiles) {
  seedMaster({{"\\\\Docs\\a", 1024}, {"\\\\Docs\\Sub\\b", 2048}, {"\\\\Other\\c", 1048576}});
  const QByteArray before = bytesOf(master());
  qint64 count = 0;
  EXPECT_DOUBLE_EQ(db->getRemoteFolderSizeFromLDB(db->remoteKey("/Docs"), &count), 3.0);
  EXPECT_EQ(count, 2);
  seedRun({ldbtest::row("\\\\Docs\\d", "lmd", 4096, false, "INSERT")});
  EXPECT_DOUBLE_EQ(db->getRemoteFolderSizeFromLDB(db->remoteKey("/Docs"), &count), 7.0);
  EXPECT_EQ(count, 3);

  settings::QuotaDetails::updateQuotaDetails(dir.path() + "/quota.plist",
                                             {{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", 50.0}});
  db->initializeListing();  // the listing flags: the level is shown once the recomputation ends
  db->setScriptRunning(true);
  db->updateQuotaDetailsFromLDB();
  db->waitForWorkers();
  ASSERT_TRUE(vztest::waitUntil([&] { return !log.isEmpty(); }));
  EXPECT_EQ(log.last(), "quota 1 MB|100 MB|1");
  EXPECT_FALSE(db->isScriptRunning());
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(dir.path() + "/quota.plist");
  EXPECT_NEAR(quota.value("USEDQUOTASIZE").toDouble(), (1024 + 2048 + 1048576 + 4096) / 1048576.0, 1e-6);
  EXPECT_DOUBLE_EQ(quota.value("TOTALQUOTASIZE").toDouble(), 100.0);
  EXPECT_EQ(bytesOf(master()), before);

  // Without a master the ordinary quota load runs instead.
  QFile::remove(master());
  log.clear();
  db->updateQuotaDetailsFromLDB();
  db->waitForWorkers();
  EXPECT_TRUE(vztest::waitUntil([&] { return log == QStringList{"loadQuotaDetails"}; }));
}

TEST_F(LocalDatabase, AQuotaChangeNotificationRecomputesTheUsedQuota) {
  // No master: the recomputation falls back to the ordinary quota load.
  ASSERT_TRUE(platform::postDistributedNotification(LocalBackupDatabase::kQuotaDidChangeNotification));
  EXPECT_TRUE(vztest::waitUntil([&] { return log.contains("loadQuotaDetails"); }));
}

TEST_F(LocalDatabase, QuotaDisplayLevelsAndTexts) {
  EXPECT_EQ(db->quotaDisplay(0, 5).percent, 0);
  EXPECT_EQ(db->quotaDisplay(200, 300).percent, 100);
  EXPECT_EQ(db->quotaDisplay(200, 1).percent, 1);  // 0.5 rounds up
  // No listing flags yet: a classic account reads "Recalculating", a TAV account keeps its text.
  EXPECT_EQ(db->quotaDisplay(100, 50).percentText, QStringLiteral("Recalculating in progress…"));
  account.setTavUserStatus(true, false);
  EXPECT_TRUE(db->quotaDisplay(100, 50).percentText.isNull());
  db->initializeListing();
  EXPECT_EQ(db->quotaDisplay(100, 50).percentText, "50");
  EXPECT_EQ(db->quotaDisplay(1024, 512).totalText, "1 GB");
}

TEST_F(LocalDatabase, ATavResultStopsAtAFirstEmptyLineAndUploadsItsRecord) {
  account.setTavUserStatus(true, false);
  db->deletedFolders() = "/Docs/a.txt\n/Docs/Sub\n";
  EXPECT_FALSE(db->deleteFilesFromLDB({}));
  EXPECT_TRUE(db->deletedFolders().isEmpty());
  ASSERT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 1);
  FMDatabase run(folder() + "/" + ldbtest::filesIn(folder(), "*.kvt").first());
  ASSERT_TRUE(run.open());
  EXPECT_EQ(run.intForQuery("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE='DELETE'"), 2);
  EXPECT_EQ(log, (QStringList{"record /Docs/a.txt", "remove /Docs/a.txt", "record /Docs/Sub", "remove /Docs/Sub",
                              "clearAllSelectedNodes", "reload", "calculateQuota", "upload Delete"}));

  log.clear();
  db->deletedFolders() = "\n/Docs/b.txt\n";
  LDBDeletionContext trash;
  trash.isTrashSelected = true;
  trash.isEmptyTrashSelected = true;
  db->deleteFilesFromLDB(trash);
  EXPECT_EQ(ldbtest::filesIn(folder(), "*.kvt").size(), 2);
  EXPECT_EQ(log, QStringList{"upload Empty Trash"});
}

class LocalDatabaseOnService : public LocalDatabase {
 protected:
  void SetUp() override {
    LocalDatabase::SetUp();
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    ASSERT_TRUE(service.createAccount({{"login", "ann"}, {"password", "pw"}, {"type", "KVWIN"}, {"brand", "derivud"}}));
    account.setWebDAVServerName(service.webTlsBase().mid(QStringLiteral("https://").size()));
  }
  vztest::StandinInstance service{"derivud"};
};

TEST_F(LocalDatabaseOnService, TheSubAccountRootComesFromTheService) {
  db->fetchSubaccountPath();
  EXPECT_EQ(db->ldbSubaccountPath(), "/");
  ASSERT_TRUE(service.setSubaccountRoot("ann", "team1"));
  db->fetchSubaccountPath();
  EXPECT_EQ(db->ldbSubaccountPath(), "/team1/");
  // Keys of the second brand begin with the root; the details plist keeps it.
  EXPECT_EQ(db->remoteKey("/Docs"), "\\\\team1\\Docs");
  db->initializeListing();
  EXPECT_EQ(db->subAccountPath(), "/team1/");
  EXPECT_EQ(db->stringByRemovingSubaccountPath("team1/Docs/a"), "/Docs/a");

  account.setCurrentVudizuvUserName("nobody");
  db->fetchSubaccountPath();
  EXPECT_EQ(db->ldbSubaccountPath(), "");
  account.setWebDAVServerName("127.0.0.1:1");
  db->fetchSubaccountPath();
  EXPECT_EQ(db->ldbSubaccountPath(), "");
}

TEST_F(LocalDatabaseOnService, AClassicDeletionRecordsExactlyWhatTheServiceRemoved) {
  ASSERT_TRUE(service.seedFile("ann", "/Docs/a.txt", "1"));
  ASSERT_TRUE(service.seedFile("ann", "/Docs/Sub/b.txt", "22"));
  ASSERT_TRUE(service.seedFile("ann", "/c.txt", "333"));
  bool failed = false;
  const QByteArray reply = neighbours->fetch(
      QUrl(service.webTlsBase() + "/cgi-bin/delete_mac_long_1206.cgi?user=ann&password=pw&path1=/Docs&path2=/c.txt"),
      &failed);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(reply.contains("unlink ")) << reply.toStdString();
  const QString sessionFile = dir.path() + "/session.txt";
  db->deletedFolders() = reply;
  LDBDeletionContext context;
  context.sessionFilePath = sessionFile;
  context.isDeleteFromSearchPanel = false;
  EXPECT_FALSE(db->deleteFilesFromLDB(context));
  db->waitForWorkers();

  const QStringList runs = ldbtest::filesIn(folder(), "*.kvt");
  ASSERT_EQ(runs.size(), 1);
  FMDatabase run(folder() + "/" + runs.first());
  ASSERT_TRUE(run.open());
  QStringList rows;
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
    EXPECT_TRUE(log.contains(QString::fromUtf8(entry))) << entry << "\n" << log.join('\n').toStdString();
  EXPECT_FALSE(log.contains("record /Docs"));
  EXPECT_TRUE(db->deletedFolders().isEmpty());
}

TEST_F(LocalDatabaseOnService, BatchedDeletionRepliesReachTheDatabaseWhole) {
  account.setCurrentVudizuvPassword("pw");
  account.setCurrentTransferLogin("ann");
  account.setCurrentDerivudUserPassword("pw");
  QStringList paths;
  for (int i = 0; i < 30; ++i) {
    paths << QStringLiteral("/Docs/f%1.txt").arg(i);
    ASSERT_TRUE(service.seedFile("ann", paths.last(), "x"));
  }
  const auto batches =
      deletionrequests::batchRequests(deletionrequests::batchBase(remoterequests::deleteScriptLogin(account)), paths);
  ASSERT_EQ(batches.urls.size(), 2);
  std::optional<ClassicDeletion::Outcome> outcome;
  ClassicDeletion deletion(db->deletedFolders(), [&](const ClassicDeletion::Outcome& o) { outcome = o; });
  ASSERT_TRUE(deletion.start(batches.urls));
  ASSERT_TRUE(vztest::waitUntil([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome->end, ClassicDeletion::End::Finished);

  EXPECT_FALSE(db->deleteFilesFromLDB({}));
  db->waitForWorkers();
  const QStringList runs = ldbtest::filesIn(folder(), "*.kvt");
  ASSERT_EQ(runs.size(), 1);
  FMDatabase run(folder() + "/" + runs.first());
  ASSERT_TRUE(run.open());
  EXPECT_EQ(run.intForQuery("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE = 'DELETE'"), 30);
  EXPECT_TRUE(db->deletedFolders().isEmpty());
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
  LocalBackupDatabase db(std::move(n));
  db.deletedFolders() = "unlink x\nSuccessfully deleted/\nunlink /r//ok\n";
  db.deleteFilesFromLDB({});
  db.waitForWorkers();
  EXPECT_EQ(log.filter("remove").join(','), "remove /ok");
}

}  // namespace
