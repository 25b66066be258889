// The daemon's local database: flag plist op codes, engine records, used quota, the listing
// decision, the listing file parse and merge, and one listing pass against scripted replies.
#include "daemon/database/DaemonLocalDatabase.h"
#include "TestSupport.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/LDBListing.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using daemonldb::DaemonLocalDatabase;
using Engine = ldb::LDBRecordQueue::Engine;

namespace {

// Gives -1 when the database does not open or the table cannot be read, so that 0 always means a
// table that is there and empty.
int rowCount(const QString& db, const QString& table) {
  FMDatabase d(db);
  if (!d.open()) return -1;
  auto rs = d.executeQuery(QStringLiteral("SELECT COUNT(*) FROM ") + table);
  return rs && rs->next() ? rs->intForColumnIndex(0) : -1;
}

// Gives each test a database whose files lie under a temporary folder, with the account and its
// details chosen by the test.
class LocalDatabase : public ::testing::Test {
 protected:
  // Takes the place of the daemon's file table. The flag plist and the listing folder are shared
  // by all accounts, so those two ignore the account; the other named ids put it into the path.
  QString path(int id, const QString& account) const {
    const QString base = dir_.path();
    switch (id) {
      case daemonfile::BGFilePath:
        return base + "/DaemonFlag.plist";
      case daemonfile::LDBFolder:
        return base + "/LDB/" + account;
      case daemonfile::LDBTempFolderPath:
        return base + "/LDB/" + account + "/Temp";
      case daemonfile::LDBDetailsFilePath:
        return base + "/LDB/" + account + "/LDBDetails.plist";
      case daemonfile::LDBListingFolder:
        return base + "/LDB/Listing";
      case daemonfile::LDBSource:
        return base + "/LDB/" + account + "/Source.txt";
      case daemonfile::LDBDestination:
        return base + "/LDB/" + account + "/Destination";
      case daemonfile::LDBError:
        return base + "/LDB/" + account + "/Error.txt";
      case daemonfile::UserDetailsPath:
        return base + "/Users/" + account + "/QuotaDetails.plist";
      default:
        // An id without a path of its own still lands under the temporary folder, so a test cannot
        // touch the daemon's real files.
        return base + "/other/" + QString::number(id);
    }
  }
  // The given map replaces the plist as a whole: an entry left out here is absent afterwards, not
  // kept from an earlier call.
  void writeDetails(const QVariantMap& details) {
    QDir().mkpath(dir_.path() + "/LDB/alice");
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::LDBDetailsFilePath, "alice"), [&](QVariantMap& d) {
      d = details;
      return true;
    }));
  }
  QVariantMap flags() const { return settings::readSharedDictionary(path(daemonfile::BGFilePath, {})); }

  QTemporaryDir dir_;
  QString account_ = "alice";
  // The second function reads account_ at each call, so a test changes the account simply by
  // assigning it. Both functions use members declared above db_, which are built before it and
  // destroyed after it.
  DaemonLocalDatabase db_{[this](int id, const QString& a) { return path(id, a); },
                          [this] {
                            return DaemonLocalDatabase::Backup{account_, {}, {"/Users/alice/Documents"}};
                          }};
};

TEST_F(LocalDatabase, OpCodesQueueTheAccountOnceAndOnlyBackupAndDisconnectStoreTheirEntry) {
  struct Case {
    QString opCode;
    bool entry;
  };
  for (const Case& c : {Case{"list", false}, Case{"delt", false}, Case{"rstr", false}, Case{"quta", false},
                        Case{"bckp", true}, Case{"dscn", true}}) {
    // Each op code gets an account of its own, so an entry in the plist can be traced to the code
    // that stored it.
    account_ = "u_" + c.opCode;
    ASSERT_TRUE(db_.notifyDaemonWithOpCode(c.opCode));
    EXPECT_EQ(flags().contains(account_), c.entry) << c.opCode.toStdString();
  }
  // A second notice for an account already queued: its "bckp" entry must survive a later "dscn".
  account_ = "u_bckp";
  db_.notifyDaemonWithOpCode("dscn");
  EXPECT_EQ(flags().value("u_bckp").toMap().value("OpCode"), "bckp");
  // The queue is first in, first out: u_list came first, and once it is removed u_delt follows.
  EXPECT_EQ(db_.firstQueuedUser(), "u_list");
  ASSERT_TRUE(db_.removeUser("u_list"));
  EXPECT_EQ(db_.firstQueuedUser(), "u_delt");
  // Six accounts were queued and one was removed. Five left means that the second notice for
  // u_bckp did not queue it twice.
  EXPECT_EQ(flags().value("Users").toList().size(), 5);
  // The plist is closed to other users, for reading as well as for writing.
  EXPECT_EQ(QFile::permissions(path(daemonfile::BGFilePath, {})) & (QFile::ReadOther | QFile::WriteOther), 0);
}

