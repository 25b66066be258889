// The decisions at the end of an engine: retries with their delays and the tunnel fall-back, the
// next chunk and its re-check, the fatal stop, the endings, and the end report once per run. The
// clock is pinned: every wait is a timer that fires when the test advances the clock.
#include "common/run/RunFinish.h"
#include "common/run/EngineErrors.h"
#include "common/run/RunCounts.h"

#include "RunHostDoubles.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using run::RunFinish;
using Ending = RunFinish::Ending;

class FakeHost : public RunFinish::Host {
 public:
  RunFinish::Facts facts() override { return f; }
  bool isEngineRunning(int e) override { return running[e - 1]; }
  bool isEndPending(int e) override { return pending[e - 1]; }
  bool retryFlag(int e) override { return flags[e - 1]; }
  void setRetryFlag(int e, bool on) override { flags[e - 1] = on; }
  bool retryLabelShown(int e) override { return labels[e - 1]; }
  int chunksWritten() override { return written; }
  int chunkOnTheFly() override { return onTheFly; }
  bool nextChunkReady() override { return onTheFly + 1 < written; }
  bool takeNextChunk(int e) override {
    if (onTheFly + 1 >= written) return false;
    ++onTheFly;
    log << QString("chunk %1 -> %2").arg(onTheFly).arg(e);
    return true;
  }
  void startEngine(int e) override {
    log << QString("start %1").arg(e);
    running[e - 1] = true;
    labels[e - 1] = retrying[e - 1];
  }
  void stopEngine(int e, bool kill) override { log << QString(kill ? "kill %1" : "terminate %1").arg(e); }
  void parseErrorFile(int e) override { ++parsed[e - 1]; }
  void deleteProcessFileList() override { log << "delete files"; }
  bool isSSL() override { return ssl; }
  void killTunnel() override { log << "kill tunnel"; }
  void useDirectConnection() override {
    ssl = false;
    ++direct;
  }
  void showRetrying(int e, bool both) override { log << QString("retrying %1%2").arg(e).arg(both ? " both" : ""); }
  void cleanUpSection() override { log << "cleanUpSection"; }
  void sessionLine(const QString& line) override { session << line; }
  void sendNotificationReports(const QString& message) override { reports << message; }
  std::chrono::milliseconds beginEnding(Ending ending, int) override {
    endings << ending;
    // What every ending leaves: no run going on.
    f.restore = f.backupRunning = f.cancelled = f.maintenance = false;
    return endingPause;
  }
  void finishEnding(Ending ending, int) override { finished << ending; }
  void exitOfProcessFinished(int) override { ++exits; }
  bool isOperationRunning(int e) override { return running[e - 1]; }
  void searchEnded() override { log << "search ended"; }
  void engineEndStarted(int) override {}
  void updateUIForSyncFiles() override {}
  void reloadSessionLogs() override {}
  void stopRSyncOperation() override { log << "stop tool"; }
  void checkCutOff() override {}
  void takeInSyncCount() override {}
  void finishStarted() override {}
  void trace(const QString&) override {}

  // The engine ends: it no longer runs, and its end reaches the run.
  void end(RunFinish& finish, int e, bool retry = false) {
    running[e - 1] = false;
    pending[e - 1] = false;
    if (retry) flags[e - 1] = true;
    finish.processFinishedOfEngine(e);
  }
  // The engine's process has ended; its end is on its way (the runner reports it a moment later).
  void processEnded(int e) {
    running[e - 1] = false;
    pending[e - 1] = true;
  }

  RunFinish::Facts f;
  std::array<bool, 2> running{false, false}, pending{false, false}, flags{false, false}, labels{false, false};
  // Whether a retried engine's start leaves its "Retrying..." label up (no output yet).
  std::array<bool, 2> retrying{false, false};
  std::array<int, 2> parsed{0, 0};
  int written = 0, onTheFly = -1, direct = 0, exits = 0;
  bool ssl = false;
  std::chrono::milliseconds endingPause{0};
  QStringList log, session, reports;
  QList<Ending> endings, finished;
};

class RunFinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    host_.f.backupRunning = true;
    host_.f.filesEnumerationDone = true;
  }
  void TearDown() override { platform::Clock::reset(); }

  // Advances the pinned clock and lets due timers fire.
  void advance(qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  FakeHost host_;
  RunFinish finish_{host_};
};

