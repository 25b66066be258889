// The display numbers of test desktops. Tests run in network namespaces of their own, where Xvfb
// sees no other namespace's servers; two servers of one number compile their keymaps into one
// file and one of them ends. A number is held by a lock file for as long as its server lives (the
// kernel lets it go when the server ends, whichever way).
#include "TestSupport.h"
#include "VirtualDesktop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

bool held(const QString& display) {
  const int fd = vztest::takeDisplayNumber(display.mid(1).toInt());
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

}  // namespace

TEST(TestDesktopDisplay, AServerHoldsItsNumberWhileItRunsAndANumberHeldElsewhereIsSkipped) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
  // Another namespace's desktop holds the first free number; Xvfb would take it here.
  int elsewhere = 200, lock = -1;
  while (elsewhere < 1000 && (lock = vztest::takeDisplayNumber(elsewhere)) < 0) ++elsewhere;
  ASSERT_GE(lock, 0) << "no free test display number";

  QProcess server;
  QString error;
  const QString display = vztest::startXvfb(server, {}, &error);
  ::close(lock);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  EXPECT_NE(display, QStringLiteral(":%1").arg(elsewhere));
  EXPECT_TRUE(held(display)) << "nothing holds " << display.toStdString() << " while its server runs";

  server.kill();
  server.waitForFinished(vztest::kRunBoundMs);
}
