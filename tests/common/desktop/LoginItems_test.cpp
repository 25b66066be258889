/*
 * Drives the login item registry through its static calls and checks the results against real
 * .desktop files. The fixture points XDG_CONFIG_HOME at a temporary folder, so entries land in its
 * autostart subfolder and not in the user's own. One test follows entries through adding, finding,
 * re-adding and removal; the other reads hand-written entries and then stores paths that are hard
 * to quote.
 */
#include "TestSupport.h"
#include "common/desktop/UKLoginItemRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QVariantMap>

namespace {

class LoginItems : public ::testing::Test {
 protected:
  QString folder() const { return config_.path() + "/autostart"; }
  QStringList entryFiles() const { return QDir(folder()).entryList(QDir::Files); }
  QTemporaryDir config_;
  // Must stay below config_: members are initialised in declaration order, and this one needs the
  // folder's path.
  vztest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.path()};
};

}  // namespace

TEST_F(LoginItems, AddFindAndRemove) {
  const QString monitor = "/opt/vudizuv/bin/VudizuvMonitor";
  const QString app = "/opt/vudizuv/bin/ZedividivoRid";
  EXPECT_EQ(UKLoginItemRegistry::autostartFolder(), folder());
  EXPECT_TRUE(UKLoginItemRegistry::allLoginItems().isEmpty());

  ASSERT_TRUE(UKLoginItemRegistry::addLoginItemWithPath(monitor, false));
  ASSERT_TRUE(UKLoginItemRegistry::addLoginItemWithURL(QUrl::fromLocalFile(app), true));
  EXPECT_EQ(vztest::modeOf(folder() + "/VudizuvMonitor.desktop"), 0600);

  // File name order and order of adding agree here, so the monitor has index 0 and the app index
  // 1.
  const QVariantList items = UKLoginItemRegistry::allLoginItems();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].toMap()["URL"].toUrl(), QUrl::fromLocalFile(monitor));
  EXPECT_FALSE(items[0].toMap()["Hidden"].toBool());
  EXPECT_EQ(items[1].toMap()["URL"].toUrl(), QUrl::fromLocalFile(app));
  EXPECT_TRUE(items[1].toMap()["Hidden"].toBool());
  EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath(app), 1);
  EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath("/opt/other"), -1);

  // Registering again (the monitor does at every start) keeps one entry and takes the new flag.
  ASSERT_TRUE(UKLoginItemRegistry::addLoginItemWithPath(monitor, true));
  EXPECT_EQ(entryFiles().size(), 2);
  EXPECT_TRUE(UKLoginItemRegistry::allLoginItems()[0].toMap()["Hidden"].toBool());

  EXPECT_FALSE(UKLoginItemRegistry::removeLoginItemWithPath("/opt/other"));
  // Two entries have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_FALSE(UKLoginItemRegistry::removeLoginItemAtIndex(2));
  EXPECT_EQ(entryFiles().size(), 2);
  EXPECT_TRUE(UKLoginItemRegistry::removeLoginItemWithURL(QUrl::fromLocalFile(monitor)));
  EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath(monitor), -1);
  // With the monitor gone the app has moved from index 1 to 0.
  EXPECT_TRUE(UKLoginItemRegistry::removeLoginItemAtIndex(0));
  EXPECT_TRUE(entryFiles().isEmpty());
}

TEST_F(LoginItems, ReadsOtherEntriesAndRoundTripsAwkwardPaths) {
  // Entries written by other programs: quoted and escaped Exec values, disabled entries, links.
  QDir().mkpath(folder());
  vztest::writeText(folder() + "/a.desktop",
                    "[Desktop Entry]\nType=Application\nExec=\"/opt/My Apps/tool\" --flag %u\n");
  // In a desktop entry Hidden=true means the entry counts as deleted, unlike the "Hidden" flag of
  // a listed item, which stays visible in the list.
  vztest::writeText(folder() + "/b.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/off\nHidden=true\n");
  vztest::writeText(folder() + "/c.desktop", "[Desktop Entry]\nType=Link\nURL=https://x/\n");
  // The Exec of the first group must be ignored. As b and c are left out, this entry gets index 1,
  // right after a.
  vztest::writeText(folder() + "/d.desktop",
                    "[Desktop Action x]\nExec=/no\n[Desktop Entry]\nExec=/usr/bin/plain arg\n");
  EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath("/opt/My Apps/tool"), 0);
  EXPECT_EQ(UKLoginItemRegistry::indexForLoginItemWithPath("/usr/bin/plain"), 1);
  EXPECT_EQ(UKLoginItemRegistry::allLoginItems().size(), 2);

  // The first path holds the characters that Exec quoting escapes, and a % that would otherwise
  // start a field code.
  for (const QString& path : {QString("/opt/with space/a\"b$c`d\\e%f"), QString("/opt/ünï/prog")}) {
    ASSERT_TRUE(UKLoginItemRegistry::addLoginItemWithPath(path, false)) << path.toStdString();
    EXPECT_GE(UKLoginItemRegistry::indexForLoginItemWithPath(path), 0) << path.toStdString();
  }
  // A line break would end the Exec line early, and a web address names no local program, so both
  // are refused.
  EXPECT_FALSE(UKLoginItemRegistry::addLoginItemWithPath("/opt/new\nline", false));
  EXPECT_FALSE(UKLoginItemRegistry::addLoginItemWithURL(QUrl("https://example.org/x"), false));
}
