// A scheduled run's endings among the daemon's real parts, with a double of the launch that handed
// the job on: no controller and no tool. Each ending closes the job once, with the report,
// the failure count and the clean-ups it owes, and the cut-off stops the transfer once.
#include "ReporterDoubles.h"
#include "TestSupport.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunHost.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "daemon/job/JobReport.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/reports/PowerActions.h"
#include "daemon/reports/ReportTexts.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The computer's power-off, recorded instead of done.
struct PowerDouble : reports::PowerActions {
  bool powerOff(QString*) override {
    ++powerOffs;
    return true;
  }
  bool suspend(QString*) override { return true; }
  int powerOffs = 0;
};

// The launch as the run sees it: what the run asks of it, recorded in order.
struct LaunchDouble : engines::RunHost {
  DaemonProgressWindow* shownProgressWindow() override { return nullptr; }
  void closeProgressWindow() override { calls << "closeWindow"; }
  void endPauseOfJob() override {}
  void stopForCutOff() override { calls << "cutOff"; }
  void stopSizing() override {}
  void stopTunnel() override { calls << "stopTunnel"; }
  void releaseRunCollections() override { calls << "release"; }
  QString runKeyFile(const QString& account) override {
    calls << "keyCopy " + account;
    return keyFile;
  }
  QString keyFile;
  QStringList calls;
};

// The daemon's end: guarded work runs at once.
struct WorkAtOnce : DaemonLife {
  void guarded(const QString&, const std::function<void()>& work) override { work(); }
  void endProcess(int) override {}
};

// The daemon's real parts around a run, over the files of console user "alice" in the test's
// state root and a scheduled job of account "ann" in hand: the job's status and quota files, a
// reporter whose reports are watched (none goes out) and whose power-off is recorded, databases
// that are not opened. The account's preferences ask for the power-off after a job, so that the
// power check of an ending can be seen. What the run tells the scheduler is counted.
struct RunSurroundings {
  RunSurroundings() {
    context.setAccountNames(account, account);
    VudizuvScheduleItem item;
    item.setUsername(account);
    item.setVudizuvUserName(account);
    state.job.item = item;
    state.setJobInHand(true);
    state.setScheduled(true);
    state.bandwidthFiles = {"bw1", "bw2"};
    watch.reportsGoOn = false;
    watch.atReport = [this](reports::Reporter&) { cancelledAtReport << state.record.mIsBackupCancel; };
    const QString preferences = context.pathForApplicationFile(daemonfile::ApplicationPreferenceFile);
    QDir().mkpath(QFileInfo(preferences).path());
    platform::plist::writeFile(preferences, QVariantMap{{"PowerAfterScheduledJob ", true}});
    // The job is running: its state and its account's mark are there for the ending to undo.
    status.writeSchedulerState(SchedulerState::kRunning);
    status.setBackupStatus();
    QObject::connect(&run, &engines::ScheduledBackupRun::scheduleRollDue, [this] { calls << "postSettings"; });
    QObject::connect(&run, &engines::ScheduledBackupRun::serverLookUpDue,
                     [this](bool moved) { calls << QStringLiteral("lookUp %1").arg(moved); });
    QObject::connect(&run, &engines::ScheduledBackupRun::sessionRecordDue,
                     [this](const QString& message) { calls << "upload " + message; });
  }
  // Default key or not, and the account's total quota (MB), in the daemon's files.
  void arrangeAccount(bool defaultKey, double totalMB) {
    const QString keys = context.pathForApplicationFile(daemonfile::DefaultKeyPath);
    QDir().mkpath(QFileInfo(keys).path());
    platform::plist::writeFile(keys, defaultKey ? QVariantMap{{account, "DEFAULT"}} : QVariantMap{});
    // No quota file is a total not known (a total of 0 would leave a stored one as it is).
    QFile::remove(quota.path());
    if (totalMB != 0) quota.update({{"TOTALQUOTASIZE", totalMB}});
  }
  QString schedulerState() {
    return SchedulerState::read(context.pathForApplicationFile(daemonfile::SchedulerState)).value_or("");
  }
  bool statusMarked() {
    return settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Schedule");
  }
  int logoutLines() { return vztest::readText(localizedPath("ScheduledBackupLog")).count(account + " has logged out"); }

