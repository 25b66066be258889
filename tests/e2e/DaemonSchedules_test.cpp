// The daemon as the user's session runs it: the catch-up of items missed while it was down, and
// its sleep inhibitor and wake-up requests around a sleep, with logind a fake on a system bus of
// the test's own.
#include "EndToEnd.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/PropertyList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using e2etest::EndToEnd;
using Item = VudizuvScheduleItem;

// The daemon's clock starts here, so due checks meet known times.
const QDateTime kStart(QDate(2030, 1, 15), QTime(10, 0));

QString preferencesPath() {
  return settings::applicationFilePath(QStringLiteral("ApplicationPreferenceFile"), settings::PathForm::Standardized);
}

TEST_F(EndToEnd, CatchUpAfterTheDaemonWasDownStartsOneMissedJobInArchiveOrder) {
  // Written while the daemon is down: one item two days late without start-missed, one two days
  // late with it, one left "In progress" ten minutes ago by a daemon that was killed.
  Item skipped = item(kStart.addDays(-2));
  Item missed = item(kStart.addDays(-2).addSecs(30 * 60));
  missed.setShouldStartMissedScheduleBackup(true);
  Item interrupted = item(kStart.addSecs(-10 * 60));
  interrupted.setStatus(Item::InProgress);
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({skipped, missed, interrupted}));

  ASSERT_TRUE(daemon.start(kStart));
  ASSERT_TRUE(waitForLaunch()) << daemon.trace().toStdString();
  EXPECT_TRUE(daemon.waitForSchedulerState("1"));

  // The start-missed item runs first, although the interrupted one is due too: one run at a time.
  const QString trace = daemon.trace();
  EXPECT_EQ(trace.count(QStringLiteral("Start of startProcessForUser:atServer:")), 1) << trace.toStdString();
  // Every item taken up so far was the start-missed one (the daily look-up of the account's
  // servers may make the first tick take it up again on the next).
  static const QRegularExpression initiated(QStringLiteral("Initiating a configured schedule \\(([^)]*)\\)"));
  for (const QRegularExpressionMatch& m : initiated.globalMatch(trace))
    EXPECT_EQ(m.captured(1), missed.scheduleTime().toString(Qt::ISODate));

  const QList<Item> items = vztest::DaemonInstance::schedules();
  ASSERT_EQ(items.size(), 3);
  // The item without start-missed moved on to its next time ahead, at its time of day, unrun.
  EXPECT_GT(items[0].scheduleTime(), kStart);
  EXPECT_EQ(items[0].scheduleTime().time(), skipped.scheduleTime().time());
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  // The interrupted item was re-armed 2 minutes after its time and waits for the running job.
  EXPECT_EQ(items[1].scheduleTime(), interrupted.scheduleTime().addSecs(120));
  EXPECT_EQ(items[1].status(), Item::Scheduled);
  // The running one went to the end of the list.
  EXPECT_EQ(items[2].scheduleTime(), missed.scheduleTime());
  EXPECT_EQ(items[2].status(), Item::InProgress);
  expectOwnerOnlyAndNoSecrets({daemon.pid()});
}

class SleepAndWake : public EndToEnd {
 protected:
  bool inhibitorTaken(int calls) {
    return vztest::waitUntil([&] { return world.logind.inhibitCalls().size() == calls && world.logind.heldInhibitors() == 1; },
                             vztest::DaemonInstance::kTickBound);
  }
  bool inhibitorReleased() {
    return vztest::waitUntil([&] { return world.logind.heldInhibitors() == 0; }, vztest::DaemonInstance::kTickBound);
  }
};

TEST_F(SleepAndWake, WithoutAJobTheWakeRequestIsTheEarliestItemAheadAndNoneWhenSwitchedOff) {
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kStart.addSecs(3 * 3600)), item(kStart.addSecs(3600))}));
  ASSERT_TRUE(daemon.start(kStart));
  ASSERT_TRUE(inhibitorTaken(1));
  EXPECT_TRUE(world.logind.inhibitCalls().first().startsWith(QStringLiteral("sleep ")));
  EXPECT_TRUE(world.logind.inhibitCalls().first().endsWith(QStringLiteral(" delay")));

  world.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  QVariantList requests = vztest::DaemonInstance::wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toMap().value("Time").toDateTime(), kStart.addSecs(3600));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW2");
  EXPECT_FALSE(requests[0].toMap().value("Accepted").toBool());

  world.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(2));

  // "SleepWakeupModeKey" NO: the daemon still lets the sleep go on, but asks for no wake-up.
  ASSERT_TRUE(platform::plist::writeFile(preferencesPath(), QVariantMap{{settings::prefkeys::kSleepWakeupMode, false}}));
  world.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  EXPECT_EQ(vztest::DaemonInstance::wakeRequests().size(), 1);
  world.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(3));
}

