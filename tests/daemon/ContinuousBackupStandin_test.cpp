// Continuous backup through the daemon controller as its host: the real watcher hears the
// changes of the account's backup set, the pass timer follows the pinned clock, and each pass
// runs the TAV engine line of the stand-in tool against the stand-in service, whose store shows
// what was sent.
#include "AccountServiceDoubles.h"
#include "ReporterDoubles.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("jdoe");
const QString kPassword = QStringLiteral("tavpw");

class ContinuousStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    ASSERT_TRUE(world_.service.createAccount(
        {{"login", kAccount}, {"password", kPassword}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}}));
    world_.service.mapToolPort(443);
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [](int) {};
    // Nothing is shown on the desktop and no thumbnails are made; missed jobs count as they do.
    reportWatch_.missedJobs = true;
    system.accounts = vztest::accountsWithoutLookUp();
    controller_ = std::make_unique<VudizuvDaemonController>(vztest::watchReports(system, reportWatch_));
    controller_->initLDB();
    settings::DaemonPreferences::setValue(settings::DaemonPreferences::kUseSSLTunnelKey, false);
    set_ = world_.root.path() + "/set";
    ASSERT_TRUE(QDir().mkpath(set_));
    signIn();
  }
  void TearDown() override {
    if (controller_ && controller_->continuousBackup()) controller_->continuousBackup()->stopCDP();
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    platform::Clock::reset();
  }

  QString file(int id) { return controller_->context().applicationFile(id, kAccount); }

  // What the main application's sign-in leaves for the daemon: the last log-in, the account's
  // TAV marker and service key, its backup set (the folder `set`) and continuous backup on with
  // "Frequency" "1".
  void signIn() {
    ASSERT_TRUE(platform::plist::writeFile(file(daemonfile::LastUserLoginDetailsFilePath),
                                           QVariantMap{{"VudizuvUsername", kAccount},
                                                       {"DerivudUserName", kAccount},
                                                       {"VudizuvPassword", encryptedString(kPassword)},
                                                       {"UserAtServer", QString(kAccount + "@127.0.0.1::derivud")},
                                                       {"serverName", QStringLiteral("127.0.0.1")}}));
    vztest::writeText(file(daemonfile::TavUserDetails), "tav");
    QDir().mkpath(QFileInfo(file(daemonfile::DefaultKeyPath)).path());
    ASSERT_TRUE(platform::plist::writeFile(file(daemonfile::DefaultKeyPath),
                                           QVariantMap{{kAccount, QStringLiteral("DEFAULT")}}));
    ASSERT_TRUE(platform::plist::writeFile(file(daemonfile::BackupsetPath), QStringList{set_}));
    ASSERT_TRUE(settings::ContinuousBackupSettings::update(kAccount, true));
  }

  // The daemon's tick sets continuous backup up; returns once the watcher hears the set (a
  // sentinel is written until it is queued, then removed) with its queue empty.
  ContinuousBackup& startWatching() {
    controller_->initializeCDP();
    ContinuousBackup& cdp = *controller_->continuousBackup();
    EXPECT_TRUE(cdp.isWatching());
    const QString sentinel = set_ + "/.sentinel";
    EXPECT_TRUE(vztest::waitUntil([&] {
      vztest::writeText(sentinel, "s");
      return cdp.filesToBackup().contains(sentinel);
    }));
    QFile::remove(sentinel);
    // The last sentinel write's later events may still be on their way: a file moved in from
    // outside the set is one event, and once it is queued every earlier one is too.
    const QString outside = QFileInfo(set_).path() + "/.drain-outside", drain = set_ + "/.drain";
    vztest::writeText(outside, "d");
    EXPECT_TRUE(QFile::rename(outside, drain));
    EXPECT_TRUE(vztest::waitUntil([&] { return cdp.filesToBackup().contains(drain); }));
    QFile::remove(drain);
    cdp.filesToBackup().dataArray();
    return cdp;
  }
  // Moves the pinned clock by `seconds` and lets the timers run.
  static void advance(qint64 seconds) {
    platform::Clock::advance(seconds * 1000);
    QCoreApplication::processEvents();
  }
  // The pass started by the last advance has ended: nothing runs.
  void waitForPassEnd() {
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return !controller_->jobState().isJobInHand() && !controller_->jobState().isTransferring(); },
        vztest::kRunBound))
        << vztest::readText(controller_->context().sessionFile()).toStdString();
  }
  // The stored paths (below the set) of an area of the account's store.
  QStringList stored(const QString& area = QStringLiteral("files")) {
    QStringList out;
    for (const QJsonValue& entry : world_.service.dump(kAccount, area).value("entries").toArray()) {
      const QString path = entry.toObject().value("path").toString();
      const qsizetype at = path.indexOf(set_ + "/");
      if (at >= 0) out << path.mid(at + set_.size() + 1);
    }
    out.sort();
    return out;
  }
  // Waits until `name`, written by the test, is queued by the watcher.
  void waitQueued(ContinuousBackup& cdp, const QString& name) {
    ASSERT_TRUE(vztest::waitUntil([&] { return cdp.filesToBackup().contains(set_ + "/" + name); }))
        << name.toStdString();
  }
  // The engines' runs of the tool (uploads of session records are runs of their own).
  QList<QJsonObject> engineRuns() {
    static const QRegularExpression engineLine("--errlog-from=\\S*/Scheduler/Engine[12]Error.txt");
    QList<QJsonObject> out;
    for (const QJsonObject& run : world_.service.toolRuns())
      if (run.value("argv").toVariant().toStringList().join(' ').contains(engineLine)) out << run;
    return out;
  }

  vztest::StandinSetup world_;
  vztest::ReportWatch reportWatch_;
  std::unique_ptr<VudizuvDaemonController> controller_;
  QString set_;
};

