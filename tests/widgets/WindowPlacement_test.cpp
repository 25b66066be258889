// Windows settle inside their screen's available area, title bar included, and a window the
// program did not place opens centred: on the window it belongs to, or on its screen.
#include "widgets/WindowPlacement.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

TEST(WindowPlacement, FramesMoveInsideTheAvailableArea) {
  const QRect area(0, 24, 1280, 776);  // a panel along the top
  const struct {
    const char* what;
    QRect frame;
    QPoint expected;
  } cases[] = {
      {"inside stays", {100, 100, 400, 300}, {100, 100}},
      {"title bar above the top edge comes down", {100, -20, 400, 300}, {100, 24}},
      {"under the panel comes down", {100, 10, 400, 300}, {100, 24}},
      {"past the right edge comes left", {1100, 100, 400, 300}, {880, 100}},
      {"past the bottom comes up", {100, 700, 400, 300}, {100, 500}},
      {"left of the screen comes right", {-500, 100, 400, 300}, {0, 100}},
      {"taller than the area starts at its top", {100, -50, 400, 900}, {100, 24}},
      {"wider than the area starts at its left", {-30, 100, 1400, 300}, {0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(widgets::frameInside(c.frame, area), c.expected) << c.what;
}

TEST(WindowPlacement, CentredFramesStayInsideAndLargeWindowsAreMadeToFit) {
  const QRect area(0, 0, 1600, 976);  // a tray panel along the bottom
  // Centred on a window in the middle; near an edge the centred frame is moved inside.
  EXPECT_EQ(widgets::frameCentredInside({0, 0, 400, 200}, {400, 200, 800, 600}, area), QPoint(600, 400));
  EXPECT_EQ(widgets::frameCentredInside({0, 0, 400, 200}, {-300, 800, 400, 300}, area), QPoint(0, 776));
  // The schedules window's own area with a title bar of 24 px and borders of 1 px.
  const QSize margins(2, 25);
  EXPECT_EQ(widgets::sizeInside({640, 360}, margins, area.size()), QSize(640, 360));
  EXPECT_EQ(widgets::sizeInside({640, 990}, margins, area.size()), QSize(640, 951));
}

namespace {

class Placed : public ::testing::Test {
 protected:
  void SetUp() override { qApp->installEventFilter(placement_.get()); }
  void TearDown() override { qApp->removeEventFilter(placement_.get()); }
  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  std::unique_ptr<widgets::WindowPlacement> placement_ = std::make_unique<widgets::WindowPlacement>();
};

}  // namespace

// A question opened on a window is centred on it, also where the window manager first put it
// elsewhere (at its parent's top-left corner, as a desktop's placement policy may).
TEST_F(Placed, AQuestionOpensCentredOnItsWindow) {
  QWidget main;
  main.setGeometry(40, 30, 600, 450);
  main.show();
  ASSERT_TRUE(vztest::waitUntil([&] { return main.isVisible(); }));
  QMessageBox box(QMessageBox::Information, "Title", "Your folders have been selected for backup.", QMessageBox::Ok,
                  &main);
  box.setWindowModality(Qt::WindowModal);
  box.show();
  box.move(main.frameGeometry().topLeft());  // where the window manager put it
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return box.frameGeometry().center() == main.frameGeometry().center();
  })) << "question at "
      << box.frameGeometry().center().x() << "," << box.frameGeometry().center().y() << ", its window's centre "
      << main.frameGeometry().center().x() << "," << main.frameGeometry().center().y();
}

// A question asked again opens centred on its window again, wherever the window manager puts it
// when it is shown the second time: the first centring was this filter's, not the program's.
TEST_F(Placed, AQuestionAskedAgainOpensCentredAgain) {
  QWidget main;
  main.setGeometry(40, 30, 600, 450);
  main.show();
  ASSERT_TRUE(vztest::waitUntil([&] { return main.isVisible(); }));
  QDialog question(&main);
  question.resize(250, 150);
  const auto centred = [&] {
    QCoreApplication::processEvents();
    return question.frameGeometry().center() == main.frameGeometry().center();
  };
  for (int time = 1; time <= 2; ++time) {
    question.show();
    question.move(main.frameGeometry().topLeft());  // where the window manager put it
    EXPECT_TRUE(vztest::waitUntil(centred))
        << "shown " << time << " times: at " << question.pos().x() << "," << question.pos().y();
    question.hide();
  }
}

// A window of its own that the program did not place opens centred on its screen; one taller than
// the screen is made to fit it; one the program placed (a frame restored) keeps its place.
TEST_F(Placed, WindowsOfTheirOwnOpenWholeAndCentredUnlessPlaced) {
  QWidget login;
  login.resize(300, 200);
  login.show();
  login.move(available().left(), available().bottom() + 1 - 200);  // a corner, as a desktop may put it
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return login.frameGeometry().center() == available().center();
  }));

  QWidget tall;
  tall.resize(400, available().height() + 15);
  tall.show();
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return available().contains(tall.frameGeometry());
  })) << "frame height "
      << tall.frameGeometry().height() << " on an area of " << available().height();

  QWidget restored;
  restored.setGeometry(10, 20, 200, 100);
  restored.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(restored.geometry().topLeft(), QPoint(10, 20));
}

// Windows the window manager does not frame and place are left where they are, also outside the
// screen: the tray icon's window (it bypasses the window manager; a tray host embeds it and places
// it within its panel), a frameless tool window the program puts where it belongs, a menu, and a
// window embedded in another window. A framed tool window (the run's progress window) is kept
// inside the screen like any other.
TEST_F(Placed, WindowsTheWindowManagerDoesNotPlaceAreLeftAlone) {
  const QPoint outside = available().bottomRight() + QPoint(300, 300);
  QWindow host;
  host.setGeometry(0, 0, 200, 100);
  const struct {
    const char* what;
    Qt::WindowFlags flags;
    bool embedded;
    bool leftAlone;
  } cases[] = {
      {"bypasses the window manager", Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint, false, true},
      {"frameless tool window", Qt::Tool | Qt::FramelessWindowHint, false, true},
      {"menu", Qt::Popup, false, true},
      {"embedded in another window", Qt::Window, true, true},
      {"framed tool window", Qt::Tool, false, false},
      {"plain window", Qt::Window, false, false},
  };
  for (const auto& c : cases) {
    QWidget window(nullptr, c.flags);
    if (c.embedded) {
      window.winId();
      window.windowHandle()->setParent(&host);
    }
    window.setGeometry(QRect(outside, QSize(22, 30)));
    window.show();
    // The filter's work runs from the event loop, at once (no window manager frames a window
    // here): a window it leaves alone is still where it was after a few rounds.
    if (c.leftAlone) {
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(window.pos(), outside) << c.what << ": at " << window.pos().x() << "," << window.pos().y();
    } else {
      EXPECT_TRUE(vztest::waitUntil([&] {
        QCoreApplication::processEvents();
        return available().contains(window.frameGeometry());
      })) << c.what
          << ": at " << window.pos().x() << "," << window.pos().y();
    }
  }
}
