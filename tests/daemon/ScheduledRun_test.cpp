// Scheduled jobs that really run: the launch hands the backup set to the run core, and the stand-in
// tool and service carry the transfer. The tool's recorded argument vectors and password
// variables, the shared chunk queue, the end report and "bckp", the retries on a pinned clock with
// the give-up, the error-file rules, the cancel and the cut-off.
#include "AccountServiceDoubles.h"
#include "BandwidthFiles.h"
#include "ReporterDoubles.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/database/DaemonFlagPlist.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBDetails.h"
#include "common/database/LDBKeys.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/logs/KVLogger.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/engines/RunFiles.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using settings::DaemonPreferences;
using Item = VudizuvScheduleItem;

class ScheduledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    // No tunnel runs here: the tunnel program is one that is not there, so a launch of the tunnel
    // is only traced.
    const QString table = world_.service.resourceFolder() + "/Localizable.plist";
    QVariantMap strings = platform::plist::readDictionary(table);
    strings.insert("SchedulerSTunnelPath", QString(world_.root.path() + "/no-tunnel-program"));
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    resetStringTableForTesting();
    ASSERT_TRUE(world_.service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(world_.service.createAccount(
        {{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}}));
    world_.service.mapToolPort(localizedString("NonSSLPort").toInt());
    world_.service.mapToolPort(localizedString("DSSLPort").toInt());
    world_.service.mapToolPort(443);
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [this](int status) { exits_ << status; };
    // What is reported goes into the watch (the reports still go out; thumbnails where a test
    // asks); the account look-ups find nothing and are noted.
    system.accounts = vztest::accountsWithoutLookUp(&lookUps_);
    controller_ = std::make_unique<VudizuvDaemonController>(vztest::watchReports(system, reportWatch_));
    controller_->initLDB();
    // The upkeep's 30-second poll would take the account a job queued ("bckp") before the test
    // looks at it, once the job takes that long on a busy machine.
    controller_->ldbUpkeep()->stopPolling();
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, false);
  }
  void TearDown() override {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    platform::Clock::reset();
  }

  QString path(int id) { return controller_->context().pathForApplicationFile(id); }
  engines::ScheduledBackupRun& run() { return *controller_->backupRun(); }
  QString state() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"); }
  QString session() { return vztest::readText(controller_->context().sessionFile()); }
  // How often the launch started the job's tunnel.
  qsizetype tunnelLaunches() {
    return vztest::readText(path(daemonfile::DaemonTraceFilePath)).count("Start of launchStunnel  ");
  }

  // The job of `login` (a classic account unless `tav`) on the files of `set`, launched as the
  // due check does after its checks.
  // `accountName`: the account's name when it differs from the login.
  void launch(const QString& login, const QString& password, const QStringList& set, bool tav = false,
              const QString& accountName = QString()) {
    ScheduledJob job;
    job.account = accountName.isEmpty() ? login : accountName;
    job.login = login;
    job.serverName = "127.0.0.1";
    job.userAtServer = login + "@127.0.0.1";
    job.password = password;
    job.tav = tav;
    job.backupSetFile = world_.root.path() + "/" + login + "-set.plist";
    ASSERT_TRUE(platform::plist::writeFile(job.backupSetFile, QVariant(set)));
    Item item;
    item.setUsername(login);
    item.setVudizuvUserName(job.account);
    item.setScheduleTime(platform::Clock::now());
    item.setFrequency(Item::Daily);
    job.item = item;
    job.sessionFile = world_.root.path() + "/session.txt";
    job.destination = controller_->launcher().destinationFor(job.account);
    controller_->launcher().readCutOff(job);
    if (tav) controller_->jobState().bandwidthFiles = vztest::bandwidthFileOptions(login);
    controller_->launcher().startProcessForUser(job);
  }
  // The TAV account `login` uses the service's key.
  // The account's key is the service's default one: the file is the account's (named by its
  // account name, the login when it has no other), its entry keyed by the login.
  void markDefaultKey(const QString& login, const QString& accountName = QString()) {
    controller_->context().setAccountNames(accountName.isEmpty() ? login : accountName, login);
    QDir().mkpath(QFileInfo(path(daemonfile::DefaultKeyPath)).path());
    ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::DefaultKeyPath), QVariantMap{{login, "DEFAULT"}}));
  }
  // Waits for the job's end: nothing running, state "0".
  void waitForEnd(std::chrono::seconds bound = vztest::kRunBound) {
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return !controller_->jobState().isJobInHand() && !controller_->jobState().isTransferring(); }, bound))
        << session().toStdString();
    run().waitForListWriter();
  }
  QStringList files(const QString& folder, int count, int bytes = 3) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
      const QString file = folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
      vztest::writeText(file, QString(bytes, u'x'));
      out << file;
    }
    return out;
  }
  // The engines' runs of the tool (the session record's upload is a run of its own).
  QList<QJsonObject> engineRuns(qsizetype from = 0) {
    QList<QJsonObject> out;
    for (const QJsonObject& r : world_.service.toolRuns().mid(from))
      if (argv(r).join(' ').contains(QRegularExpression("--errlog-from=\\S*/Scheduler/Engine[12]Error.txt"))) out << r;
    return out;
  }
  // Each engine's first run since `from` (its first start), engine 1's first; retries and
  // restarts of an engine may be logged before the other engine's first start.
  QList<QJsonObject> firstStarts(qsizetype from) {
    QList<QJsonObject> out;
    for (const char* list : {"SchedSourceA.txt", "SchedSourceB.txt"})
      for (const QJsonObject& r : engineRuns(from))
        if (argv(r).value(12).endsWith(QLatin1String(list))) {
          out << r;
          break;
        }
    return out;
  }
  static QString describe(const QList<QJsonObject>& runs) {
    QString out;
    for (const QJsonObject& r : runs) out += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    return out;
  }
  static QStringList argv(const QJsonObject& run) {
    QStringList out;
    for (const QJsonValue& v : run.value("argv").toArray()) out << v.toString();
    return out;
  }

  vztest::StandinSetup world_;
  vztest::ReportWatch reportWatch_;
  // Raised by the run after each engine end it handled (where a test asks for it).
  std::atomic<int> endsHandled_{0};
  QStringList lookUps_;
  std::unique_ptr<VudizuvDaemonController> controller_;
  QList<int> exits_;
};

