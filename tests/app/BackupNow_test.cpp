// Backup Now from the main window: the refusals (a job in progress, an empty set, a full quota),
// the question before a scheduled job of this account is stopped, a start on the stand-in with
// its shared files and progress panel, and the panel's Pause and throttle controls.
#include "BrandTable.h"
#include "ControllerDoubles.h"
#include "IdleServices.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/RunSheets.h"
#include "app/runs/ThrottleControlsView.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/RemoteCommands.h"
#include "app/views/MainWindow.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/desktop/RHSystemIdleTimer.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/IdleTime.h"
#include "platform/PropertyList.h"
#include "widgets/RoundedBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using runs::InteractiveRuns;
using settings::ApplicationStatus;

struct SetDouble : vztest::BackupSetDouble {
  using BackupSetDouble::BackupSetDouble;
  QStringList selectedFilePaths() override { return selection; }
  bool saveBackupSetAnswer() override { return saves; }
  quint64 totalBackupSize() override { return total; }
  QStringList selection;
  quint64 total = 0;
  bool saves = true;
};

struct LoginWithUpgrade : vztest::LoginDouble {
  using LoginDouble::LoginDouble;
  void upgradeAccount() override { calls->log << "login.upgrade"; }
};

// The daemon's hand-off codes the runs send.
struct DatabaseDouble : vztest::IdleLocalDatabase {
  void notifyDaemonWithOpCode(const QString& code) override { codes << code; }
  QStringList codes;
};

struct RemoteWithJobs : vztest::RemoteDouble {
  using RemoteDouble::RemoteDouble;
  bool isSearchRunning() override { return searching; }
  bool searching = false;
};

class BackupNowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r;
      const int index = r.buttons.indexOf(answer_);
      return platform::kAlertFirstButtonReturn + std::max(0, index);
    });
    session::Services s = vztest::controllerDoubles(&calls_);
    auto set = std::make_unique<SetDouble>(&calls_);
    backupSet_ = set.get();
    s.backupSet = std::move(set);
    s.loginWindow = std::make_unique<LoginWithUpgrade>(&calls_);
    auto remote = std::make_unique<RemoteWithJobs>(&calls_);
    this->remote_ = remote.get();
    s.remote = std::move(remote);
    auto database = std::make_unique<DatabaseDouble>();
    this->database_ = database.get();
    s.localDatabase = std::move(database);
    controller_ = ZedividivoRidController::init(std::move(s));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    auto interactive =
        std::make_unique<InteractiveRuns>(*controller_, std::make_unique<ControllerRunsWindow>(*controller_), idle_);
    runs_ = interactive.get();
    controller_->services().runs = std::move(interactive);
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
  }

  void signIn(const QString& login, bool tav = false) {
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName(login);
    a.setCurrentVudizuvPassword("pw1");
    a.setCurrentTransferLogin(login);
    a.setCurrentDerivudUserPassword("pw1");
    a.setCurrentDerivudServer("127.0.0.1");
    controller_->setTavUserStatus(tav, false);
    // What the sign-in leaves for the other programs: the account's kind.
    accountfiles::writeTavStatusToFile(controller_->pathForApplicationFile(appfile::TavUserDetails), tav);
  }
  void setQuota(const QString& totalMB, const QString& usedMB) {
    settings::QuotaDetails::updateQuotaDetails(
        controller_->pathForApplicationFile(appfile::UserDetailsPath),
        {{settings::QuotaDetails::kTotalKey, totalMB}, {settings::QuotaDetails::kUsedKey, usedMB}});
  }
  static void setStatus(const QString& path, const QString& key, const QString& value) {
    settings::updateSharedDictionary(path, [&](QVariantMap& map) {
      map.insert(key, value);
      return true;
    });
  }
  static QString status(const QString& key) {
    return settings::readSharedDictionary(ApplicationStatus::path()).value(key).toString();
  }
  QStringList alertTexts() const {
    QStringList texts;
    for (const auto& a : alerts_) texts << a.text;
    return texts;
  }

  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  std::shared_ptr<platform::ManualIdleTimeSource> idle_ = std::make_shared<platform::ManualIdleTimeSource>();
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  InteractiveRuns* runs_ = nullptr;
  SetDouble* backupSet_ = nullptr;
  RemoteWithJobs* remote_ = nullptr;
  DatabaseDouble* database_ = nullptr;
  QList<platform::AlertRequest> alerts_;
  QString answer_;
};

TEST_F(BackupNowTest, RefusalsLeaveTheSharedFilesAsTheyWere) {
  signIn("alice");
  settings::CancelFile::stopRSyncOperation();  // the last run's stop, which must stay

  // A search runs: nothing happens and nothing is shown.
  remote_->searching = true;
  controller_->onBackup();
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  EXPECT_FALSE(runs_->throttleTimer().isActive());

  // An empty set: its sheet, and a stale "Interactive" entry goes.
  remote_->searching = false;
  setStatus(ApplicationStatus::path(), "Interactive", "alice");
  controller_->onBackup();
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_EQ(alerts_[0].title, localizedString("ApplicationName"));
  EXPECT_EQ(alerts_[0].text, "Select one or more files/folders for backup");
  EXPECT_EQ(alerts_[0].buttons, QStringList({"OK"}));
  EXPECT_TRUE(alerts_[0].sheet);
  EXPECT_TRUE(status("Interactive").isEmpty());
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  EXPECT_FALSE(runs_->isBackupRunning());
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QStringLiteral(""), true);  // flushes
  EXPECT_TRUE(vztest::readText(controller_->pathForApplicationFile(appfile::InteractiveTraceFilePath))
                  .contains("Exit of ExecuteBackup: due to no files/folders in backupset"));
}

