// The part of a run's end both programs share: what it reads from the run core, what it asks of the
// program's sink, and what it does once per run.
#include "common/run/RunEnd.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"

#include "RunHostDoubles.h"
#include "TestSupport.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using run::RunFinish;

// A program that records what the shared end asks of it.
class RecordingSink : public run::RunEndSink {
 public:
  void refreshStopFlags() override { calls << "refresh"; }
  void programFacts(RunFinish::Facts& f) override {
    calls << "facts";
    f.restore = restore;
    f.backupRunning = !restore;
  }
  void programCounts(run::TransferCounts& c) override {
    c.restore = restore;
    c.total = total;
    c.enumerationComplete = true;
  }
  void countsLogged(const run::TransferCounts& c) override { logged << c.total; }
  void writeSessionLine(const QString& log, const QString& file) override {
    session << log;
    sessionFile << file;
  }
  void writeTrace(const QString& line) override { traces << line; }
  void tellUser(const QString& message) override { told << message; }
  void showFigures(const run::RunProgress::Display&) override { calls << "figures"; }
  bool keepUsedQuota() override { return true; }
  void startOnChunk(int engine) override { calls << QString("start %1").arg(engine); }
  void clearCancelFile() override { calls << "clear cancel file"; }
  void raiseCancelFile() override { calls << "raise cancel file"; }
  bool tunnelInUse() override { return tunnel; }
  void stopTunnel() override { calls << "stop tunnel"; }
  void goDirect() override { tunnel = false; }
  void lookAtCutOff() override { calls << "cut-off"; }
  void searchRunEnded() override { calls << "search ended"; }
  void removeChunkFiles() override { calls << "remove chunks"; }
  void showLogsAgain() override {}
  void reportGrade(const QString& message) override { grades << message; }
  void cleanUpRun() override { calls << "clean up"; }
  void clearTheBackupStatusDueToErrors(int engine) override { calls << QString("clear %1").arg(engine); }
  std::chrono::milliseconds endingStarts(RunFinish::Ending, int) override { return {}; }
  void endingGoesOn(RunFinish::Ending, int) override {}
  void endWithoutEnding(int) override {}

  bool restore = false, tunnel = true;
  int total = 0;
  QStringList calls, session, sessionFile, traces, told, grades;
  QList<int> logged;
};

class Core : public vztest::QuietEnginePairHost,
             public vztest::QuietRunProgressHost,
             public vztest::QuietEngineErrorsHost {
 public:
  VudizuvProcessLib& runner(int engine) override { return pair.engine(engine); }
  bool isEngineRunning(int engine) override { return pair.engine(engine).isRunning(); }
  double secondsSinceStart() override { return 1; }

  run::EnginePair pair{nullptr, *static_cast<run::EnginePair::Host*>(this)};
  run::RunProgress records{*this};
  run::EngineErrors errs{*this, {}};
};

class TestEnd : public run::RunEnd {
 public:
  TestEnd(Core& core, run::RunEndSink& sink)
      : run::RunEnd(core.pair, core.records, core.errs, sink, RunFinish::Settings(), false) {}
  using run::RunEnd::startRun;
};

class RunEndTest : public ::testing::Test {
 protected:
  Core core_;
  RecordingSink sink_;
  TestEnd end_{core_, sink_};

  // Engine 1 catches every signal it can: its file `record` appears once the handlers it set
  // after writing `first` are in place, and a signal caught then is recorded in either file.
  // Engine 2 ends on the signal, as a tool does.
  void startOneToolThatIgnoresSignals(const QString& first, const QString& record) {
    core_.pair.engine(1).setArguments({vztest::scriptedChildPath(), "trap:" + first, "trap:" + record, "sleep:600000"});
    core_.pair.engine(2).setArguments({vztest::scriptedChildPath(), "sleep:600000"});
    core_.pair.engine(1).startProcess();
    core_.pair.engine(2).startProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(record); }, vztest::kRunBound));
  }
};

// The count lines go to the program's session log once per run, with the figures only the
// program knows; a new run writes them again, and the run's counts stay as the lines had them.
TEST_F(RunEndTest, CountLinesAreWrittenOncePerRunWithTheProgramsFigures) {
  sink_.total = 10;
  core_.records.mSuccessCount = 7;
  core_.errs.mFailureCount = 3;
  end_.setListResult({"/a/b.app/x"}, false);
  end_.logFileTransferCounts();
  ASSERT_FALSE(sink_.session.isEmpty());
  EXPECT_TRUE(sink_.session.first().contains("10 file(s)")) << sink_.session.join('\n').toStdString();
  EXPECT_TRUE(sink_.session.join('\n').contains("/a/b.app/x"));
  EXPECT_EQ(sink_.logged, QList<int>({10}));

  const int written = int(sink_.session.size());
  end_.logFileTransferCounts();
  EXPECT_EQ(sink_.session.size(), written);

  end_.startRun();
  end_.logFileTransferCounts();
  EXPECT_GT(sink_.session.size(), written);
  // The skipped files were the last run's: they are not listed again.
  EXPECT_FALSE(sink_.session.mid(written).join('\n').contains("/a/b.app/x"));
}