TEST_F(LocalDatabase, ThousandthRecordCommitsAndFlushHandsTheFileToTheMerge) {
  writeDetails({{"BKPTimestamp", "stamp-1"}});
  // The file must exist on disk, because a record of a file that is gone gives no row.
  QFile kept(dir_.path() + "/kept.txt");
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.close();
  // One short of the commit: 999 records are held back and the table stays empty.
  for (int i = 0; i < 999; ++i)
    db_.insertRecord(QVariantMap{{"LDBFilePath", kept.fileName()}, {"LDBFileSize", 1}}, Engine::One, false);
  const QString perRun = db_.perRunFilePath(Engine::One);
  ASSERT_TRUE(perRun.endsWith(".kvt.progress"));
  // 0 and not -1, so the table was made at once and only its rows are waiting.
  EXPECT_EQ(rowCount(perRun, "FILE_TABLE_TEMP"), 0);
  // This record yields no row, as its file does not exist, but it still counts as the thousandth
  // and sets off the commit.
  db_.insertRecord(QVariantMap{{"LDBFilePath", QString(dir_.path() + "/gone.txt")}, {"LDBFileSize", 1}}, Engine::One,
                   false);
  // The keys repeat, so the 1,000 records give one row; the deleted file gives none.
  EXPECT_EQ(db_.pendingCount(Engine::One), 0);
  EXPECT_EQ(rowCount(perRun, "FILE_TABLE_TEMP"), 1);
  // The last argument ends the run; the empty map adds no record. The file loses its ".progress"
  // ending, which is what frees it for the merge.
  db_.insertRecord({}, Engine::One, true);
  EXPECT_FALSE(QFile::exists(perRun));
  const QString finished = perRun.chopped(QString(".progress").size());
  EXPECT_TRUE(QFile::exists(finished));
  // Engine two, given nothing, leaves no file for the merge.
  EXPECT_EQ(QDir(QFileInfo(perRun).path()).entryList({"*.kvt*"}, QDir::Files),
            QStringList{QFileInfo(finished).fileName()});
  FMDatabase d(finished);
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT BKSET_LMD FROM FILE_TABLE_TEMP");
  ASSERT_TRUE(rs && rs->next());
  // The stamp set in the account's details at the top of the test was written into the row as the
  // backup set's date.
  EXPECT_EQ(rs->stringForColumnIndex(0), "stamp-1");
}

TEST_F(LocalDatabase, UsedQuotaSumsTheMasterOrTheScratchMergeAndRemovesTheScratch) {
  const QString folder = path(daemonfile::LDBFolder, "alice");
  VPDatabaseWrapper master;
  ASSERT_TRUE(master.initializeDatabaseAtPath(folder, "alice", true));
  // 1048576 bytes are one unit of the quota (1024 * 1024), so the first sum is 1.0. The run below
  // adds 2097152 bytes, or 2.0, giving 3.0.
  ASSERT_TRUE(master.insertRecord({"\\\\a", "d", 1048576.0, "NA", "NA", false, "NA", "NA"}, false, true));
  master.closeDatabase();
  QDir().mkpath(QFileInfo(path(daemonfile::UserDetailsPath, "alice")).path());
  ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::UserDetailsPath, "alice"), [](QVariantMap& q) {
    // Starts from a value no sum can give, so the checks cannot pass on a plist left unchanged.
    q = {{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", -3.0}};
    return true;
  }));
  // Reads the plist afresh at each call, and decrypts, because the sum is stored as encrypted
  // text.
  const auto used = [&] {
    return decryptedString(settings::readSharedDictionary(path(daemonfile::UserDetailsPath, "alice"))
                               .value("USEDQUOTASIZE")
                               .toString())
        .toDouble();
  };
  db_.updateLDBForSize("alice");
  EXPECT_DOUBLE_EQ(used(), 1.0);

  VPDatabaseWrapper run;
  ASSERT_TRUE(run.initializeDatabaseAtPath(folder, "alice", false));
  ASSERT_TRUE(run.insertRecord({"\\\\b", "d", 2097152.0, "NA", "NA", false, "NA", "NA"}, false, false));
  // The run is finished but not merged. Its size has to count all the same, by way of a scratch
  // merge that leaves the master with its one row.
  ASSERT_TRUE(run.unInitializeDatabase());
  db_.updateLDBForSize("alice");
  EXPECT_DOUBLE_EQ(used(), 3.0);
  EXPECT_FALSE(QFile::exists(path(daemonfile::LDBTempFolderPath, "alice")));
  EXPECT_EQ(rowCount(folder + "/alice.kv", "FILE_TABLE"), 1);  // the real master untouched
}