TEST_F(BackupNowTest, AFullFirstBrandQuotaShowsItsSheetAndUpgradeOpensTheOffer) {
  signIn("alice");
  backupSet_->selection = {root_.path()};
  struct Case {
    const char* total;
    const char* used;
    bool exceeded;
  } cases[] = {{"100", "90", true}, {"100", "89", false}, {"10", "10", false}, {"5", "9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " " + c.used);
    setQuota(c.total, c.used);
    alerts_.clear();
    calls_.log.clear();
    answer_ = "Upgrade";
    backupSet_->saves = false;  // a start that is not refused ends at the save
    controller_->onBackup();
    const bool sheet = !alerts_.isEmpty() && alerts_[0].title == "Quota Exceeded";
    EXPECT_EQ(sheet, c.exceeded);
    EXPECT_EQ(calls_.log.contains("login.upgrade"), c.exceeded);
    if (sheet) {
      EXPECT_EQ(alerts_[0].buttons, QStringList({"Upgrade", "Cancel"}));
      EXPECT_EQ(alerts_[0].text,
                "Your data could not be backed up as you have utilized the allocated quota. Upgrade and try again.");
    }
  }
  // "Cancel" only forgets a drop.
  setQuota("100", "95");
  alerts_.clear();
  calls_.log.clear();
  answer_ = "Cancel";
  runs_->backupNow().record().isRowDragged = true;
  controller_->onBackup();
  EXPECT_FALSE(calls_.log.contains("login.upgrade"));
  EXPECT_FALSE(runs_->backupNow().record().isRowDragged);
}

TEST_F(BackupNowTest, SecondBrandAndBusinessAccountsAreNeverRefusedForQuota) {
  for (bool secondBrand : {false, true}) {
    SCOPED_TRACE(secondBrand ? "second brand" : "business");
    std::unique_ptr<vztest::BrandTable> brand;
    if (secondBrand) brand = std::make_unique<vztest::BrandTable>("derivud");
    signIn("bob");
    controller_->account().setIsBusinessUser(secondBrand ? "Personal" : "Business");
    setQuota("100", "99");
    alerts_.clear();
    controller_->onBackup();  // the empty set is the only refusal
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_[0].text, "Select one or more files/folders for backup");
  }
}

TEST_F(BackupNowTest, TheScheduledJobQuestion) {
  signIn("alice");
  const QString cdp = ApplicationStatus::continuousBackupStatusPath();
  struct Case {
    const char* name;
    const char* scheduleOwner;  // "Schedule" of the status file
    const char* cdpOwner;
    const char* answer;
    std::optional<QString> stateBefore;
    bool asked;
    std::optional<QString> stateAfter;
  } cases[] = {
      {"this account, No", "alice", "", "No", QString("1"), true, QString("1")},
      {"this account, Yes", "alice", "", "Yes", QString("1"), true, QString("3")},
      {"this account, Yes, no file", "alice", "", "Yes", std::nullopt, true, QString("3")},
      {"this account, Yes, idle", "alice", "", "Yes", QString("0"), true, QString("0")},
      {"another account", "carol", "", "Yes", QString("1"), false, QString("1")},
      {"this account's continuous pass", "alice", "alice", "Yes", QString("1"), false, QString("1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(SchedulerState::path());
    if (c.stateBefore) vztest::writeText(SchedulerState::path(), *c.stateBefore);
    setStatus(ApplicationStatus::path(), "Schedule", c.scheduleOwner);
    setStatus(cdp, "CDP", c.cdpOwner);
    alerts_.clear();
    answer_ = c.answer;
    controller_->onBackup();  // past the question the empty set refuses
    const bool asked = !alerts_.isEmpty() && alerts_[0].text.startsWith("The schedule backup job is in progress");
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      EXPECT_EQ(alerts_[0].buttons, QStringList({"No", "Yes"}));  // "No" is the default
    }
    EXPECT_EQ(SchedulerState::read(), c.stateAfter);
    // A job asked to stop is waited for, the window saying so, until the daemon's end of it: its
    // status entry gone and the scheduler state "0".
    const bool waits = c.stateAfter == QString("3");
    EXPECT_EQ(runs_->isStartWaiting(), waits);
    if (waits) {
      EXPECT_EQ(alerts_.size(), 1);
      EXPECT_EQ(runs_->progressWindow()->waitingNote(), "Waiting for the canceled scheduled backup to end...");
      QTest::qWait(3 * InteractiveRuns::kWaitPollMs);
      EXPECT_EQ(alerts_.size(), 1);  // nothing starts while the job is still under way
      vztest::writeText(SchedulerState::path(), "0");
      settings::updateSharedDictionary(ApplicationStatus::path(), [](QVariantMap& map) {
        map.remove("Schedule");
        return true;
      });
      ASSERT_TRUE(vztest::waitUntil([&] { return !runs_->isStartWaiting(); }));
    }
    // Past the question (and the wait) the empty set's sheet follows, unless the user kept the job.
    EXPECT_EQ(alerts_.size(), (c.asked ? 1 : 0) + (c.asked && QString(c.answer) == "No" ? 0 : 1));
  }
}

TEST_F(BackupNowTest, AFinishedThumbnailControllerIsReleasedOnlyWhileItIsTheRunsOwn) {
  signIn("alice", true);
  runs_->startThumbnails(root_.path() + "/Thumbs_a", {});
  ThumbnailController* first = runs_->thumbnailController();
  runs_->startThumbnails(root_.path() + "/Thumbs_b", {});
  ThumbnailController* second = runs_->thumbnailController();
  runs_->didThumbnailOperationFinished(first);  // an earlier run's: the current one stays
  QCoreApplication::processEvents();
  EXPECT_EQ(runs_->thumbnailController(), second);
  runs_->didThumbnailOperationFinished(second);
  ASSERT_TRUE(vztest::waitUntil([&] { return runs_->thumbnailController() == nullptr; }));
}

struct CommandsDouble : vztest::IdleRemoteCommands {
  void deleteSheetDidEnd(bool yes) override { answers << yes; }
  QList<bool> answers;
};

// The common sheet end reaches the program's parts through the runs: the deletion question's
// buttons go to the remote commands, the quota sheet's Upgrade to the login window.
TEST_F(BackupNowTest, TheCommonSheetEndReachesTheDeletionAndTheUpgrade) {
  auto commands = std::make_unique<CommandsDouble>();
  CommandsDouble* deletion = commands.get();
  controller_->services().remoteCommands = std::move(commands);
  runs::RunSheets::sheetDidEnd(runs::RunSheets::kDelete, runs::RunSheets::kDefaultReturn, runs_->sheetActions());
  runs::RunSheets::sheetDidEnd(runs::RunSheets::kDelete, runs::RunSheets::kAlternateReturn, runs_->sheetActions());
  EXPECT_EQ(deletion->answers, QList<bool>({true, false}));

  runs_->backupNow().record().isRowDragged = true;
  runs::RunSheets::sheetDidEnd(runs::RunSheets::kQuotaExceeded, runs::RunSheets::kDefaultReturn, runs_->sheetActions());
  EXPECT_FALSE(runs_->backupNow().record().isRowDragged);
  EXPECT_TRUE(calls_.log.contains("login.upgrade"));
}

// At sign-in the runs clear every account's leftover run folder and this account's plain key
// files, and move its old key file to the stored key's name.
TEST_F(BackupNowTest, SignInCleanUpClearsRunFoldersAndMovesTheOldKey) {
  for (const QString account : {"ann", "bob"})
    vztest::writeText(appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, account) + "/Chunk_0.txt",
                      "x");
  const QString annFolder = appfile::pathForApplicationFile(appfile::UserFolder, "ann");
  vztest::writeText(annFolder + "/.2026-03-02-10-00-00_k.txt", "plain key");
  const QString rootFolder = appfile::pathForApplicationFile(appfile::ApplicationRootFolderPath, QString());
  vztest::writeText(rootFolder + "/ann/KVKey.txt", "stored-key");

  // A scheduled run of bob's under way keeps its lists in his folder.
  const QString bobList =
      settings::applicationFilePath("SchedulerSourceAFilePath", settings::path_form::kUserStandardized, "bob");
  ASSERT_EQ(QFileInfo(bobList).path(), appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, "bob"));
  vztest::writeText(bobList, "/b/list");

  controller_->services().runs->deleteProcessFilesForAllAccounts("ann");
  EXPECT_FALSE(QFile::exists(appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, "ann")));
  EXPECT_FALSE(
      QFile::exists(appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, "bob") + "/Chunk_0.txt"));
  EXPECT_EQ(vztest::readText(bobList), "/b/list");
  EXPECT_FALSE(QFile::exists(annFolder + "/.2026-03-02-10-00-00_k.txt"));
  EXPECT_FALSE(QFile::exists(rootFolder + "/ann/KVKey.txt"));
  EXPECT_EQ(vztest::readText(rootFolder + "/ann/P3N7J3S8M0N4W8P4"), "stored-key");
}

