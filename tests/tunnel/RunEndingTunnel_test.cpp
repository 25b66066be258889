// A classic account's backup run through the main application's real SSL tunnel, ended by
// RunEnding: with the service refusing connections the run retries sixteen times and falls back
// to a direct connection from the second retry on; a run whose tool ends with "some files could
// not be transferred" (exit 23) goes through the tunnel and is not retried.
#include "IdleServices.h"
#include "QuietRunHosts.h"
#include "app/account/LoginTunnel.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include "../app/BrandTable.h"
#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using runs::InteractiveBackupRun;
using runs::RunEnding;

using Controller = vztest::BackupRunController;
using Database = vztest::RecordingDatabase;

// Children of this program whose command is `name` and that have not ended.
qsizetype livingChildrenNamed(const QByteArray& name) { return vztest::livingChildCommands().count(name); }

// Puts a backup run and its RunEnding on top of a tunnel that is already up, with quiet neighbours
// and a database that records the codes it is given. SetUp launches stunnel through the
// application's controller, then wires the run, its ending and the small test controller together
// by hand. A test calls beginRun(), hands in the backup set and follows the outcome through the
// retry state, the tool's argument lists, the session file and the recorded codes.
class RunEndingTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("stunnel4").isEmpty())
      GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", 10900}});
    if (!answer.value("ok").toBool())
      GTEST_SKIP() << "cannot listen on 10900: " << answer.value("error").toString().toStdString();
    // Made before the first look at the string table below, since the port numbers are read from
    // it.
    table_ = std::make_unique<vztest::BrandTable>(
        "vudizuv", QVariantMap{{"TrustedAuthorityFile", vztest::StandinInstance::caFile()}});
    service_.mapToolPort(localizedString("NonSSLPort").toInt());
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.title + ": " + r.text;
      return platform::kAlertFirstButtonReturn;
    });

    session::Services services = vztest::idleServices();
    services.tunnel = std::make_unique<LoginTunnel>();
    services.localDatabase = std::make_unique<Database>();
    // The cast holds because the object was made as a Database one line above. Moving the services
    // hands over ownership but leaves the object in place, so the pointer stays good until the
    // controller is destroyed.
    database_ = static_cast<Database*>(services.localDatabase.get());
    app_ = ZedividivoRidController::init(std::move(services));
    app_->setExitHandler([](int) {});
    app_->account().setCurrentVudizuvUserName("ann");
    app_->account().setCurrentDerivudServer("127.0.0.1");
    // The accept port may be held in TIME_WAIT by an earlier test's connection for a while.
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          // Launched again at each poll, until the PID file names a living process.
          app_->launchStunnel();
          return alive(tunnelPid());
        },
        vztest::kRunBound));
    settings::DaemonPreferences::setUseSSLTunnel(true);

    paths_ = runs::interactiveRunPaths("ann");
    account_.accountName = account_.user = "ann";
    account_.server = "127.0.0.1";
    account_.password = "annpw";
    account_.executerPath = service_.classicTool();
    account_.tunnel = true;
    // Both ports stay text, as they are pasted into the tool's "--port=" argument and compared
    // there.
    account_.tunnelPort = localizedString("SSLPort");
    account_.directPort = localizedString("NonSSLPort");

    // RunEnding takes a reference to the run, so the run is made first and outlives it.
    run_ = std::make_unique<InteractiveBackupRun>(controller_, *app_->services().localDatabase, &controller_);
    ending_ = std::make_unique<RunEnding>(*run_, app_->services(), neighbours_, search_);
    RunReports& reports = ending_->reports();
    // The reports keep an account of their own, apart from account_. Both must name the same user,
    // server and tool.
    reports.account() = {};
    reports.account().userName = reports.account().loginName = "ann";
    reports.account().password = "annpw";
    reports.account().server = "127.0.0.1";
    reports.account().executorPath = service_.classicTool();
    reports.account().rootUserFolder = root_.path() + "/root";
    // A fixed folder name, given without asking the service.
    reports.account().remoteFolderName = [](const QString&) { return QString("Lab"); };
    OnlineLogController::sharedOnlineLogController().setSessionPath(root_.path() + "/messages");

    // The test controller gets plain pointers; the fixture keeps ownership of both objects.
    controller_.run = run_.get();
    controller_.setEnding(ending_.get());
    start_.userName = "ann";
    start_.sessionFile = root_.path() + "/session.txt";
    start_.paths = paths_;
    start_.tunnel = true;
    settings::CancelFile::startRSyncOperation();
    settings::ApplicationStatus::setInteractiveBackupStatus("ann");
  }
  void TearDown() override {
    // The list writer and the upload are waited for before the objects and the session path they
    // may still use are taken away.
    if (run_) run_->waitForListWriter();
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    OnlineLogController::sharedOnlineLogController().setSessionPath({});
    // Order matters: the ending refers to the run, and the run refers to the database owned by the
    // application's controller, so they go in that order.
    ending_.reset();
    run_.reset();
    if (app_) ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    // A pinned clock holds for the whole program and would otherwise carry over into the next
    // test.
    platform::Clock::reset();
  }
  using RunReports = runs::RunReports;

  qint64 tunnelPid() const {
    return vztest::readText(app_->pathForApplicationFile(appfile::STunnelPIDName)).trimmed().toLongLong();
  }
  // The guard keeps out 0, which tunnelPid() gives for an empty PID file and which kill() would
  // take as this program's own process group.
  static bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }
  QString session() const { return QString::fromUtf8(platform::readWholeFile(start_.sessionFile)); }
  // The argument vector of the tool's latest transfer run.
  QStringList lastToolLine() const {
    // The list is empty until the tool has run once, so a caller that takes its last argument must
    // first know that a run took place.
    const QList<QJsonObject> runs = service_.toolRuns();
    QStringList line;
    if (!runs.isEmpty())
      for (const QJsonValue& a : runs.last().value("argv").toArray()) line << a.toString();
    return line;
  }
  // Prepares the run, then starts its ending with the same paths. The backup set is handed in
  // afterwards by the test, which leaves it room to change the retry state in between.
  void beginRun() {
    run_->prepare(paths_, account_);
    ending_->startRun(start_);
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  std::unique_ptr<vztest::BrandTable> table_;
  ZedividivoRidController* app_ = nullptr;
  // Owned by the application's services; this pointer only reads the recorded codes.
  Database* database_ = nullptr;
  Controller controller_;
  vztest::QuietRunNeighbours neighbours_;
  vztest::QuietRunSearch search_;
  std::unique_ptr<InteractiveBackupRun> run_;
  std::unique_ptr<RunEnding> ending_;
  RunEnding::Start start_;
  run::RunPaths paths_;
  InteractiveBackupRun::Account account_;
  // The folder that is backed up.
  QTemporaryDir set_;
  QStringList alerts_;
};