TEST_F(SleepAndWake, WithAJobRunningTheWakeRequestIsFortySecondsOn) {
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kStart), item(kStart.addSecs(3600))}));
  ASSERT_TRUE(daemon.start(kStart));
  ASSERT_TRUE(waitForLaunch()) << daemon.trace().toStdString();
  ASSERT_TRUE(inhibitorTaken(1));

  world.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  const QVariantList requests = vztest::DaemonInstance::wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  const QDateTime wake = requests[0].toMap().value("Time").toDateTime();
  // 40 s after the daemon's now, which started at kStart and ran on since.
  EXPECT_GE(wake, kStart.addSecs(40));
  EXPECT_LE(wake, kStart.addSecs(40 + 600));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW1");

  world.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(2));
  EXPECT_EQ(daemon.schedulerState(), "1");
  EXPECT_TRUE(daemon.isRunning());
}

TEST_F(SleepAndWake, PowerAfterScheduledJobPowersOffOnceTheReportIsOut) {
  // A full link, its throttle as the preferences' first start writes it: the run is short. The
  // user chose power-off after scheduled jobs, and desktop notifications; the rest of the
  // preferences stay as the sign-in left them.
  ASSERT_TRUE(world.standin.service.setLinkKBps(0));
  ASSERT_TRUE(settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 100));
  QVariantMap preferences = platform::plist::readDictionary(preferencesPath());
  preferences.insert(settings::prefkeys::kPowerAfterScheduledJob, true);
  preferences.insert(settings::prefkeys::kDesktopNotification, true);
  ASSERT_TRUE(platform::plist::writeFile(preferencesPath(), preferences));
  Item job = item(kStart);
  job.setSendEmailNotification(true);
  job.setEmailids(QStringLiteral("owner@e2e.test"));
  job.setDisplayDesktopNotification(true);
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({job}));

  // What had reached the service and the desktop when logind was asked to power off.
  qsizetype mails = -1, records = -1, notifications = -1;
  world.logind.onPowerCall([&](const QString&) {
    mails = world.standin.service.events("notification").size();
    records = world.standin.service.events("session-record").size();
    notifications = world.notifications.received.size();
  });

  ASSERT_TRUE(daemon.start(kStart));
  ASSERT_TRUE(waitForLaunch()) << daemon.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return !world.logind.powerCalls().isEmpty(); }, std::chrono::seconds(300)))
      << daemon.trace().toStdString();
  EXPECT_EQ(world.logind.powerCalls(), QStringList{"PowerOff false"});
  EXPECT_EQ(daemon.schedulerState(), "0");
  // The report was out before: the e-mail (which tells of the power-off), the session record and
  // the desktop notification, whose console user the daemon took from logind's seat0.
  ASSERT_EQ(mails, 1);
  EXPECT_EQ(records, 1);
  EXPECT_EQ(notifications, 1);
  const QJsonObject mail = world.standin.service.events("notification").at(0).toObject();
  EXPECT_TRUE(mail.value("CONTENT").toString().contains("now Mac is shutting down")) << QJsonDocument(mail).toJson().toStdString();
  const QStringList reads = world.logind.seatAndSessionCalls();
  EXPECT_TRUE(reads.contains("Get org.freedesktop.login1.Seat.ActiveSession /org/freedesktop/login1/seat/seat0")) << reads.join(", ").toStdString();
  EXPECT_TRUE(reads.contains("GetAll org.freedesktop.login1.Session /org/freedesktop/login1/session/c1")) << reads.join(", ").toStdString();
  expectOwnerOnlyAndNoSecrets({daemon.pid()});
}

}  // namespace