// The classic argument vectors: 16 elements in the daemon's order, no cancel file, the bare
// destination at a first start, and the password only in the engine's environment.
TEST_F(ScheduledRun, ClassicFirstStartsDirectThroughTheTunnelAndForThisMac) {
  struct Case {
    const char* name;
    bool tunnel;
    QString folder;
    QString destination;
  };
  const QString direct = localizedString("NonSSLPort"), tunnel = localizedString("DSSLPort");
  const QList<Case> cases = {
      {"direct", false, "", "ann@127.0.0.1::derivud"},
      {"tunnel", true, "", "ann@localhost::derivud"},
      {"multiple-Mac", false, "LAB_MAC", "ann@127.0.0.1::derivud/LAB_MAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype before = world_.service.toolRuns().size();
    const qsizetype tunnelsBefore = tunnelLaunches();
    DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, c.tunnel);
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& map) {
      map.insert("ann", QVariantMap{{settings::MultipleMacState::kEnableKey, c.folder.isEmpty() ? "0" : "1"},
                                    {settings::MultipleMacState::kFolderNameKey, c.folder}});
      return true;
    }));
    QTemporaryDir set;
    launch("ann", "annpw", files(set.path(), 2));
    if (c.tunnel) {
      // No tunnel runs here: both first starts fail, and the job is cancelled while they wait.
      ASSERT_TRUE(vztest::waitUntil([&] { return firstStarts(before).size() == 2; }, vztest::kRunBound))
          << describe(world_.service.toolRuns()).toStdString() << session().toStdString();
      controller_->launcher().run().cancel(QString());
    }
    waitForEnd();
    // A run that goes through sends each of the two one-file chunks once.
    if (!c.tunnel) {
      EXPECT_EQ(engineRuns(before).size(), 2) << describe(world_.service.toolRuns()).toStdString();
    }
    const QList<QJsonObject> runs = firstStarts(before);
    ASSERT_EQ(runs.size(), 2) << describe(world_.service.toolRuns()).toStdString();
    for (const QJsonObject& r : runs) {
      const QStringList a = argv(r);
      const bool one = a.value(12).endsWith("SchedSourceA.txt");
      EXPECT_EQ(r.value("argv0").toString(), localizedPath("SchedulerExecuterPath"));
      EXPECT_EQ(a, QStringList({"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765",
                                "--timeout=900", "--port=" + (c.tunnel ? tunnel : direct),
                                "--errlog-from=" + path(one ? daemonfile::SchedulerEngine1ErrorPath
                                                            : daemonfile::SchedulerEngine2ErrorPath),
                                "--progress", "--block-size=30720",
                                "--files-from=" + path(one ? daemonfile::SchedulerSourceAFilePath
                                                           : daemonfile::SchedulerSourceBFilePath),
                                "--chk-cancel=" + path(daemonfile::SchedulerRSyncCancelFilePath), "/", c.destination}));
      EXPECT_FALSE(a.join(' ').contains("annpw"));
      EXPECT_EQ(r.value("passwordVariable").toString(), "RSYNC_PASSWORD");
      EXPECT_TRUE(r.value("passwordSet").toBool());
      if (!c.tunnel) {
        EXPECT_TRUE(r.value("passwordMatched").toBool());
      }
      if (!one) {
        EXPECT_EQ(r.value("shell").toString(), "/bin/sh");
      }
    }
    EXPECT_EQ(tunnelLaunches() - tunnelsBefore, c.tunnel ? 1 : 0);
    EXPECT_EQ(state(), "0");
    if (c.tunnel) {
      EXPECT_EQ(reportWatch_.reports.count(engines::ScheduledRunEnding::kCancelled), 1);
    }
  }
}

// A TAV run that backed up an image makes its thumbnails and uploads them to the account.
TEST_F(ScheduledRun, ATavRunUploadsTheThumbnailsOfItsImages) {
  reportWatch_.thumbnails = true;
  markDefaultKey("jdoe");
  QTemporaryDir set;
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString photo = set.path() + "/photo.jpg";
  ASSERT_TRUE(image.save(photo, "JPG"));
  launch("jdoe", "tavpw", {photo}, true);
  waitForEnd();
  QStringList thumbs;
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        thumbs.clear();
        for (const QJsonValue& e : world_.service.dump("jdoe", "thumbs").value("entries").toArray())
          thumbs << e.toObject().value("path").toString();
        return thumbs.size() == 2;
      },
      vztest::kRunBound))
      << thumbs.join(",").toStdString() << session().toStdString();
  for (const QString& thumb : thumbs) EXPECT_TRUE(thumb.startsWith(photo + "_TH")) << thumb.toStdString();
}

// A job of a multiple-Mac account with automatic sync on: its mode line says so, its database
// keys and its session record go under the machine folder the launch read.
TEST_F(ScheduledRun, AMultipleMacJobWithAutosyncKeysAndRecordsUnderItsMachineFolder) {
  ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& map) {
    map.insert("ann", QVariantMap{{settings::MultipleMacState::kEnableKey, "1"},
                                  {settings::MultipleMacState::kFolderNameKey, "LAB_MAC"}});
    return true;
  }));
  const QString preferences = controller_->localDatabase()->pathOf()(daemonfile::ApplicationPreferenceFile, "ann");
  ASSERT_TRUE(settings::updateSharedDictionary(preferences, [&](QVariantMap& map) {
    map.insert("ann", QVariantMap{{settings::prefkeys::kAutomaticSync, true}});
    return true;
  }));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 1));
  waitForEnd();
  EXPECT_TRUE(session().contains("Compression on transmission, Mirroring , Autosync enabled"))
      << session().toStdString();
  EXPECT_EQ(controller_->jobState().run.mFolderNameForMultiplePCBackup, "LAB_MAC");
  // The rules the run's records are keyed with (the merged rows are checked in RunRecordKeys).
  EXPECT_EQ(controller_->databases().runKeyRules().multipleMacFolder, "LAB_MAC");
  OnlineLogController::sharedOnlineLogController().waitForUpload();
  const QString records = world_.service.storeFolder() + "/accounts/ann/files/backup_restore_logs_do_not_delete/LAB";
  EXPECT_FALSE(QDir(records).entryList({"*.xml"}, QDir::Files).isEmpty()) << records.toStdString();
}

// The scripting command's cancel with nothing running still has its session line.
// The status menu's Cancel after the last job ended (its log still the context's): that log
// stays as the job left it, and a stop request that comes then is only cleared.
TEST_F(ScheduledRun, ACancelWithNoJobInHandLeavesTheLastJobsLogAsItEnded) {
  controller_->context().setSessionFile(world_.root.path() + "/session.txt");
  vztest::writeText(world_.root.path() + "/session.txt", "Successfully completed backup\n");
  const QString before = session();
  controller_->handleCancelBackupCommand();
  ASSERT_TRUE(SchedulerState::requestStop());
  controller_->checkForStopTransfer();
  EXPECT_EQ(session(), before);
  EXPECT_EQ(SchedulerState::read(), SchedulerState::kIdle);
}

// An unreadable folder of the set has its line, and the run is no success.
TEST_F(ScheduledRun, AnUnreadableFolderIsLoggedAndTheRunIsNoSuccess) {
  QTemporaryDir set;
  files(set.path(), 1);
  files(set.path() + "/closed", 1);
  {
    vztest::ScopedUnreadableFolder closed(set.path() + "/closed");
    launch("ann", "annpw", {set.path()});
    waitForEnd();
  }
  EXPECT_EQ(session().count("Error: " + set.path() + "/closed Reason: Permission denied"), 1)
      << session().toStdString();
  EXPECT_FALSE(session().contains("Successfully completed backup")) << session().toStdString();
}

