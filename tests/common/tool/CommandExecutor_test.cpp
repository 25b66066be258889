/*
 * Runs a scripted child program through VPCommandExecuter and checks what comes back: output,
 * error text, exit status and progress reports. Each script is a list of steps that the child
 * carries out in order, such as writing bytes, sleeping or exiting with a status. execute() blocks
 * until the run is over, so the outcome is read after it returns, and stopping a run takes a
 * second thread. Passwords are checked by having the child print its own environment.
 */
#include "TestSupport.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using vztest::scriptedChildPath;

struct Outcome {
  QString output;
  QString error;
  int status = 0;
  bool crashed = false;
};

// Uses a new executer for each script, so no status or password carries over from one run to the
// next.
Outcome run(const QStringList& script, const QString& password = {},
            transfertool::Tool tool = transfertool::Tool::Classic) {
  VPCommandExecuter executer;
  executer.setCommandString(scriptedChildPath());
  executer.setCommandArguments(script);
  executer.setPassword(password, tool);
  Outcome r;
  r.output = executer.execute(&r.error, nullptr);
  r.status = executer.terminationStatus();
  r.crashed = executer.didCrash();
  return r;
}

class Progress : public VPCommandDelegate {
 public:
  void updateProgress(const QString& text, VPCommandExecuter* engine) override {
    chunks << text;
    // Kept only to compare addresses; the recorder does not own the engine.
    lastEngine = engine;
  }
  QStringList chunks;
  VPCommandExecuter* lastEngine = nullptr;
};

