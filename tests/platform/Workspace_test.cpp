#include "platform/Workspace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that is killed when the test ends.
struct Child {
  ~Child() {
    process.kill();
    process.waitForFinished(2000);
  }
  QProcess process;
};

// A process name of this test program's own (at most 15 bytes, the kernel's limit): test
// programs running beside this one, each with its own names, neither find nor kill its processes.
QString ownName(const char* stem) {
  return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid());
}

}  // namespace

TEST(Workspace, FindsProcessesByExactExecutableName) {
  QTemporaryDir dir;
  const QString sleepPath = QStandardPaths::findExecutable("sleep");
  const QString tailPath = QStandardPaths::findExecutable("tail");
  if (sleepPath.isEmpty() || tailPath.isEmpty()) GTEST_SKIP() << "sleep or tail missing";
  const QString name = ownName("vzprobe");
  const QString probe = dir.path() + "/" + name;
  ASSERT_TRUE(QFile::copy(sleepPath, probe));
  vztest::writeText(probe + ".log", "");

  Child target, bystander;
  target.process.start(probe, {"30"});
  // A process whose command line holds the name, but whose executable is another.
  bystander.process.start(tailPath, {"-f", probe + ".log"});
  ASSERT_TRUE(target.process.waitForStarted());
  ASSERT_TRUE(bystander.process.waitForStarted());

  EXPECT_EQ(platform::getAllProcessIDsWithName(name), QList<qint64>{target.process.processId()});
  EXPECT_TRUE(platform::getAllProcessIDsWithName(name.chopped(1)).isEmpty());
  EXPECT_TRUE(platform::getAllProcessIDsWithName("no-such-program-zq").isEmpty());
  EXPECT_TRUE(platform::getAllProcessIDsWithName("").isEmpty());

  platform::killAllProcessesWithName(name);
  EXPECT_TRUE(target.process.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(bystander.process.state(), QProcess::Running);
}

// A process's title is its own to choose: one that calls itself by a name in its first
// command-line word, with another executable, is neither found nor killed. A program started
// through a link is found by the link's name, which the kernel keeps as its process name.
TEST(Workspace, TitlesNeverMatchLinkNamesDo) {
  QTemporaryDir dir;
  const QString sleepPath = QStandardPaths::findExecutable("sleep");
  if (sleepPath.isEmpty()) GTEST_SKIP() << "sleep missing";

  const QString name = ownName("vzprobe");
  QByteArray title = QFile::encodeName(dir.path() + "/" + name);
  char* argv[] = {title.data(), const_cast<char*>("30"), nullptr};
  pid_t impostor = 0;
  ASSERT_EQ(::posix_spawn(&impostor, QFile::encodeName(sleepPath).constData(), nullptr, nullptr, argv, environ), 0);
  const auto reap = qScopeGuard([impostor] {
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
  });

  // Looked up only once the child runs sleep, not the copy of this program it was forked as.
  const QString exe = QStringLiteral("/proc/%1/exe").arg(impostor);
  const QString sleepTarget = QFileInfo(sleepPath).canonicalFilePath();
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo(exe).symLinkTarget() == sleepTarget; }));

  const QString linkName = ownName("vzlinked");
  const QString link = dir.path() + "/" + linkName;
  ASSERT_TRUE(QFile::link(sleepPath, link));
  Child linked;
  linked.process.start(link, {"30"});
  ASSERT_TRUE(linked.process.waitForStarted());

  EXPECT_TRUE(platform::getAllProcessIDsWithName(name).isEmpty());
  platform::killAllProcessesWithName(name);
  EXPECT_EQ(::waitpid(impostor, nullptr, WNOHANG), 0);  // still running

  // The kernel names the process after the link once its exec has run.
  const QList<qint64> expected{linked.process.processId()};
  EXPECT_TRUE(vztest::waitUntil([&] { return platform::getAllProcessIDsWithName(linkName) == expected; }));
}
