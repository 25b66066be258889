// A Backup Now cancelled while its tools send many small files over a paced link: the run's
// session file names every file the service holds from it ("Backed up file:" lines), its count
// line says as many, and so does the session record that goes up with its report. The progress
// window's Cancel and the status menu's reach the same InteractiveRuns::cancelBackupProcess.
#include "BrandTable.h"
#include "ControllerDoubles.h"
#include "IdleServices.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/runs/BackupNow.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RunProgressWindow.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/settings/DaemonPreferences.h"
#include "platform/Alerts.h"
#include "platform/IdleTime.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using runs::InteractiveRuns;

struct CountedSet : vztest::BackupSetDouble {
  using BackupSetDouble::BackupSetDouble;
  QStringList selectedFilePaths() override { return selection; }
  bool saveBackupSetAnswer() override { return true; }
  quint64 totalBackupSize() override { return 0; }
  QStringList selection;
};

struct CodesDatabase : vztest::IdleLocalDatabase {
  void notifyDaemonWithOpCode(const QString& code) override { codes << code; }
  QStringList codes;
};

class CancelledRunCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
    session::Services s = vztest::controllerDoubles(&calls_);
    auto set = std::make_unique<CountedSet>(&calls_);
    set_ = set.get();
    s.backupSet = std::move(set);
    auto database = std::make_unique<CodesDatabase>();
    database_ = database.get();
    s.localDatabase = std::move(database);
    controller_ = ZedividivoRidController::init(std::move(s));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    auto interactive =
        std::make_unique<InteractiveRuns>(*controller_, std::make_unique<ControllerRunsWindow>(*controller_), idle_);
    runs_ = interactive.get();
    controller_->services().runs = std::move(interactive);
    // A full link (a storage-service tool given no throttle value crawls at 1 KB/s).
    settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 100);
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
  }

  void signInAt(const QString& login, bool tav) {
    ASSERT_TRUE(service_.createAccount({{"login", login}, {"password", "pw1"}, {"type", tav ? "KVSYNC" : "VUDIZUV"}}));
    calls_.defaultKeySet = tav;
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName(login);
    a.setCurrentVudizuvPassword("pw1");
    a.setCurrentTransferLogin(login);
    a.setCurrentDerivudUserPassword("pw1");
    a.setCurrentDerivudServer("127.0.0.1");
    controller_->setTavUserStatus(tav, false);
    accountfiles::writeTavStatusToFile(controller_->pathForApplicationFile(appfile::TavUserDetails), tav);
  }

  // The files below `folder` the service holds for `login`, by their local paths.
  QSet<QString> held(const QString& login, const QString& folder) {
    QSet<QString> out;
    for (const QJsonValue& file : service_.dump(login).value("entries").toArray()) {
      const QString path = file.toObject().value("path").toString();
      const qsizetype at = path.indexOf(folder + "/");
      if (at >= 0) out.insert(path.mid(at));
    }
    return out;
  }

  static constexpr int kFiles = 300;
  void cancelInsideALateCommit(const QString& login, bool tav, int sent, int answerDelayMs);

  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  std::shared_ptr<platform::ManualIdleTimeSource> idle_ = std::make_shared<platform::ManualIdleTimeSource>();
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  InteractiveRuns* runs_ = nullptr;
  CountedSet* set_ = nullptr;
  CodesDatabase* database_ = nullptr;
  vztest::StandinInstance service_;
  vztest::BrandTable table_{"vudizuv",
                            {{"ExecuterPath", service_.classicTool()}, {"ExecuterPathTAV", service_.vptavTool()}}};
};