// "Frequency" 1: a pass every 30 s of the pinned clock, no earlier; a file saved twice between
// passes is sent once (the store keeps no version of it), a 600 MB sparse file is never sent.
TEST_F(ContinuousStandin, PassesEveryThirtySecondsSendEachChangeOnceAndLeaveOutHugeFiles) {
  ContinuousBackup& cdp = startWatching();
  EXPECT_EQ(cdp.timeInterval(), 30);
  vztest::writeText(set_ + "/notes.txt", "first");
  vztest::writeText(set_ + "/notes.txt", "second save");
  QFile huge(set_ + "/huge.bin");
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(600LL * 1024 * 1024));
  huge.close();
  waitQueued(cdp, "notes.txt");
  waitQueued(cdp, "huge.bin");

  const qsizetype before = engineRuns().size();
  advance(29);
  EXPECT_FALSE(controller_->jobState().isContinuousPass());
  advance(1);
  EXPECT_TRUE(controller_->jobState().isContinuousPass());
  waitForPassEnd();
  EXPECT_FALSE(controller_->jobState().isContinuousPass());
  EXPECT_EQ(stored(), QStringList{"notes.txt"});
  EXPECT_EQ(stored("versions"), QStringList());
  // The pass's session record may have gone up by now too: the entry is found by its path.
  QJsonObject notes;
  for (const QJsonValue& entry : world_.service.dump(kAccount).value("entries").toArray())
    if (entry.toObject().value("path").toString().endsWith(set_ + "/notes.txt")) notes = entry.toObject();
  EXPECT_EQ(notes.value("size").toInt(), 11);
  const QList<QJsonObject> runs = engineRuns().mid(before);
  ASSERT_FALSE(runs.isEmpty());
  for (const QJsonObject& run : runs)
    EXPECT_EQ(run.value("exit").toInt(), 0) << QJsonDocument(run).toJson().toStdString();
  EXPECT_EQ(runs.first().value("argv0").toString(), localizedPath("ExecuterPathTAV"));

  // Nothing changed: the next tick runs no tool; a later change goes with the one after.
  const qsizetype idle = engineRuns().size();
  advance(30);
  EXPECT_FALSE(controller_->jobState().isContinuousPass());
  EXPECT_EQ(engineRuns().size(), idle);
  vztest::writeText(set_ + "/later.txt", "later");
  waitQueued(cdp, "later.txt");
  advance(30);
  waitForPassEnd();
  EXPECT_EQ(stored(), QStringList({"later.txt", "notes.txt"}));
}

