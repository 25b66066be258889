// The built monitor on a desktop whose status area is an XEmbed system tray (trayer's panel, on
// an X server with openbox) and no status-notifier host: the tray host takes the icon's window
// into its panel, where the icon must stay in sight, drawn, and open the monitor's menu when
// clicked. Clicks on the icon only ever open and close the menu (a panel at the top of the screen
// included); the menu's Open starts the main application only when none runs. On the same desktop
// without any tray host the monitor says once that it has no status area and keeps running; a tray
// host that comes up later shows its icon.
#include "ProgramProcess.h"
#include "ProgramWorld.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "common/text/KVLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kNoStatusArea = QStringLiteral("This desktop has no status area (system tray)");

QString rectText(const QRect& r) {
  return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

class TrayHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    ASSERT_EQ(desktop_.error(), QString());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        << "ImageMagick's import is not installed (scripts/install-deps installs imagemagick)";
  }

  // The tray host's panel, or a skip when trayer is not installed.
  unsigned long startTrayHost(const QString& edge = QStringLiteral("bottom")) {
    QString error;
    const unsigned long panel = desktop_.startTrayHost(&error, edge);
    if (!panel && QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
      skipped_ = error;
      return 0;
    }
    EXPECT_NE(panel, 0UL) << error.toStdString();
    return panel;
  }

  // The monitor as the end-to-end tests start it: on the desktop's display, without a desktop
  // name that would make Qt look for a desktop's own tray.
  bool startMonitor() {
    return monitor_.start({{QStringLiteral("DISPLAY"), desktop_.display()},
                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                           {QStringLiteral("XDG_CURRENT_DESKTOP"), QString()}});
  }

  // The monitor's menu as shown on the screen (a window of its own beside the icon's, taller than
  // a few icons), or an empty area while none is shown.
  QRect shownMenu(unsigned long icon) const {
    const QRect iconArea = desktop_.windowState(icon).client;
    for (const unsigned long window : desktop_.windowsOfProcess(monitor_.pid())) {
      const vztest::VirtualDesktop::WindowState state = desktop_.windowState(window);
      if (window != icon && state.viewable && state.client.height() > 4 * iconArea.height()) return state.client;
    }
    return {};
  }

  // The windows a wait for the menu is about, for its failure: the icon's and the monitor's others.
  std::function<QList<unsigned long>()> menuWindows(unsigned long icon) const {
    return [this, icon] { return QList<unsigned long>{icon} + desktop_.windowsOfProcess(monitor_.pid()); };
  }

  static QString trace() { return vztest::readText(localizedPath(QStringLiteral("MonitorTraceFilePath"))); }

  // Waits until the monitor's icon window lies inside the panel, shown, with the icon drawn on
  // the screen there: the icon's window, or 0 with what was seen last in `seen`.
  unsigned long waitForIconIn(unsigned long panel, QString* seen) {
    unsigned long icon = 0;
    const ::testing::AssertionResult shown = desktop_.waitFor(
        [&] {
          const QList<unsigned long> inside = desktop_.windowsWithin(panel, QStringLiteral("VudizuvMonitor"));
          if (inside.isEmpty()) {
            *seen = QStringLiteral("no window of the monitor inside the panel");
            return false;
          }
          icon = inside.first();
          const vztest::VirtualDesktop::WindowState host = desktop_.windowState(panel);
          const vztest::VirtualDesktop::WindowState own = desktop_.windowState(icon);
          *seen = QStringLiteral("the icon's window %1 (%2), the panel %3")
                      .arg(rectText(own.client), own.viewable ? QStringLiteral("shown") : QStringLiteral("not shown"),
                           rectText(host.client));
          if (!own.viewable || own.client.isEmpty() || !host.client.contains(own.client)) return false;
          // The panel's own colour is at its corner, outside the icon's window; a good part of
          // the icon's window must show something else (the cloud), in more than one colour.
          const QImage shot = QImage::fromData(desktop_.screenshot(host.client), "PNG");
          if (shot.isNull()) {
            *seen += QStringLiteral(", no screenshot");
            return false;
          }
          const QRgb background = shot.pixel(0, 0);
          const QRect area = own.client.translated(-host.client.topLeft());
          int drawn = 0;
          QList<QRgb> colours;
          for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
              const QRgb pixel = shot.pixel(x, y);
              if (pixel != background) ++drawn;
              if (!colours.contains(pixel) && colours.size() < 3) colours << pixel;
            }
          }
          lastShot_ = QDir::temp().filePath(QStringLiteral("tray-panel.png"));
          shot.save(lastShot_);
          *seen += QStringLiteral(", %1 of its %2 pixels drawn, in %3 colours (%4)")
                       .arg(drawn)
                       .arg(area.width() * area.height())
                       .arg(colours.size() < 3 ? QString::number(colours.size()) : QStringLiteral("3 or more"))
                       .arg(lastShot_);
          return drawn * 8 >= area.width() * area.height() && colours.size() >= 3;
        },
        [&] {
          return QList<unsigned long>{panel, icon};
        });
    if (!shown) *seen += QStringLiteral("\n") + QString::fromStdString(shown.message());
    return shown ? icon : 0;
  }

  // A tray host's panel at `edge` and the monitor with its icon shown inside it; the main
  // applications the test makes are ended with it. `icon` stays 0 when trayer is not installed
  // (skipped_ says so).
  void startMonitorInPanel(const QString& edge, unsigned long* icon) {
    const unsigned long panel = startTrayHost(edge);
    if (!skipped_.isEmpty()) return;
    ASSERT_NE(panel, 0UL);
    strays_.emplace(mainApplication_, root_);
    ASSERT_TRUE(startMonitor());
    QString seen;
    *icon = waitForIconIn(panel, &seen);
    ASSERT_NE(*icon, 0UL) << seen.toStdString();
  }

  vztest::ProgramWorld world_;
  vztest::VirtualDesktop desktop_;
  vztest::ProgramProcess monitor_{QStringLiteral(VZ_BIN_DIR "/VudizuvMonitor")};
  QString skipped_, lastShot_;
  const QString root_ = qEnvironmentVariable("VUDIZUV_ROOT");
  const QString mainApplication_ = QStringLiteral(VZ_BIN_DIR "/ZedividivoRid");
  std::optional<vztest::StrayProcesses> strays_;  // ended first, while the monitor still runs
};

