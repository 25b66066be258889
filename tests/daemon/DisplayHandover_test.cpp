// The daemon without a display: the environment it starts again with once a display is handed
// over, and the jobs whose question it put off, brought back when it has a display.
#include "daemon/schedule/DisplayHandover.h"
#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Item = VudizuvScheduleItem;

TEST(DisplayHandover, EnvironmentToStartAgainWith) {
  const QByteArrayList current{"HOME=/home/u", "QT_QPA_PLATFORM=", "DISPLAY=", "PATH=/usr/bin",
                               "XDG_RUNTIME_DIR=/run/user/1"};
  struct Case {
    const char* name;
    QVariantMap handed;
    bool dropPlatform;
    QByteArrayList expected;
  } cases[] = {
      {"display replaces the empty one; the platform this program chose goes",
       {{"DISPLAY", ":7"}, {"XAUTHORITY", "/home/u/.Xauthority"}},
       true,
       {"HOME=/home/u", "PATH=/usr/bin", "XDG_RUNTIME_DIR=/run/user/1", "DISPLAY=:7",
        "XAUTHORITY=/home/u/.Xauthority"}},
      {"a platform chosen from outside stays",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       false,
       {"HOME=/home/u", "QT_QPA_PLATFORM=", "DISPLAY=", "PATH=/usr/bin", "XDG_RUNTIME_DIR=/run/user/1",
        "WAYLAND_DISPLAY=wayland-0"}},
      {"only display variables are taken; empty ones change nothing",
       {{"DISPLAY", ":1"}, {"LD_PRELOAD", "/tmp/evil.so"}, {"PATH", "/tmp"}, {"XDG_RUNTIME_DIR", ""}},
       true,
       {"HOME=/home/u", "PATH=/usr/bin", "XDG_RUNTIME_DIR=/run/user/1", "DISPLAY=:1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(displayhandover::environmentWithDisplay(current, c.handed, c.dropPlatform), c.expected) << c.name;
}

TEST(DisplayHandover, JobsPutOffComeBackOnceAsJobsDueNowUnlessTheirAccountIsDueAnyway) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString store = displayhandover::putOffPath(dir.path());
  const QString archive = dir.path() + "/schedules.plist";
  const QDateTime now(QDate(2030, 1, 15), QTime(10, 0));
  const auto job = [](const QString& account, const QDateTime& time) {
    Item i;
    i.setScheduleTime(time);
    i.setFrequency(Item::Daily);
    i.setUsername(account);
    i.setVudizuvUserName(account + "@shown");
    i.setProcessReferenceFile("/sets/" + account);
    i.setStatus(Item::InProgress);  // as the due check holds it while it asks
    return i;
  };
  // "a" was put off at 08:00 and its next job is far ahead; "b" is due anyway at 09:58.
  const Item a = job("a", now.addSecs(-2 * 3600));
  const Item b = job("b", now.addSecs(-120));
  Item bStored = b;
  bStored.setStatus(Item::Scheduled);
  Item aNext = a;
  aNext.setStatus(Item::Scheduled);
  aNext.setScheduleTime(a.scheduleTime().addDays(1));
  ASSERT_TRUE(writeToArchivedFile({aNext, bStored}, archive, kSchedulesKey));

  EXPECT_TRUE(displayhandover::putOff(store, a));
  EXPECT_FALSE(displayhandover::putOff(store, a));  // the next tick meets the same job
  EXPECT_TRUE(displayhandover::putOff(store, b));
  EXPECT_EQ(displayhandover::putOffJobs(store).size(), 2);
  EXPECT_EQ(
      QFileInfo(store).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
      QFile::Permissions());

  const QList<Item> back = displayhandover::askAgain(store, archive, now);
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0].username(), "a");
  EXPECT_EQ(back[0].frequency(), Item::Once);
  EXPECT_EQ(back[0].status(), Item::Scheduled);
  EXPECT_EQ(back[0].processReferenceFile(), "/sets/a");
  const QList<Item> schedules = initWithContentsOfArchivedFile(archive, kSchedulesKey).value_or(QList<Item>{});
  ASSERT_EQ(schedules.size(), 3);
  EXPECT_EQ(schedules[0], aNext);
  EXPECT_EQ(schedules[1], bStored);
  EXPECT_EQ(schedules[2].username(), "a");
  EXPECT_EQ(schedules[2].scheduleTime(), now);
  // Asked once: a later start brings nothing back.
  EXPECT_TRUE(displayhandover::putOffJobs(store).isEmpty());
  EXPECT_TRUE(displayhandover::askAgain(store, archive, now.addSecs(60)).isEmpty());
}

}  // namespace
