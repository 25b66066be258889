// The daemon's sleep inhibitor and wake requests, against a fake logind on a private system bus,
// with the clock pinned.
#include "daemon/launch/SleepWake.h"
#include "FakeLogind.h"
#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PowerManagement.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

using Item = VudizuvScheduleItem;

using vztest::at;

Item dailyItem(const QDateTime& time, int status) {
  Item i;
  i.setUsername("u1");
  i.setVudizuvUserName("u1@shown");
  i.setScheduleTime(time);
  i.setFrequency(Item::Daily);
  i.setStatus(status);
  return i;
}

// The daemon's application files for console user "alice" in the test's home; the handlers run
// at once, each guarded call recorded by its line.
struct Host : launch::SleepWake::Host {
  QString pathForApplicationFile(int id) override {
    return daemonfile::pathForApplicationFile(id, {QStringLiteral("alice"), platform::paths::homeFolder(), QString()});
  }
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override {
    guardedLines << lmodeLine;
    work();
  }
  QStringList guardedLines;
};

class SleepWake : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(at(10, 0));
    ASSERT_TRUE(logind_.isRunning());
    // logind on the system bus, which the fake's bus now stands for.
    sleepWake_.start(std::make_unique<platform::PowerManagement>());
  }

  QString path(int id) { return host_.pathForApplicationFile(id); }
  void store(const QList<Item>& items) {
    ASSERT_TRUE(writeToArchivedFile(items, path(daemonfile::SchedulerSettingsFile), kSchedulesKey));
  }
  QVariantList wakeRequests() {
    return platform::plist::readFile(sleepWake_.powerManagement()->wakeRequestRecordPath()).toList();
  }
  // Announces a sleep and waits for the daemon to let it go on.
  void sleep() {
    logind_.announcePrepareForSleep(true);
    ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 0; }));
  }

  vztest::ScopedStateRoot root_;
  vztest::FakeLogind logind_;
  Host host_;
  RunBook run_;
  launch::SleepWake sleepWake_{host_, run_};
};

TEST_F(SleepWake, TheInhibitorIsReleasedForTheSleepAndTakenAgainAfterTheWake) {
  ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 1; }));
  EXPECT_EQ(logind_.inhibitCalls().value(0).split(' ').value(0), "sleep");
  EXPECT_TRUE(logind_.inhibitCalls().value(0).endsWith(" delay"));

  store({dailyItem(at(9, 59), Item::InProgress), dailyItem(at(12, 0), Item::Scheduled)});
  sleep();
  // The signal is handled under the daemon's guard, which ends it on an exception.
  EXPECT_EQ(host_.guardedLines, QStringList{"[LMode]: Statement 13"});
  // A job in progress: woken 40 s after the sleep began.
  QVariantList requests = wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toMap().value("Time").toDateTime(), at(10, 0, 40));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW1");
  // Acting on it needs privileges the daemon does not have.
  EXPECT_FALSE(run_.mDidMachineWakeUp);
  EXPECT_EQ(run_.mNextScheduledBackup, at(10, 0, 40));

  logind_.announcePrepareForSleep(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 1; }));
  // Woken before the requested time: the request is forgotten.
  EXPECT_FALSE(run_.mNextScheduledBackup.isValid());
}

TEST_F(SleepWake, WithoutARunningJobTheEarliestItemStillAheadIsChosen) {
  ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 1; }));
  store({dailyItem(at(14, 0), Item::Scheduled), dailyItem(at(8, 0), Item::Scheduled),
         dailyItem(at(11, 30), Item::Scheduled)});
  sleep();
  const QVariantList requests = wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toMap().value("Time").toDateTime(), at(11, 30));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW2");

  // Only past items: no wake-up is asked for.
  logind_.announcePrepareForSleep(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 1; }));
  store({dailyItem(at(8, 0), Item::Scheduled)});
  sleep();
  EXPECT_EQ(wakeRequests().size(), 1);
}

TEST_F(SleepWake, NoWakeUpWhenTheUserTurnedItOff) {
  ASSERT_TRUE(vztest::waitUntil([&] { return logind_.heldInhibitors() == 1; }));
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::ApplicationPreferenceFile),
                                         QVariantMap{{"SleepWakeupModeKey", false}}));
  store({dailyItem(at(9, 59), Item::InProgress)});
  sleep();
  EXPECT_TRUE(wakeRequests().isEmpty());
  EXPECT_FALSE(run_.mDidMachineWakeUp);
}

}  // namespace