// The clock is pinned, so only the test's advances let a pause end or a retry start.
TEST_F(RunEndingTunnelTest, ARefusedRunRetriesSixteenTimesGoingDirectFromTheSecondRetry) {
  // The fault is added once SetUp has the tunnel running, so stunnel itself is up and only the
  // transfer service behind it refuses.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"action", "refuse"}}));
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  // Moves the pinned clock, then runs the events that have become due; without the second step a
  // retry whose time has come would not start yet.
  const auto advance = [](qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
  };
  run::RunFinish& finish = ending_->finish();
  const qint64 firstTunnel = tunnelPid();
  // Exactly one tunnel at the start gives meaning to the later checks that none is left.
  ASSERT_EQ(livingChildrenNamed("stunnel4"), 1);
  vztest::writeText(set_.path() + "/one.txt", "x");
  beginRun();
  // The other engine's high count is pulled back by this engine's first retry.
  finish.setRetryCount(2, 12);
  // Handed in after engine 2's count was set to 12, so that value is in place before the first
  // refusal is handled.
  run_->writeBackupsetObjectsToFile({set_.path()});

  QList<qint64> waits;
  // Each turn covers one retry: wait until it is scheduled, check that it holds until its last
  // millisecond, then let it start.
  for (int retry = 1; retry <= 16; ++retry) {
    if (retry == 2) {
      // The tunnel is stopped at once; the retry is scheduled after a 3 s pause.
      ASSERT_TRUE(vztest::waitUntil([&] { return finish.isPaused(); }, vztest::kRunBound));
      EXPECT_TRUE(vztest::waitUntil([&] { return !alive(firstTunnel) && livingChildrenNamed("stunnel4") == 0; }));
      // Both sides of the limit are tried: after 2,999 ms the run is still paused, and one more
      // millisecond completes the 3,000.
      advance(run::RunFinish::kTunnelStopPause.count() - 1);
      EXPECT_TRUE(finish.isPaused());
      advance(1);
    }
    ASSERT_TRUE(vztest::waitUntil([&] { return finish.isRetryPending(1); }, vztest::kRunBound))
        << "retry " << retry << "\n"
        << session().toStdString();
    // The count goes up when a retry is scheduled, not when it starts, so it already equals the
    // loop's number here.
    EXPECT_EQ(finish.retryCount(1), retry);
    if (retry == 1) {
      // Engine 2 started from 12 and has been cut to 5, while engine 1 counts on from its own 1.
      EXPECT_EQ(finish.retryCount(2), 5);
      const QStringList line = lastToolLine();
      EXPECT_TRUE(line.contains("--port=" + account_.tunnelPort)) << line.join(' ').toStdString();
      EXPECT_TRUE(line.last().startsWith("ann@localhost::")) << line.join(' ').toStdString();
    }
    // The delay comes from the program's own function, so this only proves that the schedule is
    // followed. The literal list after the loop checks the values.
    const qint64 wait = run::RunFinish::retryDelay(retry).count();
    // With a delay of 10,000 ms the retry must still be pending at 9,999 and gone at 10,000.
    advance(wait - 1);
    EXPECT_TRUE(finish.isRetryPending(1)) << "retry " << retry;
    advance(1);
    ASSERT_TRUE(vztest::waitUntil([&] { return !finish.isRetryPending(1); })) << "retry " << retry;
    waits << wait;
    if (retry >= 2) {
      // The retried tool goes straight to the server's plain port; no tunnel comes back.
      ASSERT_TRUE(vztest::waitUntil([&] { return lastToolLine().contains("--port=" + account_.directPort); },
                                    vztest::kRunBound))
          << lastToolLine().join(' ').toStdString();
      EXPECT_TRUE(lastToolLine().last().startsWith("ann@127.0.0.1::")) << lastToolLine().join(' ').toStdString();
      EXPECT_EQ(livingChildrenNamed("stunnel4"), 0);
      // The fallback is also written to the preferences: SetUp switched the tunnel on, and from
      // the second retry the stored value is false.
      EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(false));
    }
  }
  // Retries 1 to 6 wait 10 seconds, 7 to 14 wait 120 and the last two 10 again. That makes 1,040
  // seconds, which pass on the pinned clock without real waiting.
  EXPECT_EQ(waits, QList<qint64>({10000, 10000, 10000, 10000, 10000, 10000, 120000, 120000, 120000, 120000, 120000,
                                  120000, 120000, 120000, 10000, 10000}));
  // The seventeenth end: no retry is left, and after its pause the run gives up.
  ASSERT_TRUE(vztest::waitUntil([&] { return finish.isPaused(); }, vztest::kRunBound));
  // The final report comes only after this pause, and the pinned clock would never reach its end
  // by itself.
  advance(run::RunFinish::kFatalStopPause.count());
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); })) << session().toStdString();
  run_->waitForListWriter();
  EXPECT_FALSE(finish.isRetryPending(1));
  // The text is matched as it stands, with the two blanks after "continue".
  EXPECT_TRUE(
      session().contains("Unable to continue  backup operation. Reason: Connection Failed. Unable to connect to "
                         "the server. Try later."))
      << session().toStdString();
  // The wait above is content with one matching code among several; this check also rules out a
  // second report or a different one.
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));
}