TEST(RunFinishRules, RetryDelaysAndGrades) {
  for (int count = 1; count <= 16; ++count)
    EXPECT_EQ(RunFinish::retryDelay(count).count(), count >= 7 && count <= 14 ? 120000 : 10000) << count;
  struct Case {
    int failures, successes, grade;
  } cases[] = {{0, 0, 0}, {0, 10, 0}, {1, 99, 1}, {5, 95, 1}, {6, 94, 2}, {1, 0, 2}};
  for (const Case& c : cases) EXPECT_EQ(run::findOperationStatus(c.failures, c.successes), c.grade) << c.failures;
  EXPECT_EQ(run::operationStatusMessage("Interactive backup", 1), "Interactive backup completed successfully*.");
  EXPECT_EQ(run::operationStatusMessage("Interactive restore", 2), "Interactive restore failed.");
}

// One engine retried until it gives up: sixteen retries, the waits of each, the tunnel stopped
// from the second on with the other engine stopped and flagged, and the give-up once the count
// is past fifteen.
TEST_F(RunFinishTest, SixteenRetriesWithTheirDelaysThenTheGiveUp) {
  host_.ssl = true;
  host_.retrying = {true, false};
  host_.written = 1;
  host_.onTheFly = 0;
  QList<qint64> waits;
  for (int retry = 1; retry <= 16; ++retry) {
    host_.log.clear();
    host_.end(finish_, 1, true);
    ASSERT_EQ(finish_.retryCount(1), retry);
    if (retry == 2) {
      EXPECT_EQ(host_.log, QStringList({"kill tunnel"}));
      advance(2999);
      EXPECT_EQ(host_.log, QStringList({"kill tunnel"}));  // the 3 s pause holds the rest back
      advance(1);
      EXPECT_EQ(host_.log, QStringList({"kill tunnel", "kill 2"}));
      EXPECT_TRUE(host_.flags[1]);
      host_.flags[1] = false;  // engine 2's own end is not part of this test
    }
    ASSERT_TRUE(finish_.isRetryPending(1));
    qint64 waited = 0;
    while (finish_.isRetryPending(1) && waited < 200000) {
      advance(1000);
      waited += 1000;
    }
    waits << waited;
    EXPECT_TRUE(host_.log.contains("start 1")) << retry;
    EXPECT_FALSE(host_.flags[0]);
  }
  EXPECT_EQ(waits, QList<qint64>({10000, 10000, 10000, 10000, 10000, 10000, 120000, 120000, 120000, 120000, 120000,
                                  120000, 120000, 120000, 10000, 10000}));
  EXPECT_EQ(host_.direct, 15);  // every retry from the second on goes direct
  EXPECT_EQ(host_.log.filter("kill tunnel").size(), 0);
  EXPECT_EQ(host_.session, QStringList({"Retrying..."}));  // the first retry only

  host_.end(finish_, 1, true);  // count 16: no further retry; the label still owes one
  EXPECT_FALSE(finish_.isRetryPending(1));
  EXPECT_EQ(host_.endings, QList<Ending>({Ending::GiveUp}));
  EXPECT_EQ(finish_.retryCount(1), 0);
}

TEST_F(RunFinishTest, AFirstRetryPullsTheOtherEnginesHighCountBackToFive) {
  host_.written = 1;
  host_.running = {false, true};
  finish_.setRetryCount(2, 12);
  host_.end(finish_, 1, true);
  EXPECT_EQ(finish_.retryCount(1), 1);
  EXPECT_EQ(finish_.retryCount(2), 5);
  EXPECT_EQ(host_.direct, 0);  // a first retry keeps the connection
  finish_.setRetryCount(2, 9);
  finish_.setRetryCount(1, 0);
  host_.end(finish_, 1, true);
  EXPECT_EQ(finish_.retryCount(2), 9);
}

