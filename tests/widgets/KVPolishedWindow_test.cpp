/*
 * Checks the image background a window builds for itself, when it is built at all, and the calls
 * its delegate gets on clicks; a last test samples the login window's pattern. The static
 * functions are tested without a window, by version string or image size, while other tests grab
 * the widget and compare single pixels. VersionSource replaces the reported system version through
 * a static function, not per window, so it is set up before the window that depends on it.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QVBoxLayout>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/KVLoginWindow.h"
#include "widgets/KVPolishedWindow.h"

namespace {

// Colours of the normal artwork set: the top-middle piece runs from 226 down to 172 (its lower-left
// pixel gives the body), the bottom-middle piece from 170 down to 136.
const QColor kTopEdge(226, 226, 226), kBody(172, 172, 172), kBottomEdge(136, 136, 136);

// Overrides the system version for one scope. The lambda holds its own copy of the string. The
// destructor clears the source instead of restoring an earlier one, so after a nested instance
// ends, the outer one is no longer in effect.
struct VersionSource {
  explicit VersionSource(const QString& version) {
    KVPolishedWindow::setSystemVersionSource([version] { return version; });
  }
  ~VersionSource() { KVPolishedWindow::setSystemVersionSource(nullptr); }
};

TEST(KVPolishedWindow, MinimumSizeIsAtLeast150) {
  KVPolishedWindow window;
  window.setMinSize(QSize(100, 200));
  EXPECT_EQ(window.minimumSize(), QSize(150, 200));
  window.setMinSize(QSize(400, 120));
  EXPECT_EQ(window.minimumSize(), QSize(400, 150));
}

TEST(KVPolishedWindow, VersionRule) {
  // 10.80.1 must build the background although it begins with 10.8, so a bare prefix match would
  // not do. Within 10.7 the change comes between 10.7.4 and 10.7.5.
  const std::pair<const char*, bool> cases[] = {{"10.7.4", false}, {"10.8.0", false}, {"10.8.5", false},
                                                {"10.7.5", true},  {"10.9.0", true},  {"10.80.1", true},
                                                {"6.1.0", true}};
  for (const auto& [version, builds] : cases)
    EXPECT_EQ(KVPolishedWindow::buildsPolishedBackground(QLatin1String(version)), builds) << version;

  VersionSource excluded(QStringLiteral("10.8.2"));
  KVPolishedWindow window;
  window.resize(400, 300);
  EXPECT_EQ(window.palette().brush(QPalette::Window).style(), Qt::SolidPattern);
}

TEST(KVPolishedWindow, NarrowWindowStillGetsItsStripsBetweenTheCorners) {
  const QImage background = KVPolishedWindow::sizedPolishedBackground(QSize(120, 90), false);
  ASSERT_EQ(background.size(), QSize(120, 90));
  EXPECT_EQ(background.pixelColor(60, 0), kTopEdge);
  EXPECT_EQ(background.pixelColor(60, 23), kBody);
  EXPECT_EQ(background.pixelColor(60, 50), kBody);
  EXPECT_EQ(background.pixelColor(60, 89), kBottomEdge);
  // The right corners stand at the right edge, their rounded corner over the body colour.
  EXPECT_EQ(background.pixelColor(115, 0), kTopEdge);
  EXPECT_EQ(background.pixelColor(119, 0), kBody);
  EXPECT_EQ(background.pixelColor(119, 89), kBody);

  // The flat set adds its edge pieces: the right one stands a pixel past the right edge.
  const QImage flat = KVPolishedWindow::sizedPolishedBackground(QSize(120, 90), true);
  EXPECT_EQ(flat.pixelColor(0, 50), QColor(150, 150, 150));
  EXPECT_EQ(flat.pixelColor(119, 50), QColor(150, 150, 150));
  EXPECT_NE(flat.pixelColor(118, 50), QColor(150, 150, 150));
}

TEST(KVPolishedWindow, BackgroundFollowsEveryResize) {
  VersionSource version(QStringLiteral("6.1.0"));
  KVPolishedWindow window;
  window.resize(400, 300);
  ASSERT_TRUE(vztest::showActive(&window));
  // The first size repeats the current one, the second grows and the third shrinks. A background
  // left over from 520 by 340 would have its bottom edge out of sight at 260 by 200.
  for (const QSize size : {QSize(400, 300), QSize(520, 340), QSize(260, 200)}) {
    window.resize(size);
    ASSERT_TRUE(vztest::waitUntil([&] { return window.size() == size; }));
    const QImage pixels = window.grab().toImage();
    EXPECT_EQ(pixels.pixelColor(size.width() / 2, 0), kTopEdge) << size.width();
    EXPECT_EQ(pixels.pixelColor(size.width() / 2, size.height() / 2), kBody) << size.width();
    EXPECT_EQ(pixels.pixelColor(size.width() / 2, size.height() - 1), kBottomEdge) << size.width();
  }
  window.setFlat(true);
  EXPECT_EQ(window.grab().toImage().pixelColor(0, 100), QColor(150, 150, 150));
}

TEST(KVPolishedWindow, LeftClicksInTheWindowFirstCloseTheInfoWindow) {
  // Logs "close" for a null sender, so the comparison below also checks that argument. The log
  // pointer has no initial value and must be set before the first click.
  struct Recorder : KVPolishedWindow::Delegate {
    QStringList* log;
    void closeInfoWindow(QObject* sender) override { log->append(sender ? "sender" : "close"); }
  };
  QStringList log;
  Recorder recorder;
  recorder.log = &log;
  KVPolishedWindow window;
  window.setDelegate(&recorder);
  auto* central = new QWidget;
  auto* button = new QPushButton(QStringLiteral("Go"));
  auto* plain = new QWidget;
  plain->setMinimumSize(100, 60);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(button);
  layout->addWidget(plain);
  window.setCentralWidget(central);
  QObject::connect(button, &QPushButton::pressed, [&] { log.append("pressed"); });
  ASSERT_TRUE(vztest::showActive(&window));

  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(log, (QStringList{"close", "pressed"}));
  // The release asks the delegate as well: the press logged close and pressed, the release makes
  // three. Press and release on the plain widget bring the log to five, where it must stay.
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(log.size(), 3);
  // A press the child leaves to its parents still asks once.
  QTest::mousePress(plain, Qt::LeftButton);
  EXPECT_EQ(log.size(), 4);
  QTest::mouseRelease(plain, Qt::LeftButton);
  // Other buttons do not ask, nor clicks in other windows.
  QTest::mousePress(plain, Qt::RightButton);
  QWidget other;
  other.show();
  QTest::mouseClick(&other, Qt::LeftButton);
  EXPECT_EQ(log.size(), 5);
}

TEST(KVLoginWindow, PaintsItsPattern) {
  KVLoginWindow window;
  // Big enough to contain (37, 37), which is (5, 5) moved by one period of 32 both ways.
  window.resize(80, 70);
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::Window));
  const QImage pixels = window.grab().toImage();
  EXPECT_EQ(pixels.pixelColor(5, 5).alpha(), 255);
  EXPECT_GT(pixels.pixelColor(5, 5).lightness(), 200);
  EXPECT_EQ(pixels.pixelColor(5, 5), pixels.pixelColor(37, 37));  // the pattern repeats every 32 pixels
}

}  // namespace
