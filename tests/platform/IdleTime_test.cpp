#include "platform/IdleTime.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <dlfcn.h>
#include <unistd.h>

TEST(IdleTimeDeathTest, AnXServerThatGoesAwayDoesNotEndTheProcess) {
  // The daemon outlives the desktop session whose DISPLAY it was started with.
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  void* xss = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xvfb.isEmpty() || xss == nullptr) GTEST_SKIP() << "no Xvfb or no screen-saver library";
  dlclose(xss);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QProcess server;
        const auto finish = [&server](int code) {  // never leaves the server behind
          server.kill();
          server.waitForFinished(10000);
          _exit(code);
        };
        server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp"});
        // Xvfb tells its display number once it accepts clients: that can take long on a busy machine.
        if (!server.waitForStarted(vztest::kRunBoundMs) || !server.waitForReadyRead(120000)) finish(3);
        const QByteArray number = server.readAllStandardOutput().trimmed();
        qputenv("DISPLAY", ":" + number);
        const auto source = platform::systemIdleTimeSource();
        if (source->idleMilliseconds() < 0) finish(4);
        server.terminate();
        server.waitForFinished(10000);
        finish(source->idleMilliseconds() < 0 ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