// The report's desktop: the tray host runs when the monitor starts. The icon stays where the host
// put it, drawn inside the panel; a click opens the monitor's menu, whose last item (Quit) ends the
// monitor.
TEST_F(TrayHost, TheIconShowsInsideTheTrayHostsPanelAndOpensTheMenu) {
  const unsigned long panel = startTrayHost();
  if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
  ASSERT_NE(panel, 0UL);
  ASSERT_TRUE(startMonitor());
  QString seen;
  const unsigned long icon = waitForIconIn(panel, &seen);
  ASSERT_NE(icon, 0UL) << seen.toStdString();
  EXPECT_FALSE(trace().contains(kNoStatusArea)) << trace().toStdString();

  // A click on the icon opens the menu: a window of the monitor's on the screen beside the icon's.
  const QRect iconArea = desktop_.windowState(icon).client;
  ASSERT_TRUE(desktop_.click(iconArea.center()));
  QRect menu;
  ASSERT_TRUE(desktop_.waitFor([&] { return !(menu = shownMenu(icon)).isEmpty(); }, menuWindows(icon)))
      << "no menu after a click on the icon at " << rectText(iconArea).toStdString();
  const QRect screen(QPoint(0, 0), desktop_.screenSize());
  EXPECT_TRUE(screen.contains(menu)) << rectText(menu).toStdString();
  EXPECT_FALSE(menu.intersects(iconArea)) << rectText(menu).toStdString();
  // Its last item is Quit: the pointer releases over it, and the monitor ends as asked.
  ASSERT_TRUE(desktop_.click(QPoint(menu.center().x(), menu.bottom() - 8)));
  EXPECT_TRUE(monitor_.waitForEnd(vztest::kRunBound)) << "the monitor still runs after Quit in its menu";
  EXPECT_EQ(monitor_.exitCode(), 0);
}

// A panel at the top of the screen, where the menu opened at the pointer would cover the icon and
// put its first item (Open) where the next click lands. Ten clicks on the icon, each a press and
// a release: the menu opens on each odd one and closes on each even one, beside the icon, and no
// main application ever starts.
TEST_F(TrayHost, ClicksOnTheIconOnlyEverOpenAndCloseTheMenu) {
  unsigned long icon = 0;
  ASSERT_NO_FATAL_FAILURE(startMonitorInPanel(QStringLiteral("top"), &icon));
  if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
  const QRect iconArea = desktop_.windowState(icon).client;
  for (int click = 1; click <= 10; ++click) {
    ASSERT_TRUE(desktop_.pressAndRelease(iconArea.center()));
    const bool open = click % 2 == 1;
    QRect menu;
    ASSERT_TRUE(desktop_.waitFor([&] { return (menu = shownMenu(icon)).isEmpty() != open; }, menuWindows(icon)))
        << "click " << click << ": the menu is " << (open ? "not shown" : "still shown");
    if (open) {
      EXPECT_FALSE(menu.intersects(iconArea)) << rectText(menu).toStdString();
    }
    EXPECT_EQ(vztest::processesOf(mainApplication_, root_), QList<qint64>()) << "after click " << click;
  }
  // One more click opens the menu and Escape closes it: by then the monitor has handled every
  // click before, and still no main application runs.
  ASSERT_TRUE(desktop_.pressAndRelease(iconArea.center()));
  ASSERT_TRUE(desktop_.waitFor([&] { return !shownMenu(icon).isEmpty(); }, menuWindows(icon)));
  ASSERT_TRUE(desktop_.key(QStringLiteral("Escape")));
  ASSERT_TRUE(desktop_.waitFor([&] { return shownMenu(icon).isEmpty(); }, menuWindows(icon)));
  EXPECT_EQ(vztest::processesOf(mainApplication_, root_), QList<qint64>());
  EXPECT_TRUE(monitor_.isRunning());
}