TEST_F(RunFinishTest, TheNextChunkGoesToTheEngineAndTheUnwrittenListIsLookedAtAgain) {
  host_.written = 3;
  host_.onTheFly = 1;
  host_.running = {false, true};
  finish_.setRetryCount(1, 4);
  host_.end(finish_, 1);
  EXPECT_EQ(host_.log, QStringList({"chunk 2 -> 1", "start 1"}));
  EXPECT_EQ(finish_.retryCount(1), 0);
  EXPECT_TRUE(host_.reports.isEmpty());

  // The writer has not finished: no chunk beyond the taken ones yet.
  host_.log.clear();
  host_.f.filesEnumerationDone = false;
  host_.end(finish_, 1);
  EXPECT_TRUE(host_.log.isEmpty());
  advance(4999);
  EXPECT_TRUE(host_.log.isEmpty());
  host_.written = 4;
  advance(1);
  EXPECT_EQ(host_.log, QStringList({"chunk 3 -> 1", "start 1"}));
  EXPECT_EQ(host_.parsed[0], 2);  // the re-check does not read the error file again
}

// A one-chunk run whose engine ends before the writer marked the list done: the end waits for
// nothing, and the writer's end looks at it again, once, so the run completes.
TEST_F(RunFinishTest, TheListWritersEndCompletesARunWhoseEngineEndedBeforeIt) {
  host_.written = 1;
  host_.onTheFly = 0;
  finish_.listWriterFinished();  // nothing waits yet
  EXPECT_TRUE(host_.endings.isEmpty());
  host_.f.filesEnumerationDone = false;
  host_.end(finish_, 1);
  advance(10000);
  EXPECT_TRUE(host_.endings.isEmpty());
  host_.f.filesEnumerationDone = true;
  finish_.listWriterFinished();
  EXPECT_EQ(host_.endings, QList<Ending>({Ending::BackupCompletion}));
  EXPECT_EQ(host_.parsed[0], 1);  // the error file was read at the end only
  finish_.listWriterFinished();
  EXPECT_EQ(host_.endings.size(), 1);
}

// The other engine of a cancelled backup is asked to end, not killed: it prints the record of
// the file the service is storing before it ends.
TEST_F(RunFinishTest, ACancelAsksTheOtherEngineToEndFirstAndEndsOnceWhenTheLastEnds) {
  host_.written = 4;
  host_.onTheFly = 1;
  host_.running = {true, true};
  host_.f.cancelled = true;
  host_.end(finish_, 1);
  EXPECT_EQ(host_.log, QStringList({"terminate 2"}));
  EXPECT_EQ(host_.parsed[0], 0);  // a cancelled run's error file is not read

  host_.log.clear();
  host_.end(finish_, 2);
  EXPECT_TRUE(host_.endings.isEmpty());
  EXPECT_TRUE(finish_.isPaused());
  host_.end(finish_, 1);  // an end during the pause waits for it ...
  EXPECT_EQ(host_.exits, 0);
  advance(2000);
  EXPECT_EQ(host_.log, QStringList({"delete files"}));
  EXPECT_TRUE(host_.endings.isEmpty());  // ... and the run's end waits for that end
  EXPECT_EQ(host_.exits, 1);
  advance(2000);
  EXPECT_EQ(host_.log, QStringList({"delete files", "delete files"}));
  EXPECT_EQ(host_.endings, QList<Ending>({Ending::CancelOrMaintenance}));
  EXPECT_FALSE(finish_.firstTimeCancel());
  EXPECT_TRUE(host_.reports.isEmpty());
}

TEST_F(RunFinishTest, ARestoreTerminatesTheOtherEngineAtAFatalState) {
  host_.f.restore = true;
  host_.f.backupRunning = false;
  host_.f.noSpaceLeft = true;
  host_.running = {false, true};
  host_.end(finish_, 1);
  EXPECT_EQ(host_.log, QStringList({"terminate 2"}));
}

TEST_F(RunFinishTest, CompletionSendsTheReportOnceAndEndsTheRun) {
  host_.written = 2;
  host_.onTheFly = 1;
  host_.f.successCount = 99;
  host_.f.failureCount = 1;
  host_.end(finish_, 2);
  EXPECT_EQ(host_.log, QStringList({"cleanUpSection"}));
  EXPECT_EQ(host_.reports, QStringList({"Interactive backup completed successfully*."}));
  finish_.operationSuccessFailure(1);
  EXPECT_EQ(host_.reports.size(), 1);

  // A single-chunk run never takes the hand-off: its end is the finish.
  host_.log.clear();
  host_.written = 1;
  host_.onTheFly = 0;
  host_.end(finish_, 1);
  EXPECT_EQ(host_.endings, QList<Ending>({Ending::BackupCompletion}));
  EXPECT_TRUE(host_.log.isEmpty());
}