TEST(CommandExecutor, ReturnsOutputAndErrorTextAsTheToolEnds) {
  struct Case {
    const char* name;
    QStringList script;
    QString output;
    QString error;  // null: left untouched
    int status;
  };
  // Text on standard error is reported as it is, whatever the status. Only a run that fails
  // without such text gets a message made up from its exit status or signal.
  const std::vector<Case> cases = {
      {"silent", {}, "", QString(), 0},
      {"output only", {"out:a\\n", "out:b"}, "a\nb", QString(), 0},
      {"error only", {"err:rsync error: boom\\n"}, "", "rsync error: boom\n", 0},
      {"error text wins over the status", {"out:x", "err:bad\\n", "exit:5"}, "x", "bad\n", 5},
      {"silent failure still fails",
       {"out:partial", "exit:3"},
       "partial",
       "vz-scripted-child exited with status 3\n",
       3},
      {"signal", {"signal:9"}, "", "vz-scripted-child was ended by signal 9\n", 9},
      {"a name that is not UTF-8 keeps its bytes",
       {"out:a\\xFFb", "err:c\\xFE\\n"},
       platform::filenames::toText(QByteArray("a\xFF"
                                              "b")),
       platform::filenames::toText(QByteArray("c\xFE\n")),
       0},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.script);
    EXPECT_EQ(r.output, c.output) << c.name;
    // A null QString compares equal to an empty one, so the comparisons of text cannot tell them
    // apart. Output must be non-null even when the tool was silent, and the error must stay null
    // when there was none.
    EXPECT_FALSE(r.output.isNull()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.error.isNull(), c.error.isNull()) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST(CommandExecutor, ReadsBothStreamsToTheirEndEvenAfterTheToolEnded) {
  // The tool ends at once; a process it started writes on both streams later.
  const Outcome r = run({"out:a\\n", "detach", "sleep:300", "out:b\\n", "err:late\\n"});
  EXPECT_EQ(r.output, "a\nb\n");
  EXPECT_EQ(r.error, "late\n");
  EXPECT_EQ(r.status, 0);
}

TEST(CommandExecutor, ReadsBothStreamsAtOnce) {
  // A tool that fills standard error before it writes or closes standard output stalls a reader
  // that waits for the end of standard output first.
  const Outcome r = run({"errfill:1048576", "outfill:1048576"});
  EXPECT_EQ(r.output.size(), 1048576);
  EXPECT_EQ(r.error.size(), 1048576);
  EXPECT_EQ(r.status, 0);
}

TEST(CommandExecutor, ProgressGetsEveryReadInOrderThenOneEmptyText) {
  Progress progress;
  VPCommandExecuter executer;
  executer.setCommandString(scriptedChildPath());
  // Each "drained" step holds the child back until its output has been read, which makes every
  // write a read of its own. The two bytes of the last letter arrive apart: C3 is held back after
  // "caf" and comes out joined with A9 in the next report.
  executer.setCommandArguments({"out:10%\\r", "drained", "out:caf\\xC3", "drained", "out:\\xA9\\n"});
  executer.setDelegate(&progress);
  executer.shouldShowprogress(true);
  QString error;
  const QString output = executer.execute(&error, nullptr);
  EXPECT_EQ(progress.chunks, (QStringList{"10%\r", "caf", QString::fromUtf8("\xC3\xA9\n"), ""}));
  EXPECT_EQ(progress.lastEngine, &executer);
  EXPECT_EQ(output, QString::fromUtf8("10%\rcaf\xC3\xA9\n"));
  EXPECT_TRUE(error.isNull());

  // Progress off: the delegate hears nothing.
  Progress quiet;
  executer.setDelegate(&quiet);
  executer.shouldShowprogress(false);
  executer.setCommandArguments({"out:x"});
  EXPECT_EQ(executer.execute(&error, nullptr), "x");
  EXPECT_TRUE(quiet.chunks.isEmpty());
}

TEST(CommandExecutor, PasswordGoesOnlyIntoTheChildsEnvironment) {
  // The "<unset>" results below hold only if this process does not carry the variable itself.
  ASSERT_FALSE(qEnvironmentVariableIsSet("RSYNC_PASSWORD"));
  // The tool decides which variable carries the password: RSYNC_PASSWORD for Classic, TAV_PASSWORD
  // for Tav.
  EXPECT_EQ(run({"env:RSYNC_PASSWORD", "env:TAV_PASSWORD"}, "pw1").output, "pw1\n<unset>\n");
  EXPECT_EQ(run({"env:RSYNC_PASSWORD", "env:TAV_PASSWORD"}, "pw2", transfertool::Tool::Tav).output, "<unset>\npw2\n");
  EXPECT_FALSE(qEnvironmentVariableIsSet("RSYNC_PASSWORD"));
  EXPECT_FALSE(qEnvironmentVariableIsSet("TAV_PASSWORD"));

  // Without a password the child inherits this program's environment as it is.
  vztest::ScopedEnv outer("RSYNC_PASSWORD", "from-outside");
  EXPECT_EQ(run({"env:RSYNC_PASSWORD"}).output, "from-outside\n");
  // A password set on the executer replaces the inherited value for the child.
  EXPECT_EQ(run({"env:RSYNC_PASSWORD"}, "mine").output, "mine\n");
}

TEST(CommandExecutor, HandsOutTheProcessIdAtLaunchAndStopsFromAnotherThread) {
  // Tells when the child has printed its id, from the executing thread.
  class Printed : public VPCommandDelegate {
   public:
    void updateProgress(const QString& text, VPCommandExecuter*) override {
      if (!text.isEmpty()) seen = true;
    }
    // Atomic because the executing thread sets it while the test thread polls it.
    std::atomic<bool> seen{false};
  } printed;
  VPCommandExecuter executer;
  executer.setCommandString(scriptedChildPath());
  executer.setCommandArguments({"pid", "sleep:20000"});
  executer.setDelegate(&printed);
  executer.shouldShowprogress(true);
  EXPECT_FALSE(executer.isRunning());
  qint64 pid = 0;
  QString output, error;
  // execute() returns only when the child has ended, so it needs its own thread for the test to be
  // able to stop it.
  std::thread worker([&] { output = executer.execute(&error, &pid); });
  // The other thread writes the id while this one may be reading it, so it is read through an
  // atomic reference until the join; after that a plain read is enough.
  std::atomic_ref<qint64> seenPid(pid);
  // Waiting for the printed id as well as for the running state makes sure that the output is in
  // before the stop.
  ASSERT_TRUE(vztest::waitUntil([&] { return printed.seen && executer.isRunning(); }));
  EXPECT_GT(seenPid.load(), 0);
  EXPECT_TRUE(executer.stopProcess());
  worker.join();
  EXPECT_EQ(output, QString::number(pid) + "\n");
  EXPECT_TRUE(executer.didCrash());
  EXPECT_EQ(error, "vz-scripted-child was ended by signal 15\n");
  EXPECT_FALSE(executer.stopProcess());  // nothing runs any more: nothing is signalled
}

TEST(CommandExecutor, LaunchFailureIsAnErrorNotAnException) {
  VPCommandExecuter executer;
  executer.setCommandString("/nonexistent/vz-transfer");
  QString error;
  qint64 pid = 0;
  QString output;
  ASSERT_NO_THROW(output = executer.execute(&error, &pid));
  EXPECT_TRUE(output.isEmpty());
  EXPECT_TRUE(error.startsWith("Cannot run /nonexistent/vz-transfer")) << error.toStdString();
  EXPECT_EQ(pid, 0);
  // 127 is also what a shell reports for a command it cannot find. No process was started, so the
  // id keeps its 0.
  EXPECT_EQ(executer.terminationStatus(), 127);
}

}  // namespace