TEST(LDBListingDecision, SevenDayRuleAndRecalculateFlags) {
  const QDateTime now = QDateTime::fromString("2026/12/12 10:00:00", "yyyy/MM/dd HH:mm:ss");
  // Exactly seven days before now, and one second more. Both are due, so the limit itself already
  // counts.
  const QString sevenDays = "2026/12/05 10:00:00", older = "2026/12/05 09:59:59";
  struct Case {
    bool details, master;
    QVariantMap d;
    bool due;
  };
  // Without details nothing is due. With details, a missing master or a missing date makes it due,
  // as does the seven-day limit. "Account Type" and either recalculate flag, when true, hold the
  // listing back even then.
  const Case cases[] = {
      {false, false, {}, false},
      {true, false, {{"Login Date", sevenDays}}, true},
      {true, true, {}, true},
      {true, true, {{"Login Date", sevenDays}}, true},
      {true, true, {{"Login Date", older}}, true},
      {true, true, {{"Login Date", older}, {"Account Type", true}}, false},
      {true, true, {{"Login Date", sevenDays}, {"Should perform listing for recalculate", true}}, false},
      {true, true, {{"Login Date", sevenDays}, {"Is listing done for recalculate", true}}, false},
      {true, true, {{"Login Date", sevenDays}, {"Account Type", true}}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(daemonldb::listingDue(cases[i].details, cases[i].master, cases[i].d, now), cases[i].due) << i;
}

TEST(LDBListingParse, FileLineFieldsAndFolderLines) {
  // The name starts after the single blank that follows the time zone, so the two blanks inside it
  // are kept.
  auto f = daemonldb::LDBListingBuilder::parseFileLine("-rw-r--r-- 1 u users 12 2026-12-01 10:00:00 +0000 a  b");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "a  b");
  EXPECT_EQ(f->size, "12");
  EXPECT_EQ(f->date, "2026-12-01");
  // The mode is followed by two blanks and the zone by none: columns may be padded, and the name
  // may start directly after +0000.
  f = daemonldb::LDBListingBuilder::parseFileLine("-rw-r--r--  1 u users 12 2026-12-01 10:00:00 +0000name x");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "name x");
  // The first line breaks off after the size, the second has every column but no name. Neither
  // gives a file, so no row with an empty name can arise.
  EXPECT_FALSE(daemonldb::LDBListingBuilder::parseFileLine("-rw-r--r-- 1 u users 12"));
  EXPECT_FALSE(daemonldb::LDBListingBuilder::parseFileLine("-rw-r--r-- 1 u users 12 2026-12-01 10:00:00 +0000"));
  // The first four parts of the path are the service's own and are dropped with the colon:
  // /a/b/c/d: leaves the root, and /a/b/c/d/e/f: leaves /e/f.
  EXPECT_EQ(daemonldb::LDBListingBuilder::folderOfLine("/a/b/c/d:"), "/");
  EXPECT_EQ(daemonldb::LDBListingBuilder::folderOfLine("/a/b/c/d/e/f:"), "/e/f");
}

TEST(LDBListingParse, BlocksAndCharactersSplitAcrossPiecesGiveExactlyTheirRows) {
  QTemporaryDir dir;
  daemonldb::LDBListingBuilder builder(dir.path() + "/Listing", "alice");
  ASSERT_TRUE(builder.create());
  // This header has exactly four parts and so stands for the root folder. The "total" line is no
  // file and must give no row.
  QByteArray text = "/srv/x/y/alice:\ntotal 1\n";
  const QByteArray line = "-rw-r--r-- 1 u users 5 2026-12-01 10:00:00 +0000 ";
  // Each name has a two-byte character, and the number in it grows, so the ends of the pieces fall
  // at differing places in the lines.
  for (int i = 0; i < 600; ++i) text += line + "f" + QByteArray::number(i) + "-\xc3\xa9.txt\n";
  // The byte 0xff occurs in no valid UTF-8 text. The line must still give its row and must not
  // spoil its neighbours.
  text += "-rw-r--r-- 1 u users 5 2026-12-01 10:00:00 +0000 raw\xff.txt\n";
  // Files in this log folder are left out of the database, so log.txt is not counted.
  text += "\n/srv/x/y/alice/backup_restore_logs_do_not_delete:\n" + line + "log.txt\n";
  text += "\n/srv/x/y/alice/Docs:\n" + line + "d.txt\n";
  QFile file(dir.path() + "/filelist_final.ldb");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  // Holds the premise of the test: with a larger piece size the text would fit into one piece, and
  // nothing would be split.
  ASSERT_GT(text.size(), 2 * daemonldb::LDBListingBuilder::kPieceSize);
  EXPECT_EQ(builder.parseAndCreateLDBFile(file.fileName()), daemonldb::LDBListingBuilder::ParseResult::Parsed);
  // 600 numbered files, the one with the raw byte and Docs/d.txt make 602; log.txt is the one left
  // out.
  EXPECT_EQ(builder.rowsWritten(), 602);
  EXPECT_EQ(rowCount(builder.databasePath(), "FILE_TABLE"), 602);
  FMDatabase d(builder.databasePath());
  ASSERT_TRUE(d.open());
  // Looks for one exact key among the last numbered lines. A character cut in two and decoded by
  // halves would give another key and a count of 0.
  auto rs = d.executeQuery("SELECT COUNT(*) FROM FILE_TABLE WHERE FILEPATH = ?",
                           {QString::fromUtf8("\\\\f599-\xc3\xa9.txt")});
  ASSERT_TRUE(rs && rs->next());
  EXPECT_EQ(rs->intForColumnIndex(0), 1);
}

TEST(LDBListingMerge, CarriesDatesOverToRowsOfTheSameKey) {
  QTemporaryDir dir;
  VPDatabaseWrapper oldDb, newDb;
  ASSERT_TRUE(oldDb.initializeDatabaseAtPath(dir.path() + "/old", "a", true));
  // The quote in the key would end an SQL string early if the merge pasted keys into its
  // statements. This row has a sync date, the other has "NA".
  oldDb.insertRecord({"\\\\it's", "d1", 1.0, "NA", "NA", false, "NA", "2026-01-01"}, false, true);
  oldDb.insertRecord({"\\\\plain", "d1", 1.0, "NA", "NA", false, "NA", "NA"}, false, true);
  oldDb.closeDatabase();
  ASSERT_TRUE(newDb.initializeDatabaseAtPath(dir.path() + "/new", "a", true));
  newDb.insertRecord({"\\\\it's", "d2", 2.0, "NA", "NA", false, "NA", "NA"}, false, true);
  newDb.insertRecord({"\\\\plain", "d2", 2.0, "NA", "NA", false, "NA", "NA"}, false, true);
  newDb.closeDatabase();
  // The first path is the source and the second is changed: the new database takes over dates from
  // the old one.
  ASSERT_TRUE(daemonldb::mergeDatabaseAtPath(dir.path() + "/old/a.kv", dir.path() + "/new/a.kv"));
  FMDatabase d(dir.path() + "/new/a.kv");
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT FILEPATH, FILE_LMD, SYNC_DATE FROM FILE_TABLE ORDER BY FILEPATH");
  ASSERT_TRUE(rs && rs->next());
  // The row with a sync date gets back its old file date along with it, while the row without one
  // keeps the new "d2".
  EXPECT_EQ(rs->stringForColumnIndex(1), "d1");
  EXPECT_EQ(rs->stringForColumnIndex(2), "2026-01-01");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(1), "d2");
}