TEST_F(RunEndingTunnelTest, AFileThatCouldNotBeTransferredIsNotRetried) {
  // The fault sits in the tool, not in the connection: the file whose name contains "locked"
  // cannot be read, while the tunnel and the service work normally.
  ASSERT_TRUE(service_.addFault({{"target", "tool"}, {"action", "file:unreadable:locked"}}));
  vztest::writeText(set_.path() + "/locked.txt", "x");
  beginRun();
  run_->writeBackupsetObjectsToFile({set_.path()});
  // The clock is not pinned in this test, so pauses pass in real time within the bound.
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }, vztest::kRunBound))
      << session().toStdString();
  run_->waitForListWriter();

  const QList<QJsonObject> runs = service_.toolRuns();
  // A single run is the main proof that nothing was retried; the counters and the session text
  // below confirm it.
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].value("exit").toInt(), 23);
  EXPECT_TRUE(lastToolLine().contains("--port=" + account_.tunnelPort)) << lastToolLine().join(' ').toStdString();
  // Neither engine's counter may move, since one run keeps a count for each.
  EXPECT_EQ(ending_->finish().retryCount(1), 0);
  EXPECT_EQ(ending_->finish().retryCount(2), 0);
  EXPECT_FALSE(session().contains("Retrying...")) << session().toStdString();
  // The stored tunnel switch is still as SetUp left it, unlike after the refused connections: an
  // error about a file gives no reason to leave the tunnel.
  EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(true));
}

}  // namespace