// 1,901 files: chunks of 950, 950 and 1; an engine that has ended takes chunk 2 with the
// restart's line; one "Backup completed successfully." record goes up and "bckp" is queued.
TEST_F(ScheduledRun, ThreeChunksShareOneQueueAndTheRunCompletesOnce) {
  ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& map) {
    map.insert("ann", QVariantMap{{settings::MultipleMacState::kEnableKey, "1"},
                                  {settings::MultipleMacState::kFolderNameKey, "LAB_MAC"}});
    return true;
  }));
  QTemporaryDir set;
  files(set.path(), 1901);
  // The account's "Interactive" folder, where this run's source lists lie, also holds the main
  // application's files and the person's pause and throttle files.
  const QString list =
      settings::applicationFilePath("SchedulerSourceAFilePath", settings::path_form::kUserStandardized, "ann");
  const QString shared = QFileInfo(list).path();
  const QMap<QString, QString> others{
      {"SourceA.txt", "/a"}, {"Chunk_0.txt", "/a"}, {"pause.txt", "0"}, {"bw_classic.txt", "0"}};
  for (auto it = others.begin(); it != others.end(); ++it) vztest::writeText(shared + "/" + it.key(), it.value());
  launch("ann", "annpw", {set.path()});
  waitForEnd();
  // The run's own lists there are gone, the rest stays.
  const QStringList left = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_TRUE(left.filter("SchedSource").isEmpty()) << left.join(", ").toStdString();
  for (const QString& name : others.keys()) EXPECT_TRUE(left.contains(name)) << name.toStdString();

  const QList<QJsonObject> runs = engineRuns();
  ASSERT_EQ(runs.size(), 3) << describe(world_.service.toolRuns()).toStdString();
  // The log holds each run at its end, so the first line is the engine that ended first. The
  // one-file third chunk (its destination ends in "/") may end before the other engine's first
  // chunk does.
  EXPECT_EQ(argv(runs[0]).last(), "ann@127.0.0.1::derivud/LAB_MAC");
  const auto third =
      std::find_if(runs.begin(), runs.end(), [&](const QJsonObject& run) { return argv(run).last().endsWith('/'); });
  ASSERT_NE(third, runs.end()) << describe(world_.service.toolRuns()).toStdString();
  EXPECT_EQ(argv(*third).last(), "ann@127.0.0.1::derivud/LAB_MAC/");
  // The engine that ended first takes it, unless the list writer had not written it yet at that
  // engine's end (a loaded machine): then the other engine, ending later, takes it. Either way it
  // goes to one of the two engines' lists, and the two first chunks went one to each.
  const QString firstList = argv(runs[0]).value(12);
  const QJsonObject& other = runs[third == runs.begin() + 1 ? 2 : 1];
  EXPECT_EQ(argv(other).last(), "ann@127.0.0.1::derivud/LAB_MAC");
  EXPECT_NE(argv(other).value(12), firstList);
  EXPECT_TRUE(argv(*third).value(12) == firstList || argv(*third).value(12) == argv(other).value(12));
  EXPECT_EQ(run().engines().mBackupsetFileCount.load(), 3);
  EXPECT_EQ(run().totalFileCount(), 1901);
  EXPECT_EQ(run().progress().mSuccessCount, 1901);
  EXPECT_EQ(world_.service.dump("ann").value("entries").toArray().size() >= 1901, true);

  EXPECT_EQ(reportWatch_.reports, QStringList({"Completed Successfully"}));
  EXPECT_TRUE(session().contains("Successfully completed backup"));
  EXPECT_TRUE(session().contains("Number of files considered for backup: 1901  file(s)"));
  EXPECT_TRUE(session().contains("ann has logged out"));
  EXPECT_EQ(state(), "0");
  EXPECT_FALSE(QFileInfo::exists(path(daemonfile::ScheduleBackupFolderPath)));
  EXPECT_EQ(controller_->localDatabase()->firstQueuedUser(), "ann");
  OnlineLogController::sharedOnlineLogController().waitForUpload();
  ASSERT_TRUE(vztest::waitUntil([&] { return world_.service.events("session-record").size() == 1; }, vztest::kRunBound))
      << describe(world_.service.toolRuns()).toStdString();
  const QJsonObject record = world_.service.events("session-record")[0].toObject();
  EXPECT_TRUE(record.value("content").toVariant().toStringList().join('|').contains("Backup completed successfully."))
      << QJsonDocument(record).toJson().toStdString();
}

// TAV: 14 elements with the service's key, 15 with the account's own ("--pvt-key=" before
// "--chk-cancel="), the account's folder as "--temp=", each engine's own bandwidth file.
TEST_F(ScheduledRun, TavStartsWithTheDefaultKeyAndWithTheAccountsOwnKey) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "jkey"},
                                            {"password", "tavpw"},
                                            {"type", "KVSYNC"},
                                            {"enctype", "PRIVATE"},
                                            {"privateKey", "k3y-material"}}));
  markDefaultKey("jdoe");
  for (const QString login : {"jdoe", "jkey"}) {
    SCOPED_TRACE(login.toStdString());
    const bool ownKey = login == "jkey";
    if (ownKey)
      // Where the main application stores the key when it is given at sign-in.
      vztest::writeText(settings::applicationFilePath("EncKeyPath", settings::path_form::kUserStandardized, login),
                        encryptedString("k3y-material"));
    const qsizetype before = world_.service.toolRuns().size();
    QTemporaryDir set;
    launch(login, "tavpw", files(set.path(), 2), true);
    QString keyFile;
    if (ownKey) keyFile = run().engines().settings().paths.privateKeyFile;
    if (ownKey) {
      ASSERT_FALSE(keyFile.isEmpty());
    }
    waitForEnd();
    const QList<QJsonObject> runs = engineRuns(before);
    ASSERT_EQ(runs.size(), 2) << describe(world_.service.toolRuns()).toStdString();
    const QString proxy = ProxyController::initWithProxyDetailsFilePath(path(daemonfile::ProxySetting)).proxyArgument();
    for (const QJsonObject& r : runs) {
      const QStringList a = argv(r);
      const bool one = a.join(' ').contains("SchedSourceA.txt");
      QStringList expected = {
          "--relative",
          "--add-progress",
          "--xml-output",
          "--timeout=900",
          "--errlog-from=" + path(one ? daemonfile::SchedulerEngine1ErrorPath : daemonfile::SchedulerEngine2ErrorPath),
          "--temp=" + path(daemonfile::RootUserFolder),
          "--port=443",
          controller_->jobState().bandwidthFiles[one ? 0 : 1],
          proxy};
      if (ownKey) expected << "--pvt-key=" + keyFile;
      expected << "--chk-cancel=" + path(daemonfile::SchedulerRSyncCancelFilePath)
               << "--files-from=" +
                      path(one ? daemonfile::SchedulerSourceAFilePath : daemonfile::SchedulerSourceBFilePath)
               << "/" << login + "@127.0.0.1::derivud/";
      EXPECT_EQ(r.value("argv0").toString(), localizedPath("ExecuterPathTAV"));
      EXPECT_EQ(a, expected);
      EXPECT_EQ(a.size() + 1, ownKey ? 15 : 14);
      EXPECT_FALSE(a.join(' ').contains("tavpw"));
      EXPECT_FALSE(a.join(' ').contains("k3y-material"));
      EXPECT_EQ(r.value("passwordVariable").toString(), "TAV_PASSWORD");
      EXPECT_TRUE(r.value("passwordMatched").toBool());
      EXPECT_EQ(r.value("exit").toInt(), 0) << describe({r}).toStdString();
    }
    // The plain key lived only as long as the run.
    if (ownKey) {
      EXPECT_FALSE(keyFile.isEmpty() || QFileInfo::exists(keyFile));
    }
    EXPECT_EQ(state(), "0");
  }
}

// A refused service: the engine is retried 16 times, 10 s apart for the first six and the last
// two and 120 s apart in between (the clock is pinned: only the test's advances start a retry),
// the second retry leaves the tunnel for good, and the run gives up once with a notification.
TEST_F(ScheduledRun, ARefusedRunRetriesOnThePinnedClockThenGivesUpOnce) {
  DaemonPreferences::setValue(DaemonPreferences::kUseSSLTunnelKey, true);
  ASSERT_TRUE(world_.service.addFault({{"target", "transfer"}, {"action", "refuse"}}));
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 1));
  run::RunFinish& finish = run().ending().finish();
  const auto advance = [](qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
  };
  QList<qint64> waits;
  for (int retry = 1; retry <= 16; ++retry) {
    ASSERT_TRUE(vztest::waitUntil([&] { return finish.isRetryPending(1); }, vztest::kRunBound))
        << "retry " << retry << describe(world_.service.toolRuns()).toStdString();
    EXPECT_EQ(finish.retryCount(1), retry);
    // The second retry first stops the tunnel and waits for it.
    if (retry == 2) advance(run::RunFinish::kTunnelStopPause.count());
    const qint64 wait = run::RunFinish::retryDelay(retry).count();
    advance(wait - 1);
    EXPECT_TRUE(finish.isRetryPending(1)) << "retry " << retry;
    advance(1);
    ASSERT_TRUE(vztest::waitUntil([&] { return !finish.isRetryPending(1); })) << "retry " << retry;
    waits << wait;
    if (retry == 2) {
      EXPECT_EQ(DaemonPreferences::read().value("SKeyL"), QVariant(false));
    }
  }
  EXPECT_EQ(waits, QList<qint64>({10000, 10000, 10000, 10000, 10000, 10000, 120000, 120000, 120000, 120000, 120000,
                                  120000, 120000, 120000, 10000, 10000}));
  waitForEnd();
  const QList<QJsonObject> runs = engineRuns();
  ASSERT_EQ(runs.size(), 17);
  EXPECT_TRUE(argv(runs.last()).contains("--port=" + localizedString("NonSSLPort")));
  EXPECT_EQ(runs.last().value("exit").toInt(), 10);
  EXPECT_TRUE(runs.last().value("errors").toVariant().toStringList().join('\n').contains("Connection refused"));
  EXPECT_EQ(session().count(engines::ScheduledRunEnding::kConnectionFailed), 1);
  ASSERT_EQ(reportWatch_.notifications.size(), 1);
  EXPECT_EQ(reportWatch_.notifications[0],
            controller_->reporter().notificationInfoForMessage(engines::ScheduledRunEnding::kConnectionFailed,
                                                               controller_->jobState().job.item->vudizuvUserName()));
  EXPECT_FALSE(session().contains("Successfully completed backup"));
  EXPECT_EQ(state(), "0");
  EXPECT_EQ(controller_->localDatabase()->firstQueuedUser(), "ann");
}