class BackupNowStandinTest : public BackupNowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    BackupNowTest::SetUp();
    // A full link, as the preferences' first start writes it: without a throttle value a
    // storage-service tool is given 0 % and crawls at 1 KB/s.
    settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 100);
  }
  void signInAt(const QString& login, bool tav) {
    ASSERT_TRUE(service_.createAccount({{"login", login}, {"password", "pw1"}, {"type", tav ? "KVSYNC" : "VUDIZUV"}}));
    calls_.defaultKeySet = tav;
    signIn(login, tav);
  }
  QString sessionLog() {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QStringLiteral(""), true);  // flushes
    return vztest::readText(controller_->pathForApplicationFile(appfile::InteractiveSessionLog));
  }
  // Backup Now, once it has started: pressed just after a run, it waits for that run's end and
  // for the second after that run's start.
  void startBackup() {
    controller_->onBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return !runs_->isStartWaiting(); }, vztest::kRunBound));
  }

  vztest::StandinInstance service_;
  vztest::BrandTable table_{"vudizuv",
                            {{"ExecuterPath", service_.classicTool()}, {"ExecuterPathTAV", service_.vptavTool()}}};
};

TEST_F(BackupNowStandinTest, AStartTellsTheDaemonOpensTheProgressPanelAndHandsOverTheSet) {
  signInAt("dana", false);
  vztest::writeText(root_.path() + "/set/a.txt", "hello");
  backupSet_->selection = {root_.path() + "/set"};
  const QString runFolder = controller_->pathForApplicationFile(appfile::InteractiveBackupFolderPath);
  vztest::writeText(runFolder + "/Chunk_7.txt", "/old/list");
  vztest::writeText(runFolder + "/pause.txt", "0");
  startBackup();

  // The last run's lists go; the pause and throttle files the other programs share stay.
  EXPECT_FALSE(QFile::exists(runFolder + "/Chunk_7.txt"));
  EXPECT_EQ(vztest::readText(runFolder + "/pause.txt"), "0");
  EXPECT_EQ(settings::CancelFile::contents(), "1");
  EXPECT_EQ(status("Interactive"), "dana");
  ProgressPanel* panel = controller_->mainWindow()->progressPanel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowTitle(), "dana: " + ZedividivoRidController::applicationName() + " progress");
  EXPECT_EQ(RoundedBox::globalTitle(), "Backup is in progress...");
  EXPECT_TRUE(runs_->throttleControls()->slider()->isVisible());
  EXPECT_TRUE(runs_->throttleTimer().isActive());
  EXPECT_EQ(runs_->progressWindow()->pauseButton()->text(), "Pause");
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return sessionLog().contains("Content of the current backup set: " + root_.path() + "/set"); },
      vztest::kRunBound));
  runs_->run()->waitForListWriter();
}

TEST_F(BackupNowStandinTest, ADropWithAnEmptySetStartsWithTheDroppedItems) {
  signInAt("erin", true);
  vztest::writeText(root_.path() + "/drop/b.txt", "bytes");
  runs_->executeBackupOfDroppedItems({root_.path() + "/drop/b.txt"});
  EXPECT_EQ(status("Interactive"), "erin");
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return sessionLog().contains("Content of the current backup set: " + root_.path() + "/drop/b.txt"); },
      vztest::kRunBound));
  runs_->run()->waitForListWriter();
}

// Backup Now through the controller runs to its end: the run's end tells the daemon, writes its
// line and closes the progress panel; the next Backup Now starts again from a clean record.
TEST_F(BackupNowStandinTest, ABackupNowRunsToItsEndAndClosesTheProgressPanel) {
  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "storage service" : "classic");
    const QString login = tav ? "gina" : "hank";
    signInAt(login, tav);
    database_->codes.clear();
    backupSet_->selection = {root_.path() + "/" + login};
    for (int i = 0; i < 3; ++i) vztest::writeText(root_.path() + QString("/%1/f%2.txt").arg(login).arg(i), "x");
    startBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
        << sessionLog().toStdString();
    runs_->run()->waitForListWriter();

    EXPECT_TRUE(sessionLog().contains("Successfully completed backup")) << sessionLog().toStdString();
    EXPECT_FALSE(controller_->mainWindow()->progressPanel()->isVisible());
    EXPECT_FALSE(runs_->isBackupRunning());
    EXPECT_FALSE(runs_->hasOwnTransfer());
    EXPECT_FALSE(runs_->throttleTimer().isActive());
    EXPECT_FALSE(status("Interactive") == login);
    EXPECT_EQ(database_->codes, QStringList({"bckp"}));
  }
}