// One listing pass with the service's replies scripted: the requests come in order, and a
// listing that is invalid or never downloaded leaves the user's database as it was.
class ListingPass : public LocalDatabase {
 protected:
  void SetUp() override {
    platform::Clock::setFixed(QDateTime::fromString("2026/12/12 10:00:00", "yyyy/MM/dd HH:mm:ss"));
    // No "Account Type" here, so the pass takes the classic way through the scripts.
    writeDetails({{"Password", encryptedString("pw")},
                  {"Server Address", "web"},
                  {"WebDAVServer", "dav"},
                  {"Server IP", "1.2.3.4"}});
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.initializeDatabaseAtPath(path(daemonfile::LDBFolder, "alice"), "alice", true));
    // The row has a sync date that no listing line carries, so finding it later shows that it came
    // from this master.
    master.insertRecord({"\\\\a.txt", "d1", 1.0, "NA", "NA", false, "NA", "2026-01-01"}, false, true);
    master.closeDatabase();
  }
  void TearDown() override { platform::Clock::reset(); }
  daemonldb::LDBUpkeep::Hooks hooks() {
    daemonldb::LDBUpkeep::Hooks h;
    h.script = [this](const QString& url, int) -> QByteArray {
      const QString name = url.section('/', 4).section('?', 0, 0);
      // Readiness requests are noted by the last character of their URL, which serves as long as
      // the number has one digit.
      requests_ << (name.startsWith("ldb_file_present") ? "num=" + url.right(1) : name);
      if (name.startsWith("localdb")) return listingReply_;
      if (name.startsWith("ldb_file_present")) return "filelist:yes";
      return "";
    };
    // The last argument is the folder to download into, and the file must appear there under this
    // name. A result other than 0 means failure, and then no file is written.
    h.runTool = [this](const QStringList& args, const QString& password, QString*) {
      requests_ << "download";
      EXPECT_EQ(password, "pw");
      if (!downloadWorks_) return 1;
      QFile f(args.last() + "/filelist_final.ldb");
      f.open(QIODevice::WriteOnly);
      // One header for the root folder and two files: a.txt is already in the master under the
      // same key, b.txt is new.
      f.write("/srv/x/y/alice:\n-rw-r--r-- 1 u users 7 2026-12-02 1 +0000 a.txt\n"
              "-rw-r--r-- 1 u users 9 2026-12-02 1 +0000 b.txt\n");
      return 0;
    };
    return h;
  }
  QByteArray master() const {
    QFile f(path(daemonfile::LDBFolder, "alice") + "/alice.kv");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  QStringList requests_;
  QByteArray listingReply_ = "Listing started";
  bool downloadWorks_ = true;
};

TEST_F(ListingPass, RequestsInOrderAndTheMergeKeepsSyncDates) {
  daemonldb::LDBUpkeep upkeep(db_, hooks());
  upkeep.performListingUsingCGIScript("alice");
  // Both numbered readiness requests must be answered before the one download, and a delete comes
  // before the listing as well as after the download.
  EXPECT_EQ(requests_, (QStringList{"delete_mac_long_1206.cgi", "localdb_list_files_server_long.cgi", "num=1", "num=2",
                                    "download", "delete_mac_long_1206.cgi"}));
  // No run is waiting, so the merge must leave the listed rows as they are.
  db_.mergePerRunFiles("alice");
  FMDatabase d(path(daemonfile::LDBFolder, "alice") + "/alice.kv");
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT FILEPATH, FILE_SIZE, SYNC_DATE FROM FILE_TABLE ORDER BY FILEPATH");
  ASSERT_TRUE(rs && rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(2), "2026-01-01");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(0), "\\\\b.txt");
  EXPECT_FALSE(rs->next());
  // The fixed time unchanged: each reply was ready at once, so the pass never had to wait.
  EXPECT_EQ(db_.ldbDetailForKey("alice", "Login Date"), "2026/12/12 10:00:00");
  // With this flag set the listing decision says no, so the next pass does not list again.
  EXPECT_TRUE(db_.ldbDetailForKey("alice", "Is listing done for recalculate").toBool());
}

