// Sleep, wake and power through logind, against a fake logind on a private system bus.
#include "platform/PowerManagement.h"
#include "FakeLogind.h"
#include "TestSupport.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using platform::PowerManagement;

TEST(PowerManagement, HoldsAndReleasesADelayInhibitorAndFollowsPrepareForSleep) {
  vztest::FakeLogind logind;
  ASSERT_TRUE(logind.isRunning());
  // The default bus is the system bus, which the fake's address now names.
  PowerManagement power;
  // The spy has to exist before the first announcement, since it records nothing sent earlier; it
  // counts both, so the waking one is entry 1.
  QSignalSpy sleeps(&power, &PowerManagement::prepareForSleep);

  power.takeSleepInhibitor("VudizuvDaemon", "Scheduled backups");
  // Taking is asynchronous: the call returns before logind answers, so the wait covers both ends,
  // the object's own state and the fake's count.
  ASSERT_TRUE(vztest::waitUntil([&] { return power.holdsSleepInhibitor() && logind.heldInhibitors() == 1; }));
  // These are the four arguments of logind's Inhibit in order: what, who, why and mode. The delay
  // mode postpones sleep for a limited time, where block would forbid it.
  EXPECT_EQ(logind.inhibitCalls(), QStringList{"sleep VudizuvDaemon Scheduled backups delay"});
  // A second take keeps the one held.
  power.takeSleepInhibitor("VudizuvDaemon", "Scheduled backups");

  logind.announcePrepareForSleep(true);
  ASSERT_TRUE(vztest::waitUntil([&] { return sleeps.size() == 1; }));
  EXPECT_TRUE(sleeps.at(0).at(0).toBool());

  power.releaseSleepInhibitor();
  EXPECT_FALSE(power.holdsSleepInhibitor());
  EXPECT_TRUE(vztest::waitUntil([&] { return logind.heldInhibitors() == 0; }));
  // Checked this late so that a second request would have had the waits above in which to reach
  // the fake.
  EXPECT_EQ(logind.inhibitCalls().size(), 1);

  logind.announcePrepareForSleep(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return sleeps.size() == 2; }));
  EXPECT_FALSE(sleeps.at(1).at(0).toBool());
}

TEST(PowerManagement, AReleaseBeforeLogindAnswersDropsTheAnswer) {
  vztest::FakeLogind logind;
  ASSERT_TRUE(logind.isRunning());
  PowerManagement power(QDBusConnection::connectToBus(logind.address(), "power-early-release"), nullptr);
  power.takeSleepInhibitor("d", "r");
  power.releaseSleepInhibitor();
  // The request must reach the fake first, or the zero awaited below would be met before anything
  // was asked for.
  ASSERT_TRUE(vztest::waitUntil([&] { return logind.inhibitCalls().size() == 1; }));
  // The answer arrives after the release: its descriptor is closed, nothing stays held.
  EXPECT_TRUE(vztest::waitUntil([&] { return logind.heldInhibitors() == 0; }));
  EXPECT_FALSE(power.holdsSleepInhibitor());
}

TEST(PowerManagement, PowerCallsReachLogindAndWakeRequestsAreRecordedNotAccepted) {
  vztest::FakeLogind logind;
  ASSERT_TRUE(logind.isRunning());
  PowerManagement power(QDBusConnection::connectToBus(logind.address(), "power-calls"), nullptr);
  power.powerOff();
  power.suspend();
  EXPECT_TRUE(vztest::waitUntil([&] { return logind.powerCalls().size() == 2; }));
  // Each false is logind's interactive argument, so no user is prompted for authorization.
  EXPECT_EQ(logind.powerCalls(), (QStringList{"PowerOff false", "Suspend false"}));

  const QTemporaryDir dir;
  power.setWakeRequestRecordPath(dir.filePath("WakeRequests.plist"));
  const QDateTime when(QDate(2026, 12, 14), QTime(22, 0));
  EXPECT_FALSE(power.scheduleWakeUp(when, "scheduled backup", "FW2"));
  // Both requests return false and still leave a record each, in the order of the calls, so FW1 is
  // at index 1.
  EXPECT_FALSE(power.scheduleWakeUp(when.addSecs(40), "backup in progress", "FW1"));
  const QVariantList records = platform::plist::readFile(power.wakeRequestRecordPath()).toList();
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].toMap().value("Time").toDateTime(), when);
  EXPECT_EQ(records[1].toMap().value("Trace").toString(), "FW1");
  EXPECT_FALSE(records[1].toMap().value("Accepted").toBool());
}

TEST(PowerManagement, WithoutABusNothingIsHeld) {
  // No connection goes by this name, so the object is unconnected and its calls must return with
  // no reply to wait for.
  PowerManagement power(QDBusConnection(QStringLiteral("no-such-connection")), nullptr);
  power.takeSleepInhibitor("d", "r");
  power.powerOff();
  EXPECT_FALSE(power.holdsSleepInhibitor());
}
