// Automatic sync against the stand-in service and transfer tool, with the daemon's own services:
// a classic account's candidates go out in one batch of delete requests and the "unlink" answers
// remove exactly their rows at the merge; a TAV account's image goes with its thumbnails through
// the tool, and a path the server no longer had counts as deleted.
#include "StandinSetup.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBKeys.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/AutomaticSync.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/MachineDetailsUpload.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AutosyncStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    // This date lies 40 days after the date that prepare() gives the missing files: 9 days left in
    // March, 30 in April and 1 in May.
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    ASSERT_TRUE(local_.isValid());
    docs_ = local_.path() + "/Docs";
    QDir().mkpath(docs_);
  }
  void TearDown() override { platform::Clock::reset(); }

  // The account's details, backup set and master: `present` files here and on the server,
  // `missing` files only on the server, first found missing 40 days ago.
  void prepare(const QString& account, const QVariantMap& details, int present, const QStringList& missing) {
    VudizuvDaemonController::System system;
    // The console user is fixed to "alice" whichever account a test prepares, so nothing depends
    // on who is logged in on the machine running the tests.
    system.consoleUser = [] { return QStringLiteral("alice"); };
    controller_ = std::make_unique<VudizuvDaemonController>(system);
    controller_->initLDB();
    daemonldb::DaemonLocalDatabase& db = *controller_->localDatabase();
    const QString ldbFolder = db.pathOf()(daemonfile::LDBFolder, account);
    QDir().mkpath(ldbFolder);
    // The callback replaces the whole dictionary with the test's details and returns true to have
    // it saved.
    ASSERT_TRUE(
        settings::updateSharedDictionary(db.pathOf()(daemonfile::LDBDetailsFilePath, account), [&](QVariantMap& d) {
          d = details;
          d.insert("BKPTimestamp", "T2");
          return true;
        }));
    // The backup set lists only the Docs folder, so the rows added below all lie inside what the
    // account backs up.
    const QString backupSet = db.pathOf()(daemonfile::BackupsetPath, account);
    QDir().mkpath(QFileInfo(backupSet).path());
    ASSERT_TRUE(platform::plist::writeFile(backupSet, QStringList{docs_}));
    VPDatabaseWrapper master;
    master.initializeDatabaseAtPath(ldbFolder, account, true);
    // Adds one file to the master in the database's own path form, with a size of 5 whatever is on
    // disk. The last value is the date the file was first found missing, or "NA" for a file that
    // is present.
    const auto row = [&](const QString& file, const QString& syncDate) {
      ASSERT_TRUE(master.insertValues(
          {ldb::ldbWindowsPathWithString(file, false, {}), "lmd", 5, "NA", "NA", false, "T1", syncDate}, "FILE_TABLE"));
    };
    for (int i = 0; i < present; ++i) {
      const QString file = docs_ + QStringLiteral("/kept%1.txt").arg(i);
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      row(file, "NA");
    }
    // A missing file gets a row and a copy on the server but none on disk, which is what makes it
    // a candidate for deletion.
    for (const QString& name : missing) {
      row(docs_ + "/" + name, "2026-03-22 10:00:00 +0000");
      ASSERT_TRUE(world_.service.seedFile(account, docs_ + "/" + name, "x"));
    }
    // Closed here because the sync and the helpers below open the same database through
    // connections of their own.
    master.closeDatabase();
  }
  // Returns the rows that do not belong to the present files, so an empty list means the
  // candidates' rows are gone. A database that cannot be opened gives an empty list too;
  // rowCount() answers -1 in that case, which is why tests check both.
  QStringList keys(const QString& account) {
    FMDatabase d(daemonldb::masterPath(controller_->localDatabase()->pathOf(), account));
    if (!d.open()) return {};
    auto rs = d.executeQuery("SELECT FILEPATH FROM FILE_TABLE WHERE FILEPATH NOT LIKE '%kept%' ORDER BY 1");
    QStringList out;
    while (rs && rs->next()) out << rs->stringForColumnIndex(0);
    return out;
  }
  int rowCount(const QString& account) {
    FMDatabase d(daemonldb::masterPath(controller_->localDatabase()->pathOf(), account));
    if (!d.open()) return -1;
    auto rs = d.executeQuery("SELECT COUNT(*) FROM FILE_TABLE");
    return rs && rs->next() ? rs->intForColumnIndex(0) : -1;
  }
  // Lists the paths the service holds for the account, in its "files" area unless another is
  // named.
  QStringList serverPaths(const QString& account, const QString& area = "files") {
    QStringList out;
    for (const QJsonValue& e : world_.service.dump(account, area).value("entries").toArray())
      out << e.toObject().value("path").toString();
    return out;
  }

  // Writes `value` as the whole of the shared property list `file`, making its folder.
  static void writePlist(const QString& file, const QVariantMap& value) {
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(settings::updateSharedDictionary(file, [&](QVariantMap& d) {
      d = value;
      return true;
    }));
  }

  // The controller is declared last and so is destroyed first, while the service and the temporary
  // folder it works with still exist.
  vztest::StandinSetup world_;
  QTemporaryDir local_;
  QString docs_;
  std::unique_ptr<VudizuvDaemonController> controller_;
};