// A file the tool could not read (exit 23) is no reason to retry: the run ends at once, and with
// nothing backed up it counts as a failed job with the failure report.
TEST_F(ScheduledRun, SomeFilesNotTransferredEndsWithoutARetry) {
  ASSERT_TRUE(world_.service.addFault({{"target", "tool"}, {"action", "file:unreadable:f00000"}}));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 1));
  waitForEnd();
  const QList<QJsonObject> runs = engineRuns();
  ASSERT_EQ(runs.size(), 1) << describe(world_.service.toolRuns()).toStdString();
  EXPECT_EQ(runs[0].value("exit").toInt(), 23);
  EXPECT_EQ(run().ending().finish().retryCount(1), 0);
  EXPECT_EQ(reportWatch_.failures, QStringList({"Backup failed"}));
  EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
  EXPECT_FALSE(session().contains("Successfully completed backup"));
  EXPECT_EQ(state(), "0");
  // The file is named once, and the run closes with its line.
  QStringList lines;
  for (const QString& line : session().split('\n', Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty()) lines << line.section(" : ", 2).trimmed();
  EXPECT_EQ(lines.filter(QRegularExpression("^Error:")).size(), 1) << session().toStdString();
  const qsizetype closing = lines.indexOf("Backup completed with errors");
  EXPECT_GT(closing, lines.indexOf(QRegularExpression("^Error:"))) << session().toStdString();
  EXPECT_GT(closing, lines.indexOf(QRegularExpression("^Number of files"))) << session().toStdString();
}

// A one-file run whose engine ends while the list writer is held between counting its only chunk
// and marking the list done: the engine's end finds the list unfinished, and the writer's end
// completes the run instead of leaving it waiting.
TEST_F(ScheduledRun, AnEngineEndBeforeTheListIsMarkedDoneStillCompletesTheRun) {
  run().setAfterEngineEndForTesting([this] { ++endsHandled_; });
  run().setBeforeListDoneForTesting([this] {
    // The writer's thread waits here for the main thread to handle the engine's end.
    const auto bound = std::chrono::steady_clock::now() + vztest::kRunBound;
    while (endsHandled_.load() == 0 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 1));
  waitForEnd();
  EXPECT_EQ(endsHandled_.load(), 1);
  EXPECT_EQ(reportWatch_.reports, QStringList({"Completed Successfully"}));
  EXPECT_TRUE(session().contains("Successfully completed backup"));
  EXPECT_EQ(state(), "0");
}

// 1,901 files: chunks of 950, 950 and 1. The list writer is held after it has counted its last
// chunk until both engines' first ends have been handled: the one-file chunk still goes to a
// tool, whichever engine ends first, and the run completes once.
TEST_F(ScheduledRun, TheLastChunkIsSentWhenBothEnginesEndBeforeTheListIsDone) {
  run().setAfterEngineEndForTesting([this] { ++endsHandled_; });
  run().setBeforeListDoneForTesting([this] {
    const auto bound = std::chrono::steady_clock::now() + vztest::kRunBound;
    while (endsHandled_.load() < 2 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  QTemporaryDir set;
  files(set.path(), 1901);
  launch("ann", "annpw", {set.path()});
  waitForEnd();

  EXPECT_GE(endsHandled_.load(), 2);
  EXPECT_EQ(engineRuns().size(), 3) << describe(world_.service.toolRuns()).toStdString();
  QStringList stored;
  for (const QJsonValue& e : world_.service.dump("ann").value("entries").toArray())
    stored << e.toObject().value("path").toString();
  EXPECT_EQ(stored.filter(QRegularExpression("/f\\d{5}\\.txt$")).size(), 1901);
  EXPECT_EQ(stored.filter("/f01900.txt").size(), 1) << "the last file never reached the service";
  EXPECT_EQ(reportWatch_.reports, QStringList({"Completed Successfully"}));
  EXPECT_TRUE(session().contains("Successfully completed backup"));
}

// A file rewritten between two pieces of its upload reaches the service torn, and the tool
// reports it sent: the run counts it as not transferred, with its reason, and is no success; a
// file of the same run that did not change is backed up as usual.
TEST_F(ScheduledRun, AFileRewrittenWhileItIsSentIsNotCountedAsBackedUp) {
  QTemporaryDir hold;
  vztest::ScopedEnv holdHook("VZ_TOOL_HOLD_FOLDER", hold.path());
  QTemporaryDir set;
  const QString big = set.path() + "/big.bin";
  const QString small = set.path() + "/small.txt";
  const auto writeBytes = [](const QString& file, qint64 size, char fill) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(QByteArray(size, fill)), size);
  };
  writeBytes(big, 5 << 20, 'o');  // two pieces
  writeBytes(small, 3, 's');
  launch("ann", "annpw", {big, small});
  // The job's throttle file would pace the tool to a crawl (pieces of 4 KB, each held): the
  // link's full rate instead. It is written again while the test waits, since the daemon writes
  // its own value when the run's state changes, which a busy machine may bring after this line.
  const QString throttle = QFileInfo(path(daemonfile::SchedulerSourceAFilePath)).path() + "/bw_classic.txt";
  const auto fullRate = [&] {
    if (vztest::readText(throttle) != "0") vztest::writeText(throttle, "0");
  };
  // The tool holds after each piece; after the first, the file is rewritten in place.
  const QString held = hold.path() + "/held";
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        fullRate();
        return QFileInfo::exists(held);
      },
      vztest::kRunBound))
      << session().toStdString();
  EXPECT_EQ(vztest::readText(held), big);
  writeBytes(big, 6 << 20, 'n');
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        fullRate();
        QFile::remove(held);
        return !controller_->jobState().isJobInHand() && !controller_->jobState().isTransferring();
      },
      vztest::kRunBound))
      << session().toStdString();
  waitForEnd();

  const QString log = session();
  EXPECT_TRUE(log.contains(run::BackupRun::changedWhileSentLine(big))) << log.toStdString();
  EXPECT_FALSE(log.contains("Backed up file: " + big)) << log.toStdString();
  EXPECT_TRUE(log.contains("Backed up file: " + small)) << log.toStdString();
  EXPECT_TRUE(log.contains("Number of files not transferred: 1  file(s)")) << log.toStdString();
  EXPECT_FALSE(log.contains("Successfully completed backup"));
  EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
  EXPECT_EQ(state(), "0");
}

// A chunk file that cannot be written (a folder stands at its path): the run sends what it could
// and ends as a failed job, with the files left out counted as not transferred.
TEST_F(ScheduledRun, AChunkThatCannotBeWrittenFailsTheJob) {
  controller_->context().setAccountNames("ann", "ann");
  ASSERT_TRUE(QDir().mkpath(path(daemonfile::ScheduleBackupProgressFilePath).replace("%d", "1")));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 3));
  waitForEnd();
  EXPECT_EQ(engineRuns().size(), 1);
  EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
  EXPECT_EQ(reportWatch_.failures, QStringList({"Backup failed"}));
  const QString log = session();
  EXPECT_TRUE(log.contains("Reason: the file list could not be written")) << log.toStdString();
  // The daemon's form of the line: nothing after "file(s)".
  EXPECT_TRUE(log.contains("Number of files not transferred: 1  file(s)"));
  EXPECT_FALSE(log.contains("For details check"));
  EXPECT_FALSE(log.contains("Successfully completed backup"));
  EXPECT_EQ(state(), "0");
}

