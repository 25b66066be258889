/*
 * Checks that reading the idle time survives the end of the X server it is read from. A child
 * process starts a virtual server, takes one reading, stops the server and reads again, and the
 * parent judges only its exit code.
 */
#include "platform/IdleTime.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"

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
          // _exit runs no destructors, hence the kill and wait above. Code 3 means no server came
          // up, 4 no first reading, 5 a negative reading after the server went.
          _exit(code);
        };
        QString error;
        const QString display = vztest::startXvfb(server, {}, &error);
        if (display.isEmpty()) finish(3);
        qputenv("DISPLAY", display.toLatin1());
        const auto source = platform::systemIdleTimeSource();
        if (source->idleMilliseconds() < 0) finish(4);
        server.terminate();
        server.waitForFinished(10000);
        finish(source->idleMilliseconds() < 0 ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