  QString account = QStringLiteral("ann");
  DaemonContext context{[] { return QStringLiteral("alice"); }};
  JobState state;
  JobStatusFiles status{context, state, [](const QString&) { return false; }};
  QuotaFile quota{context, state};
  vztest::ReportWatch watch;
  std::shared_ptr<PowerDouble> power = std::make_shared<PowerDouble>();
  vztest::WatchedReporter reporter{context, state, quota, {power, {}, {}, {}}, watch};
  daemonldb::DatabaseUpkeep databases{context, state, {}};
  WorkAtOnce life;
  LaunchDouble launch;
  // What the run told the scheduler; whether the job's record counted it as cancelled when each
  // report went out.
  QStringList calls;
  QList<bool> cancelledAtReport;
  engines::ScheduledBackupRun run{engines::RunParts{context, state, reporter, quota, status, life, databases}, launch};
};

class RunEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    run::RunPaths paths;
    paths.processFolder = dir_.path();
    paths.chunkTemplate = dir_.path() + "/chunk%d";
    for (int e = 0; e < 2; ++e) {
      const QString n = QString::number(e + 1);
      paths.engines[e] = {dir_.path() + "/list" + n, dir_.path() + "/err" + n};
    }
    paths.cancelFile = dir_.path() + "/cancel";
    engines::ScheduledBackupRun::Account account;
    account.accountName = account.user = "ann";
    run_.prepare(paths, account);
  }
  void TearDown() override { platform::Clock::reset(); }

  engines::ScheduledRunEnding& ending() { return run_.ending(); }
  // The tail every ending shares ran exactly once: scheduler state "0", the account's mark gone,
  // the run's collections released, the log-out line.
  void expectClosedOnce() {
    EXPECT_TRUE(ending().isClosed());
    EXPECT_EQ(host_.schedulerState(), SchedulerState::kIdle);
    EXPECT_FALSE(host_.statusMarked());
    EXPECT_EQ(host_.launch.calls.count("release"), 1) << host_.launch.calls.join(", ").toStdString();
    EXPECT_EQ(host_.logoutLines(), 1);
    // The job gave the daemon up, as no continuous pass.
    EXPECT_FALSE(host_.state.isJobInHand());
    EXPECT_FALSE(host_.state.isContinuousPass());
  }

  // The daemon's files live under a state root of the test's own.
  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
  RunSurroundings host_;
  engines::ScheduledBackupRun& run_ = host_.run;
};

TEST_F(RunEnding, ACancelWithNothingRunningReportsOnceAndClearsTheStops) {
  run_.errors().mIsBackupCancel = true;
  ending().cancelWhileIdle();
  ending().cancelWhileIdle();  // a late second stop changes nothing

  EXPECT_EQ(host_.watch.reports, QStringList{engines::ScheduledRunEnding::kCancelled});
  // The report went out with the job counted as cancelled; the stop no longer holds after it.
  EXPECT_EQ(host_.cancelledAtReport, QList<bool>{true});
  EXPECT_FALSE(host_.state.record.mIsBackupCancel);
  EXPECT_FALSE(run_.errors().mIsBackupCancel);
  // The cancel was the user's: no power-off after it, and no missed backup is counted.
  EXPECT_EQ(host_.power->powerOffs, 0);
  EXPECT_TRUE(host_.watch.failures.isEmpty());
  expectClosedOnce();
}