// The disk fills up while the list is written: the last chunk file cannot be written, and the
// chunk written before it cannot be handed to an engine (its source list cannot be written
// either). The job still ends, as a failure whose log says which lists were lost and how many
// files were not sent, and the scheduler's state says it is over.
TEST_F(ScheduledRun, AFullDiskWhileTheListIsWrittenEndsTheJobAndCountsWhatWasLeftOut) {
  controller_->context().setAccountNames("ann", "ann");
  // Every file the programs keep: run folder, source lists, error files, the scheduler's state.
  const QString appSupport = QFileInfo(QFileInfo(path(daemonfile::SchedulerState)).path()).path() + "/";
  const QString lastChunk = path(daemonfile::ScheduleBackupProgressFilePath).replace("%d", "3");
  const QStringList sourceLists = {path(daemonfile::SchedulerSourceAFilePath),
                                   path(daemonfile::SchedulerSourceBFilePath)};
  auto full = std::make_shared<std::atomic<bool>>(false);
  platform::setFullDiskForTesting([=](const QString& file) {
    if (file == lastChunk) *full = true;
    return full->load() && file.startsWith(appSupport);
  });
  struct Clear {
    ~Clear() { platform::setFullDiskForTesting({}); }
  } clear;
  QTemporaryDir set;
  files(set.path(), 2000);  // chunks of 950, 950, 50 and 50
  launch("ann", "annpw", {set.path()});
  waitForEnd();

  const QString log = session();
  EXPECT_TRUE(log.contains("Reason: the file list could not be written")) << log.toStdString();
  // The chunk written before the disk filled up names its files as not sent.
  const QString third = path(daemonfile::ScheduleBackupProgressFilePath).replace("%d", "2");
  EXPECT_TRUE(log.contains("Error: " + third +
                           " Reason: the file list could not be handed to the transfer tool (cannot "
                           "write " +
                           sourceLists[0]) ||
              log.contains("Error: " + third +
                           " Reason: the file list could not be handed to the transfer tool (cannot "
                           "write " +
                           sourceLists[1]))
      << log.toStdString();
  EXPECT_TRUE(log.contains("Its 50 file(s) were not sent.")) << log.toStdString();
  EXPECT_EQ(run().progress().mSuccessCount, 1900);
  EXPECT_TRUE(log.contains("Number of files not transferred: 100  file(s)")) << log.toStdString();
  EXPECT_FALSE(log.contains("Successfully completed backup"));
  EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
  EXPECT_EQ(reportWatch_.failures, QStringList({"Backup failed"}));
  EXPECT_EQ(state(), "0");
}

// The disk is full before any tool could start: the first chunk files cannot be written, or they
// are written but their copies for the tools cannot be (the session record's folder is full too).
// No engine end will ever come, yet the job ends with counts that cover the whole set, its failure
// report and its failed grade on the service; the daemon is free again, and the next job, with
// room on the disk, sends every file.
TEST_F(ScheduledRun, AJobWhoseToolsNeverStartEndsAndTheNextJobRuns) {
  struct Case {
    const char* name;
    int fullFile;  // the file whose writes fail, beside the session record's folder
    const char* failureLine;
  };
  const QList<Case> cases = {
      {"no chunk written", daemonfile::ScheduleBackupProgressFilePath, "Reason: the file list could not be written"},
      {"no chunk handed over", daemonfile::SchedulerSourceAFilePath,
       "Reason: the file list could not be handed to the transfer tool (cannot write "},
  };
  controller_->context().setAccountNames("ann", "ann");
  QTemporaryDir set;
  files(set.path(), 5);
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reportWatch_.reports.clear();
    reportWatch_.failures.clear();
    QFile::remove(controller_->context().sessionFile());
    // A record file is named to the second: the next one gets a name of its own.
    const QDateTime last = platform::Clock::now();
    ASSERT_TRUE(vztest::waitUntil([&] { return platform::Clock::now().toSecsSinceEpoch() > last.toSecsSinceEpoch(); }));
    const QString full = QFileInfo(path(c.fullFile)).path() + "/";
    const QString uploads = path(daemonfile::RootUserFolder) + "/SessionUpload/";
    platform::setFullDiskForTesting(
        [=](const QString& file) { return file.startsWith(full) || file.startsWith(uploads); });
    struct Clear {
      ~Clear() { platform::setFullDiskForTesting({}); }
    } clear;
    const qsizetype runsBefore = world_.service.toolRuns().size();
    launch("ann", "annpw", {set.path()});
    waitForEnd();

    EXPECT_TRUE(engineRuns(runsBefore).isEmpty()) << describe(world_.service.toolRuns()).toStdString();
    const QString log = session();
    EXPECT_TRUE(log.contains(c.failureLine)) << log.toStdString();
    EXPECT_TRUE(log.contains("Number of files considered for backup: 5  file(s)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Number of files not transferred: 5  file(s)")) << log.toStdString();
    EXPECT_FALSE(log.contains("Successfully completed backup"));
    EXPECT_TRUE(log.contains("ann has logged out")) << log.toStdString();
    EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
    EXPECT_EQ(reportWatch_.failures, QStringList({"Backup failed"}));
    EXPECT_EQ(state(), "0");
    // The failed grade reaches the service although the record's own folder had no room.
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    ++records;
    ASSERT_TRUE(
        vztest::waitUntil([&] { return world_.service.events("session-record").size() == records; }, vztest::kRunBound))
        << describe(world_.service.toolRuns()).toStdString();
    const QJsonObject record = world_.service.events("session-record")[records - 1].toObject();
    EXPECT_EQ(record.value("status").toString(), "Failure") << QJsonDocument(record).toJson().toStdString();
  }

  // Room again: the next job runs in the same daemon and sends the set.
  reportWatch_.reports.clear();
  launch("ann", "annpw", {set.path()});
  waitForEnd();
  EXPECT_EQ(reportWatch_.reports, QStringList({"Completed Successfully"}));
  EXPECT_EQ(run().progress().mSuccessCount, 5);
  EXPECT_EQ(world_.service.dump("ann").value("entries").toArray().size() >= 5, true);
  EXPECT_EQ(state(), "0");
}

// The storage-service tool refused for its protocol version: no retry; the error file's row
// closes the job through the clean-up (one chunk: no other road leads there), and a clean-up
// that sent nothing reports a failed job, never a success (two chunks).
TEST_F(ScheduledRun, AProtocolMismatchClosesTheJobAsAFailure) {
  markDefaultKey("jdoe");
  ASSERT_TRUE(world_.service.addFault({{"target", "transfer"}, {"action", "error:protocol-mismatch"}, {"times", -1}}));
  for (const int count : {1, 2}) {
    SCOPED_TRACE(count);
    reportWatch_.reports.clear();
    reportWatch_.failures.clear();
    QTemporaryDir set;
    launch("jdoe", "tavpw", files(set.path(), count), true);
    waitForEnd();
    EXPECT_TRUE(controller_->jobState().record.isCleanUpCalledOnce);
    EXPECT_EQ(run().ending().finish().retryCount(1) + run().ending().finish().retryCount(2), 0);
    EXPECT_EQ(reportWatch_.reports, QStringList({"  "}));
    EXPECT_EQ(reportWatch_.failures, QStringList({"Backup failed"}));
    EXPECT_FALSE(session().contains("Successfully completed backup")) << session().toStdString();
    EXPECT_EQ(state(), "0");
    QFile::remove(controller_->context().sessionFile());
  }
}