TEST_F(ListingPass, InvalidAccountOrFailedDownloadsKeepTheUsersDatabase) {
  const QByteArray before = master();
  // This reply ends the pass at once: no readiness request may follow it, and the master stays
  // byte for byte the same.
  listingReply_ = "Invalid account.";
  {
    daemonldb::LDBUpkeep upkeep(db_, hooks());
    upkeep.performListingUsingCGIScript("alice");
  }
  EXPECT_FALSE(requests_.contains("num=1"));
  EXPECT_EQ(master(), before);
  requests_.clear();
  listingReply_ = "Listing started";
  downloadWorks_ = false;
  const QDateTime start = platform::Clock::now();
  daemonldb::LDBUpkeep upkeep(db_, hooks());
  upkeep.performListingUsingCGIScript("alice");
  EXPECT_EQ(requests_.count("download"), 4);
  // Four attempts have three pauses of 180 seconds between them, 540 in all, and none after the
  // last. The fixed clock is moved by the pauses, so the test does not sleep.
  EXPECT_EQ(start.secsTo(platform::Clock::now()), 3 * 180);
  EXPECT_EQ(master(), before);
  // The working folder is removed after a failure too, so a later pass cannot take up leftovers.
  EXPECT_FALSE(QFile::exists(path(daemonfile::LDBListingFolder, "alice")));
}

}  // namespace

namespace {

TEST_F(LocalDatabase, RecordsOfAKilledWriterAreRecoveredIntoTheMaster) {
  const QString folder = path(daemonfile::LDBFolder, "alice");
  VPDatabaseWrapper master;
  ASSERT_TRUE(master.initializeDatabaseAtPath(folder, "alice", true));
  master.closeDatabase();
  const QString files = dir_.path() + "/files";
  QDir().mkpath(files);
  // The files have to be real, because records of files that are gone would give no rows and spoil
  // the count.
  for (int i = 0; i < 2500; ++i) {
    QFile f(files + "/" + QString::number(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A child process is needed because SIGKILL runs no destructor and no flush, which ending a
  // block in this process could not imitate.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DaemonLocalDatabase writer([this](int id, const QString& a) { return path(id, a); },
                               [] {
                                 return DaemonLocalDatabase::Backup{"alice", {}, {"/Users/alice/A", "/Users/alice/B"}};
                               });
    // Each engine gets 1,250 records and commits at its thousandth, so 250 per engine are still
    // uncommitted when the kill comes. Recovery has to bring those back as well.
    for (int i = 0; i < 2500; ++i)
      writer.insertRecord(QVariantMap{{"LDBFilePath", QString(files + "/" + QString::number(i))}, {"LDBFileSize", 1}},
                          i % 2 ? Engine::Two : Engine::One, false);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Makes sure that the child died by the signal and did not end in some other way.
  ASSERT_TRUE(WIFSIGNALED(status));
  // One per-run file for each engine.
  EXPECT_EQ(db_.recoverPerRunFiles(), 2);
  // Queued for the upkeep with the killed run's own backup set, as a run that ended is.
  EXPECT_EQ(flags().value("alice").toMap().value("OpCode"), "bckp");
  EXPECT_EQ(flags().value("alice").toMap().value("backupset").toStringList(),
            (QStringList{"/Users/alice/A", "/Users/alice/B"}));
  EXPECT_TRUE(db_.mergePerRunFiles("alice"));
  EXPECT_EQ(rowCount(folder + "/alice.kv", "FILE_TABLE"), 2500);
  FMDatabase d(folder + "/alice.kv");
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("PRAGMA quick_check");
  ASSERT_TRUE(rs && rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(0), "ok");
}

TEST_F(LocalDatabase, AMainApplicationKilledMidRunLeavesNoRunningStatusAndItsRecordsAreMerged) {
  // The status and cancel files are found through the state root, not through the fixture's paths,
  // so they need this scope too.
  vztest::ScopedStateRoot root;
  const QString folder = path(daemonfile::LDBFolder, "alice");
  QStringList files;
  // 1,203 is no multiple of 1,000, so however the records are shared between the engines, some are
  // not yet committed at the kill.
  for (int i = 0; i < 1203; ++i) {
    files << dir_.path() + QStringLiteral("/set/f%1.txt").arg(i);
    vztest::writeText(files.last(), "x");
  }
  QProcess run;
  run.start(QStringLiteral(VZ_BIN_DIR "/KilledRunTool"), QStringList{folder, "alice"} + files);
  QByteArray output;
  // The output is gathered, as the word may arrive in pieces. The wait also ends if the tool stops
  // by itself, and the check of its state below then fails the test.
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        output += run.readAllStandardOutput();
        return output.contains("recorded") || run.state() == QProcess::NotRunning;
      },
      vztest::kRunBound));
  ASSERT_EQ(run.state(), QProcess::Running);
  ::kill(run.processId(), SIGKILL);
  // Also reaps the process: until it has been waited for, a killed child keeps its process id and
  // could still pass for alive.
  ASSERT_TRUE(run.waitForFinished(vztest::kRunBoundMs));

  // What the killed run left: its backup marked running, its cancel file, and its records.
  EXPECT_EQ(settings::readSharedDictionary(settings::ApplicationStatus::path()).value("Interactive"), "alice");
  EXPECT_TRUE(QFile::exists(settings::CancelFile::path()));
  // The next program to start finds its owner gone and clears both; a live owner keeps them.
  settings::ApplicationStatus::setInteractiveBackupStatus("bob");
  EXPECT_FALSE(settings::ApplicationStatus::clearStaleInteractiveStatus());
  ASSERT_TRUE(settings::updateSharedDictionary(settings::ApplicationStatus::path(), [&](QVariantMap& status) {
    // Only the process id is changed, to that of the killed tool, so the dead process is the one
    // reason for clearing.
    QVariantMap owner = status.value("InteractiveOwner").toMap();
    owner.insert("pid", run.processId());
    status.insert("InteractiveOwner", owner);
    return true;
  }));
  EXPECT_TRUE(settings::ApplicationStatus::clearStaleInteractiveStatus());
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Interactive"));
  EXPECT_FALSE(QFile::exists(settings::CancelFile::path()));