TEST_F(AutosyncStandin, AClassicAccountsCandidatesGoInOneBatchAndTheirRowsLeaveAtTheMerge) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "alice"}, {"password", "pw"}, {"type", "KVWIN"}}));
  QStringList missing;
  for (int i = 0; i < 5; ++i) missing << QStringLiteral("gone%1.txt").arg(i);
  // The false account type makes this a classic account, whose deletions go to the service as web
  // requests and not through the transfer tool.
  prepare("alice",
          {{"Password", encryptedString("pw")},
           {"User Name", "alice"},
           {"Server Address", "www.vudizuv.test"},
           {"WebDAVServer", "webdav.vudizuv.test"},
           {"Server IP", "127.0.0.1"},
           {"Account Type", false}},
          95, missing);

  daemonldb::AutomaticSync sync(*controller_->localDatabase(), controller_->databases().automaticSyncServices());
  sync.performAutosync("alice");

  // Counts the delete requests among everything the service was asked. Five files must make one
  // request, not five.
  int batches = 0;
  for (const QJsonValue& r : world_.service.requests())
    if (r.toObject().value("path").toString().contains("delete_mac")) ++batches;
  EXPECT_EQ(batches, 1);
  EXPECT_TRUE(keys("alice").isEmpty()) << keys("alice").join(", ").toStdString();
  // The master began with 95 + 5 = 100 rows. Exactly 95 left means the merge took the candidates
  // and nothing else.
  EXPECT_EQ(rowCount("alice"), 95);
  for (const QString& name : missing) EXPECT_FALSE(serverPaths("alice").contains(docs_ + "/" + name));
}