// A Backup Now of `kFiles` small files over a paced link, cancelled once the service holds at
// least `sent` of them, at the moment the service has stored a file whose answer to the tool's
// commit it holds back `answerDelayMs`: that file and whatever else a tool had sent when the
// Cancel came is named in the run's session file, counted in its count line and in the session
// record that goes up with its report, and nothing the service does not hold is.
void CancelledRunCountsTest::cancelInsideALateCommit(const QString& login, bool tav, int sent, int answerDelayMs) {
  SCOPED_TRACE(login.toStdString());
  signInAt(login, tav);
  const QString set = root_.path() + "/" + login;
  for (int i = 0; i < kFiles; ++i)
    vztest::writeText(set + QString("/f%1.txt").arg(i, 3, 10, QChar('0')), QString(8000, QChar('a' + i % 26)));
  set_->selection = {set};
  const qsizetype endsBefore = database_->codes.count("bckp");

  // The commit after the first `sent` of either tool: its file is stored at once, its answer comes
  // late. The rules are set before the run, so a busy machine cannot let the run send every file
  // before they are; both are gone once that commit has come.
  ASSERT_TRUE(service_.addFault(QJsonObject{
      {"target", "transfer"}, {"match", QString("commit " + set + "/")}, {"action", "delay:0"}, {"times", sent}}));
  ASSERT_TRUE(service_.addFault(QJsonObject{{"target", "transfer"},
                                            {"match", QString("commit " + set + "/")},
                                            {"action", QString("delay:%1").arg(answerDelayMs)},
                                            {"times", 1}}));
  controller_->onBackup();
  ASSERT_TRUE(
      vztest::waitUntil([&] { return service_.control("GET", "/control/faults").value("faults").toArray().isEmpty(); },
                        vztest::kRunBound));
  runs_->cancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return database_->codes.count("bckp") == endsBefore + 1 && !runs_->endingUnderWay(); }, vztest::kRunBound));
  runs_->run()->waitForListWriter();

  const QSet<QString> stored = held(login, set);
  ASSERT_LT(stored.size(), kFiles) << "the run ended before its Cancel";
  const QString session = vztest::readText(runs_->backupNow().record().sessionFilePath);
  QSet<QString> named;
  static const QRegularExpression backedUp("Backed up file: (\\S+) File Size");
  for (auto it = backedUp.globalMatch(session); it.hasNext();) named.insert(it.next().captured(1));
  EXPECT_EQ(named.size(), stored.size()) << session.toStdString();
  EXPECT_EQ(named - stored, QSet<QString>()) << "named, not stored";
  EXPECT_EQ(stored - named, QSet<QString>()) << "stored, not named";
  EXPECT_TRUE(session.contains(QString("Number of files backed up: %1  file(s)").arg(stored.size())))
      << "stored: " << stored.size() << "\n"
      << session.toStdString();
  EXPECT_TRUE(session.contains("Backup operation canceled by user"));

  // The session record of this run: the account's one.
  QJsonObject record;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        for (const QJsonValue& e : service_.events("session-record"))
          if (e.toObject().value("login").toString() == login) record = e.toObject();
        return !record.isEmpty();
      },
      vztest::kRunBound));
  const QJsonArray content = record.value("content").toArray();
  EXPECT_TRUE(content.contains(QString("Number of files backed up now: %1 file(s)").arg(stored.size())))
      << "stored: " << stored.size() << "\n"
      << QJsonDocument(content).toJson().toStdString();
}

// Cancelled early, halfway and late, on both kinds of account, each time while the service has
// stored a file and its answer to the tool's commit is still on its way (a late answer).
TEST_F(CancelledRunCountsTest, ACancelledRunNamesAndCountsEveryFileTheServiceHolds) {
  struct Moment {
    const char* name;
    int sent;  // files on the service before the next commit is answered late
  };
  const Moment moments[] = {{"early", 3}, {"middle", 120}, {"late", 220}};
  ASSERT_TRUE(service_.setLinkKBps(300));
  for (const bool tav : {true, false}) {
    for (const Moment& moment : moments) {
      cancelInsideALateCommit(QString("%1%2").arg(tav ? "tav" : "cls", moment.name), tav, moment.sent, 2000);
      if (HasFatalFailure()) return;
    }
  }
}