  // Its per-run file holds every file it recorded once recovered, and the merge takes them in.
  EXPECT_EQ(db_.recoverPerRunFiles(), 2);
  EXPECT_EQ(db_.firstQueuedUser(), "alice");
  VPDatabaseWrapper master;
  // The master is made empty after the recovery, so the 1,203 rows counted below all come from the
  // run's files.
  ASSERT_TRUE(master.initializeDatabaseAtPath(folder, "alice", true));
  master.closeDatabase();
  EXPECT_TRUE(db_.mergePerRunFiles("alice"));
  EXPECT_EQ(rowCount(folder + "/alice.kv", "FILE_TABLE"), 1203);
}

// A scheduled run on a disk that fills up: its records reach the master once the daemon that ran
// it has ended and a new one starts with room again. The run's files and journals are made as it
// is launched, so a disk that fills up before the first file is sent, or after both engines'
// first commits, loses no record, and the run says they are kept. A disk full before the launch
// has room for none, and the run says how many were not kept.
TEST_F(LocalDatabase, AFullDiskDuringARunLosesNoRecordThatTheDiskCouldHold) {
  const QString folder = path(daemonfile::LDBFolder, "alice");
  // A disk of 8 MiB is laid over the folder that holds the account's folder. Where the system does
  // not allow that, the test is skipped.
  vztest::ScopedSmallDisk disk(QFileInfo(folder).path(), 8 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.why().toStdString();
  constexpr int kRecords = 3000;
  QStringList files;
  for (int i = 0; i < kRecords; ++i) {
    // The recorded files lie outside the small disk, in six folders of 500, so filling the disk
    // leaves them in place.
    files << dir_.path() + QStringLiteral("/set/d%1/file%2.txt").arg(i / 500).arg(i);
    vztest::writeText(files.last(), "x");
  }
  struct Case {
    const char* name;
    int recordsWithRoom;  // before the disk fills; -1: full before the launch
    int unkept;
    int masterRows;
  };
  // With 0 the disk fills after prepareRun() but before any record. With 2,000 each engine has had
  // its thousandth record and committed once. With -1 it is full before prepareRun(), so all 3,000
  // go unkept and the master stays empty.
  for (const Case& c :
       {Case{"fills before the first record", 0, 0, kRecords}, Case{"fills after the first commits", 2000, 0, kRecords},
        Case{"full before the launch", -1, kRecords, 0}}) {
    SCOPED_TRACE(c.name);
    QDir(folder).removeRecursively();
    VPDatabaseWrapper master;
    // Made while the disk still has room, in the third case too, so a count of 0 there means an
    // empty master and not a missing one.
    ASSERT_TRUE(master.initializeDatabaseAtPath(folder, "alice", true));
    master.closeDatabase();
    {
      DaemonLocalDatabase run([this](int id, const QString& a) { return path(id, a); },
                              [] {
                                return DaemonLocalDatabase::Backup{"alice", {}, {"/Users/alice/Documents"}};
                              });
      if (c.recordsWithRoom < 0) disk.fill();
      run.prepareRun();
      for (int i = 0; i < kRecords; ++i) {
        if (i == c.recordsWithRoom) disk.fill();
        run.insertRecord(QVariantMap{{"LDBFilePath", files[i]}, {"LDBFileSize", 1}}, i % 2 ? Engine::Two : Engine::One,
                         false);
      }
      // The run's end, as the daemon closes a job.
      run.insertRecord({}, Engine::One, true);
      run.insertRecord({}, Engine::Two, true);
      EXPECT_EQ(run.takeRecordsFailure(), "no space left on the disk");
      EXPECT_EQ(run.unkeptRecords(), c.unkept);
    }  // the daemon ends

    // Space comes back only after the first object is gone, so it had no chance to write its
    // records late; the next one must do it from the files.
    disk.free();
    DaemonLocalDatabase next([this](int id, const QString& a) { return path(id, a); },
                             [] {
                               return DaemonLocalDatabase::Backup{"alice", {}, {}};
                             });
    next.recoverPerRunFiles();
    next.mergePerRunFiles("alice");
    EXPECT_EQ(rowCount(folder + "/alice.kv", "FILE_TABLE"), c.masterRows);
    // Hidden names are included, so a journal left behind would show up as well as a per-run file.
    EXPECT_EQ(QDir(folder).entryList({"*.kvt*"}, QDir::Files | QDir::Hidden), QStringList());
  }
}

// A writer ended before its first commit leaves its per-run file and a journal of 30 records.
// When the file is damaged it is kept aside, and the sound records of its journal (a torn last
// line is none) still reach the master; so do those of a journal found without its file.
TEST_F(LocalDatabase, TheSoundRecordsOfADamagedRunsJournalReachTheMaster) {
  const QString folder = path(daemonfile::LDBFolder, "alice");
  QStringList files;
  for (int i = 0; i < 30; ++i) {
    files << dir_.path() + QStringLiteral("/set/file%1.txt").arg(i);
    vztest::writeText(files.last(), "x");
  }
  for (const bool fileGone : {false, true}) {
    SCOPED_TRACE(fileGone ? "the journal alone" : "a damaged file");
    // Each round starts from nothing, so the copy kept aside in the first cannot be mistaken for
    // one of the second.
    QDir(folder).removeRecursively();
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.initializeDatabaseAtPath(folder, "alice", true));
    master.closeDatabase();
    QString perRun;
    {
      DaemonLocalDatabase writer([this](int id, const QString& a) { return path(id, a); },
                                 [] {
                                   return DaemonLocalDatabase::Backup{"alice", {}, {}};
                                 });
      // 30 records are far below the thousand that bring a commit, and no flush follows, so the
      // journal is the only place that has them.
      for (const QString& file : files)
        writer.insertRecord(QVariantMap{{"LDBFilePath", file}, {"LDBFileSize", 1}}, Engine::One, false);
      perRun = writer.perRunFilePath(Engine::One);
    }
    const QString journal = ldb::LDBRecordQueue::journalPath(perRun);
    ASSERT_TRUE(QFile::exists(journal));
    {
      QFile torn(journal);
      ASSERT_TRUE(torn.open(QIODevice::Append));
      // The line stops inside a string and has no line end, as a write cut short would leave it.
      // It must be dropped without costing the 30 before it.
      torn.write(R"({"k":"\torn)");
    }
    if (fileGone) {
      ASSERT_TRUE(QFile::remove(perRun));
    } else {
      QFile damaged(perRun);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // 4,096 bytes that are no SQLite file, so nothing can be read from the per-run file itself.
      damaged.write(QByteArray(4096, 'd'));
    }

    // Engine two's file, which holds nothing, is finished as well.
    EXPECT_EQ(db_.recoverPerRunFiles(), 2);
    EXPECT_FALSE(QFile::exists(journal));
    // Only a damaged file is there to be kept: name.kvt.progress becomes name.corrupt. That name
    // does not match *.kvt*, so the check for leftovers passes over it.
    EXPECT_EQ(QFile::exists(perRun.chopped(QString(".kvt.progress").size()) + ".corrupt"), !fileGone);
    EXPECT_EQ(db_.firstQueuedUser(), "alice");
    EXPECT_TRUE(db_.mergePerRunFiles("alice"));
    EXPECT_EQ(rowCount(folder + "/alice.kv", "FILE_TABLE"), 30);
    EXPECT_TRUE(QDir(folder).entryList({"*.kvt*"}, QDir::Files | QDir::Hidden).isEmpty());
    // Empties the queue, so that in the second round the account can only have been queued by that
    // round's recovery.
    ASSERT_TRUE(db_.removeUser("alice"));
  }
}

