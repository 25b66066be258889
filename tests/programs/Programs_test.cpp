// Each program starts under the offscreen platform and ends with status 0 on a quit request.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace {

// True once the process has installed its SIGTERM handler (so a quit request is caught
// rather than ending it by the signal's default action).
bool catchesSigterm(qint64 pid) {
  // The kernel lists a process's caught signals in its status file; a process that has already
  // gone has no such file and counts as not catching.
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      // The text after the seven characters of "SigCgt:" is a hexadecimal mask in which signal n
      // is bit n - 1. SIGTERM is 15, so bit 14 is tested: a mask of 0000000000004000 gives true.
      const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
      return mask & (1ULL << (SIGTERM - 1));
    }
  }
  return false;
}

// The parameter is a program's file name inside VZ_BIN_DIR.
class Programs : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Programs, StartsAndQuitsCleanly) {
  vztest::ScopedStateRoot root;
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(VZ_BIN_DIR "/") + QLatin1String(GetParam()), {});
  ASSERT_TRUE(program.waitForStarted(vztest::kRunBoundMs));
  // waitForStarted proves only that the program was launched. A SIGTERM sent before its handler is
  // in place would kill it, and exitStatus would then be CrashExit.
  ASSERT_TRUE(vztest::waitUntil([&] { return catchesSigterm(program.processId()); }));
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

// Both TEST_P bodies run for each name, the one below included, which makes eight tests.
INSTANTIATE_TEST_SUITE_P(AllFour, Programs,
                         ::testing::Values("ZedividivoRid", "VudizuvDaemon", "VudizuvMonitor", "VPWebManagement"));

TEST_P(Programs, WithoutItsStringTableStopsAtOnceAndWritesNothing) {
  vztest::ScopedStateRoot root;
  const QString emptyBundle = root.path() + "/bundle";
  const QString workFolder = root.path() + "/work";
  ASSERT_TRUE(QDir().mkpath(emptyBundle) && QDir().mkpath(workFolder));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VUDIZUV_BUNDLE"), emptyBundle);
  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(workFolder);
  program.start(QStringLiteral(VZ_BIN_DIR "/") + QLatin1String(GetParam()), {});
  ASSERT_TRUE(program.waitForStarted(vztest::kRunBoundMs));
  const bool ended = program.waitForFinished(vztest::kRunBoundMs);
  // Ended before the assertion, because a failed ASSERT_TRUE leaves the test at once.
  if (!ended) program.kill(), program.waitForFinished(10000);
  ASSERT_TRUE(ended) << "the program kept running without its string table";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  // Together with NormalExit this demands a deliberate exit with an error status, not death by a
  // signal.
  EXPECT_NE(program.exitCode(), 0);
  const QString message = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_TRUE(message.contains(emptyBundle)) << message.toStdString();
  EXPECT_TRUE(message.contains("Localizable.plist")) << message.toStdString();
  // Nothing was written: not into the working folder, not into the state root.
  EXPECT_TRUE(QDir(workFolder).isEmpty());
  // Hidden entries are listed too, so a dot file would also show up; just the two folders made
  // above may exist.
  QDirIterator written(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
  QStringList paths;
  while (written.hasNext()) paths << written.next();
  EXPECT_EQ(paths, (QStringList{emptyBundle, workFolder})) << paths.join(" ").toStdString();
}
