// The opener, distributed notifications, mount events and the timer that follows the clock.
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/DistributedNotifications.h"
#include "platform/MountWatcher.h"
#include "platform/Opener.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

using namespace platform;

// The handler stands in for the desktop here, so each call is judged by the URL it hands over. The
// plain path arrives as a file URL, and the two empty targets must not reach the handler, which
// the size of 2 shows.
TEST(Opener, TestHandlerSeesFileAndWebAddressesAndEmptyTargetsAreRefused) {
  QList<QUrl> opened;
  setOpenHandler([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  EXPECT_TRUE(openFile("/tmp/some file.htm"));
  EXPECT_TRUE(openUrl(QUrl("https://www.vudizuv.test/upgrade?user=a&b")));
  EXPECT_FALSE(openFile(QString()));
  EXPECT_FALSE(openUrl(QUrl()));
  // The handler writes to a local list, so it is taken out before the checks: a failing ASSERT
  // leaves the test at once, and a later open would then write to a dead object.
  setOpenHandler({});
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].toLocalFile(), "/tmp/some file.htm");
  EXPECT_EQ(opened[1].host(), "www.vudizuv.test");
}

TEST(DistributedNotifications, ObserverGetsNameAndNestedDictionaryOfItsNameOnly) {
  QList<QPair<QString, QVariantMap>> seen;
  DistributedNotificationObserver observer("AddCDPItem", [&](const QString& name, const QVariantMap& info) {
    seen.append({name, info});
  });
  ASSERT_TRUE(observer.isObserving()) << "tests run inside dbus-run-session";
  // The exact counts awaited below hold only if posts from other senders on the session bus are
  // left out.
  observer.observeOnlyThisProcess();
  QList<QString> all;
  DistributedNotificationObserver everything({}, [&](const QString& name, const QVariantMap&) { all.append(name); });
  everything.observeOnlyThisProcess();

  // The name the first observer did not ask for is posted too, so a filter that lets everything
  // through would show up in its list.
  ASSERT_TRUE(postDistributedNotification("RemoveCDPItem"));
  const QVariantMap info{{"user", "alice"},
                         {"count", 3},
                         {"on", true},
                         {"list", QVariantList{"a", "b"}},
                         {"inner", QVariantMap{{"k", "v"}}}};
  ASSERT_TRUE(postDistributedNotification("AddCDPItem", info));
  // Both lists are waited for, since either observer may be served first. The ASSERT also guards
  // seen[0] below, which must not be read from an empty list.
  ASSERT_TRUE(vztest::waitUntil([&] { return seen.size() == 1 && all.size() == 2; }));
  // Both names reach the unfiltered observer (their order across two signals is not this test's
  // concern: under load the bus has been seen to hand them over in either order).
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (QList<QString>{"AddCDPItem", "RemoveCDPItem"}));
  EXPECT_EQ(seen[0].first, "AddCDPItem");
  const QVariantMap got = seen[0].second;
  EXPECT_EQ(got.value("user").toString(), "alice");
  EXPECT_EQ(got.value("count").toInt(), 3);
  EXPECT_TRUE(got.value("on").toBool());
  EXPECT_EQ(got.value("list").toStringList(), QStringList({"a", "b"}));
  EXPECT_EQ(got.value("inner").toMap().value("k").toString(), "v");
}