TEST_F(LocalDatabase, RecoveryLeavesAPerRunFileAWriterHolds) {
  // The wrapper stays open through the recovery, as a live run would. Its file must keep its name,
  // and the run must still be able to end properly afterwards.
  VPDatabaseWrapper live;
  ASSERT_TRUE(live.initializeDatabaseAtPath(path(daemonfile::LDBFolder, "alice"), "alice", false));
  EXPECT_EQ(db_.recoverPerRunFiles(), 0);
  EXPECT_TRUE(QFile::exists(live.tempFilePath()));
  EXPECT_TRUE(live.unInitializeDatabase());
}

}  // namespace

namespace {

TEST_F(LocalDatabase, PollDropsAnAccountWithoutDetailsAndRunsOnePassOnTheUpkeepThread) {
  platform::Clock::setFixed(QDateTime::fromString("2026/12/12 10:00:00", "yyyy/MM/dd HH:mm:ss"));
  int listings = 0;
  daemonldb::LDBUpkeep::Hooks hooks;
  // Refuses every listing. The account must leave the queue and its flags must be reset even so,
  // or a refused account would be taken up again and again.
  hooks.script = [&](const QString&, int) {
    ++listings;
    return QByteArray("Invalid account.");
  };
  daemonldb::LDBUpkeep upkeep(db_, hooks);
  upkeep.initLDB();
  upkeep.poll();  // no flag plist: nothing starts
  EXPECT_FALSE(upkeep.isLDBOperationInProgress());

  // The poll drops the account from the queue without starting a pass, since there is nothing to
  // sign in with; otherwise it would block the accounts behind it.
  account_ = "bob";  // no details plist
  db_.notifyDaemonWithOpCode("list");
  upkeep.poll();
  EXPECT_TRUE(db_.firstQueuedUser().isEmpty());
  EXPECT_FALSE(upkeep.isLDBOperationInProgress());

  // The last listing was a day ago, so the date alone would not make one due; the master that does
  // not exist does. The last two entries are the marks of a run, which the pass has to clear.
  writeDetails({{"Password", encryptedString("pw")},
                {"Login Date", "2026/12/11 10:00:00"},
                {"IsScheduleBackupRun", true},
                {"BKPTimestamp", "t"}});
  account_ = "alice";
  db_.notifyDaemonWithOpCode("bckp");
  platform::Clock::advance(daemonldb::LDBUpkeep::kPollTimeMs);  // the timer's poll
  // The pass works on its own thread, so the test waits until the queue is empty and the work has
  // ended before it reads the results and the counter.
  ASSERT_TRUE(vztest::waitUntil([&] { return db_.firstQueuedUser().isEmpty() && !upkeep.isLDBOperationInProgress(); }));
  EXPECT_EQ(db_.ldbDetailForKey("alice", "IsScheduleBackupRun"), false);
  EXPECT_FALSE(db_.ldbDetailForKey("alice", "BKPTimestamp").isValid());
  EXPECT_GT(listings, 0);  // no master: a listing was due
  upkeep.uninitializeLDB();
  platform::Clock::reset();
}

// While one of the daemon's uploads runs the service would refuse the pass's deletions: the poll
// leaves the account queued, untouched, and the next poll after the upload takes it.
TEST_F(LocalDatabase, APassWaitsForTheDaemonsUploadToEnd) {
  platform::Clock::setFixed(QDateTime::fromString("2026/12/12 10:00:00", "yyyy/MM/dd HH:mm:ss"));
  // Atomic, because the hook may be asked on another thread than the one that sets it here.
  std::atomic<bool> uploading{true};
  daemonldb::LDBUpkeep::Hooks hooks;
  hooks.script = [](const QString&, int) { return QByteArray("Invalid account."); };
  hooks.uploadInProgress = [&] { return uploading.load(); };
  daemonldb::LDBUpkeep upkeep(db_, hooks);
  upkeep.initLDB();
  writeDetails(
      {{"Password", encryptedString("pw")}, {"Login Date", "2026/12/11 10:00:00"}, {"IsScheduleBackupRun", true}});
  account_ = "alice";
  db_.notifyDaemonWithOpCode("bckp");

  // Two polls, one by the timer and one direct: neither may start a pass while the upload runs.
  platform::Clock::advance(daemonldb::LDBUpkeep::kPollTimeMs);
  upkeep.poll();
  EXPECT_EQ(db_.firstQueuedUser(), "alice");
  EXPECT_FALSE(upkeep.isLDBOperationInProgress());
  // The mark of the scheduled run is still set, so the account was not even partly handled.
  EXPECT_EQ(db_.ldbDetailForKey("alice", "IsScheduleBackupRun"), true);

  uploading = false;
  // No new notice is given: the account is still queued, and the timer's next poll is enough to
  // take it.
  platform::Clock::advance(daemonldb::LDBUpkeep::kPollTimeMs);
  ASSERT_TRUE(vztest::waitUntil([&] { return db_.firstQueuedUser().isEmpty() && !upkeep.isLDBOperationInProgress(); }));
  EXPECT_EQ(db_.ldbDetailForKey("alice", "IsScheduleBackupRun"), false);
  upkeep.uninitializeLDB();
  platform::Clock::reset();
}

}  // namespace