// Each list-writer end: the report, the missed-backup count and the power check it owes.
TEST_F(RunEnding, ListWriterEndsReportAsTheyOwe) {
  struct Case {
    const char* name;
    std::function<void(engines::ScheduledRunEnding&)> end;
    QStringList reports;
    QStringList failures;
    bool failure;
    bool shutdownCheck;
  };
  const QList<Case> cases = {
      {"nothing listed", [](auto& e) { e.finishedWithoutChunk(); }, {" "}, {""}, true, false},
      {"quota used up", [](auto& e) { e.stoppedByQuota(); }, {reports::kQuotaExceededText}, {}, true, true},
      {"stopped", [](auto& e) { e.stoppedRun(); }, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSurroundings fresh;
    engines::ScheduledBackupRun& r = fresh.run;
    r.prepare(run::RunPaths{}, {});
    c.end(r.ending());
    c.end(r.ending());  // the job is closed: a second end does nothing
    EXPECT_EQ(fresh.watch.reports, c.reports);
    EXPECT_EQ(fresh.watch.failures, c.failures);
    EXPECT_EQ(fresh.state.run.failureMessage, c.failure);
    EXPECT_EQ(fresh.state.report.isFailureMessage, c.failure);
    EXPECT_EQ(fresh.power->powerOffs, c.shutdownCheck ? 1 : 0);
    EXPECT_FALSE(fresh.state.isJobInHand());
  }
}

// An account that can no longer back up: its continuous backup goes off, the job ends, and the
// scheduler's settings are written unless a continuous pass was running.
TEST_F(RunEnding, AnEndedAccountTurnsItsContinuousBackupOff) {
  for (const bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "continuous pass" : "scheduled job");
    RunSurroundings fresh;
    fresh.state.setContinuousPass(pass);
    engines::ScheduledBackupRun& r = fresh.run;
    r.prepare(run::RunPaths{}, {});
    ASSERT_TRUE(settings::ContinuousBackupSettings::update(fresh.account, true));
    ASSERT_EQ(settings::ContinuousBackupSettings::cdpState(fresh.account), "1");
    r.ending().accountEnded();
    EXPECT_EQ(settings::ContinuousBackupSettings::cdpState(fresh.account), "0");
    EXPECT_FALSE(fresh.state.isScheduled());
    EXPECT_EQ(fresh.calls.count("postSettings"), pass ? 0 : 1);
    EXPECT_TRUE(r.ending().isClosed());
  }
}

TEST_F(RunEnding, TheCutOffStopsTheTransferOnceWhileItRuns) {
  const QDateTime now = vztest::at(22, 30, 0);
  platform::Clock::setFixed(now);
  host_.state.run.mEnableCutoffFlag = true;
  host_.state.run.cutOffTime = now;

  ending().checkCutOff();  // nothing runs yet
  EXPECT_FALSE(host_.launch.calls.contains("cutOff"));

  run_.setBackupRunning(true);
  ending().checkCutOff();
  ending().checkCutOff();
  EXPECT_EQ(host_.launch.calls.count("cutOff"), 1);
  EXPECT_TRUE(host_.state.run.mIsCutoffBackup);
  EXPECT_TRUE(run_.ending().facts().cutOff);
}

TEST_F(RunEnding, TheTunnelFallBackIsTheDaemons) {
  run_.engines().settings().values.tunnel = true;
  EXPECT_TRUE(ending().isSSL());
  ending().useDirectConnection();
  EXPECT_FALSE(host_.state.usesTunnel());
  EXPECT_FALSE(ending().isSSL());
  EXPECT_FALSE(run_.engines().settings().values.tunnel);
}

}  // namespace