// A second Backup Now of unchanged files finds them in sync and counts them; its end lets go of
// the run's in-sync and per-engine file lists.
TEST_F(BackupNowStandinTest, TheRunsEndLetsGoOfItsInSyncList) {
  signInAt("lena", false);
  backupSet_->selection = {root_.path() + "/lena"};
  for (int i = 0; i < 3; ++i) vztest::writeText(root_.path() + QString("/lena/f%1.txt").arg(i), "x");
  for (int run = 1; run <= 2; ++run) {
    startBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.count("bckp") == run; }, vztest::kRunBound))
        << sessionLog().toStdString();
    runs_->run()->waitForListWriter();
  }
  EXPECT_TRUE(sessionLog().contains("Number of files found to be in sync: 3  file(s)")) << sessionLog().toStdString();
  const run::RunProgress& progress = runs_->run()->progress();
  EXPECT_TRUE(progress.syncFileList().isEmpty());
  EXPECT_TRUE(progress.fileList(1).isEmpty());
  EXPECT_TRUE(progress.fileList(2).isEmpty());
}

// The run's session record goes up with its log of the files it backed up.
TEST_F(BackupNowStandinTest, TheRunsRecordGoesUpWithItsLogOfBackedUpFiles) {
  signInAt("mona", false);
  const QString file = root_.path() + "/mona/a.txt";
  vztest::writeText(file, "hello");
  backupSet_->selection = {file};
  startBackup();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
      << sessionLog().toStdString();
  runs_->run()->waitForListWriter();
  // The account's copy of the run's log: a file in a "log" folder beside the day's records.
  const auto uploadedLog = [&] {
    QDirIterator it(service_.storeFolder() + "/accounts/mona", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (QFileInfo(path).dir().dirName() == "log") return vztest::readText(path);
    }
    return QString();
  };
  EXPECT_TRUE(vztest::waitUntil([&] { return uploadedLog().contains("Backed up file: " + file); }, vztest::kRunBound))
      << uploadedLog().toStdString();
}

// Backup Now of a storage account makes the thumbnails of the images it backed up and uploads
// them to the account.
TEST_F(BackupNowStandinTest, AStorageAccountsRunUploadsTheThumbnailsOfItsImages) {
  signInAt("tara", true);
  const QString folder = root_.path() + "/tara";
  QDir().mkpath(folder);
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(Qt::darkYellow);
  const QString photo = folder + "/photo.jpg";
  ASSERT_TRUE(image.save(photo, "JPG"));
  backupSet_->selection = {photo};
  startBackup();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
      << sessionLog().toStdString();
  runs_->run()->waitForListWriter();
  QStringList thumbs;
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        thumbs.clear();
        for (const QJsonValue& e : service_.dump("tara", "thumbs").value("entries").toArray())
          thumbs << e.toObject().value("path").toString();
        return thumbs.size() == 2;
      },
      vztest::kRunBound))
      << thumbs.join(",").toStdString() << sessionLog().toStdString();
  for (const QString& thumb : thumbs)
    EXPECT_TRUE(thumb.endsWith(photo + "_THINT") || thumb.endsWith(photo + "_THSML")) << thumb.toStdString();
}

// A folder of the set that cannot be read is left out with its "Error:" line, and the run that
// left it out does not say it completed successfully.
TEST_F(BackupNowStandinTest, AnUnreadableFolderIsLoggedAndTheRunIsNoSuccess) {
  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "storage service" : "classic");
    const QString login = tav ? "ivy" : "jon";
    signInAt(login, tav);
    database_->codes.clear();
    const QString set = root_.path() + "/" + login;
    vztest::writeText(set + "/readable.txt", "x");
    vztest::writeText(set + "/closed/secret.txt", "y");
    backupSet_->selection = {set};
    {
      vztest::ScopedUnreadableFolder closed(set + "/closed");
      startBackup();
      ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
          << sessionLog().toStdString();
      runs_->run()->waitForListWriter();
    }
    const QString log = sessionLog();
    EXPECT_EQ(log.count("Error: " + set + "/closed Reason: Permission denied"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("Successfully completed backup")) << log.toStdString();
  }
}

// The run's progress counts against the set's size: the window says how much of it is done.
TEST_F(BackupNowStandinTest, TheProgressCountsAgainstTheSetsSize) {
  signInAt("kim", true);
  const QString file = root_.path() + "/kim/a.bin";
  vztest::writeText(file, QString(64 * 1024, 'k'));
  backupSet_->selection = {file};
  backupSet_->total = 64 * 1024;
  startBackup();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
      << sessionLog().toStdString();
  runs_->run()->waitForListWriter();
  EXPECT_EQ(runs_->run()->progress().mTotalSize, 64u * 1024);
  const QString size = KVUtility::formattedFileSizeAsString(QVariant::fromValue(quint64(64 * 1024)));
  EXPECT_TRUE(runs_->progressWindow()->statusText().startsWith(size + " out of " + size))
      << runs_->progressWindow()->statusText().toStdString();
}

// The run counts what it sends on top of the account's used quota, and its end stores the sum:
// the account's figure never falls to what one run sent.
TEST_F(BackupNowStandinTest, TheRunAddsWhatItSendsToTheAccountsUsedQuota) {
  signInAt("quinn", true);
  setQuota("10240", "100");
  const QString file = root_.path() + "/quinn/a.bin";
  vztest::writeText(file, QString(1024 * 1024, 'q'));
  backupSet_->selection = {file};
  startBackup();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
      << sessionLog().toStdString();
  runs_->run()->waitForListWriter();
  EXPECT_NEAR(runs_->run()->progress().mUsedQuotaSize, 101.0, 0.01);
  const double stored =
      settings::QuotaDetails::getQuotaDetails(controller_->pathForApplicationFile(appfile::UserDetailsPath))
          .value(settings::QuotaDetails::kUsedKey)
          .toDouble();
  EXPECT_GE(stored, 100.0);
}