TEST_F(AutosyncStandin, ATavImageGoesWithItsThumbnailsAndAPathTheServerLackedCountsAsDeleted) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "tina"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  // 98 present files and the photo make 99 rows; the one added by hand below makes 100.
  prepare("tina", {{"Password", encryptedString("tavpw")}, {"Server IP", "127.0.0.1"}, {"Account Type", true}}, 98,
          {"photo.jpg"});
  // A row whose file the server never had: the tool reports it missing.
  {
    VPDatabaseWrapper master;
    ASSERT_TRUE(
        master.openDatabaseAtPath(controller_->localDatabase()->pathOf()(daemonfile::LDBFolder, "tina"), "tina.kv"));
    // Inserted directly because prepare() would also put the file on the server, and this one must
    // be unknown there.
    ASSERT_TRUE(master.insertValues({ldb::ldbWindowsPathWithString(docs_ + "/never.txt", false, {}), "lmd", 5, "NA",
                                     "NA", false, "T1", "2026-03-22 10:00:00 +0000"},
                                    "FILE_TABLE"));
  }
  const auto writeTinasPlist = [&](int id, const QVariantMap& value) {
    writePlist(controller_->localDatabase()->pathOf()(id, "tina"), value);
  };
  // Supplies the server address and the default key for the login, which the sync reads from files
  // of their own.
  writeTinasPlist(daemonfile::LastUserLoginDetailsFilePath, {{"tina", "127.0.0.1"}});
  writeTinasPlist(daemonfile::DefaultKeyPath, {{"tina", "DEFAULT"}});

  daemonldb::AutomaticSync sync(*controller_->localDatabase(), controller_->databases().automaticSyncServices());
  sync.performAutosync("tina");

  // The deletion's run (the operation record's upload, which follows it, may be logged first).
  QList<QJsonObject> deletions;
  for (const QJsonObject& r : world_.service.toolRuns())
    if (r.value("argv").toArray().contains(QJsonValue("--delete-items"))) deletions << r;
  // Both candidates go in a single run of the tool.
  ASSERT_EQ(deletions.size(), 1);
  QStringList argv;
  for (const QJsonValue& a : deletions[0].value("argv").toArray()) argv << a.toString();
  EXPECT_TRUE(argv.contains("--port=443"));
  // The destination is the root of the account's area, not one of the files, so the paths to
  // delete do not show up here.
  EXPECT_EQ(argv.last(), "tina@127.0.0.1::derivud/");
  EXPECT_TRUE(deletions[0].value("passwordMatched").toBool());
  EXPECT_FALSE(serverPaths("tina").contains(docs_ + "/photo.jpg"));
  EXPECT_TRUE(keys("tina").isEmpty()) << keys("tina").join(", ").toStdString();
  // Both rows are gone, including that of never.txt. A path the server did not have must count as
  // deleted, or its row would stay a candidate at each later sync.
  EXPECT_EQ(rowCount("tina"), 98);
  // The list of paths handed to the tool must not stay behind after the run.
  EXPECT_FALSE(
      QFile::exists(controller_->localDatabase()->pathOf()(daemonfile::RootUserFolder, "tina") + "/DeleteFiles.txt"));
}

