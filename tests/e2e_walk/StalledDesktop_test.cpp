// A question shown while the window manager is stalled, as on a desktop starved of time, opens
// centred on its window once the window manager frames it many seconds later: by its frame, title
// bar included, as the X server shows it, not by its own area alone.
#include "TestSupport.h"
#include "VirtualDesktop.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

extern vztest::VirtualDesktop* gWalkDesktop;

namespace {

using namespace std::chrono_literals;

TEST(StalledDesktop, AQuestionFramedLateOpensCentredOnItsWindow) {
  ASSERT_TRUE(gWalkDesktop);
  ASSERT_EQ(gWalkDesktop->error(), QString());
  vztest::VirtualDesktop& desktop = *gWalkDesktop;
  const auto onScreen = [&](const QWidget& window) { return desktop.windowState(window.winId()); };

  QWidget main;
  main.resize(800, 500);
  main.show();
  // Framed: the window manager has taken it and waits for what comes next.
  ASSERT_TRUE(desktop.waitFramed(main.winId()));

  ASSERT_TRUE(desktop.pauseWindowManager(true));
  QMessageBox question(QMessageBox::Information, QStringLiteral("Backup completed"),
                       QStringLiteral("Files backed up: 12. Files already up to date: 0."), QMessageBox::Ok, &main);
  question.setWindowModality(Qt::WindowModal);
  question.show();
  vztest::waitUntil([] { return false; }, 10s);  // the window manager stalls
  ASSERT_TRUE(desktop.pauseWindowManager(false));

  vztest::VirtualDesktop::WindowState asked, window;
  const auto centred = [&] {
    asked = onScreen(question);
    window = onScreen(main);
    const QPoint off = asked.frame.center() - window.frame.center();
    return asked.viewable && asked.frame != asked.client && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
  };
  ASSERT_TRUE(desktop.waitFramed(question.winId()));
  EXPECT_TRUE(desktop.waitFor(centred,
                              [&] {
                                return QList<unsigned long>{question.winId(), main.winId()};
                              }))
      << "the question's frame (" << asked.frame.x() << "," << asked.frame.y() << " " << asked.frame.width() << "x"
      << asked.frame.height() << ") is not centred on its window's (" << window.frame.x() << "," << window.frame.y()
      << " " << window.frame.width() << "x" << window.frame.height() << ")";
}

}  // namespace