TEST(MountWatcher, ParsesEscapedMountPointsAndReportsEachVolumeChangeOnce) {
  // The lines carry one optional field ("shared:1", "master:5") or none before the lone dash, so
  // type and source have to be found from the dash and not by a fixed column. \040 is the octal
  // code of a space.
  const QList<MountEntry> parsed =
      parseMountInfo("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                     "40 22 8:17 / /media/bob/My\\040Disk rw,nosuid master:5 - vfat /dev/sdb1 rw\n"
                     "41 22 0:50 / /proc rw - proc proc rw\n"
                     "broken line\n");
  ASSERT_EQ(parsed.size(), 3);
  EXPECT_EQ(parsed[1].mountPoint, "/media/bob/My Disk");
  EXPECT_EQ(parsed[1].fileSystemType, "vfat");
  EXPECT_EQ(parsed[1].source, "/dev/sdb1");

  QTemporaryDir dir;
  const QString table = dir.filePath("mountinfo");
  vztest::writeText(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "40 22 8:17 / /media/bob/Old rw - vfat /dev/sdb1 rw\n");
  // The table's path is passed in, so the test can rewrite the file and decide itself what counts
  // as mounted.
  MountWatcher watcher(nullptr, table);
  EXPECT_EQ(watcher.mountedVolumes(), (QSet<QString>{"/", "/media/bob/Old"}));
  QStringList events;
  QObject::connect(&watcher, &MountWatcher::didMount, [&](const QString& p) { events << "+" + p; });
  QObject::connect(&watcher, &MountWatcher::didUnmount, [&](const QString& p) { events << "-" + p; });

  // Against the first table "/" stays, Old goes and three lines are new. The tmpfs one must raise
  // no event, while the nfs4 share counts although its source is no device under /dev.
  vztest::writeText(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "41 22 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                           "42 22 8:33 / /media/bob/New rw - ext4 /dev/sdc1 rw\n"
                           "43 22 0:60 / /srv/share rw - nfs4 host:/x rw\n");
  watcher.rescan();
  EXPECT_EQ(events, QStringList({"-/media/bob/Old", "+/media/bob/New", "+/srv/share"}));
  // The table has not changed since the last scan, so the count stays at 3: events come from the
  // difference between two scans and not from the table's content.
  watcher.rescan();
  EXPECT_EQ(events.size(), 3);

  // The real table can be watched.
  MountWatcher real;
  EXPECT_TRUE(real.mountedVolumes().contains("/"));
}

class ClockTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2026, 1, 5), QTime(9, 0))); }
  // The pinned time is shared by the whole process. Left in place, it would stop the clock for the
  // tests that run after this one.
  void TearDown() override { Clock::reset(); }
};

TEST_F(ClockTimerTest, PinnedClockFiresOnlyWhenAdvancedPastTheDueTime) {
  ClockTimer oneShot;
  int shots = 0;
  QObject::connect(&oneShot, &ClockTimer::timeout, [&] { ++shots; });
  oneShot.start(20000, false);

  ClockTimer repeating;
  int ticks = 0;
  QObject::connect(&repeating, &ClockTimer::timeout, [&] { ++ticks; });
  repeating.start(5000, true);

  // One millisecond short of the repeating timer's 5000. The event loop is then run once, so that
  // a timeout raised too early would be delivered and counted.
  Clock::advance(4999);
  QCoreApplication::processEvents();
  EXPECT_EQ(shots, 0);
  EXPECT_EQ(ticks, 0);

  // The clock now stands exactly at 5000: reaching the due time is enough, it need not be
  // exceeded.
  Clock::advance(1);
  ASSERT_TRUE(vztest::waitUntil([&] { return ticks == 1; }));
  Clock::advance(15000);  // three intervals at once: one tick, then due again 5 s later
  ASSERT_TRUE(vztest::waitUntil([&] { return shots == 1 && ticks == 2; }));
  EXPECT_FALSE(oneShot.isActive());
  EXPECT_TRUE(repeating.isActive());
  // The clock stands at 20000 after the start, so the next tick is due at 25000. The ticks missed
  // at 10000 and 15000 are not made up for.
  EXPECT_EQ(repeating.dueTime(), Clock::currentMSecsSinceEpoch() + 5000);

  repeating.stop();
  Clock::advance(60000);
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(shots, 1);
}

TEST_F(ClockTimerTest, SingleShotRunsItsWorkOnceAndTheRealClockDrivesItToo) {
  int runs = 0;
  QObject context;
  ClockTimer::singleShot(2000, &context, [&] { ++runs; });
  Clock::advance(2000);
  ASSERT_TRUE(vztest::waitUntil([&] { return runs == 1; }));
  // Five times the delay passes again, which would show a timer that had rearmed itself.
  Clock::advance(10000);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);

  // The pin is lifted before the timer starts, so its 10 ms are counted on the running clock and
  // nobody has to advance it.
  Clock::reset();
  ClockTimer real;
  int fired = 0;
  QObject::connect(&real, &ClockTimer::timeout, [&] { ++fired; });
  real.start(10, false);
  EXPECT_TRUE(vztest::waitUntil([&] { return fired == 1; }));
}