TEST_F(RunFinishTest, WhichEndingApplies) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&, RunFinish&)> set;
    std::optional<Ending> ending;
  } cases[] = {
      {"encryption", [](FakeHost& h, RunFinish&) { h.f.encryptionFailures = 1; }, Ending::EncryptionFailure},
      {"restore", [](FakeHost& h, RunFinish&) { h.f.restore = true, h.f.backupRunning = false; },
       Ending::RestoreCompletion},
      {"both exhausted",
       [](FakeHost&, RunFinish& f) {
         f.setRetryCount(1, 15);
         f.setRetryCount(2, 15);
       },
       Ending::ConnectionFailure},
      {"maintenance", [](FakeHost& h, RunFinish&) { h.f.maintenance = true; }, Ending::CancelOrMaintenance},
      {"quota", [](FakeHost& h, RunFinish&) { h.f.quotaExceeded = true, h.written = 3, h.onTheFly = 1; },
       Ending::QuotaEnd},
      {"lists unfinished", [](FakeHost& h, RunFinish&) { h.f.filesEnumerationDone = false; }, std::nullopt},
      {"other engine runs", [](FakeHost& h, RunFinish&) { h.running[1] = true; }, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeHost h;
    h.f.backupRunning = true;
    h.f.filesEnumerationDone = true;
    h.written = 1;
    h.onTheFly = 0;
    RunFinish f(h);
    c.set(h, f);
    h.end(f, 1);
    advance(2000);  // a fatal state's pause
    EXPECT_EQ(h.endings.isEmpty() ? std::nullopt : std::optional<Ending>(h.endings.value(0)), c.ending) << c.name;
    EXPECT_LE(h.endings.size(), 1) << c.name;
    if (!c.ending) {
      EXPECT_EQ(h.exits, 1) << c.name;
    }
  }
}

// A retry label still up (the engine restarted and ended without output) owes that engine a
// retry; one past its last retry gives up.
TEST_F(RunFinishTest, AnOwedRetryIsTakenThenGivenUp) {
  host_.written = 1;
  host_.onTheFly = 0;
  host_.labels = {true, false};
  finish_.setRetryCount(1, 3);
  host_.end(finish_, 1);
  EXPECT_EQ(finish_.retryCount(1), 4);
  EXPECT_TRUE(finish_.isRetryPending(1));
  EXPECT_EQ(host_.parsed[0], 1);
}

TEST_F(RunFinishTest, AnEndingsPauseHoldsLaterEndsUntilItIsComplete) {
  host_.written = 1;
  host_.onTheFly = 0;
  host_.f.restore = true;
  host_.f.backupRunning = false;
  host_.endingPause = std::chrono::milliseconds(2000);
  host_.end(finish_, 1);
  EXPECT_EQ(host_.endings, QList<Ending>({Ending::RestoreCompletion}));
  EXPECT_TRUE(host_.finished.isEmpty());
  host_.end(finish_, 2);
  EXPECT_EQ(host_.exits, 0);
  advance(2000);
  EXPECT_EQ(host_.finished, QList<Ending>({Ending::RestoreCompletion}));
  EXPECT_EQ(host_.exits, 1);  // the held end, after the ending
}

// The run's end written from the engines' error files: each engine's file is classified at its
// end, and the run's end writes the "Error:" lines of both and the count after them.
class SessionLog : public vztest::QuietEngineErrorsHost {
 public:
  void operationMessage(const QString& line) override { lines << line; }
  QStringList lines;
};

class ErrorsHost : public FakeHost {
 public:
  explicit ErrorsHost(const QString& folder) : errors(userLog, classic()), folder_(folder) {}
  static run::EngineErrors::Settings classic() {
    run::EngineErrors::Settings s;
    s.executorPath = "/opt/tool";
    return s;
  }
  QString errorFile(int e) const { return folder_ + QString("/engine%1.err").arg(e); }
  void parseErrorFile(int e) override {
    FakeHost::parseErrorFile(e);
    errors.parseErrorFileForEngine(e, errorFile(e), 23);
  }
  void cleanUpSection() override {
    FakeHost::cleanUpSection();
    summary();
  }
  std::chrono::milliseconds beginEnding(Ending ending, int e) override {
    summary();
    return FakeHost::beginEnding(ending, e);
  }
  void summary() {
    errors.parseError();
    userLog.lines << QString("Number of files not transferred: %1").arg(errors.mFailureCount);
  }