// A scheduled run's log is open on the main thread's current operation while the upkeep's sync
// deletes: the sync's lines go to a log of its own, which goes up with the sync's record; the
// run's log stays open with the run's lines alone and goes up with the run's record. A log an
// earlier start left in the shared session folder goes with the first upload.
TEST_F(AutosyncStandin, ASyncDuringAScheduledRunKeepsItsLogApartFromTheRuns) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "tina"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  prepare("tina", {{"Password", encryptedString("tavpw")}, {"Server IP", "127.0.0.1"}, {"Account Type", true}}, 98,
          {"photo.jpg"});
  daemonldb::DaemonLocalDatabase& db = *controller_->localDatabase();
  const auto writeTinasPlist = [&](int id, const QVariantMap& value) { writePlist(db.pathOf()(id, "tina"), value); };
  writeTinasPlist(daemonfile::LastUserLoginDetailsFilePath, {{"tina", "127.0.0.1"}});
  writeTinasPlist(daemonfile::DefaultKeyPath, {{"tina", "DEFAULT"}});
  const QString root = db.pathOf()(daemonfile::RootUserFolder, "tina");
  const QString sessions = root + "/SessionUpload/Sch";
  QDir().mkpath(sessions);
  const QString leftover = "04-30-2026_04302026090000.txt";
  vztest::writeText(sessions + "/" + leftover, "left by an earlier start\r\n");

  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  // The log controller is one object for the whole process, so its file and folder are cleared for
  // the next test. Waiting comes first, because an upload still running would lose the paths it
  // works with.
  const auto reset = qScopeGuard([&] {
    log.waitForUpload();
    log.setOperationSessionFile(QString());
    log.setSessionPath(QString());
  });
  // With no file set, the first message below opens a new log in the sessions folder. That log
  // stands for the scheduled run's.
  log.setOperationSessionFile(QString());
  log.setSessionPath(sessions);
  log.appendOperationMessage("run: started");
  const QString runLog = log.operationSessionFile();
  ASSERT_FALSE(runLog.isEmpty());

  daemonldb::AutomaticSync sync(db, controller_->databases().automaticSyncServices());
  sync.performAutosync("tina");
  // Written after the sync, this line shows that the run's log is still the current one and can be
  // added to.
  log.appendOperationMessage("run: ended");

  EXPECT_EQ(log.operationSessionFile(), runLog);
  EXPECT_EQ(vztest::readText(runLog), "run: started\r\nrun: ended\r\n");

  const QString machine =
      daemonldb::machineFolderName(false, {}, daemonaccounts::remoteFolderName(platform::computerName()));
  const QString remote = "/backup_restore_logs_do_not_delete/" + machine;
  const QString local = root + "/SessionUpload/" + machine + "/";
  const QString onService = world_.service.storeFolder() + "/accounts/tina/files" + remote;
  // Lists the uploaded logs as "name: text", sorted by name. Trimming removes the final line end
  // but keeps those between lines.
  const auto logsOnService = [&] {
    QStringList logs;
    for (const QString& name : QDir(onService + "/log").entryList(QDir::Files, QDir::Name))
      logs << name + ": " + vztest::readText(onService + "/log/" + name).trimmed();
    return logs;
  };
  log.waitForUpload();
  const QStringList afterSync = logsOnService();
  // Two logs are up: the leftover and the sync's own. The run's log is missing because it is still
  // open. The leftover sorts first, as its name begins with 04-30.
  ASSERT_EQ(afterSync.size(), 2) << afterSync.join("\n").toStdString();
  EXPECT_EQ(afterSync[0], leftover + ": left by an earlier start");
  // The name is the text before the first colon, in the form the helper above builds.
  const QString syncLog = afterSync[1].section(':', 0, 0);
  EXPECT_NE(syncLog, QFileInfo(runLog).fileName());
  EXPECT_TRUE(afterSync[1].contains("Deleted: " + docs_ + "/photo.jpg")) << afterSync[1].toStdString();
  EXPECT_FALSE(afterSync[1].contains("run:")) << afterSync[1].toStdString();
  const QStringList dayFiles = QDir(onService).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(dayFiles.size(), 1);
  // The sync's record names its log, which ties the two together on the service.
  EXPECT_TRUE(vztest::readText(onService + "/" + dayFiles[0]).contains(syncLog));

  // The run ends: its record takes its own log.
  log.appendMessageSessionUpload(
      OnlineLogController::Account{world_.service.vptavTool(), "tina", "tavpw", "127.0.0.1", true, true, {}},
      OnlineLogController::sessionRecord("2026-05-01 10:00:00", "tina", "Success", "the run", "Backup",
                                         QFileInfo(runLog).fileName()),
      local, remote);
  log.waitForUpload();
  QStringList expected = afterSync;
  expected << QFileInfo(runLog).fileName() + ": run: started\r\nrun: ended";
  // The order of the run's log and the sync's log depends on their names, so the expected list is
  // sorted like the listing.
  expected.sort();
  EXPECT_EQ(logsOnService(), expected) << logsOnService().join("\n").toStdString();
}