// An editor's save (a hidden temporary renamed onto the name) sends the saved file once and never
// the temporary; a hidden file renamed to another extension is sent under its new name.
TEST_F(ContinuousStandin, AnEditorsSaveSendsTheSavedFileOnce) {
  ContinuousBackup& cdp = startWatching();
  vztest::writeText(set_ + "/.a.txt.tmp1", "saved text");
  ASSERT_TRUE(QFile::rename(set_ + "/.a.txt.tmp1", set_ + "/a.txt"));
  vztest::writeText(set_ + "/.b.txt.tmp1", "other text");
  ASSERT_TRUE(QFile::rename(set_ + "/.b.txt.tmp1", set_ + "/b.doc"));
  waitQueued(cdp, "a.txt");
  waitQueued(cdp, "b.doc");
  advance(30);
  waitForPassEnd();
  EXPECT_EQ(stored(), QStringList({"a.txt", "b.doc"}));
  EXPECT_EQ(stored("versions"), QStringList());
}

// Changes during a scheduled job: above 999 paths they go to the owner-only spill file; the
// first pass after the job reads it, deletes it and sends every file.
TEST_F(ContinuousStandin, ChangesDuringAJobGoThroughTheSpillFileToTheStore) {
  ContinuousBackup& cdp = startWatching();
  controller_->jobState().setJobInHand(true);  // a scheduled job owns the daemon
  for (int i = 0; i < 1000; ++i)
    vztest::writeText(set_ + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
  waitQueued(cdp, "f0999.txt");
  const qsizetype before = engineRuns().size();
  advance(30);
  const QString spill = file(daemonfile::CDPTempFile);
  ASSERT_TRUE(QFileInfo::exists(spill));
  EXPECT_EQ(vztest::modeOf(spill), 0600);
  EXPECT_EQ(vztest::readText(spill).count('\n'), 999);
  EXPECT_EQ(engineRuns().size(), before);

  controller_->jobState().setJobInHand(false);
  advance(30);
  EXPECT_FALSE(QFileInfo::exists(spill));
  waitForPassEnd();
  EXPECT_EQ(stored().size(), 1000);
}

// The tool says the account was cancelled: the pass ends, continuous backup is switched off in
// the account's settings and the next tick stops the watcher.
TEST_F(ContinuousStandin, ACancelledAccountSwitchesContinuousBackupOff) {
  ASSERT_TRUE(world_.service.addFault(
      {{"target", "transfer"}, {"match", "hello"}, {"action", "error:cancelled"}, {"times", -1}}));
  ContinuousBackup& cdp = startWatching();
  vztest::writeText(set_ + "/a.txt", "a");
  waitQueued(cdp, "a.txt");
  advance(30);
  waitForPassEnd();
  const QList<QJsonObject> runs = engineRuns();
  ASSERT_FALSE(runs.isEmpty());
  EXPECT_TRUE(QJsonDocument(runs.last()).toJson().contains("account has been cancelled"));
  EXPECT_EQ(settings::ContinuousBackupSettings::cdpState(kAccount), "0");
  EXPECT_EQ(platform::plist::readDictionary(file(daemonfile::CDPFilePath)).value("Enabled").toString(), "0");
  EXPECT_EQ(stored(), QStringList());
  controller_->initializeCDP();
  EXPECT_FALSE(cdp.isWatching());
}

// The daemon's own folder inside the backup set: what a pass writes there (session log, run
// lists, traces) is never queued, so only the user's change is sent.
TEST_F(ContinuousStandin, TheDaemonsOwnFolderInsideTheSetFeedsNothingBack) {
  set_ = world_.root.path();
  ASSERT_TRUE(world_.root.supportFolder().startsWith(set_ + "/"));
  ASSERT_TRUE(platform::plist::writeFile(file(daemonfile::BackupsetPath), QStringList{set_}));
  ContinuousBackup& cdp = startWatching();
  vztest::writeText(set_ + "/a.txt", "a");
  waitQueued(cdp, "a.txt");
  advance(30);
  waitForPassEnd();
  OnlineLogController::sharedOnlineLogController().waitForUpload();
  EXPECT_EQ(stored(), QStringList{"a.txt"});
  // Events are read in order: once a change made after the pass is queued, whatever the pass
  // wrote has been heard. (The user's own a.txt may be queued again by its last write events, read
  // only after the pass took the queue on a loaded machine: that is not the daemon's own folder.)
  vztest::writeText(set_ + "/after.txt", "b");
  waitQueued(cdp, "after.txt");
  QStringList queued = cdp.filesToBackup().dataArray();
  queued.removeAll(set_ + "/a.txt");
  EXPECT_EQ(queued, QStringList{set_ + "/after.txt"});
}

}  // namespace