  SessionLog userLog;
  run::EngineErrors errors;

 private:
  QString folder_;
};

// Two engines whose processes end at nearly the same time: whichever end is handled first finds
// the other's still to come and leaves the run's end to it. The count, the end report and the
// ending come once, after both engines' "Error:" lines. A run with one engine ends at its end.
TEST_F(RunFinishTest, TheRunEndsOnceAfterEveryEnginesEndHasCome) {
  struct Case {
    const char* name;
    int written, onTheFly;
    bool noSpaceLeft;   // a fatal state: each end stops the run, after a pause
    int first, second;  // the order the ends arrive in; 0: that engine never ran
  } cases[] = {
      {"hand-off, 1 then 2", 2, 1, false, 1, 2},  {"hand-off, 2 then 1", 2, 1, false, 2, 1},
      {"finish, 1 then 2", 2, 3, false, 1, 2},    {"finish, 2 then 1", 2, 3, false, 2, 1},
      {"fatal stop, 2 then 1", 2, 1, true, 2, 1}, {"one engine alone", 1, 0, false, 1, 0},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ErrorsHost h(dir.path());
    h.f.backupRunning = true;
    h.f.filesEnumerationDone = true;
    h.f.noSpaceLeft = c.noSpaceLeft;
    h.written = c.written;
    h.onTheFly = c.onTheFly;
    for (int e : {1, 2})
      ASSERT_TRUE(platform::writeFileAtomically(
          h.errorFile(e),
          QString("rsync: link_stat \"/Docs/engine %1.txt\" failed: No such file or directory (2)\n").arg(e).toUtf8()));
    RunFinish f(h);
    for (int e : {c.first, c.second})
      if (e != 0) h.processEnded(e);

    h.end(f, c.first);
    advance(2000);
    if (c.second != 0) {
      EXPECT_TRUE(h.userLog.lines.isEmpty()) << c.name << ": " << h.userLog.lines.join(" | ").toStdString();
      EXPECT_TRUE(h.reports.isEmpty()) << c.name;
      h.end(f, c.second);
      advance(2000);
    }

    QStringList expected;
    for (int e : {1, 2})
      if (e == c.first || e == c.second)
        expected << QString("Error: /Docs/engine %1.txt Reason: No such file or directory").arg(e);
    expected << QString("Number of files not transferred: %1").arg(expected.size());
    EXPECT_EQ(h.userLog.lines, expected) << c.name;
    // One way out of the run: the clean-up after the last chunk, or an ending.
    EXPECT_EQ(h.log.count("cleanUpSection") + h.endings.size(), 1) << c.name;
    EXPECT_EQ(h.reports.size(), 1) << c.name;
    EXPECT_LE(h.log.count("delete files"), 1) << c.name;
  }
}

TEST_F(RunFinishTest, ANewRunDropsTheRetriesOfTheOldOne) {
  host_.written = 1;
  host_.end(finish_, 1, true);
  ASSERT_TRUE(finish_.isRetryPending(1));
  finish_.resetForRun();
  advance(10000);
  EXPECT_FALSE(host_.log.contains("start 1"));
  EXPECT_EQ(finish_.retryCount(1), 0);
}

// A cancel while one engine waits for its retry and the other sends: the run ends once the
// sending engine's end has come, and the retry still waiting starts no tool after that end.
TEST_F(RunFinishTest, ACancelEndingDropsARetryStillWaiting) {
  host_.written = 2;
  host_.onTheFly = 1;
  host_.running = {true, true};
  host_.end(finish_, 2, true);
  ASSERT_TRUE(finish_.isRetryPending(2));
  host_.f.cancelled = true;
  host_.end(finish_, 1);
  advance(2000);
  ASSERT_EQ(host_.endings, QList<Ending>({Ending::CancelOrMaintenance}));
  host_.log.clear();
  advance(RunFinish::kLongRetryDelay.count());
  EXPECT_TRUE(host_.log.isEmpty()) << host_.log.join(", ").toStdString();
  EXPECT_FALSE(finish_.isRetryPending(2));
}

}  // namespace