// Cancel through the session's runs ends a paced transfer: the run's clock stops at once and the
// window keeps the time the run took, both tools stop, the cancel alert shows and the panel closes.
TEST_F(BackupNowStandinTest, CancelThroughTheRunsEndsTheTransfer) {
  signInAt("ivan", true);
  for (int i = 0; i < 4; ++i) vztest::writeText(root_.path() + QString("/big/%1.bin").arg(i), QString(2 << 20, u'a'));
  backupSet_->selection = {root_.path() + "/big"};
  ASSERT_TRUE(service_.setLinkKBps(64));
  startBackup();
  const QString zero = KVUtility::timeDisplayFormatHour(0, 0, 0);
  // The clock has ticked at least once.
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        const QString elapsed = runs_->progressWindow()->elapsedText();
        return runs_->hasOwnTransfer() && !elapsed.isEmpty() && elapsed != zero;
      },
      vztest::kRunBound));

  const QString took = runs_->progressWindow()->elapsedText();
  controller_->services().runs->cancelBackupProcess();
  EXPECT_FALSE(runs_->run()->isElapsedClockActive());
  EXPECT_EQ(runs_->progressWindow()->elapsedText(), took);
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound));
  runs_->run()->waitForListWriter();

  EXPECT_FALSE(runs_->hasOwnTransfer());
  EXPECT_FALSE(runs_->isBackupRunning());
  EXPECT_FALSE(controller_->mainWindow()->progressPanel()->isVisible());
  EXPECT_TRUE(sessionLog().contains("Backup operation canceled by user"));
  // The message comes once the run's end is written.
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        return alertTexts().contains("Some files selected for backup may not have been backed up as the operation "
                                     "was manually canceled, while it was underway.");
      },
      vztest::kRunBound))
      << alertTexts().join("\n").toStdString();
}

TEST_F(BackupNowStandinTest, PauseThrottleAndIdleThroughTheProgressPanel) {
  signInAt("fay", true);
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kEnableThrottleKey, true);
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 40);
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleForIdleKey, 25);
  // A paced transfer keeps the run going while its panel is exercised.
  vztest::writeText(root_.path() + "/set/a.bin", QString(1 << 20, u'a'));
  backupSet_->selection = {root_.path() + "/set"};
  ASSERT_TRUE(service_.setLinkKBps(16));
  startBackup();
  const settings::PauseFiles files("fay");
  EXPECT_EQ(files.throttleValue(), "25");  // the in-use limit of the TAV tool
  runs_->run()->setBackupRunning(true);    // held running while the idle timer is exercised

  // The idle timer's call-backs switch the limit in force during the backup.
  runs_->idleTimer()->delegate().timerBeginsIdling(runs_->idleTimer());
  EXPECT_EQ(files.throttleValue(), "40");
  runs_->idleTimer()->delegate().timerFinishedIdling(runs_->idleTimer());
  EXPECT_EQ(files.throttleValue(), "25");

  // Pause and resume through the panel's button; while paused the controls write nothing.
  QPushButton* pause = runs_->progressWindow()->pauseButton();
  pause->click();
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_EQ(files.throttleValue(), "-1");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
  EXPECT_EQ(vztest::readText(files.pausePath()), "1");
  runs_->throttleControls()->clickCheckBox(false);
  runs_->updateBandwidthThrottleInfo();
  EXPECT_EQ(files.throttleValue(), "-1");
  runs_->throttleControls()->clickCheckBox(true);
  pause->click();
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_EQ(files.throttleValue(), "25");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");

  // The slider with the box on stores only the in-use limit.
  runs_->throttleControls()->moveSlider(30);
  const QVariantMap prefs = settings::DaemonPreferences::read();
  EXPECT_EQ(prefs.value(settings::DaemonPreferences::kThrottleForIdleKey).toInt(), 30);
  EXPECT_EQ(prefs.value(settings::DaemonPreferences::kThrottleKey).toInt(), 40);

  // Another program's change of the limit reaches the controls and the file at the next 3 s tick.
  settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleForIdleKey, 55);
  ASSERT_TRUE(vztest::waitUntil([&] { return runs_->throttleControls()->slider()->value() == 55; }, vztest::kRunBound));
  EXPECT_EQ(files.throttleValue(), "55");

  // A new Backup Now after a pause (the run cancelled meanwhile) runs unpaused.
  pause->click();
  runs_->cancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound));
  runs_->run()->waitForListWriter();
  startBackup();
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
  EXPECT_EQ(pause->text(), "Pause");
  runs_->run()->waitForListWriter();
}

// A pause holds until the person resumes or the run it holds ends: a paused Backup Now cancelled
// leaves the pause file and the throttle files resumed (the tray reads the pause file and offers
// Resume no more). While the daemon's job of the account is under way its tools read the same
// pause, and the person made it on that job too: it stands.
TEST_F(BackupNowStandinTest, APauseEndsWithItsRunUnlessTheDaemonsJobReadsIt) {
  signInAt("ida", true);
  vztest::writeText(root_.path() + "/set/a.bin", QString(1 << 20, u'a'));
  backupSet_->selection = {root_.path() + "/set"};
  ASSERT_TRUE(service_.setLinkKBps(16));
  const settings::PauseFiles files("ida");
  const struct {
    const char* name;
    bool daemonJob;
  } cases[] = {{"alone", false}, {"beside the daemon's job", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database_->codes.clear();
    startBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return runs_->hasOwnTransfer(); }, vztest::kRunBound));
    const QString limit = files.throttleValue().value_or(QString());
    runs_->progressWindow()->pauseButton()->click();
    ASSERT_EQ(vztest::readText(files.pausePath()), "1");
    if (c.daemonJob)
      ASSERT_TRUE(settings::updateSharedDictionary(settings::ApplicationStatus::path(), [](QVariantMap& map) {
        map.insert("Schedule", "ida");
        return true;
      }));
    runs_->cancelBackupProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound));
    runs_->run()->waitForListWriter();
    ASSERT_TRUE(vztest::waitUntil([&] { return !runs_->hasOwnTransfer(); }, vztest::kRunBound));
    if (c.daemonJob) {
      EXPECT_EQ(vztest::readText(files.pausePath()), "1");
      EXPECT_EQ(files.throttleValue(), "-1");
      EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
      ASSERT_TRUE(settings::updateSharedDictionary(settings::ApplicationStatus::path(),
                                                   [](QVariantMap& map) { return map.remove("Schedule") > 0; }));
    } else {
      EXPECT_EQ(vztest::readText(files.pausePath()), "0");
      EXPECT_EQ(files.throttleValue(), limit);
      EXPECT_EQ(vztest::readText(files.throttleCopyPath()), limit);
      EXPECT_EQ(runs_->progressWindow()->pauseButton()->text(), "Pause");
    }
  }
}