namespace {

TEST(LDBListingReadiness, OnlyASecondFieldOfExactlyYesIsReady) {
  struct Case {
    QByteArray reply;
    bool ready;
  };
  // Blanks and line ends around the whole reply are ignored, but a blank after the colon belongs
  // to the field, so "x: yes" is not ready. A lone "yes" has no second field, and an empty or null
  // reply counts as not ready.
  for (const Case& c : {Case{"x:yes", true}, Case{" filelist_final:yes\n", true}, Case{"x: yes", false},
                        Case{"yes", false}, Case{"", false}, Case{QByteArray(), false}, Case{"x:no", false}})
    EXPECT_EQ(daemonldb::readinessReplySaysYes(c.reply), c.ready) << c.reply.constData();
}

TEST_F(LocalDatabase, ASixColumnMasterGetsItsTwoColumnsAndTheRunMerged) {
  const QString folder = path(daemonfile::LDBFolder, "alice");
  QDir().mkpath(folder);
  {
    FMDatabase old(folder + "/alice.kv");
    ASSERT_TRUE(old.open());
    // The older form of the table, which lacks the last two of the eight columns a run's record
    // fills.
    ASSERT_TRUE(old.executeUpdate("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),"
                                  "FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool)"));
    // SQLite gives backslashes in a string no special meaning, so the key is stored with its two
    // leading ones.
    ASSERT_TRUE(old.executeUpdate("INSERT INTO FILE_TABLE VALUES('\\\\old','d',1,'NA','NA',0)"));
  }
  VPDatabaseWrapper run;
  ASSERT_TRUE(run.initializeDatabaseAtPath(folder, "alice", false));
  ASSERT_TRUE(run.insertRecord({"\\\\new", "d", 2.0, "NA", "NA", false, "stamp", "NA"}, false, false));
  ASSERT_TRUE(run.unInitializeDatabase());
  // The flag keeps a listing from being due, so the pass goes straight to the merge and can do
  // without hooks.
  writeDetails({{"Password", encryptedString("pw")},
                {"Login Date", "2026/12/11 10:00:00"},
                {"Is listing done for recalculate", true}});
  platform::Clock::setFixed(QDateTime::fromString("2026/12/12 10:00:00", "yyyy/MM/dd HH:mm:ss"));
  daemonldb::LDBUpkeep upkeep(db_, {});
  upkeep.updateDatabase("alice");
  platform::Clock::reset();
  FMDatabase d(folder + "/alice.kv");
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT * FROM FILE_TABLE ORDER BY FILEPATH");
  ASSERT_TRUE(rs && rs->next());  // "\\new" sorts before "\\old"
  // The two columns were added in place: the run's row brings its own stamp, and the row from
  // before gets "NA" and not an empty value.
  EXPECT_EQ(rs->numberOfColumns(), 8);
  EXPECT_EQ(rs->stringForColumnIndex(6), "stamp");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(6), "NA");
}

}  // namespace