// A stop request while both engines transfer: the first end stops the other, the second ends
// the job once with the cancel report; "bckp" is queued and the scheduler state is idle.
TEST_F(ScheduledRun, ACancelWhileBothEnginesRunReportsOnce) {
  ASSERT_TRUE(world_.service.addFault({{"target", "tool"}, {"action", "slow:64"}, {"times", -1}}));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 2, 400 * 1024));
  ASSERT_TRUE(
      vztest::waitUntil([&] { return controller_->engineOne()->isRunning() && controller_->engineTwo()->isRunning(); },
                        vztest::kRunBound));
  controller_->launcher().run().cancel(QString());
  waitForEnd();
  EXPECT_EQ(reportWatch_.reports, QStringList({engines::ScheduledRunEnding::kCancelled}));
  EXPECT_EQ(session().count("Backup operation canceled by user"), 1);
  // Each line once, in the order it happened: the set's contents written at the start, the
  // cancel, the run's end.
  const QString log = session();
  EXPECT_EQ(log.count("Backup canceled"), 1) << log.toStdString();
  const qsizetype contents = log.indexOf("Contents of the Backup set: "), cancel = log.indexOf("Backup canceled"),
                  ended = log.indexOf("Backup operation canceled by user");
  EXPECT_TRUE(contents >= 0 && contents < cancel && cancel < ended) << log.toStdString();
  EXPECT_FALSE(controller_->engineOne()->isRunning() || controller_->engineTwo()->isRunning());
  EXPECT_EQ(state(), "0");
  EXPECT_EQ(controller_->localDatabase()->firstQueuedUser(), "ann");
  EXPECT_FALSE(QFileInfo::exists(path(daemonfile::ScheduleBackupFolderPath)));
}

// A continuous-backup pass runs the same road and ends so that the next pass can come.
TEST_F(ScheduledRun, AContinuousPassEndsAndLeavesTheDaemonIdle) {
  markDefaultKey("jdoe");
  ScheduledJob job;
  job.account = job.login = "jdoe";
  job.serverName = "127.0.0.1";
  job.password = "tavpw";
  job.tav = true;
  job.sessionFile = world_.root.path() + "/cdp-session.txt";
  controller_->jobState().bandwidthFiles = vztest::bandwidthFileOptions("jdoe");
  QTemporaryDir set;
  controller_->jobState().run.mSelectedFilePaths = files(set.path(), 3);
  controller_->jobState().setContinuousPass(true);
  controller_->jobState().setJobInHand(true);
  controller_->launcher().executeBackup(job);
  waitForEnd();
  EXPECT_FALSE(controller_->jobState().isContinuousPass());
  EXPECT_EQ(run().progress().mSuccessCount, 3);
  EXPECT_EQ(engineRuns().size(), 2);
  EXPECT_EQ(state(), "0");
}

// A TAV engine's live "Operation timed out" line looks the account's servers up; it is no retry
// while the engine still runs.
TEST_F(ScheduledRun, ALiveTavTimeOutLooksTheServersUpWithoutARetry) {
  markDefaultKey("jdoe");
  ASSERT_TRUE(world_.service.addFault({{"target", "tool"}, {"action", "slow:16"}, {"times", -1}}));
  QTemporaryDir set;
  launch("jdoe", "tavpw", files(set.path(), 1, 400 * 1024), true);
  ASSERT_TRUE(vztest::waitUntil([&] { return controller_->engineOne()->isRunning(); }, vztest::kRunBound));
  run().getError("vptav: connect to server: Operation timed out\n", controller_->engineOne());
  EXPECT_EQ(lookUps_, QStringList({"jdoe"}));
  EXPECT_FALSE(run().errors().retryFlag(1));
  controller_->launcher().run().cancel(QString());
  waitForEnd();
  EXPECT_EQ(state(), "0");
}

// The cut-off time 22:30:10 is not reached at 22:29:59; at 22:30:05 the 1-second tick stops the
// run although the tool printed nothing meanwhile.
TEST_F(ScheduledRun, TheCutOffStopsTheRunOnASilentTick) {
  const QDate day(2026, 12, 14);
  platform::Clock::setFixed(QDateTime(day, QTime(22, 29, 58)));
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::ApplicationPreferenceFile),
      QVariantMap{{"ann", QVariantMap{{settings::prefkeys::kEnableCutoffTime, true},
                                      {settings::prefkeys::kCutoffTime, QDateTime(day, QTime(22, 30, 10))}}}}));
  ASSERT_TRUE(world_.service.addFault({{"target", "tool"}, {"action", "slow:32"}, {"times", -1}}));
  QTemporaryDir set;
  launch("ann", "annpw", files(set.path(), 2, 400 * 1024));
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        return controller_->engineOne()->isRunning() && controller_->engineTwo()->isRunning() && run().isClockRunning();
      },
      vztest::kRunBound));
  platform::Clock::advance(1000);  // 22:29:59
  QCoreApplication::processEvents();
  EXPECT_TRUE(controller_->jobState().isTransferring());
  EXPECT_FALSE(controller_->jobState().run.mIsCutoffBackup);
  platform::Clock::advance(6000);  // 22:30:05: the ticks look again
  QCoreApplication::processEvents();
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return run().ending().finish().isPaused() || !controller_->jobState().isJobInHand(); }, vztest::kRunBound));
  platform::Clock::advance(2000);  // the pause after both engines stopped
  waitForEnd();
  EXPECT_EQ(reportWatch_.reports, QStringList({" Backup stopped due to cut-off time (22:30:10) set by you."}));
  EXPECT_TRUE(session().contains(" Backup stopped due to cut-off time (22:30:10) set by you"));
  EXPECT_EQ(state(), "0");
}