// A pause and a resume made by another program through the shared pause file (the status menu
// writes it so): the window's button offers what undoes it, "Paused" shows, and the elapsed time
// stands still while paused.
TEST_F(BackupNowStandinTest, APauseMadeElsewhereShowsInTheWindowAndHoldsItsClock) {
  signInAt("hal", true);
  vztest::writeText(root_.path() + "/set/a.bin", QString(1 << 20, u'a'));
  backupSet_->selection = {root_.path() + "/set"};
  ASSERT_TRUE(service_.setLinkKBps(16));
  startBackup();
  runs::RunProgressWindow* window = runs_->progressWindow();
  const QString zero = KVUtility::timeDisplayFormatHour(0, 0, 0);
  ASSERT_TRUE(
      vztest::waitUntil([&] { return runs_->hasOwnTransfer() && window->elapsedText() != zero; }, vztest::kRunBound));

  const settings::PauseFiles files("hal");
  ASSERT_TRUE(files.pause());
  ASSERT_TRUE(vztest::waitUntil([&] { return window->pauseButton()->text() == "Resume"; }, vztest::kRunBound));
  EXPECT_TRUE(window->pausedShown());
  const QString held = window->elapsedText();
  EXPECT_FALSE(vztest::waitUntil([&] { return window->elapsedText() != held; }, std::chrono::seconds(4)));

  ASSERT_TRUE(files.resume());
  ASSERT_TRUE(vztest::waitUntil([&] { return window->pauseButton()->text() == "Pause"; }, vztest::kRunBound));
  EXPECT_FALSE(window->pausedShown());
  EXPECT_TRUE(vztest::waitUntil([&] { return window->elapsedText() != held; }, vztest::kRunBound));
  // The window's own button goes on from the state it follows: it pauses.
  window->pauseButton()->click();
  EXPECT_EQ(vztest::readText(files.pausePath()), "1");
  runs_->cancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound));
  runs_->run()->waitForListWriter();
}

TEST_F(BackupNowStandinTest, AMultipleMacAccountBacksUpBelowItsMachineFolder) {
  signInAt("gus", true);
  ASSERT_TRUE(platform::plist::writeFile(
      settings::MultipleMacState::path(),
      QVariantMap{{"gus", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "STUDIO_MAC"}}}}));
  vztest::writeText(root_.path() + "/set/a.txt", "hello");
  backupSet_->selection = {root_.path() + "/set"};
  startBackup();
  EXPECT_TRUE(runs_->backupNow().record().isMultipleMacBackup);
  const QString expected = "/STUDIO_MAC" + root_.path() + "/set/a.txt";
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return QJsonDocument(service_.dump("gus")).toJson().contains(expected.toUtf8()); }, vztest::kRunBound))
      << QJsonDocument(service_.dump("gus")).toJson().toStdString() << [&] {
           QString t;
           for (const auto& r : service_.toolRuns()) t += QJsonDocument(r).toJson();
           return t.toStdString();
         }();
  runs_->run()->waitForListWriter();
}

// The bytes the stand-in has received in uploads so far.
qint64 receivedBytes(vztest::StandinInstance& service) {
  qint64 bytes = 0;
  for (const QJsonValue& r : service.requests()) {
    const QJsonObject o = r.toObject();
    if (o.value("path").toString().startsWith("/xfer/put")) bytes += qint64(o.value("bodySize").toDouble());
  }
  return bytes;
}

TEST_F(BackupNowStandinTest, PauseHoldsARealTransferAndResumeLetsItGoOn) {
  for (bool tav : {false, true}) {
    SCOPED_TRACE(tav ? "TAV" : "classic");
    const QString login = tav ? "hal" : "ivy";
    signInAt(login, tav);
    setQuota("50000", "0");
    ASSERT_TRUE(service_.setLinkKBps(1024));
    const QString file = root_.path() + "/" + login + "/big.bin";
    vztest::writeText(file, QString(20 * 1024 * 1024, 'z'));
    backupSet_->selection = {file};
    const qint64 before = receivedBytes(service_);
    startBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes(service_) > before; }, vztest::kRunBound));

    const settings::PauseFiles files(login);
    const QString earlier = files.throttleValue().value_or("?");
    QPushButton* pause = runs_->progressWindow()->pauseButton();
    pause->click();
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(files.throttleValue(), "-1");
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
    EXPECT_EQ(vztest::readText(files.pausePath()), "1");
    // The received bytes stop growing: the same count on three polls in a row.
    qint64 last = -1;
    int same = 0;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          const qint64 now = receivedBytes(service_);
          same = now == last ? same + 1 : 0;
          last = now;
          return same >= 3;
        },
        vztest::kRunBound));
    EXPECT_LT(last - before, 20 * 1024 * 1024);
    EXPECT_TRUE(runs_->hasOwnTransfer());  // the tool stays alive

    pause->click();
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(files.throttleValue(), earlier);
    EXPECT_EQ(vztest::readText(files.pausePath()), "0");
    ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes(service_) > last; }, vztest::kRunBound));

    // The run is cancelled (it would otherwise go on to its end) and ends before the next account
    // signs in.
    const qsizetype ends = database_->codes.count("bckp");
    runs_->cancelBackupProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.count("bckp") > ends && !runs_->hasOwnTransfer(); },
                                  vztest::kRunBound));
    runs_->run()->waitForListWriter();
  }
}

}  // namespace