// The menu's Open starts the main application when none runs, and brings the running one to the
// front, over another program's window, when one does: one main application either way.
TEST_F(TrayHost, OpenInTheMenuStartsTheMainApplicationOnlyWhenNoneRuns) {
  unsigned long icon = 0;
  ASSERT_NO_FATAL_FAILURE(startMonitorInPanel(QStringLiteral("bottom"), &icon));
  if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
  const QRect iconArea = desktop_.windowState(icon).client;
  const auto chooseOpen = [&] {
    ASSERT_TRUE(desktop_.pressAndRelease(iconArea.center()));
    QRect menu;
    ASSERT_TRUE(desktop_.waitFor([&] { return !(menu = shownMenu(icon)).isEmpty(); }, menuWindows(icon)));
    // Open is the menu's first item.
    ASSERT_TRUE(desktop_.pressAndRelease(QPoint(menu.center().x(), menu.top() + 10)));
    ASSERT_TRUE(desktop_.waitFor([&] { return shownMenu(icon).isEmpty(); }, menuWindows(icon)));
  };

  chooseOpen();
  QList<qint64> running;
  ASSERT_TRUE(desktop_.waitFor([&] {
    running = vztest::processesOf(mainApplication_, root_);
    return running.size() == 1 && !desktop_.windowsOfProcess(running.first()).isEmpty();
  })) << running.size()
      << " main applications";
  const qint64 first = running.first();

  // Another program's window in front: the second brand's main application on its own state folder.
  QTemporaryDir otherRoot;
  ASSERT_TRUE(otherRoot.isValid());
  vztest::ProgramProcess other(mainApplication_);
  ASSERT_TRUE(other.start({{QStringLiteral("DISPLAY"), desktop_.display()},
                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                           {QStringLiteral("VUDIZUV_ROOT"), otherRoot.path()},
                           {QStringLiteral("VUDIZUV_BRAND"), QStringLiteral("derivud")},
                           {QStringLiteral("VUDIZUV_BUNDLE"), QStringLiteral(VZ_BIN_DIR "/resources/derivud")}}));
  QList<unsigned long> otherWindows;
  ASSERT_TRUE(desktop_.waitFor([&] { return !(otherWindows = desktop_.windowsOfProcess(other.pid())).isEmpty(); }));
  ASSERT_TRUE(desktop_.activate(otherWindows.first()));

  chooseOpen();
  EXPECT_TRUE(desktop_.waitFor([&] { return desktop_.windowsOfProcess(first).contains(desktop_.activeWindow()); },
                               [&] { return desktop_.windowsOfProcess(first) + otherWindows; }))
      << "the main application's window did not come to the front";
  EXPECT_EQ(vztest::processesOf(mainApplication_, root_), QList<qint64>{first});
  EXPECT_TRUE(other.isRunning());
}

// No tray host at all: the monitor says so once and keeps running. A tray host that comes up
// later gets the icon, drawn inside its panel.
TEST_F(TrayHost, WithoutATrayHostTheMonitorSaysSoOnceAndShowsItsIconWhenOneComes) {
  ASSERT_TRUE(startMonitor());
  ASSERT_TRUE(vztest::waitUntil([&] { return !world_.notifications.received.isEmpty(); }, vztest::kRunBound))
      << "no notification about the missing status area\n"
      << trace().toStdString();
  EXPECT_TRUE(world_.notifications.received.first().body.startsWith(kNoStatusArea))
      << world_.notifications.received.first().body.toStdString();
  // Two more looks at the status area later (one every five seconds): still running, nothing said
  // again.
  const qint64 marker = QDateTime::currentMSecsSinceEpoch();
  vztest::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - marker > 12000; }, vztest::kRunBound);
  EXPECT_TRUE(monitor_.isRunning());
  EXPECT_EQ(world_.notifications.received.size(), 1);
  EXPECT_EQ(trace().count(kNoStatusArea), 1) << trace().toStdString();

  const unsigned long panel = startTrayHost();
  if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
  ASSERT_NE(panel, 0UL);
  QString seen;
  EXPECT_NE(waitForIconIn(panel, &seen), 0UL) << seen.toStdString() << "\n" << trace().toStdString();
  EXPECT_TRUE(monitor_.isRunning());
  EXPECT_EQ(world_.notifications.received.size(), 1);
}

}  // namespace