// The service answers the commit 12 s late: longer than a tool's usual second after it is asked
// to end, shorter than the grace the client gives it before it kills it. The tool waits for the
// answer, so the file the service stored is named and counted, on both kinds of account.
TEST_F(CancelledRunCountsTest, AFileAnsweredLateWithinTheStopGraceIsNamedAndCounted) {
  ASSERT_TRUE(service_.setLinkKBps(300));
  for (const bool tav : {true, false}) {
    cancelInsideALateCommit(tav ? "tavslow" : "clsslow", tav, 20, 12000);
    if (HasFatalFailure()) return;
  }
}

// A Cancel while one tool waits on a commit the service never answers, so that tool neither
// answers nor ends when asked: the window says at once that the cancel was taken and its Cancel
// and Pause no longer act; a second Cancel (the status menu's) changes nothing and logs nothing;
// the tool is asked once and killed once, at the first request's grace.
TEST_F(CancelledRunCountsTest, ACancelIsShownAtOnceTakenOnceAndEndsTheRunWithOneKill) {
  ASSERT_TRUE(service_.setLinkKBps(300));
  const QString login = "hung";
  signInAt(login, false);
  const QString set = root_.path() + "/" + login;
  for (int i = 0; i < kFiles; ++i)
    vztest::writeText(set + QString("/f%1.txt").arg(i, 3, 10, QChar('0')), QString(8000, QChar('a' + i % 26)));
  set_->selection = {set};

  controller_->onBackup();
  runs::RunProgressWindow* window = runs_->progressWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(
      vztest::waitUntil([&] { return held(login, set).size() >= 3 && window->onProgressPage(); }, vztest::kRunBound));
  ASSERT_TRUE(service_.addFault(QJsonObject{
      {"target", "transfer"}, {"match", QString("commit " + set + "/")}, {"action", "hang"}, {"times", 1}}));
  ASSERT_TRUE(
      vztest::waitUntil([&] { return service_.control("GET", "/control/faults").value("faults").toArray().isEmpty(); },
                        vztest::kRunBound));

  const auto saysCanceling = [&] {
    return window->statusText() == runs::InteractiveRuns::kCancelingNote ||
           window->waitingNote() == runs::InteractiveRuns::kCancelingNote;
  };
  ASSERT_FALSE(saysCanceling());
  QElapsedTimer sinceCancel;
  sinceCancel.start();
  window->cancelButton()->click();
  // Said as the click is taken, before the event loop turns again.
  EXPECT_TRUE(saysCanceling()) << window->statusText().toStdString();
  EXPECT_FALSE(window->cancelButton()->isEnabled());
  EXPECT_FALSE(window->pauseButton()->isEnabled());

  // The status menu's Cancel reaches the same entry point; the window's button no longer acts.
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  runs_->cancelBackupProcess();
  window->cancelButton()->click();
  // Until the run's end the window keeps saying so, whatever its tools still print.
  bool keptSaying = true;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        if (runs_->isBackupRunning()) keptSaying = keptSaying && saysCanceling();
        return database_->codes.count("bckp") == 1 && !runs_->endingUnderWay();
      },
      vztest::kRunBound));
  EXPECT_TRUE(keptSaying);
  // The figure, not a bound: the one kill below is what keeps the end within the grace.
  std::printf("the cancelled run ended %lld ms after its Cancel\n", static_cast<long long>(sinceCancel.elapsed()));

  const QString session = vztest::readText(runs_->backupNow().record().sessionFilePath);
  EXPECT_EQ(session.count("Clicked on cancel"), 1) << session.toStdString();
  EXPECT_EQ(session.count("Backup operation canceled by user"), 1) << session.toStdString();
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);  // flushes
  const QString trace = vztest::readText(controller_->pathForApplicationFile(appfile::InteractiveTraceFilePath));
  EXPECT_EQ(trace.count(QRegularExpression("Engine \\d did not end when asked: killed")), 1) << trace.toStdString();
}

}  // namespace