namespace runs {

TEST(RunSheets, TheCommonSheetEndActsByContextAndButton) {
  struct Recorder : RunSheets::Actions {
    void forgetDroppedItems() override { log << "forget"; }
    void upgradeAccount() override { log << "upgrade"; }
    void terminate() override { log << "terminate"; }
    void deleteSelectedRemoteItem() override { log << "delete"; }
    void deletionDeclined() override { log << "declined"; }
    bool isMainWindowLaunched() override { return true; }
    void displayQuotaExceedOnLogin() override { log << "quota"; }
    QStringList log;
  };
  struct Case {
    QString context;
    int button;
    QStringList expected;
  } cases[] = {
      {"Quota Exceeded", 1, {"forget", "upgrade"}},
      {"Quota Exceeded", 0, {"forget"}},
      {"Quit", 0, {"terminate"}},
      {"Quit", 1, {}},
      {"Restore", 1, {}},  // the restore's completion sheet handles its own Reveal button
      {"Delete", 1, {"delete"}},
      {"Delete", 0, {"declined"}},
      {"Remote Error", 1, {"quota"}},
      {"Remote Error", 0, {}},
      {"Something else", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context.toStdString() + " " + std::to_string(c.button));
    Recorder r;
    RunSheets::sheetDidEnd(c.context, c.button, r);
    EXPECT_EQ(r.log, c.expected);
  }
  // The second brand shows no quota notice after a remote error.
  vztest::BrandTable derivud("derivud");
  Recorder r;
  RunSheets::sheetDidEnd(RunSheets::kRemoteError, 1, r);
  EXPECT_TRUE(r.log.isEmpty());
}

}  // namespace runs

// A Backup Now pressed while the cancelled run before it is still ending waits, the progress
// window saying so, and counts as a job in progress; a Cancel drops it: no second run starts,
// the cancelled run ends as cancelled and the window goes. Pressed again after that end, it
// starts (at once, or in the second after the cancelled run's start).
TEST_F(BackupNowStandinTest, ABackupNowWhileTheCancelledRunEndsWaitsAndACancelDropsIt) {
  signInAt("nora", false);
  const QString set = root_.path() + "/nora";
  for (int i = 0; i < 3; ++i) vztest::writeText(set + QString("/f%1.txt").arg(i), "x");
  backupSet_->selection = {set};
  startBackup();
  runs_->cancelBackupProcess();
  controller_->onBackup();
  EXPECT_TRUE(runs_->isStartWaiting());
  EXPECT_TRUE(controller_->isJobsInProgress());
  EXPECT_EQ(runs_->progressWindow()->waitingNote(), "Waiting for the canceled backup to end...");
  ProgressPanel* panel = controller_->mainWindow()->progressPanel();
  EXPECT_TRUE(panel->isVisible());

  runs_->cancelBackupProcess();
  EXPECT_FALSE(runs_->isStartWaiting());
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp") && !runs_->endingUnderWay(); },
                                vztest::kRunBound))
      << sessionLog().toStdString();
  EXPECT_EQ(sessionLog().count("Backup operation canceled by user"), 1) << sessionLog().toStdString();
  EXPECT_EQ(sessionLog().count("Content of the current backup set"), 1) << sessionLog().toStdString();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));

  startBackup();
  EXPECT_FALSE(runs_->isStartWaiting());
  EXPECT_TRUE(runs_->isBackupRunning());
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.count("bckp") == 2; }, vztest::kRunBound))
      << sessionLog().toStdString();
  runs_->run()->waitForListWriter();
  EXPECT_TRUE(sessionLog().contains("Successfully completed backup")) << sessionLog().toStdString();
}

// Cancel at any moment of a Backup Now: before the walk has started an engine's tool, once a tool
// runs, once files reach the service. Each time the run ends as a cancelled run: when
// "Backup canceled!" is raised, the run's session file already holds its counts and its cancel
// line, and the daemon has been told.
TEST_F(BackupNowStandinTest, ACancelAtAnyMomentIsToldAfterTheRunsEndLines) {
  enum class Moment { AtOnce, ToolRunning, FilesSent };
  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "storage service" : "classic");
    const QString login = tav ? "ivy" : "ike";
    signInAt(login, tav);
    const QString set = root_.path() + "/" + login;
    for (int i = 0; i < 4; ++i) vztest::writeText(set + QString("/%1.bin").arg(i), QString(1 << 20, u'a'));
    for (int i = 0; i < 20; ++i) vztest::writeText(set + QString("/s%1.txt").arg(i), "small");
    backupSet_->selection = {set};
    ASSERT_TRUE(service_.setLinkKBps(128));
    QStringList atMessage;  // the run's session file as each "Backup canceled!" found it
    platform::setAlertResponder([&](const platform::AlertRequest& r) {
      alerts_ << r;
      if (r.title == "Backup canceled!") atMessage << vztest::readText(runs_->backupNow().record().sessionFilePath);
      return platform::kAlertFirstButtonReturn;
    });
    const QString account = service_.storeFolder() + "/accounts/" + login;
    for (const Moment moment : {Moment::AtOnce, Moment::ToolRunning, Moment::FilesSent}) {
      SCOPED_TRACE(int(moment));
      atMessage.clear();
      database_->codes.clear();
      startBackup();
      if (moment == Moment::ToolRunning) {
        ASSERT_TRUE(vztest::waitUntil([&] { return runs_->hasOwnTransfer(); }, vztest::kRunBound));
      }
      if (moment == Moment::FilesSent) {
        ASSERT_TRUE(vztest::waitUntil(
            [&] { return QDirIterator(account, QDir::Files, QDirIterator::Subdirectories).hasNext(); },
            vztest::kRunBound));
      }
      runs_->cancelBackupProcess();
      ASSERT_TRUE(vztest::waitUntil([&] { return !atMessage.isEmpty(); }, vztest::kRunBound))
          << sessionLog().toStdString();
      runs_->run()->waitForListWriter();
      ASSERT_EQ(atMessage.size(), 1);
      EXPECT_TRUE(atMessage[0].contains("Number of files found to be in sync")) << atMessage[0].toStdString();
      EXPECT_TRUE(atMessage[0].contains("Backup operation canceled by user")) << atMessage[0].toStdString();
      EXPECT_EQ(database_->codes, QStringList({"bckp"}));
      EXPECT_FALSE(runs_->isBackupRunning());
      ASSERT_TRUE(vztest::waitUntil([&] { return !runs_->hasOwnTransfer(); }, vztest::kRunBound));
    }
  }
}

