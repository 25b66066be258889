// A scheduled run's endings on their own: the run and its ending made with a double of what they
// ask of the daemon, no controller and no tool. Each ending closes the job once, with the report,
// the failure count and the clean-ups it owes, and the cut-off stops the transfer once.
#include "TestSupport.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "daemon/job/RunBook.h"
#include "daemon/engines/RunHost.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "daemon/job/JobReport.h"
#include "daemon/system/DaemonContext.h"
#include "platform/ComputerName.h"
#include "platform/Clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records what the run asked for, in order; answers from its fields.
class HostDouble : public engines::RunHost {
 public:
  HostDouble() { context.setAccountNames(account, login); }

  // The daemon's files of console user "alice" in the test's state root, the job's account "ann".
  DaemonContext context{[] { return QStringLiteral("alice"); }};
  QStringList calls;
  QStringList reports, failures, notifications;
  // Whether the job's record counted it as cancelled when each report went out.
  QList<bool> cancelledAtReport;
  // The job's state as the run marks it: a scheduled job in hand, through the tunnel.
  JobState state = [] {
    JobState s;
    s.setJobInHand(true);
    s.setScheduled(true);
    return s;
  }();
  JobReport report;
  QString account = QStringLiteral("ann");
  bool quotaUsedUp = false;

  JobReport& jobReport() override { return report; }
  void lookUpServers(bool moved) override { calls << QStringLiteral("lookUp %1").arg(moved); }
  bool quotaExceeded() override { return quotaUsedUp; }
  void recordUsedQuota(double) override { calls << "usedQuota"; }
  void stopForCutOff() override { calls << "cutOff"; }
  void closeProgressWindow() override { calls << "closeWindow"; }
  DaemonProgressWindow* progressWindow() override { return nullptr; }
  void postScheduleSettings() override { calls << "postSettings"; }
  void allowTransfers() override { calls << "allow"; }
  void stopTransfers() override { calls << "stop"; }
  void writeStateIdle() override { calls << "idle"; }
  void clearSchedulerBackupStatus() override { calls << "clearStatus"; }
  void cleanExecutables() override { calls << "cleanExecutables"; }
  void stopSizeCalculation() override {}
  void killFileManagers() override {}
  void writeLogoutLine() override { calls << "logout"; }
  void releaseRunCollections() override { calls << "release"; }
  void deleteProcessFileList() override { calls << "deleteFiles"; }
  void backedUpFile(const QString&) override {}
  void guarded(const QString&, const std::function<void()>& work) override { work(); }
  daemonldb::DaemonLocalDatabase* localDatabase() override { return nullptr; }
  void sendReports(const QString& message) override {
    reports << message;
    cancelledAtReport << state.record.mIsBackupCancel;
  }
  void showNotification(const QString& message) override { notifications << message; }
  void reportQuotaExceeded() override { reports << "<quota>"; }
  void reportHardLimit() override { reports << "<hard limit>"; }
  void countFailure(const QString& message) override { failures << message; }
  void uploadSessionRecord(const QString& message) override { calls << "upload " + message; }
  void shutdownCheck() override { calls << "shutdownCheck"; }

  // What the hand-off, the cancel and the quota test read.
  QString login = QStringLiteral("ann"), executor, keyFile;
  bool defaultKey = true;
  QVariantMap quota;
  QString quotaPath;
  QString executorPath() const override { return executor; }
  void setExecutorPath(const QString& path) override { executor = path; }
  bool isDefaultKeySet(const QString&) override { return defaultKey; }
  QString runKeyFile(const QString& account) override {
    calls << "keyCopy " + account;
    return keyFile;
  }
  QString quotaFile() override { return quotaPath; }
  QVariantMap quotaDetails() override { return quota; }
  std::array<QString, 2> bandwidthFiles() const override { return {"bw1", "bw2"}; }
};

class RunEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    run::RunPaths paths;
    paths.processFolder = dir.path();
    paths.chunkTemplate = dir.path() + "/chunk%d";
    for (int e = 0; e < 2; ++e) {
      const QString n = QString::number(e + 1);
      paths.engines[e] = {dir.path() + "/list" + n, dir.path() + "/err" + n};
    }
    paths.cancelFile = dir.path() + "/cancel";
    engines::ScheduledBackupRun::Account account;
    account.accountName = account.user = "ann";
    run.prepare(paths, account);
  }
  void TearDown() override { platform::Clock::reset(); }

  engines::ScheduledRunEnding& ending() { return run.ending(); }
  // The tail every ending shares ran exactly once.
  void expectClosedOnce() {
    EXPECT_TRUE(ending().isClosed());
    for (const char* step : {"idle", "clearStatus", "release", "logout"})
      EXPECT_EQ(host.calls.count(step), 1) << step << ": " << host.calls.join(", ").toStdString();
    // The job gave the daemon up, as no continuous pass.
    EXPECT_FALSE(host.state.isJobInHand());
    EXPECT_FALSE(host.state.isContinuousPass());
  }

  // The daemon's files live under a state root of the test's own.
  vztest::ScopedStateRoot root;
  QTemporaryDir dir;
  HostDouble host;
  engines::ScheduledBackupRun run{host.context, host, host.state};
};

