#include "TestSupport.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A child process that is killed when the test ends.
struct Child {
  ~Child() {
    process.kill();
    process.waitForFinished(2000);
  }
  QProcess process;
};

}  // namespace

TEST(Workspace, FindsProcessesByExactExecutableName) {
  QTemporaryDir dir;
  const QString sleepPath = QStandardPaths::findExecutable("sleep");
  const QString tailPath = QStandardPaths::findExecutable("tail");
  if (sleepPath.isEmpty() || tailPath.isEmpty()) GTEST_SKIP() << "sleep or tail missing";
  const QString probe = dir.path() + "/vzprobe";
  ASSERT_TRUE(QFile::copy(sleepPath, probe));
  vztest::writeText(dir.path() + "/vzprobe.log", "");

  Child target, bystander;
  target.process.start(probe, {"30"});
  // A process whose command line holds the name, but whose executable is another.
  bystander.process.start(tailPath, {"-f", dir.path() + "/vzprobe.log"});
  ASSERT_TRUE(target.process.waitForStarted());
  ASSERT_TRUE(bystander.process.waitForStarted());

  EXPECT_EQ(platform::getAllProcessIDsWithName("vzprobe"), QList<qint64>{target.process.processId()});
  EXPECT_TRUE(platform::getAllProcessIDsWithName("vzprob").isEmpty());
  EXPECT_TRUE(platform::getAllProcessIDsWithName("no-such-program-zq").isEmpty());
  EXPECT_TRUE(platform::getAllProcessIDsWithName("").isEmpty());

  platform::killAllProcessesWithName("vzprobe");
  EXPECT_TRUE(target.process.waitForFinished(5000));
  EXPECT_EQ(bystander.process.state(), QProcess::Running);
}