namespace {

// A stop with no engine running: the tool is told to stop and the job counts as cancelled;
// a transfer in progress ends at once with the cancel report (once, however often it is asked).
TEST_F(RunEnding, ACancelWithNoEngineRunningEndsTheTransferInProgressAtOnce) {
  host_.state.setTransferring(true);
  run_.cancel("CancelBackup");
  run_.cancel("CancelBackup");
  // The second, after the job's end, does not raise the cancel file the next job's tool reads.
  EXPECT_NE(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_EQ(host_.cancelledAtReport, QList<bool>{true});
  EXPECT_EQ(host_.watch.reports, QStringList{engines::ScheduledRunEnding::kCancelled});
  expectClosedOnce();
}

TEST_F(RunEnding, ACancelWhileIdleOnlyStopsTheTool) {
  host_.state.setTransferring(false);
  run_.cancel(QString());
  EXPECT_EQ(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_TRUE(host_.state.record.mIsBackupCancel);
  EXPECT_TRUE(host_.watch.reports.isEmpty());
  EXPECT_FALSE(ending().isClosed());
}

// The run's account from the job and what the daemon knows of the account.
TEST_F(RunEnding, TheAccountOfARunFollowsTheJobAndTheDaemonsFacts) {
  struct Case {
    const char* name;
    bool tav, defaultKey, business;
    QString destination;
    double totalMB;
    // expected
    bool keyCopy, tunnel;
    QString machineFolder;
    bool checksQuota, exempt;
  };
  const Case cases[] = {
      {"classic", false, true, false, "/", 500, false, true, "", true, false},
      {"classic, quota not known", false, true, false, "/", 0, false, true, "", false, false},
      {"classic business", false, true, true, "/", 500, false, true, "", false, true},
      {"tav, default key", true, true, false, "/", 500, false, false, "", false, false},
      {"tav, own key", true, false, false, "/", 500, true, false, "", false, false},
      {"own machine folder", false, true, false, "MINE_MAC", 500, false, true, "MINE_MAC", true, false},
      {"folder leaving the root", false, true, false, "../other", 500, false, true, "THISMAC_MAC", true, false},
  };
  // An unusable folder gives way to this computer's own.
  platform::setComputerNameForTesting(QStringLiteral("This Mac"));
  for (const Case& c : cases) {
    RunSurroundings h;
    h.arrangeAccount(c.defaultKey, c.totalMB);
    h.state.record.mIsBusinessUser = c.business;
    h.launch.keyFile = "/keys/ann";
    h.state.record.mUsedQuota = 12;
    h.state.run.mTotalAvailableQuota = 34;
    engines::ScheduledBackupRun& r = h.run;
    ScheduledJob job;
    job.tav = c.tav;
    job.serverName = "server";
    job.password = "pw";
    job.destination = c.destination;

    const engines::ScheduledBackupRun::Account a = r.accountFor(job);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.launch.calls.contains("keyCopy ann"), c.keyCopy);
    EXPECT_EQ(a.privateKeyFile, c.keyCopy ? "/keys/ann" : "");
    EXPECT_EQ(a.defaultKey, !c.tav || c.defaultKey);
    EXPECT_EQ(a.tunnel, c.tunnel);
    EXPECT_EQ(a.machineFolder, c.machineFolder);
    EXPECT_EQ(a.checksQuota, c.checksQuota);
    EXPECT_EQ(a.quotaExempt, c.exempt);
    EXPECT_EQ(a.bandwidthArguments[0], c.tav ? "bw1" : "");
    EXPECT_EQ(a.server, "server");
    EXPECT_EQ(a.usedQuotaMB, 12);
    EXPECT_EQ(a.freeQuotaMB, 34);
    // No tool chosen yet: the run chose the one of the account's kind, for the daemon too.
    EXPECT_FALSE(a.executerPath.isEmpty());
    EXPECT_EQ(h.state.executorPath, a.executerPath);
  }
  // A tool already chosen (a continuous pass's) is kept.
  RunSurroundings h;
  h.state.executorPath = "/opt/tool";
  EXPECT_EQ(h.run.accountFor(ScheduledJob{}).executerPath, "/opt/tool");
  platform::setComputerNameForTesting(std::nullopt);
}

}  // namespace
