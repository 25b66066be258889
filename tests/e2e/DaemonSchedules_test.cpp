// The daemon as the user's session runs it: the catch-up of items missed while it was down, and
// its sleep inhibitor and wake-up requests around a sleep, with logind a fake on a system bus of
// the test's own.
#include "EndToEnd.h"

#include "common/database/LDBDetails.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/PropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using e2etest::EndToEnd;
using Item = VudizuvScheduleItem;

// The daemon's clock starts here, so due checks meet known times.
using vztest::kScheduleStart;

QString preferencesPath() {
  return settings::applicationFilePath(QStringLiteral("ApplicationPreferenceFile"), settings::path_form::kStandardized);
}

// The jobs the trace shows, in its order: for each launch, the time of the item taken up last
// before it, and whether the job before it had completed by then.
struct TracedLaunch {
  QString itemTime;
  bool previousCompleted = false;
};

QList<TracedLaunch> tracedLaunches(const QString& trace) {
  static const QRegularExpression line(QStringLiteral(
      "Initiating a configured schedule \\(([^)]*)\\)|(Start of startProcessForUser:atServer:)|(Successfully completed backup)"));
  QList<TracedLaunch> launches;
  QString takenUp;
  bool completed = true;
  for (const QRegularExpressionMatch& m : line.globalMatch(trace)) {
    if (m.hasCaptured(1)) {
      takenUp = m.captured(1);
    } else if (m.hasCaptured(2)) {
      launches.append({takenUp, completed});
      completed = false;
    } else {
      completed = true;
    }
  }
  return launches;
}