TEST_F(AutosyncStandin, TheMachineDetailsReachTheirAccountWhateverTheSharedAccountHolds) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "tina"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  prepare("tina", {{"Password", encryptedString("tavpw")}, {"Server IP", "127.0.0.1"}, {"Account Type", true}}, 3, {});
  daemonldb::DaemonLocalDatabase& db = *controller_->localDatabase();
  writePlist(db.pathOf()(daemonfile::LastUserLoginDetailsFilePath, "tina"), {{"VudizuvUsername", "tina"}});
  writePlist(db.pathOf()(daemonfile::DefaultKeyPath, "tina"), {{"tina", "DEFAULT"}});
  writePlist(db.pathOf()(daemonfile::MultiplePCStateFilePath, "tina"),
             {{"tina", QVariantMap{{"EnableMultipleMacBackupKey", "2"}, {"MultipleMacFolderName", ""}}}});
  // The marker is an empty file, so only its existence can matter.
  const QString marker = db.pathOf()(daemonfile::TavUserDetails, "tina");
  QDir().mkpath(QFileInfo(marker).path());
  QFile(marker).open(QIODevice::WriteOnly);
  const QString machine =
      daemonldb::machineFolderName(false, {}, daemonaccounts::remoteFolderName(platform::computerName()));
  ASSERT_FALSE(machine.isEmpty());
  const QString folder = db.pathOf()(daemonfile::RootUserFolder, "tina") + "/SessionUpload/" + machine;
  QDir().mkpath(folder);
  QFile stamp(folder + "/BackupTime.txt");
  ASSERT_TRUE(stamp.open(QIODevice::WriteOnly));
  stamp.write("05/01/2026 10:00:00 AM");
  // Closing writes the buffered time to disk, so the upload can read it.
  stamp.close();

  // The controller's shared account holds another account's values, set before the upkeep's
  // upload and queued after it: the upkeep names its own account and leaves these alone.
  ASSERT_TRUE(world_.service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVSYNC"}}));
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  // These values live in the process-wide log controller. They are cleared only after the queue is
  // empty, as a waiting upload may still need them.
  const auto resetShared = qScopeGuard([&] {
    log.waitForUpload();
    log.setUserName(QString());
    log.setPassword(QString());
    log.setServerIp(QString());
    log.setExecuterPath(QString());
    log.setTavUser(false);
  });
  log.setUserName("ann");
  log.setPassword("annpw");
  log.setServerIp("127.0.0.1");
  log.setExecuterPath(world_.service.vptavTool());
  log.setTavUser(true);

  daemonldb::MachineDetailsUpload upload(db, controller_->databases().machineDetailsServices());
  // The details are sent for tina by name, although the shared account is ann's at this moment.
  ASSERT_TRUE(upload.systemInfoUpdate("tina"));
  const QString annRemote = "/backup_restore_logs_do_not_delete/ann-vm";
  // This call names no account, so it uses the shared values set above. It reaches ann's folder
  // only if the upload for tina left them unchanged.
  log.appendMessageSessionUpload(
      OnlineLogController::sessionRecord("2026-05-01 10:00:00", "ann", "Success", "ann's run", "Backup", {}),
      world_.root.path() + "/ann/SessionUpload/vm/", annRemote);
  log.waitForUpload();
  const QJsonArray events = world_.service.events("machine-details");
  ASSERT_EQ(events.size(), 1) << QJsonDocument(events).toJson().toStdString();
  EXPECT_EQ(events[0].toObject().value("login").toString(), "tina");
  // Three rows of 5 bytes each make 15. The size comes from the master's rows, since the files on
  // disk are empty.
  EXPECT_EQ(events[0].toObject().value("QuotaSize").toString(), "15 bytes");
  EXPECT_EQ(events[0].toObject().value("FileCount").toString(), "3");
  // The last backup time is the text of BackupTime.txt, passed on as it stands.
  EXPECT_EQ(events[0].toObject().value("LastBackup").toString(), "05/01/2026 10:00:00 AM");
  EXPECT_EQ(
      QDir(world_.service.storeFolder() + "/accounts/ann/files" + annRemote).entryList({"*.xml"}, QDir::Files).size(),
      1);
  // Together with the check before it, this shows that ann's record went to her account and not to
  // tina's.
  EXPECT_FALSE(QFileInfo::exists(world_.service.storeFolder() + "/accounts/tina/files" + annRemote));
}

}  // namespace
