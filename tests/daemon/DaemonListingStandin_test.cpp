// A classic account's listing against the stand-in service and transfer tool (waits pinned):
// delete, listing, readiness, download, delete; the user's database rebuilt from the listing.
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/network/NetworkTrust.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(DaemonListingStandin, ClassicAccountIsRebuiltFromTheServerListing) {
  vztest::StandinSetup world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  resetStringTableForTesting();
  common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  world.service.mapToolPort(873);
  // While the clock is fixed, a wait of the pass moves it forward instead of sleeping; reset() at
  // the end gives the real time back to the tests that follow.
  platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
  ASSERT_TRUE(world.service.createAccount({{"login", "alice"}, {"password", "pw"}, {"type", "KVWIN"}}));
  ASSERT_TRUE(world.service.seedFile("alice", "/Users/alice/a.txt", "hello"));
  // Two blanks in a row: a listing parser that split the whole line at blanks would shorten this
  // name, and the key expected below would be missing.
  ASSERT_TRUE(world.service.seedFile("alice", "/Users/alice/two  blanks.txt", "hi"));

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  VudizuvDaemonController controller(system);
  controller.initLDB();
  daemonldb::DaemonLocalDatabase& db = *controller.localDatabase();
  const QString details = db.pathOf()(daemonfile::LDBDetailsFilePath, "alice");
  ASSERT_FALSE(details.isEmpty());
  ASSERT_TRUE(settings::updateSharedDictionary(details, [](QVariantMap& d) {
    // Replaces the whole dictionary. The password is stored encrypted, as the pass decrypts it
    // before use, and the absent "Account Type" makes this a classic account, listed through the
    // service's scripts.
    d = {{"Password", encryptedString("pw")},
         {"Server Address", "www.vudizuv.test"},
         {"WebDAVServer", "webdav.vudizuv.test"},
         {"Server IP", "127.0.0.1"}};
    return true;
  }));
  // Called directly, so the decision whether a listing is due plays no part here.
  controller.ldbUpkeep()->performListingUsingCGIScript("alice");

  QStringList order;
  // Requests that match none of the three names are passed over, so order holds only the steps
  // this test is about.
  for (const QJsonValue& r : world.service.requests()) {
    const QString path = r.toObject().value("path").toString();
    if (path.contains("delete_mac")) order << "delete";
    if (path.contains("localdb_list")) order << "listing";
    if (path.contains("ldb_file_present")) order << "present";
  }
  // Only the two ends are pinned: a delete and the listing request first, a delete last. How many
  // readiness requests lie between them is left open.
  EXPECT_EQ(order.mid(0, 2), (QStringList{"delete", "listing"}));
  EXPECT_EQ(order.last(), "delete");
  const QString master = daemonldb::masterPath(db.pathOf(), "alice");
  FMDatabase d(master);
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT FILEPATH FROM FILE_TABLE ORDER BY FILEPATH");
  QStringList keys;
  while (rs && rs->next()) keys << rs->stringForColumnIndex(0);
  // The service's /Users/alice/a.txt becomes a key with two leading backslashes and single ones
  // between the parts; the literal doubles each of them.
  EXPECT_EQ(keys, (QStringList{"\\\\Users\\alice\\a.txt", "\\\\Users\\alice\\two  blanks.txt"}));
  // The listing decision reads this date, so a pass that rebuilt the rows without storing it would
  // be followed by another listing.
  EXPECT_FALSE(db.ldbDetailForKey("alice", "Login Date").toString().isEmpty());
  platform::Clock::reset();
}