// The TAV tool says the account was cancelled: the job ends at once, idle, and the account's
// continuous backup is switched off.
TEST_F(ScheduledRun, ACancelledAccountEndsTheJobAndItsContinuousBackup) {
  ASSERT_TRUE(world_.service.createAccount(
      {{"login", "cal"}, {"password", "calpw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}, {"state", "C"}}));
  ASSERT_TRUE(settings::ContinuousBackupSettings::update("cal", true));
  markDefaultKey("cal");
  QTemporaryDir set;
  launch("cal", "calpw", files(set.path(), 2), true);
  waitForEnd();
  EXPECT_TRUE(session().contains("Reason: account 'cal' has been canceled")) << session().toStdString();
  EXPECT_EQ(settings::ContinuousBackupSettings::cdpState("cal"), "0");
  ASSERT_EQ(reportWatch_.reports.size(), 1);
  EXPECT_TRUE(reportWatch_.reports[0].contains("has been canceled"));
  EXPECT_EQ(run().ending().finish().retryCount(1) + run().ending().finish().retryCount(2), 0);
  EXPECT_FALSE(controller_->jobState().isContinuousPass());
  EXPECT_EQ(state(), "0");
}

// An expired account loses every schedule item of its login, also when its account name differs
// from the login; other logins keep theirs.
TEST_F(ScheduledRun, AnExpiredAccountLosesTheItemsOfItsLogin) {
  ASSERT_TRUE(world_.service.createAccount(
      {{"login", "eve"}, {"password", "evepw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}, {"state", "E"}}));
  markDefaultKey("eve", "Eve Adams");
  QList<Item> items;
  for (const char* login : {"eve", "bob", "eve", "evelyn"}) {
    Item item;
    item.setUsername(login);
    item.setVudizuvUserName(QString(login) == "eve" ? "Eve Adams" : login);
    items << item;
  }
  ASSERT_TRUE(writeToArchivedFile(items, path(daemonfile::SchedulerSettingsFile), kSchedulesKey));
  QTemporaryDir set;
  launch("eve", "evepw", files(set.path(), 1), true, "Eve Adams");
  waitForEnd();
  EXPECT_TRUE(session().contains("Reason: account 'Eve Adams' has been expired")) << session().toStdString();
  QStringList owners;
  for (const Item& item :
       initWithContentsOfArchivedFile(path(daemonfile::SchedulerSettingsFile), kSchedulesKey).value_or(QList<Item>{}))
    owners << item.username();
  EXPECT_EQ(owners, (QStringList{"bob", "evelyn"}));
}

// At start-up every account's scheduled-run folder and source lists left by an earlier daemon
// (killed mid-run) go; nothing else: the main application's lists and the pause files beside them
// stay.
TEST_F(ScheduledRun, StartUpRemovesEveryAccountsRunFolderAndListsOnly) {
  controller_->context().setAccountNames("ann", "ann");
  const QString annFolder = path(daemonfile::ScheduleBackupFolderPath);
  controller_->context().setAccountNames("bob", "bob");
  const QString bobFolder = path(daemonfile::ScheduleBackupFolderPath);
  vztest::writeText(annFolder + "/Chunk_0.txt", "/a");
  vztest::writeText(bobFolder + "/SchedSourceA.txt", "/b");
  const QString kept = QFileInfo(bobFolder).path() + "/Keep.txt";
  vztest::writeText(kept, "k");
  const QString shared = QFileInfo(path(daemonfile::SchedulerSourceAFilePath)).path();
  const QStringList daemons{"SchedSourceA.txt", "SchedSourceB.txt", "SchedSourceA.txt.reqlist",
                            "SchedSourceB.txt.increqlist", "SchedSourceB.txt.reqsize"};
  const QStringList others{"SourceA.txt", "SourceA.txt.reqlist", "Chunk_0.txt", "pause.txt", "bw_classic.txt"};
  for (const QString& name : daemons + others) vztest::writeText(shared + "/" + name, "x");
  engines::removeRunFilesOfAllAccounts(
      controller_->context().pathForApplicationFile(daemonfile::ApplicationRootFolderPath));
  EXPECT_FALSE(QFileInfo::exists(annFolder));
  EXPECT_FALSE(QFileInfo::exists(bobFolder));
  EXPECT_TRUE(QFileInfo::exists(kept));
  const QStringList left = QDir(shared).entryList(QDir::Files);
  EXPECT_EQ(QSet<QString>(left.begin(), left.end()), QSet<QString>(others.begin(), others.end()))
      << left.join(", ").toStdString();
}

TEST(ScheduledRunRules, TheCutOffTimeTheQuotaAndTheMachineFolder) {
  const QDate d(2026, 12, 14);
  const auto at = [&](int h, int m, int s) { return QDateTime(d, QTime(h, m, s)); };
  EXPECT_TRUE(engines::ScheduledBackupRun::cutOffReached(at(22, 30, 10), at(22, 30, 5)));
  EXPECT_FALSE(engines::ScheduledBackupRun::cutOffReached(at(22, 30, 10), at(22, 29, 59)));
  EXPECT_TRUE(engines::ScheduledBackupRun::cutOffReached(at(10, 0, 0), at(10, 0, 40)));
  EXPECT_FALSE(engines::ScheduledBackupRun::cutOffReached(at(10, 0, 0), at(9, 59, 50)));
  EXPECT_FALSE(engines::ScheduledBackupRun::cutOffReached(QDateTime(), at(10, 0, 0)));

  EXPECT_TRUE(engines::quotaUsedUp(1000, 980.4, false));  // lround(19.6) = 20 left
  EXPECT_FALSE(engines::quotaUsedUp(1000, 979.4, false));
  EXPECT_FALSE(engines::quotaUsedUp(20, 20, false));     // a total of 20 MB or less never counts
  EXPECT_FALSE(engines::quotaUsedUp(1000, 1000, true));  // business and second brand

  for (const QString& bad : QStringList{"", "a/b", "..", "MAC..X", "A\nB", QString("A") + QChar(0x7f)})
    EXPECT_FALSE(engines::isSafeMachineFolder(bad)) << bad.toStdString();
  EXPECT_TRUE(engines::isSafeMachineFolder("JOHN'S MAC_MAC"));
}

// Multiple-computer accounts (TAV and classic) and a second-brand sub-account, each with automatic
// sync on in the preferences, run a scheduled job (and the TAV ones a continuous pass) on the
// daemon's own objects against the stand-in service and tool. Their rows in the master (the
// SQLite file) carry the machine folder or the sub-account root, as the listing's rows do;
// automatic sync finds every file that is still there present, and a file the user deleted here
// long ago leaves the account with the next scheduled job: the stand-in tool or delete script
// deletes it on the account and its row leaves the master.
struct AccountCase {
  const char* brand;
  const char* login;
  bool tav;                // a TAV account, with a continuous pass after its scheduled job
  QString machineFolder;   // multiple-Mac backup on with this folder
  QString subaccountRoot;  // the details' "Subaccount Path"
};

class RunRecordKeys {
 public:
  explicit RunRecordKeys(const AccountCase& c) : world_(c.brand), c_(c) {}
  ~RunRecordKeys() {
    controller_.reset();
    // The brand's table goes with the stand-in's resource folder.
    resetStringTableForTesting();
  }

  void run() {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    const QString login = c_.login;
    ASSERT_TRUE(world_.service.createAccount(
        {{"login", login}, {"password", "tavpw"}, {"type", c_.tav ? "KVSYNC" : "KVWIN"}, {"enctype", "DEFAULT"}}));
    world_.service.mapToolPort(443);
    world_.service.mapToolPort(localizedString("NonSSLPort").toInt());
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [](int) {};
    system.accounts = vztest::accountsWithoutLookUp();
    controller_ = std::make_unique<VudizuvDaemonController>(vztest::watchReports(system, reports_));
    controller_->initLDB();
    controller_->ldbUpkeep()->stopPolling();
    settings::DaemonPreferences::setValue(settings::DaemonPreferences::kUseSSLTunnelKey, false);
    controller_->context().setAccountNames(login, login);
    daemonldb::DaemonLocalDatabase& db = *controller_->localDatabase();
    const auto writePlist = [&](int id, const QVariantMap& value) {
      const QString file = db.pathOf()(id, login);
      QDir().mkpath(QFileInfo(file).path());
      ASSERT_TRUE(settings::updateSharedDictionary(file, [&](QVariantMap& d) {
        d = value;
        return true;
      }));
    };
    // What the main application wrote at sign-in: the key, the last login's server, automatic sync
    // on, the machine folder, and the database details (listed just now, so no listing is due).
    writePlist(daemonfile::DefaultKeyPath, {{login, "DEFAULT"}});
    writePlist(daemonfile::LastUserLoginDetailsFilePath, {{login, "127.0.0.1"}});
    writePlist(daemonfile::ApplicationPreferenceFile,
               {{login, QVariantMap{{settings::prefkeys::kAutomaticSync, true}}}});
    writePlist(daemonfile::MultiplePCStateFilePath,
               {{login, QVariantMap{{settings::MultipleMacState::kEnableKey, c_.machineFolder.isEmpty() ? "2" : "1"},
                                    {settings::MultipleMacState::kFolderNameKey, c_.machineFolder}}}});
    QVariantMap details{{ldb::kLDBDetailPasswordKey, encryptedString("tavpw")},
                        {ldb::kLDBDetailUserNameKey, login},
                        {ldb::kLDBDetailServerIP, "127.0.0.1"},
                        {ldb::kLDBDetailWebDAVServerKey, "webdav.vudizuv.test"},
                        {ldb::kLDBAccountTypeKey, c_.tav},
                        {ldb::kLDBEncryptionKey, "NA"},
                        {ldb::kLDBDetailLoginDateKey, platform::Clock::now().toString("yyyy/MM/dd HH:mm:ss")},
                        {ldb::kRecalculateListingKey, true},
                        {ldb::kRecalculateListingDoneKey, false}};
    if (!c_.subaccountRoot.isEmpty()) details.insert(ldb::kLDBDetailSubaccountPathKey, c_.subaccountRoot);
    writePlist(daemonfile::LDBDetailsFilePath, details);
    const QString ldbFolder = db.pathOf()(daemonfile::LDBFolder, login);
    QDir().mkpath(ldbFolder);
    {
      VPDatabaseWrapper master;
      ASSERT_TRUE(master.initializeDatabaseAtPath(ldbFolder, login, true));
      master.closeDatabase();
    }
    ASSERT_TRUE(scheduled_.isValid() && continuous_.isValid());
    const QStringList scheduledFiles = files(scheduled_.path(), 20);
    const QStringList continuousFiles = c_.tav ? files(continuous_.path(), 2) : QStringList();
    // The account's backup set, as automatic sync reads it.
    const QString backupSet = db.pathOf()(daemonfile::BackupsetPath, login);
    QDir().mkpath(QFileInfo(backupSet).path());
    ASSERT_TRUE(platform::plist::writeFile(backupSet, QStringList{scheduled_.path()}));

    // A scheduled job, then a continuous pass, then the upkeep's pass over the account.
    launchScheduled();
    waitForEnd();
    // The job queued the account for the upkeep with its backup set.
    const QVariantMap flags = settings::readSharedDictionary(db.pathOf()(daemonfile::BGFilePath, QString()));
    EXPECT_EQ(flags.value(ldb::kLDBFlagKey).toStringList(), QStringList{login});
    const QVariantMap entry = flags.value(login).toMap();
    EXPECT_EQ(entry.value(ldb::kLDBOpCodeKey).toString(), "bckp");
    EXPECT_EQ(entry.value(ldb::kLDBBackupSetKey).toStringList(), QStringList{scheduled_.path()});
    if (c_.tav) {
      nextSecond();
      ScheduledJob job;
      job.account = job.login = login;
      job.serverName = "127.0.0.1";
      job.password = "tavpw";
      job.tav = true;
      job.sessionFile = world_.root.path() + "/cdp-session.txt";
      controller_->jobState().bandwidthFiles = vztest::bandwidthFileOptions(login);
      controller_->jobState().run.mSelectedFilePaths = continuousFiles;
      controller_->jobState().setContinuousPass(true);
      controller_->jobState().setJobInHand(true);
      controller_->launcher().executeBackup(job);
      waitForEnd();
    }
    upkeepPass();

    const ldb::KeyRules rules{c_.machineFolder, c_.subaccountRoot};
    std::map<QString, QString> expected;
    for (const QString& file : scheduledFiles + continuousFiles)
      expected[ldb::ldbWindowsPathWithString(file, true, rules)] = "NA";
    EXPECT_EQ(rows(), expected);

    // The user deletes a file here; it has been missing for 40 days when the next scheduled job
    // runs: automatic sync deletes it on the account (1 of 20 or 22 rows: within the 5 %) and
    // removes its row.
    const QString gone = scheduledFiles.first();
    const QString remoteGone = c_.machineFolder.isEmpty() ? gone : "/" + c_.machineFolder + gone;
    ASSERT_TRUE(serverPaths().contains(remoteGone)) << serverPaths().join(", ").toStdString();
    ASSERT_TRUE(QFile::remove(gone));
    const QString goneKey = ldb::ldbWindowsPathWithString(gone, true, rules);
    {
      FMDatabase master(daemonldb::masterPath(db.pathOf(), login));
      ASSERT_TRUE(master.open());
      const QString longAgo = platform::Clock::now().addDays(-40).toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000";
      ASSERT_TRUE(master.executeUpdate("UPDATE FILE_TABLE SET SYNC_DATE = ? WHERE FILEPATH = ?",
                                       QVariantList{longAgo, goneKey}));
      master.close();
    }
    nextSecond();
    const qsizetype toolRunsBefore = world_.service.toolRuns().size();
    const qsizetype requestsBefore = world_.service.requests().size();
    launchScheduled();
    waitForEnd();
    upkeepPass();

    // One deletion: the tool's for a TAV account, the delete script's for a classic one.
    QStringList deletions;
    for (const QJsonObject& r : world_.service.toolRuns().mid(toolRunsBefore)) {
      QStringList argv;
      for (const QJsonValue& a : r.value("argv").toArray()) argv << a.toString();
      if (argv.contains("--delete-items"))
        deletions << QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
    }
    const QJsonArray requests = world_.service.requests();
    for (qsizetype i = requestsBefore; i < requests.size(); ++i) {
      const QJsonObject r = requests[i].toObject();
      if (r.value("path").toString().contains("delete_mac")) deletions << r.value("query").toString();
    }
    const std::string seen = deletions.join('\n').toStdString();
    ASSERT_EQ(deletions.size(), 1) << seen;
    if (!c_.tav) {
      EXPECT_TRUE(QUrl::fromPercentEncoding(deletions[0].toUtf8()).contains("&path1=" + remoteGone)) << seen;
    }
    expected.erase(goneKey);
    EXPECT_EQ(rows(), expected) << seen;
    EXPECT_FALSE(serverPaths().contains(remoteGone)) << seen;
    OnlineLogController::sharedOnlineLogController().waitForUpload();
  }

 private:
  QStringList files(const QString& folder, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
      const QString file = folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
      vztest::writeText(file, "xyz");
      out << file;
    }
    return out;
  }
  void launchScheduled() {
    ScheduledJob job;
    job.account = job.login = c_.login;
    job.serverName = "127.0.0.1";
    job.userAtServer = job.login + "@127.0.0.1";
    job.password = "tavpw";
    job.tav = c_.tav;
    job.backupSetFile = world_.root.path() + "/set.plist";
    ASSERT_TRUE(platform::plist::writeFile(job.backupSetFile, QVariant(QStringList{scheduled_.path()})));
    VudizuvScheduleItem item;
    item.setUsername(job.login);
    item.setVudizuvUserName(job.account);
    item.setScheduleTime(platform::Clock::now());
    item.setFrequency(VudizuvScheduleItem::Daily);
    job.item = item;
    job.sessionFile = world_.root.path() + "/session.txt";
    job.destination = controller_->launcher().destinationFor(job.account);
    controller_->launcher().readCutOff(job);
    if (c_.tav) controller_->jobState().bandwidthFiles = vztest::bandwidthFileOptions(job.login);
    controller_->launcher().startProcessForUser(job);
  }
  void waitForEnd() {
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return !controller_->jobState().isJobInHand() && !controller_->jobState().isTransferring(); },
        vztest::kRunBound));
    controller_->backupRun()->waitForListWriter();
  }
  // The upkeep's pass over the account, once the job's session record is uploaded (the service
  // refuses deletions while an upload of the account runs), on the upkeep's thread as the poll
  // starts it. The test decides when the passes come: the 30-second poll is stopped, or on a busy
  // machine it could take the pass before the test has looked at what the job queued.
  void upkeepPass() {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    daemonldb::LDBUpkeep* upkeep = controller_->ldbUpkeep();
    upkeep->poll();
    ASSERT_TRUE(vztest::waitUntil([&] { return !upkeep->isLDBOperationInProgress(); }, vztest::kRunBound));
    EXPECT_TRUE(controller_->localDatabase()->firstQueuedUser().isEmpty());
  }
  // The next job gets a time stamp of its own (they are whole seconds).
  void nextSecond() {
    const QString stamp = platform::Clock::now().toString(Qt::ISODate);
    ASSERT_TRUE(vztest::waitUntil([&] { return platform::Clock::now().toString(Qt::ISODate) != stamp; }));
  }
  // FILEPATH and SYNC_DATE of every row of the account's master.
  std::map<QString, QString> rows() {
    std::map<QString, QString> out;
    FMDatabase master(daemonldb::masterPath(controller_->localDatabase()->pathOf(), c_.login));
    if (!master.open()) return out;
    auto rs = master.executeQuery("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE");
    while (rs && rs->next()) out[rs->stringForColumnIndex(0)] = rs->stringForColumnIndex(1);
    return out;
  }
  QStringList serverPaths() {
    QStringList out;
    for (const QJsonValue& e : world_.service.dump(c_.login, "files").value("entries").toArray())
      out << e.toObject().value("path").toString();
    return out;
  }

  vztest::StandinSetup world_;
  AccountCase c_;
  vztest::ReportWatch reports_;
  QTemporaryDir scheduled_, continuous_;
  std::unique_ptr<VudizuvDaemonController> controller_;
};

TEST(RunRecordKeys, AMultipleComputerAccountsRunsAreKeyedUnderItsMachineFolder) {
  RunRecordKeys({"vudizuv", "jdoe", true, "LAB_MAC", ""}).run();
}

TEST(RunRecordKeys, AClassicMultipleComputerAccountsDeletionGoesToTheDeleteScript) {
  RunRecordKeys({"vudizuv", "ann", false, "LAB_MAC", ""}).run();
}

TEST(RunRecordKeys, ASubAccountsRunsAreKeyedUnderItsRoot) {
  RunRecordKeys({"derivud", "dora", true, "", "/team1/"}).run();
}

}  // namespace