TEST_F(EndToEnd, CatchUpAfterTheDaemonWasDownRunsTheMissedJobsOneAtATimeInArchiveOrder) {
  // A run of the backup set lasts a few due-check ticks: long enough for the second job to be due
  // while the first runs.
  ASSERT_TRUE(setFullThrottle());
  ASSERT_TRUE(world_.standin.service.setLinkKBps(4 * e2etest::kLinkKBps));
  // Written while the daemon is down: one item two days late without start-missed (its time of
  // day half an hour past, beyond the due window), one two days late with it, one left "In
  // progress" ten minutes ago by a daemon that was killed.
  Item skipped = item(kScheduleStart.addDays(-2).addSecs(-30 * 60));
  Item missed = item(kScheduleStart.addDays(-2).addSecs(30 * 60));
  missed.setShouldStartMissedScheduleBackup(true);
  Item interrupted = item(kScheduleStart.addSecs(-10 * 60));
  interrupted.setStatus(Item::InProgress);
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({skipped, missed, interrupted}));

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.waitForSchedulerState("1"));

  // While the start-missed item runs, the item without start-missed has moved on to its next time
  // ahead, at its time of day, unrun, and the interrupted one was re-armed 2 minutes after its
  // time and waits, although due.
  QList<Item> items = vztest::DaemonInstance::schedules();
  ASSERT_EQ(items.size(), 3);
  EXPECT_GT(items[0].scheduleTime(), kScheduleStart);
  EXPECT_EQ(items[0].scheduleTime().time(), skipped.scheduleTime().time());
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  const QDateTime rearmed = interrupted.scheduleTime().addSecs(120);
  EXPECT_EQ(items[1].scheduleTime(), rearmed);
  EXPECT_EQ(items[1].status(), Item::Scheduled);
  // The running one went to the end of the list.
  EXPECT_EQ(items[2].scheduleTime(), missed.scheduleTime());
  EXPECT_EQ(items[2].status(), Item::InProgress);
  expectOwnerOnlyAndNoSecrets({daemon_.pid()});

  // Once it has completed, the re-armed item runs; then nothing more is due.
  constexpr std::chrono::seconds kRunsBound{300};
  ASSERT_TRUE(daemon_.waitForTrace(QStringLiteral("Successfully completed backup"), 2, kRunsBound))
      << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.waitForSchedulerState("0"));

  // The trace shows the two jobs in archive order, each launched after the one before completed
  // (an item may be taken up on two ticks, as the daily look-up of the account's servers may
  // make the first give way).
  const QString trace = daemon_.trace();
  const QList<TracedLaunch> launches = tracedLaunches(trace);
  ASSERT_EQ(launches.size(), 2) << trace.toStdString();
  EXPECT_EQ(launches[0].itemTime, missed.scheduleTime().toString(Qt::ISODate));
  EXPECT_EQ(launches[1].itemTime, rearmed.toString(Qt::ISODate));
  EXPECT_TRUE(launches[1].previousCompleted) << trace.toStdString();
  EXPECT_FALSE(trace.contains(
      QStringLiteral("Initiating a configured schedule (%1)").arg(skipped.scheduleTime().toString(Qt::ISODate))));
  // The service has one report of each job, both successful.
  ASSERT_TRUE(vztest::waitUntil([&] { return world_.standin.service.events("session-record").size() >= 2; },
                                vztest::kRunBound));
  const QJsonArray records = world_.standin.service.events("session-record");
  EXPECT_EQ(records.size(), 2);
  for (const QJsonValue& record : records) EXPECT_EQ(record.toObject().value("status").toString(), "Success");

  // Each item reads its next time ahead, the two that ran at their times of day.
  items = vztest::DaemonInstance::schedules();
  ASSERT_EQ(items.size(), 3);
  for (const Item& each : items) {
    EXPECT_EQ(each.status(), Item::Scheduled);
    EXPECT_GT(each.scheduleTime(), kScheduleStart);
  }
  EXPECT_EQ(items[0].scheduleTime().time(), skipped.scheduleTime().time());

  // The account had never been listed: the first upkeep pass after the sign-in lists it and
  // records when, and no later pass lists it again. Each run queues the account for a pass; the
  // two runs may share one pass when the second starts before the poll comes round.
  const QString lastEnd = QStringLiteral("Successfully completed backup");
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        const QString now = daemon_.trace();
        return now.indexOf(QStringLiteral("Exit of updateDatabase"), now.lastIndexOf(lastEnd)) >= 0;
      },
      vztest::kRunBound))
      << daemon_.trace().toStdString();
  EXPECT_EQ(daemon_.trace().count(QStringLiteral("Start of performListingUsingCGIScript")), 1);
  const QString details = settings::applicationFilePath(QStringLiteral("LDBDetailsFilePath"),
                                                        settings::path_form::kUserStandardized, e2etest::kAccount);
  EXPECT_FALSE(ldb::ldbDetailForKey(details, ldb::kLDBDetailLoginDateKey).toString().isEmpty());
}

class SleepAndWake : public EndToEnd {
 protected:
  bool inhibitorTaken(int calls) {
    return vztest::waitUntil(
        [&] { return world_.logind.inhibitCalls().size() == calls && world_.logind.heldInhibitors() == 1; },
        vztest::DaemonInstance::kTickBound);
  }
  bool inhibitorReleased() {
    return vztest::waitUntil([&] { return world_.logind.heldInhibitors() == 0; }, vztest::DaemonInstance::kTickBound);
  }
};

TEST_F(SleepAndWake, WithoutAJobTheWakeRequestIsTheEarliestItemAheadAndNoneWhenSwitchedOff) {
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules(
      {item(kScheduleStart.addSecs(3 * 3600)), item(kScheduleStart.addSecs(3600))}));
  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(inhibitorTaken(1));
  EXPECT_TRUE(world_.logind.inhibitCalls().first().startsWith(QStringLiteral("sleep ")));
  EXPECT_TRUE(world_.logind.inhibitCalls().first().endsWith(QStringLiteral(" delay")));

  world_.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  QVariantList requests = vztest::DaemonInstance::wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toMap().value("Time").toDateTime(), kScheduleStart.addSecs(3600));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW2");
  EXPECT_FALSE(requests[0].toMap().value("Accepted").toBool());

  world_.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(2));

  // "SleepWakeupModeKey" NO: the daemon still lets the sleep go on, but asks for no wake-up.
  ASSERT_TRUE(
      platform::plist::writeFile(preferencesPath(), QVariantMap{{settings::prefkeys::kSleepWakeupMode, false}}));
  world_.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  EXPECT_EQ(vztest::DaemonInstance::wakeRequests().size(), 1);
  world_.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(3));
}