namespace {

// The logs an account's uploaded records name, by their record: each name and the text the
// service holds under it (empty when it holds none).
struct NamedLog {
  QString status, lpath, text;
};
QList<NamedLog> namedLogs(vztest::StandinInstance& service, const QString& login) {
  QHash<QString, QString> held;  // log name -> text
  QDirIterator it(service.storeFolder() + "/accounts/" + login, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (QFileInfo(path).dir().dirName() == "log") held.insert(QFileInfo(path).fileName(), vztest::readText(path));
  }
  QList<NamedLog> logs;
  for (const QJsonValue& value : service.events("session-record")) {
    const QJsonObject record = value.toObject();
    if (record.value("login").toString() != login || record.value("optype").toString() != "Interactive Backup")
      continue;
    const QString lpath = record.value("lpath").toString();
    logs << NamedLog{record.value("status").toString(), lpath, held.value(lpath)};
  }
  return logs;
}

}  // namespace

// Backup Now pressed again the moment each run ends, runs of a fraction of a second: each run
// starts in a second of its own, so it has its own session file with one set of end lines, and
// its record names a log that the service holds with that run's lines only.
TEST_F(BackupNowStandinTest, RunsPressedBackToBackEachKeepTheirOwnLogs) {
  constexpr int kRuns = 4;
  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "storage service" : "classic");
    const QString login = tav ? "olga" : "otto";
    signInAt(login, tav);
    database_->codes.clear();
    const QString set = root_.path() + "/" + login;
    backupSet_->selection = {set};
    QStringList sessionFiles;
    for (int run = 0; run < kRuns; ++run) {
      vztest::writeText(set + QString("/run%1.txt").arg(run), "new");
      controller_->onBackup();  // no wait of the test's own: the run before has just ended
      ASSERT_TRUE(vztest::waitUntil(
          [&] { return database_->codes.count("bckp") == run + 1 && !runs_->endingUnderWay(); }, vztest::kRunBound))
          << sessionLog().toStdString();
      runs_->run()->waitForListWriter();
      sessionFiles << runs_->backupNow().record().sessionFilePath;
    }
    EXPECT_EQ(QSet<QString>(sessionFiles.begin(), sessionFiles.end()).size(), kRuns)
        << sessionFiles.join('\n').toStdString();
    for (int run = 0; run < kRuns; ++run) {
      const QString text = vztest::readText(sessionFiles[run]);
      EXPECT_EQ(text.count("Number of files backed up"), 1) << text.toStdString();
      EXPECT_EQ(text.count("Successfully completed backup"), 1) << text.toStdString();
      EXPECT_TRUE(text.contains(set + QString("/run%1.txt").arg(run))) << text.toStdString();
    }
    // Every run's record names a log the service holds, with that run's file and no other run's.
    QList<NamedLog> logs;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          logs = namedLogs(service_, login);
          return logs.size() == kRuns && std::all_of(logs.begin(), logs.end(), [](const NamedLog& l) {
                   return l.text.contains("Backed up file:");
                 });
        },
        vztest::kRunBound))
        << logs.size();
    QSet<QString> names;
    for (const NamedLog& log : logs) {
      names << log.lpath;
      EXPECT_EQ(log.text.count("Backed up file:"), 1) << log.text.toStdString();
    }
    EXPECT_EQ(names.size(), kRuns);
    for (int run = 0; run < kRuns; ++run)
      EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                              [&](const NamedLog& l) { return l.text.contains(QString("/run%1.txt").arg(run)); }),
                1);
  }
}

// A run ends and its log goes up over a slow link; the next Backup Now is cancelled at once. The
// cancel stops that run's tools only: the first run's log reaches the service whole, and no tool
// of the first run ends on the second run's cancel.
TEST_F(BackupNowStandinTest, ACancelOfTheNextRunLeavesTheLogUploadOfTheRunBefore) {
  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "storage service" : "classic");
    const QString login = tav ? "pia" : "pete";
    signInAt(login, tav);
    database_->codes.clear();
    const QString set = root_.path() + "/" + login;
    backupSet_->selection = {set};
    // Enough files that the run's log takes seconds at the slow link, each a byte.
    for (int i = 0; i < 60; ++i)
      vztest::writeText(set + QString("/a-file-with-a-long-name-to-make-the-log-longer-%1.txt").arg(i), "x");
    ASSERT_TRUE(service_.setLinkKBps(2));
    startBackup();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.count("bckp") == 1 && !runs_->endingUnderWay(); },
                                  vztest::kRunBound));
    runs_->run()->waitForListWriter();
    // The log upload is under way (its run has ended; the record goes up with it).
    ASSERT_TRUE(vztest::waitUntil([&] { return OnlineLogController::sharedOnlineLogController().isUploading(); },
                                  vztest::kRunBound));
    vztest::writeText(set + "/second.txt", "y");
    startBackup();
    runs_->cancelBackupProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.count("bckp") == 2 && !runs_->endingUnderWay(); },
                                  vztest::kRunBound));
    runs_->run()->waitForListWriter();
    ASSERT_TRUE(service_.setLinkKBps(0));
    OnlineLogController::sharedOnlineLogController().waitForUpload();

    QList<NamedLog> logs;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          logs = namedLogs(service_, login);
          return std::any_of(logs.begin(), logs.end(), [](const NamedLog& l) {
            return l.status == "Success" && l.text.count("Backed up file:") == 60;
          });
        },
        vztest::kRunBound))
        << logs.size();
    // Only the cancelled run's transfer tools ended on a cancel; every upload ended well.
    for (const QJsonObject& run : service_.toolRuns()) {
      const QStringList argv = run.value("argv").toVariant().toStringList();
      const bool upload = argv.filter(QRegularExpression("^--chk-cancel=.*/upload-cancel.txt$")).size() == 1;
      if (upload) EXPECT_EQ(run.value("exit").toInt(), 0) << argv.join(' ').toStdString();
    }
  }
}