TEST_F(RunEnding, ACancelWithNothingRunningReportsOnceAndClearsTheStops) {
  run.errors().mIsBackupCancel = true;
  ending().cancelWhileIdle();
  ending().cancelWhileIdle();  // a late second stop changes nothing

  EXPECT_EQ(host.reports, QStringList{engines::ScheduledRunEnding::kCancelled});
  // The report went out with the job counted as cancelled; the stop no longer holds after it.
  EXPECT_EQ(host.cancelledAtReport, QList<bool>{true});
  EXPECT_FALSE(host.state.record.mIsBackupCancel);
  EXPECT_FALSE(run.errors().mIsBackupCancel);
  // The cancel was the user's: no power-off after it, and no missed backup is counted.
  EXPECT_FALSE(host.calls.contains("shutdownCheck"));
  EXPECT_TRUE(host.failures.isEmpty());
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
      {"chunks not written", [](auto& e) { e.listWriteFailed(); }, {"  "}, {"Backup failed"}, true, true},
      {"quota used up", [](auto& e) { e.stoppedByQuota(); }, {"<quota>"}, {}, true, true},
      {"stopped", [](auto& e) { e.stoppedRun(); }, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostDouble fresh;
    engines::ScheduledBackupRun r{fresh.context, fresh, fresh.state};
    r.prepare(run::RunPaths{}, {});
    c.end(r.ending());
    c.end(r.ending());  // the job is closed: a second end does nothing
    EXPECT_EQ(fresh.reports, c.reports);
    EXPECT_EQ(fresh.failures, c.failures);
    EXPECT_EQ(fresh.state.run.failureMessage, c.failure);
    EXPECT_EQ(fresh.report.isFailureMessage, c.failure);
    EXPECT_EQ(fresh.calls.count("shutdownCheck"), c.shutdownCheck ? 1 : 0);
    EXPECT_FALSE(fresh.state.isJobInHand());
  }
}

// An account that can no longer back up: its continuous backup goes off, the job ends, and the
// scheduler's settings are written unless a continuous pass was running.
TEST_F(RunEnding, AnEndedAccountTurnsItsContinuousBackupOff) {
  for (const bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "continuous pass" : "scheduled job");
    HostDouble fresh;
    fresh.state.setContinuousPass(pass);
    engines::ScheduledBackupRun r{fresh.context, fresh, fresh.state};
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
  host.state.run.mEnableCutoffFlag = true;
  host.state.run.cutOffTime = now;

  ending().checkCutOff();  // nothing runs yet
  EXPECT_FALSE(host.calls.contains("cutOff"));

  run.setBackupRunning(true);
  ending().checkCutOff();
  ending().checkCutOff();
  EXPECT_EQ(host.calls.count("cutOff"), 1);
  EXPECT_TRUE(host.state.run.mIsCutoffBackup);
  EXPECT_TRUE(run.ending().facts().cutOff);
}

TEST_F(RunEnding, TheTunnelFallBackIsTheDaemons) {
  run.engines().settings().values.tunnel = true;
  EXPECT_TRUE(ending().isSSL());
  ending().useDirectConnection();
  EXPECT_FALSE(host.state.usesTunnel());
  EXPECT_FALSE(ending().isSSL());
  EXPECT_FALSE(run.engines().settings().values.tunnel);
}

}  // namespace

namespace {

// A stop with no engine running: the tool is told to stop and the job counts as cancelled;
// a transfer in progress ends at once with the cancel report (once, however often it is asked).
TEST_F(RunEnding, ACancelWithNoEngineRunningEndsTheTransferInProgressAtOnce) {
  host.state.setTransferring(true);
  run.cancel("CancelBackup");
  run.cancel("CancelBackup");
  EXPECT_GE(host.calls.count("stop"), 1);
  EXPECT_EQ(host.cancelledAtReport, QList<bool>{true});
  EXPECT_EQ(host.reports, QStringList{engines::ScheduledRunEnding::kCancelled});
  expectClosedOnce();
}

TEST_F(RunEnding, ACancelWhileIdleOnlyStopsTheTool) {
  host.state.setTransferring(false);
  run.cancel(QString());
  EXPECT_TRUE(host.calls.contains("stop"));
  EXPECT_TRUE(host.state.record.mIsBackupCancel);
  EXPECT_TRUE(host.reports.isEmpty());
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
    HostDouble h;
    h.defaultKey = c.defaultKey;
    h.state.record.mIsBusinessUser = c.business;
    h.keyFile = "/keys/ann";
    h.quota = {{"TOTALQUOTASIZE", c.totalMB}};
    h.state.record.mUsedQuota = 12;
    h.state.run.mTotalAvailableQuota = 34;
    engines::ScheduledBackupRun r{h.context, h, h.state};
    ScheduledJob job;
    job.tav = c.tav;
    job.serverName = "server";
    job.password = "pw";
    job.destination = c.destination;

    const engines::ScheduledBackupRun::Account a = r.accountFor(job);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.calls.contains("keyCopy ann"), c.keyCopy);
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
    EXPECT_EQ(h.executor, a.executerPath);
  }
  // A tool already chosen (a continuous pass's) is kept.
  HostDouble h;
  h.executor = "/opt/tool";
  engines::ScheduledBackupRun r{h.context, h, h.state};
  EXPECT_EQ(r.accountFor(ScheduledJob{}).executerPath, "/opt/tool");
  platform::setComputerNameForTesting(std::nullopt);
}

}  // namespace