TEST_F(SleepAndWake, WithAJobRunningTheWakeRequestIsFortySecondsOn) {
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kScheduleStart), item(kScheduleStart.addSecs(3600))}));
  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  ASSERT_TRUE(inhibitorTaken(1));

  world_.logind.announcePrepareForSleep(true);
  ASSERT_TRUE(inhibitorReleased());
  const QVariantList requests = vztest::DaemonInstance::wakeRequests();
  ASSERT_EQ(requests.size(), 1);
  const QDateTime wake = requests[0].toMap().value("Time").toDateTime();
  // 40 s after the daemon's now, which started at kScheduleStart and ran on since.
  EXPECT_GE(wake, kScheduleStart.addSecs(40));
  EXPECT_LE(wake, kScheduleStart.addSecs(40 + 600));
  EXPECT_EQ(requests[0].toMap().value("Trace").toString(), "FW1");

  world_.logind.announcePrepareForSleep(false);
  ASSERT_TRUE(inhibitorTaken(2));
  EXPECT_EQ(daemon_.schedulerState(), "1");
  EXPECT_TRUE(daemon_.isRunning());
}

TEST_F(SleepAndWake, PowerAfterScheduledJobPowersOffOnceTheReportIsOut) {
  // A full link, its throttle as the preferences' first start writes it: the run is short. The
  // user chose power-off after scheduled jobs, and desktop notifications; the rest of the
  // preferences stay as the sign-in left them.
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  ASSERT_TRUE(setFullThrottle());
  QVariantMap preferences = platform::plist::readDictionary(preferencesPath());
  preferences.insert(settings::prefkeys::kPowerAfterScheduledJob, true);
  preferences.insert(settings::prefkeys::kDesktopNotification, true);
  ASSERT_TRUE(platform::plist::writeFile(preferencesPath(), preferences));
  Item job = item(kScheduleStart);
  job.setSendEmailNotification(true);
  job.setEmailids(QStringLiteral("owner@e2e.test"));
  job.setDisplayDesktopNotification(true);
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({job}));

  // What had reached the service and the desktop when logind was asked to power off.
  qsizetype mails = -1, records = -1, notifications = -1;
  world_.logind.onPowerCall([&](const QString&) {
    mails = world_.standin.service.events("notification").size();
    records = world_.standin.service.events("session-record").size();
    notifications = world_.notifications.received.size();
  });

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return !world_.logind.powerCalls().isEmpty(); }, std::chrono::seconds(300)))
      << daemon_.trace().toStdString();
  EXPECT_EQ(world_.logind.powerCalls(), QStringList{"PowerOff false"});
  EXPECT_EQ(daemon_.schedulerState(), "0");
  // The report was out before: the e-mail (which tells of the power-off), the session record and
  // the desktop notification, whose console user the daemon took from logind's seat0.
  ASSERT_EQ(mails, 1);
  EXPECT_EQ(records, 1);
  EXPECT_EQ(notifications, 1);
  const QJsonObject mail = world_.standin.service.events("notification").at(0).toObject();
  EXPECT_TRUE(mail.value("CONTENT").toString().contains("now Mac is shutting down"))
      << QJsonDocument(mail).toJson().toStdString();
  const QStringList reads = world_.logind.seatAndSessionCalls();
  EXPECT_TRUE(reads.contains("Get org.freedesktop.login1.Seat.ActiveSession /org/freedesktop/login1/seat/seat0"))
      << reads.join(", ").toStdString();
  EXPECT_TRUE(reads.contains("GetAll org.freedesktop.login1.Session /org/freedesktop/login1/session/c1"))
      << reads.join(", ").toStdString();
  expectOwnerOnlyAndNoSecrets({daemon_.pid()});
}

}  // namespace