// Records the local database could not write are told once per run, with the first reason;
// the next run tells its own.
TEST_F(RunEndTest, RecordsFailureIsToldOncePerRun) {
  end_.recordsFailed({});
  EXPECT_TRUE(sink_.told.isEmpty());
  end_.recordsFailed("disk full");
  end_.recordsFailed("still full");
  ASSERT_EQ(sink_.told.size(), 1);
  EXPECT_TRUE(sink_.told[0].contains("disk full"));
  EXPECT_TRUE(sink_.session.contains(sink_.told[0]));
  EXPECT_TRUE(sink_.traces.contains(sink_.told[0]));
  EXPECT_EQ(end_.recordsFailure(), "disk full");

  end_.startRun();
  EXPECT_TRUE(end_.recordsFailure().isEmpty());
  end_.recordsFailed("full again");
  EXPECT_EQ(sink_.told.size(), 2);
}

// Records kept on disk are said to be kept; records that found no room anywhere are said not to
// be, with their number.
TEST_F(RunEndTest, RecordsFailureSaysWhetherTheRecordsAreKept) {
  struct Case {
    int unkept;
    QString told;
  };
  for (const Case& c :
       {Case{0,
             "The local backup database could not record this backup: no space left on the disk. The records are kept "
             "and written once there is room again."},
        Case{2450,
             "The local backup database could not record this backup: no space left on the disk. The records of 2450 "
             "file(s) could not be kept: the database lacks those files until the account's files are listed again, "
             "or until the next backup if this program is still running then. The other records are kept and written "
             "once there is room again."}}) {
    SCOPED_TRACE(c.unkept);
    sink_.told.clear();
    end_.startRun();
    end_.recordsFailed("no space left on the disk", c.unkept);
    EXPECT_EQ(sink_.told, QStringList{c.told});
    EXPECT_TRUE(sink_.session.contains(c.told));
  }
}

// The facts: the stop flags are brought up to date first, the core's own facts come from the
// run's errors and records, and the program adds its own.
TEST_F(RunEndTest, FactsJoinTheCoresAndTheProgramsAfterTheStopFlags) {
  core_.errs.mIsBackupCancel = true;
  core_.errs.mFailureCount = 2;
  core_.records.mSuccessCount = 5;
  sink_.restore = true;
  const RunFinish::Facts f = end_.facts();
  EXPECT_EQ(sink_.calls.mid(0, 2), QStringList({"refresh", "facts"}));
  EXPECT_TRUE(f.cancelled);
  EXPECT_TRUE(f.restore);
  EXPECT_FALSE(f.backupRunning);
  EXPECT_EQ(f.failureCount, 2);
  EXPECT_EQ(f.successCount, 5);
}

// The clean-up runs once per run, and the fall-back to a direct connection is both the engines'
// and the program's.
TEST_F(RunEndTest, CleanUpOncePerRunAndDirectConnection) {
  end_.cleanUpSection();
  end_.cleanUpSection();
  EXPECT_EQ(sink_.calls.count("clean up"), 1);
  end_.startRun();
  end_.cleanUpSection();
  EXPECT_EQ(sink_.calls.count("clean up"), 2);

  core_.pair.settings().values.tunnel = true;
  EXPECT_TRUE(end_.isSSL());
  end_.useDirectConnection();
  EXPECT_FALSE(end_.isSSL());
  EXPECT_FALSE(core_.pair.settings().values.tunnel);
}

// Asked to end, as a cancel asks its tools, a tool that ends is left to end; one that goes on is
// killed once the grace period is over, and the trace says so.
TEST_F(RunEndTest, AToolThatDoesNotEndWhenAskedIsKilledAfterTheGracePeriod) {
  QTemporaryDir dir;
  const QString first = dir.path() + "/first", record = dir.path() + "/signals";
  ASSERT_NO_FATAL_FAILURE(startOneToolThatIgnoresSignals(first, record));

  end_.stopBoth(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return !core_.pair.engine(2).isRunning(); }, vztest::kRunBound));
  EXPECT_EQ(core_.pair.engine(2).terminationStatus(), SIGTERM);
  ASSERT_TRUE(vztest::waitUntil([&] { return !core_.pair.engine(1).isRunning(); }, vztest::kRunBound));
  EXPECT_EQ(core_.pair.engine(1).terminationStatus(), SIGKILL);
  const QString caught = vztest::readText(first) + vztest::readText(record);
  EXPECT_TRUE(caught.split('\n').contains("15")) << caught.toStdString();
  EXPECT_EQ(sink_.traces, QStringList({"Engine 1 did not end when asked: killed"}));
}

// A tool asked to end twice (a cancel, then the run's own stop once its other tool has ended)
// is asked once: it gets one signal 15, keeps the first request's grace, and is killed once.
TEST_F(RunEndTest, AToolAskedTwiceIsSignalledAndKilledOnce) {
  QTemporaryDir dir;
  const QString first = dir.path() + "/first", record = dir.path() + "/signals";
  ASSERT_NO_FATAL_FAILURE(startOneToolThatIgnoresSignals(first, record));

  end_.stopBoth(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return !core_.pair.engine(2).isRunning(); }, vztest::kRunBound));
  ASSERT_TRUE(core_.pair.engine(1).isRunning());
  end_.stopEngine(1, false);
  ASSERT_TRUE(vztest::waitUntil([&] { return !core_.pair.engine(1).isRunning(); }, vztest::kRunBound));
  EXPECT_EQ(core_.pair.engine(1).terminationStatus(), SIGKILL);
  const QString caught = vztest::readText(first) + vztest::readText(record);
  EXPECT_EQ(caught.split('\n').count("15"), 1) << caught.toStdString();
  EXPECT_EQ(sink_.traces, QStringList({"Engine 1 did not end when asked: killed"}));
}

}  // namespace