TEST(DaemonListingStandin, TavAccountIsRebuiltFromTheToolsSearchRecords) {
  vztest::StandinSetup world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  resetStringTableForTesting();
  common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
  ASSERT_TRUE(world.service.createAccount({{"login", "tina"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  ASSERT_TRUE(world.service.seedFile("tina", "/Users/tina/a.txt", "hello"));
  ASSERT_TRUE(world.service.seedFile("tina", "/Users/tina/Deep/b.txt", "hi"));

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("tina"); };
  VudizuvDaemonController controller(system);
  controller.initLDB();
  daemonldb::DaemonLocalDatabase& db = *controller.localDatabase();
  ASSERT_TRUE(settings::updateSharedDictionary(db.pathOf()(daemonfile::LDBDetailsFilePath, "tina"), [](QVariantMap& d) {
    // "Account Type" true sends the listing to the transfer tool's search instead of the scripts,
    // so no web or WebDAV host is given. "NA" means no private key, where the private-key test
    // below has "key".
    d = {{"Password", encryptedString("tavpw")},
         {"Server IP", "127.0.0.1"},
         {"Account Type", true},
         {"Encryption Key", "NA"}};
    return true;
  }));
  controller.ldbUpkeep()->performListingUsingCGIScript("tina");

  FMDatabase d(daemonldb::masterPath(db.pathOf(), "tina"));
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT FILEPATH, FILE_SIZE FROM FILE_TABLE ORDER BY FILEPATH");
  QStringList keys;
  while (rs && rs->next()) keys << rs->stringForColumnIndex(0);
  // SQLite compares text by bytes unless told otherwise, so the capital D of Deep sorts before the
  // small a of a.txt.
  EXPECT_EQ(keys, (QStringList{"\\\\Users\\tina\\Deep\\b.txt", "\\\\Users\\tina\\a.txt"}));
  EXPECT_FALSE(db.ldbDetailForKey("tina", "Login Date").toString().isEmpty());
  // The result set goes before the connection it reads from; a statement still open could keep the
  // file in use during the next pass.
  rs.reset();
  d.close();

  // A listing the tool could not make leaves the database as it was.
  QFile file(daemonldb::masterPath(db.pathOf(), "tina"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // Only the daemon's copy of the password changes. The service still expects "tavpw", so the
  // tool's search is refused and yields no listing.
  db.setLDBDetail("tina", encryptedString("wrong"), "Password");
  controller.ldbUpkeep()->performListingUsingCGIScript("tina");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Comparing bytes is stricter than comparing rows: a master emptied and refilled with the same
  // two files would be noticed too.
  EXPECT_EQ(file.readAll(), before);
  platform::Clock::reset();
}

TEST(DaemonListingStandin, ADamagedDatabaseIsKeptAsideAndRebuiltFromTheListingWithTheRunsWaiting) {
  vztest::StandinSetup world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  resetStringTableForTesting();
  common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
  ASSERT_TRUE(world.service.createAccount({{"login", "tina"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  ASSERT_TRUE(world.service.seedFile("tina", "/Users/tina/a.txt", "hello"));

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("tina"); };
  VudizuvDaemonController controller(system);
  controller.initLDB();
  daemonldb::DaemonLocalDatabase& db = *controller.localDatabase();
  // Listed yesterday: only the damage makes this pass list again.
  ASSERT_TRUE(settings::updateSharedDictionary(db.pathOf()(daemonfile::LDBDetailsFilePath, "tina"), [](QVariantMap& d) {
    // With "Account Type" true and a master in place, the listing decision says no even for a date
    // more than seven days old, so yesterday's date cannot cause the listing seen below.
    d = {{"Password", encryptedString("tavpw")},
         {"Server IP", "127.0.0.1"},
         {"Account Type", true},
         {"Encryption Key", "NA"},
         {"Login Date", "2026/04/30 10:00:00"}};
    return true;
  }));
  const QString master = daemonldb::masterPath(db.pathOf(), "tina");
  const QString folder = QFileInfo(master).path();
  // A run's records wait for the merge.
  VPDatabaseWrapper run;
  // The last argument, false, opens a per-run file beside the master; true would open the master
  // itself.
  ASSERT_TRUE(run.initializeDatabaseAtPath(folder, "tina", false));
  // new.txt is never seeded on the service, so its row can reach the master only through the
  // merge.
  ASSERT_TRUE(run.insertRecord(
      {"\\\\Users\\tina\\new.txt", "2026-05-01 09:00:00 +0000", "3", "NA", "NA", "0", "NA", "NA"}, false, false));
  // Ends the run properly, which leaves its file finished and ready to merge; the private-key test
  // below leaves this call out to act a killed run.
  ASSERT_TRUE(run.unInitializeDatabase());

  // The first content is no SQLite file at all. The second, an empty file, opens as a valid
  // database without tables, so an integrity check alone would pass it; the missing table has to
  // be noticed as well.
  const std::pair<const char*, QByteArray> damages[] = {
      {"not a database", QByteArray(8192, '\x5a')},
      {"no table", QByteArray()},
  };
  for (const auto& [name, bytes] : damages) {
    SCOPED_TRACE(name);
    // Clears the copy kept by the round before, so that the one read below can only come from this
    // round.
    QFile::remove(master + ".corrupt");
    {
      // The block closes the file, and so writes out its bytes, before the upkeep opens the
      // master.
      QFile file(master);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    controller.ldbUpkeep()->updateDatabase("tina");

    QFile kept(master + ".corrupt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    FMDatabase d(master);
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.stringForQuery("PRAGMA quick_check"), "ok");
    auto rs = d.executeQuery("SELECT FILEPATH FROM FILE_TABLE ORDER BY FILEPATH");
    QStringList keys;
    while (rs && rs->next()) keys << rs->stringForColumnIndex(0);
    // a.txt is on the service and in no run, so its row shows that the listing was made again.
    EXPECT_TRUE(keys.contains("\\\\Users\\tina\\a.txt")) << keys.join(' ').toStdString();
    // The run waiting was merged into the rebuilt database (in the first pass; then it is gone).
    if (std::string(name) == "not a database") {
      EXPECT_TRUE(keys.contains("\\\\Users\\tina\\new.txt"));
    }
    rs.reset();
    d.close();
    EXPECT_TRUE(vztest::readText(controller.context().pathForApplicationFile(daemonfile::DaemonTraceFilePath))
                    .contains("The local database of tina is damaged"));
  }
  platform::Clock::reset();
}

// A private-key account's details only say that it has a key ("key"): the listing hands the tool
// a plain copy of the stored key, as the account's runs get it, and removes it afterwards. The
// master is made, and a killed run's records, recovered at start-up, are merged into it.
TEST(DaemonListingStandin, APrivateKeyAccountIsListedWithItsStoredKeyAndItsKilledRunIsMerged) {
  vztest::StandinSetup world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  resetStringTableForTesting();
  common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  // The service holds the key in plain form. The tool must be given the same text, so the stored
  // copy further down encrypts exactly this value.
  ASSERT_TRUE(world.service.createAccount({{"login", "pia"},
                                           {"password", "tavpw"},
                                           {"type", "KVSYNC"},
                                           {"enctype", "PRIVATE"},
                                           {"privateKey", "pia-secret"}}));
  ASSERT_TRUE(world.service.seedFile("pia", "/Users/pia/a.txt", "hello"));

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("pia"); };
  VudizuvDaemonController controller(system);
  controller.initLDB();
  daemonldb::DaemonLocalDatabase& db = *controller.localDatabase();
  ASSERT_TRUE(settings::updateSharedDictionary(db.pathOf()(daemonfile::LDBDetailsFilePath, "pia"), [](QVariantMap& d) {
    // "key" is only a marker. Handed on as it stands it would give --pvt-key=key, which the check
    // of the tool's arguments rules out.
    d = {{"Password", encryptedString("tavpw")},
         {"Server IP", "127.0.0.1"},
         {"Account Type", true},
         {"Encryption Key", "key"}};
    return true;
  }));
  // The key as the main application stores it at sign-in.
  const QString stored = daemonaccounts::storedPrivateKeyFile("pia");
  ASSERT_FALSE(stored.isEmpty());
  QDir().mkpath(QFileInfo(stored).path());
  vztest::writeText(stored, encryptedString("pia-secret"));
  // A run killed while it wrote its records.
  const QString folder = QFileInfo(daemonldb::masterPath(db.pathOf(), "pia")).path();
  QDir().mkpath(folder);
  {
    // The block ends without unInitializeDatabase(), so the file is left as an unfinished run
    // would leave it and needs the recovery that follows.
    VPDatabaseWrapper run;
    ASSERT_TRUE(run.initializeDatabaseAtPath(folder, "pia", false));
    ASSERT_TRUE(run.insertRecord(
        {"\\\\Users\\pia\\new.txt", "2026-05-01 09:00:00 +0000", "3", "NA", "NA", "0", "NA", "NA"}, false, false));
  }
  // The count is of per-run files, not of records. Recovery also queues the account, which the
  // next line checks.
  ASSERT_EQ(db.recoverPerRunFiles(), 1);
  ASSERT_EQ(db.firstQueuedUser(), "pia");

  // Remembers how many tool runs came earlier, so that mid(before) holds those of this pass alone.
  const qsizetype before = world.service.toolRuns().size();
  controller.ldbUpkeep()->updateDatabase("pia");

  const QList<QJsonObject> runs = world.service.toolRuns().mid(before);
  ASSERT_EQ(runs.size(), 1);
  QStringList argv;
  for (const QJsonValue& a : runs[0].value("argv").toArray()) argv << a.toString();
  EXPECT_TRUE(argv.contains("--search")) << argv.join(' ').toStdString();
  EXPECT_FALSE(argv.contains("--pvt-key=key"));
  // The argument carries the path of a key file. "--pvt-key=" has ten characters, so mid(10)
  // leaves the path.
  const QStringList keys = argv.filter(QRegularExpression("^--pvt-key="));
  ASSERT_EQ(keys.size(), 1) << argv.join(' ').toStdString();
  EXPECT_FALSE(QFileInfo::exists(keys[0].mid(10))) << "the plain key copy outlived the listing";
  // The key file is gone by now, so the tool's success is the proof that it held the right key
  // while the search ran.
  EXPECT_EQ(runs[0].value("exit").toInt(), 0) << QJsonDocument(runs[0]).toJson().toStdString();

  FMDatabase d(daemonldb::masterPath(db.pathOf(), "pia"));
  ASSERT_TRUE(d.open());
  auto rs = d.executeQuery("SELECT FILEPATH FROM FILE_TABLE ORDER BY FILEPATH");
  QStringList rows;
  while (rs && rs->next()) rows << rs->stringForColumnIndex(0);
  // a.txt comes from the listing and new.txt from the recovered run, so both sources met in one
  // new master.
  EXPECT_EQ(rows, (QStringList{"\\\\Users\\pia\\a.txt", "\\\\Users\\pia\\new.txt"}));
  rs.reset();
  d.close();
  // Neither finished nor unfinished per-run files may stay, or the next merge would take the same
  // records again.
  EXPECT_TRUE(QDir(folder).entryList({"*.kvt", "*.kvt.progress"}, QDir::Files).isEmpty());
  // Removed by the test itself, so that no later test finds a stored key for this account.
  QFile::remove(stored);
}

// A second-brand account whose quota server is one of the brand's first two numbered web hosts
// is listed by the brand's WebDAV host, the host the main application lists it with.
TEST(DaemonListingStandin, TheSecondBrandsNumberedWebHostsAreListedByTheWebDAVHost) {
  QStringList hosts;
  {
    vztest::StandinSetup world("derivud");
    ASSERT_TRUE(world.ok()) << world.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    world.service.mapToolPort(localizedString("NonSSLPort").toInt());
    ASSERT_TRUE(world.service.createAccount({{"login", "dora"}, {"password", "pw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(world.service.seedFile("dora", "/Users/dora/a.txt", "hello"));

    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("dora"); };
    VudizuvDaemonController controller(system);
    controller.initLDB();
    daemonldb::DaemonLocalDatabase& db = *controller.localDatabase();
    ASSERT_TRUE(
        settings::updateSharedDictionary(db.pathOf()(daemonfile::LDBDetailsFilePath, "dora"), [](QVariantMap& d) {
          // The two hosts differ on purpose: the Host header of a request then tells which entry
          // was used. www1 is one of the numbered hosts that must give way.
          d = {{"Password", encryptedString("pw")},
               {"Server Address", "www1.derivud.test"},
               {"WebDAVServer", "webdav.derivud.test"},
               {"Server IP", "127.0.0.1"}};
          return true;
        }));
    controller.ldbUpkeep()->performListingUsingCGIScript("dora");

    for (const QJsonValue& r : world.service.requests()) {
      const QJsonObject request = r.toObject();
      const QString path = request.value("path").toString();
      // Deletions are left out; the rule is checked for the listing request and the readiness
      // requests only.
      if (path.contains("localdb_list") || path.contains("ldb_file_present"))
        hosts << request.value("headers").toObject().value("host").toString();
    }
  }
  // The brand's table goes with the stand-in's resource folder.
  resetStringTableForTesting();
  ASSERT_FALSE(hosts.isEmpty());
  // Repeated requests to one host shrink to one entry, so a single request to www1 would leave two
  // entries and fail the comparison.
  hosts.removeDuplicates();
  EXPECT_EQ(hosts, QStringList{"webdav.derivud.test"});
}
