// The daemon's reporter on its own, with a double of its host: the texts, the e-mail report as the
// stand-in service receives it, the desktop notifications through a fake notification server (and
// the panel when none answers), the power-off and sleep requests, the missed-backup count and
// alert, and the error report.
#include "FakeNotificationServer.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/network/NetworkTrust.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/job/JobState.h"
#include "daemon/reports/PowerActions.h"
#include "daemon/reports/ReportTexts.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/BackupFailureWindow.h"
#include "daemon/windows/NotificationPanel.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/Opener.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "widgets/SessionLogWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using vztest::at;

TEST(ReportTexts, SubjectsSentencesAndMessages) {
  // The counter in brackets is success out of total minus in-sync: 100 - 40 = 60 gives "60 of 60".
  // It is left out when nothing was copied, when everything was in sync, and when success exceeds
  // the difference, as 61 does against 60.
  struct Subject {
    int total, inSync, success;
    const char* subject;
  } subjects[] = {
      {100, 40, 60, "Scheduled backup email notification [ann] [Backed up file(s): 60 of 60]"},
      {100, 40, 0, "Scheduled backup email notification [ann]"},
      {100, 100, 0, "Scheduled backup email notification [ann]"},
      {100, 40, 61, "Scheduled backup email notification [ann]"},
  };
  for (const Subject& s : subjects) EXPECT_EQ(reports::emailSubject("ann", s.total, s.inSync, s.success), s.subject);

  // Days outrank minutes, so 1 day and 5 minutes reads "1 day". Units are cut to whole numbers (90
  // minutes is 1 hour, 45 days is 1 month), but years keep one decimal: 400 / 365 gives 1.1.
  // Exactly 60 minutes takes the singular without "(s)", and the year argument can change the
  // opening words. Trailing blanks are part of the expected text.
  struct Sentence {
    qint64 days, minutes;
    int year;
    const char* sentence;
  } sentences[] = {
      {0, 90, 2026, "Backup job will start in next 1 hour(s)"},
      {0, 60, 2026, "Backup job will start in next 1 hour"},
      {0, 59, 2026, "Backup job will start in next 59 minute(s)"},
      {0, 0, 2026, "Backup job will start immediately"},
      {1, 5, 2026, "Backup job will start in next 1 day"},
      {6, 0, 2026, "Backup job will start in next 6 day(s)"},
      {45, 0, 2026, "Backup job will start in next 1 month(s) "},
      {400, 0, 2026, "Backup job will start in next 1.1 year(s) "},
      {400, 0, 2028, "Your backup job will start in next 1.1 year(s) "},
  };
  for (const Sentence& s : sentences) EXPECT_EQ(reports::nextJobSentence(s.days, s.minutes, s.year), s.sentence);
  // The flag picks the form: true puts "Your" in front, false names the account at the end. Both
  // add the full stop.
  EXPECT_EQ(reports::notificationTitle("Backup job will start in next 1 hour(s)", true, "ann"),
            "Your Backup job will start in next 1 hour(s).");
  EXPECT_EQ(reports::notificationTitle("Backup job will start immediately", false, "bob"),
            "Backup job will start immediately for the account 'bob'.");
  // A quota of zero must not be divided by and gives 0; use above the quota is capped, so 300 of
  // 100 is 100.
  EXPECT_EQ(reports::usedPercentage(10, 0), 0);
  EXPECT_EQ(reports::usedPercentage(37, 100), 37);
  EXPECT_EQ(reports::usedPercentage(300, 100), 100);

  reports::DesktopFacts facts;
  facts.message = "Backup completed successfully";
  facts.scheduleTime = at(9, 58);
  EXPECT_EQ(reports::desktopMessage(facts),
            "Backup for 'Backup set', scheduled at time :Dec 14, 2026 09:58:00 AM Backup completed successfully");
  // The same facts object is carried through the checks below, so flags set earlier still count.
  // The cut-off time is written without padding: 21:05:00 appears as 21:5:0.
  facts.cutOff = true;
  facts.cutOffTime = at(21, 5, 0);
  EXPECT_TRUE(reports::desktopMessage(facts).endsWith("stopped due to cut-off time (21:5:0) set by you."));
  facts.cutOff = false;
  // Stopping at the quota yields a null string, meaning there is no message. The exceeded flag is
  // then added while this one is still set, which shows that it takes precedence.
  facts.stoppedAtQuota = true;
  EXPECT_TRUE(reports::desktopMessage(facts).isNull());
  facts.quotaExceeded = true;
  EXPECT_EQ(reports::desktopMessage(facts), reports::kQuotaExceededText);
}

// Keeps the requests in call order and reports success without touching the machine. Both methods
// leave the error string alone.
class RecordingPower : public reports::PowerActions {
 public:
  bool powerOff(QString*) override {
    calls << "PowerOff";
    return true;
  }
  bool suspend(QString*) override {
    calls << "Suspend";
    return true;
  }
  QStringList calls;
};

// The other parts around the reporter: a quota and a next job as the test sets them; what the
// reporter hands on is recorded. The daemon's files are alice's, of the account "ann" (the
// fixture's context).
struct ReporterHost {
  // Notes which account was asked about before answering with the value the test has set.
  bool isQuotaExceeded(const QString& account) {
    quotaAsked << account;
    return quotaExceeded;
  }

  bool quotaExceeded = false;
  std::optional<VudizuvScheduleItem> next;
  QStringList quotaAsked, uploads;
  int attributeUploads = 0;
};

// Holds one reporter and everything it reads or calls. Tests steer it through the preferences
// file, the job facts and the host double, and read the outcome from the recorded lists, the
// shared state or files on disk.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    platform::Clock::setFixed(at(10, 0));
    reports::Reporter::System system;
    system.power = power_;
    system.startProgram = [this](const QString& program) {
      started_ << program;
      return true;
    };
    // These hooks read the host double at the moment of the call, so a test may change the quota
    // or the next job after the reporter has been built.
    system.quotaExceeded = [this](const QString& account) { return host_.isQuotaExceeded(account); };
    system.nextJob = [this] { return host_.next; };
    context_.setAccountNames("ann", "ann");
    reporter_ = std::make_unique<reports::Reporter>(context_, state_, quota_, system);
    // What the reporter tells the other parts to do after a report is recorded.
    QObject::connect(reporter_.get(), &reports::Reporter::sessionRecordDue,
                     [this](const QString& message) { host_.uploads << message; });
    QObject::connect(reporter_.get(), &reports::Reporter::attributeListsDue, [this] { ++host_.attributeUploads; });
    job_.item = item("ann", at(9, 58));
    job_.account = job_.login = "ann";
    job_.startTime = at(9, 58, 7);
    job_.validUser = true;
    // Links and files the reporter opens are noted here instead of starting a desktop application.
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url.toString();
      return true;
    });
  }
  // The handlers and the clock belong to the whole process. The open handler captures this
  // fixture, and a test's alert responder may capture its locals, so neither may outlive the test.
  void TearDown() override {
    platform::setOpenHandler({});
    platform::setAlertResponder({});
    platform::Clock::reset();
  }

  static VudizuvScheduleItem item(const QString& account, const QDateTime& time, int frequency = 2) {
    VudizuvScheduleItem i;
    i.setUsername(account);
    i.setVudizuvUserName(account);
    i.setScheduleTime(time);
    i.setFrequency(frequency);
    i.setEmailids(account + "@example.test");
    return i;
  }
  QString path(int id) { return context_.pathForApplicationFile(id); }
  // An assertion inside a helper leaves the helper, not the calling test, which then runs on with
  // the failure recorded. Several preference keys used in this file end in a blank, and that blank
  // is part of the key.
  void preferences(const QVariantMap& values) {
    ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::ApplicationPreferenceFile), values));
  }
  void store(const QList<VudizuvScheduleItem>& items) {
    ASSERT_TRUE(writeToArchivedFile(items, path(daemonfile::SchedulerSettingsFile), kSchedulesKey));
  }
  // The path is a template filled with the account, which gives each account a counter file of its
  // own.
  QString failureFile(const QString& account) {
    return daemonfile::fillTemplate(path(daemonfile::BackupFailCountFilePath), {account});
  }
  QVariantMap failureCounts(const QString& account) { return platform::plist::readDictionary(failureFile(account)); }
  // Stands for the start of another job: without it the reporter treats further texts as belonging
  // to a job already reported.
  void newReport() { state_.report.mSentOnce = false; }

  // Order matters here: the quota object is given the context and the state, and the reporter is
  // given all three, so they are declared first and destroyed after it.
  vztest::StandinSetup world_;
  std::shared_ptr<RecordingPower> power_ = std::make_shared<RecordingPower>();
  ReporterHost host_;
  DaemonContext context_{[] { return QStringLiteral("alice"); }};
  JobState state_;
  QuotaFile quota_{context_, state_};
  reports::JobFacts job_;
  std::unique_ptr<reports::Reporter> reporter_;
  QStringList started_, opened_;
};

TEST_F(Reports, EmailOnFailureOnlyIsSentForAFailureWithItsLogExtractWhole) {
  job_.item->setSendEmailNotification(true);
  job_.item->setNotifyOnFailure(true);
  // The item's settings say what the user wants, while this flag in the shared state says that a
  // mail is still due. It drops to false once the mail has been handled.
  state_.report.memailNotify = true;
  const QString sessionFile = world_.root.path() + "/session.log";
  // The ampersand and equals sign would split a form field if the text were sent unencoded. The
  // comparison of the whole content further down would then fail.
  vztest::writeText(sessionFile, "copied a&b=c.txt\nlast line");
  job_.sessionFile = sessionFile;

  reporter_->sendNotificationReports(job_, "Backup completed successfully");
  EXPECT_TRUE(state_.report.memailNotify);  // no failure: nothing was sent

  newReport();
  job_.total = 100;
  job_.success = 60;
  job_.failure = 1;
  // The in-sync number comes from the shared state, not from the job facts. With 100 considered
  // and 60 copied it makes the subject read 60 of 60, even though one file failed.
  state_.report.mFileInSyncCount = 40;
  reporter_->sendNotificationReports(job_, reports::kSomeFilesNotBackedUp);
  EXPECT_FALSE(state_.report.memailNotify);
  ASSERT_TRUE(vztest::waitUntil([&] { return !world_.service.events("notification").isEmpty(); }));
  const QJsonArray events = world_.service.events("notification");
  ASSERT_EQ(events.size(), 1);
  const QJsonObject mail = events.first().toObject();
  EXPECT_EQ(mail.value("script").toString(), "/cgi-bin/Notify_email_vudizuv");
  EXPECT_EQ(mail.value("userAgent").toString(), "Diviviz Era Zid");
  EXPECT_EQ(mail.value("EMAIL").toString(), "ann@example.test");
  EXPECT_EQ(mail.value("SUBJECT").toString(),
            "Scheduled backup email notification [ann] [Backed up file(s): 60 of 60]");
  // The start time is the job's 09:58:07 and the end time is the fixed clock's 10:00:00. The text
  // is compared character by character, so its odd spacing and missing line breaks count too.
  const QString expected =
      "        \nDear Diviviz era Zid User (ann),\n        \nComputer Name : " + platform::computerName() +
      "\n\nBackup for 'Backup set', scheduled at time : 12/14/2026 09:58:00 AM   " + reports::kSomeFilesNotBackedUp +
      "\n        \nBackup Start Time : 12/14/2026 09:58:07 AM \nBackup End Time : 12/14/2026 10:00:00 AM \n"
      "        \nNumber of files considered for backup: 100 file(s) \nNumber of files backed up now: 60 file(s) \n"
      "Number of files not transferred: 1  file(s)Number of files found to be in sync: 40  file(s) \n"
      "        \n        \nRegards, \nDiviviz era Zid Support \n Error Log \n \n \n \n \n \n \n"
      "\n-------------- Log Extract ----------\n\ncopied a&b=c.txt\nlast line\n";
  EXPECT_EQ(mail.value("CONTENT").toString(), expected);
  // The confirmation is added to the session log after the extract was taken, since the mail above
  // does not contain it. It arrives through the event loop, hence the pumping.
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return vztest::readText(sessionFile).contains("Email notification has been sent to : ann@example.test");
  }));
}

// The run's record goes up with every text but the blank one, and not after the account's clean-up;
// the grading texts go only to the record, everything else reports once per job.
TEST_F(Reports, TheRecordGoesUpForEachTextAndTheReportsOncePerJob) {
  struct Case {
    const char* message;
    bool cleanedUp, uploaded, reported;
  } cases[] = {
      {"Backup failed.", false, true, false},
      {"Backup completed successfully*.", false, true, false},
      {"  ", false, false, true},
      {"Completed Successfully", true, false, true},
      {"Completed Successfully", false, true, true},
  };
  // With desktop notifications off, the rows below need neither a notification server nor the
  // panel.
  preferences({{"DesktopNotificationKey ", false}});
  for (const Case& c : cases) {
    newReport();
    host_.uploads.clear();
    host_.attributeUploads = 0;
    job_.cleanedUp = c.cleanedUp;
    reporter_->sendNotificationReports(job_, c.message);
    EXPECT_EQ(host_.uploads, c.uploaded ? QStringList{c.message} : QStringList{}) << c.message;
    // A grading text leaves the flag unset, so the closing text that follows it can still send the
    // job's reports.
    EXPECT_EQ(state_.report.mSentOnce, c.reported) << c.message;
    EXPECT_EQ(host_.attributeUploads, c.reported ? 1 : 0) << c.message;
  }
  reporter_->sendNotificationReports(job_, "Completed Successfully");
  EXPECT_EQ(host_.attributeUploads, 1);  // the job's reports went out already
}

TEST_F(Reports, DesktopNotificationsGoToTheServerWithTheNextJobAndActions) {
  // The double has to be on the bus before the reporter sends, or the report would go to the
  // panel.
  FakeNotificationServer server;
  ASSERT_TRUE(server.registerOnBus());
  preferences({{"DesktopNotificationKey ", true}});
  // 11:30 is 90 minutes after the fixed 10:00, which the title cuts down to 1 hour.
  host_.next = item("ann", at(11, 30));
  // This text produces two notifications: the job's report and a separate one about the lost
  // connection. The wait below is therefore for two.
  reporter_->sendNotificationReports(job_, "network Error");
  ASSERT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return server.received.size() >= 2;
  }));
  ASSERT_EQ(server.received.size(), 2);
  const auto& first = server.received[0];
  EXPECT_EQ(first.summary, "Your Backup job will start in next 1 hour(s).");
  EXPECT_TRUE(
      first.body.startsWith("Backup for 'Backup set', scheduled at time :Dec 14, 2026 09:58:00 AM network Error\n"
                            "Account Name       : ann\nQuota Information : "))
      << first.body.toStdString();
  EXPECT_TRUE(first.body.endsWith("\nScheduled Time     : Dec 14, 2026 11:30:00 AM"));
  EXPECT_EQ(first.actions, (QStringList{"view-logs", "View Logs"}));
  // In milliseconds, which makes two minutes.
  EXPECT_EQ(first.expireTimeout, 120000);
  EXPECT_TRUE(server.received[1].body.startsWith(" Unable to establish connection with the server.\n"));
  // No panel window may exist beside a notification the server has accepted, or the user would see
  // the report twice.
  EXPECT_EQ(reporter_->notificationDisplayController().displayWindow(), nullptr);

  // The quota message offers the upgrade, which opens the account's upgrade page.
  newReport();
  host_.quotaExceeded = true;
  reporter_->sendNotificationReports(job_, "Backup completed successfully");
  ASSERT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return server.received.size() == 3;
  }));
  EXPECT_EQ(server.received[2].actions, (QStringList{"view-logs", "View Logs", "upgrade", "Upgrade"}));
  // The third notification is the one offering the upgrade; the first two were the network error's
  // pair.
  server.invokeAction(3, "upgrade");
  ASSERT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !opened_.isEmpty();
  }));
  // Just the beginning is compared, up to the quota parameter, whose value is left open.
  EXPECT_TRUE(opened_.first().startsWith("https://www.vudizuv.test/vudizuve/jsp/VPEUpgradeApp.jsp?username=ann&quota="))
      << opened_.first().toStdString();
}

TEST_F(Reports, WithoutANotificationServerThePanelShowsTheReport) {
  preferences({{"DesktopNotificationKey ", true}});
  reporter_->sendNotificationReports(job_, "Backup completed successfully");
  DisplayController& panel = reporter_->notificationDisplayController();
  // The window appears once the attempt to reach a server has failed, so it is not there straight
  // after the call.
  ASSERT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return panel.displayWindow() != nullptr;
  }));
  EXPECT_TRUE(panel.displayWindow()->message().endsWith("Backup completed successfully"));
  // The host double has no next job here, which gives this text in place of a start time.
  EXPECT_EQ(panel.displayWindow()->nextJob(), "No scheduled backup job(s)");

  // Notifications off in the preferences: nothing more is shown.
  panel.close();
  // Without this the once-per-job rule alone would keep the panel away, and the check would say
  // nothing about the preference.
  newReport();
  preferences({{"DesktopNotificationKey ", false}});
  reporter_->sendNotificationReports(job_, "Backup completed successfully");
  QCoreApplication::processEvents();
  EXPECT_EQ(panel.displayWindow(), nullptr);
}

TEST_F(Reports, PowerOffAndSleepAfterAJobGoToLogind) {
  const QString sessionFile = world_.root.path() + "/session.log";
  job_.sessionFile = sessionFile;
  // With no preference stored, a finished job must leave the computer on.
  reporter_->checkForSystemShutdown(job_);
  EXPECT_TRUE(power_->calls.isEmpty());

  preferences({{"PowerAfterScheduledJob ", true}});
  reporter_->checkForSystemShutdown(job_);
  EXPECT_EQ(power_->calls, QStringList{"PowerOff"});
  EXPECT_TRUE(vztest::readText(sessionFile).contains(reports::kShutdownText));

  // A computer woken for the job goes back to sleep 40 s after the report.
  power_->calls.clear();
  state_.report.mDidMachineWakeUp = true;
  reporter_->sendNotificationReports(job_, "  ");
  // The two steps bracket the delay: nothing at 39 s, and the request is due at 41 s. Moving the
  // clock does not deliver the timer by itself; events have to be processed as well.
  platform::Clock::advance(39000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(power_->calls.isEmpty());
  platform::Clock::advance(2000);
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !power_->calls.isEmpty();
  }));
  EXPECT_EQ(power_->calls, QStringList{"Suspend"});
  // The wake-up mark is used up by the request, so it does not carry over to a later job.
  EXPECT_FALSE(state_.report.mDidMachineWakeUp);
}

TEST_F(Reports, MissedBackupsAreCountedFromTheSecondDayAndAlertedAtTheThreshold) {
  const VudizuvScheduleItem job = item("ann", at(9, 58));
  // The threshold is stored per account, under the account's name: the alert is due at a count of
  // 3.
  preferences({{"ann", QVariantMap{{"BackupFailTextFieldValue", 3}}}});
  reporter_->writeBackupFailureCountToFile(job, "Login Failure");
  QVariantMap counts = failureCounts("ann");
  // The first miss creates the file with a count of 0 and the job's time, from which later days
  // are counted.
  EXPECT_EQ(counts.value("BackuoFailCount").toInt(), 0);
  EXPECT_EQ(counts.value("ScheduleTime").toDateTime(), at(9, 58));
  // Readable and writable by its owner alone.
  EXPECT_EQ(vztest::modeOf(failureFile("ann")), 0600);
  reporter_->writeBackupFailureCountToFile(job, "Login Failure");
  EXPECT_EQ(failureCounts("ann").value("BackuoFailCount").toInt(), 0);  // the same day

  // Each step is exactly 24 hours, so the counts are 1 and 2. Both are below the threshold of 3,
  // and the window stays hidden.
  for (int day = 1; day <= 2; ++day) {
    platform::Clock::advance(24 * 3600 * 1000LL);
    reporter_->writeBackupFailureCountToFile(job, "Login Failure");
    EXPECT_EQ(failureCounts("ann").value("BackuoFailCount").toInt(), day);
    reporter_->checkBackupFailureNotification(job);
    EXPECT_FALSE(reporter_->backupFailureWindow().isVisible());
  }
  // The third further day brings the count to 3, which reaches the threshold and shows the window.
  platform::Clock::advance(24 * 3600 * 1000LL);
  reporter_->writeBackupFailureCountToFile(job, "Login Failure");
  reporter_->checkBackupFailureNotification(job);
  BackupFailureWindow& window = reporter_->backupFailureWindow();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.mainText(),
            "\n\n\nThe scheduled backup has not taken place for the past 3 day(s) for the account 'ann'.");
  EXPECT_EQ(window.windowTitle(), "Vudizuv Username : ann");
  // Showing the alert starts a new round: the count returns to 0 and the stored time is removed,
  // so the same misses are not announced again.
  counts = failureCounts("ann");
  EXPECT_EQ(counts.value("BackuoFailCount").toInt(), 0);
  EXPECT_FALSE(counts.contains("ScheduleTime"));
  window.close();

  // Far beyond what the window shows: the count is reset without it.
  ASSERT_TRUE(platform::plist::writeFile(
      failureFile("ann"),
      QVariantMap{{"BackuoFailCount", 100}, {"BackupFailUser", "ann"}, {"ScheduleTime", at(9, 0)}}));
  reporter_->checkBackupFailureNotification(job);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(failureCounts("ann").value("BackuoFailCount").toInt(), 0);

  // Another account's count is neither counted nor shown.
  const QVariantMap others{{"BackuoFailCount", 5}, {"BackupFailUser", "bob"}, {"ScheduleTime", at(9, 0, 0, 1)}};
  ASSERT_TRUE(platform::plist::writeFile(failureFile("ann"), others));
  reporter_->writeBackupFailureCountToFile(job, "Backup failed");
  reporter_->checkBackupFailureNotification(job);
  // The whole dictionary is compared, so neither the count, the user nor the time may have been
  // rewritten.
  EXPECT_EQ(failureCounts("ann"), others);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(Reports, TheAlertsLinksOpenTheMonitorsSchedulesAndTheReminderNamesTheAccount) {
  reporter_->displayNoScheduledJobsAlert("ann");
  BackupFailureWindow& window = reporter_->backupFailureWindow();
  EXPECT_EQ(window.mainText(), "\nUser: 'ann'\n\nYou have not scheduled any backup jobs. To protect your data "
                               "automatically, we recommend you to schedule your important files/folder for backup.");
  EXPECT_TRUE(window.assistanceText().startsWith("For assistance, email us at "));
  // No schedules have been stored yet, so the click finds no job for the account and must not
  // start the monitor.
  window.clickHereButton()->click();  // no job of the account: nothing happens
  EXPECT_TRUE(started_.isEmpty());

  store({item("ann", at(18, 0))});
  window.clickHereButton()->click();
  // The click leaves a mark in the account's counter file and then starts the monitor program. The
  // file thus holds more than the count, and code that rewrites it has to keep that in mind.
  EXPECT_TRUE(failureCounts("ann").value("ViewScheduleDetails").toBool());
  EXPECT_EQ(started_, QStringList{path(daemonfile::MonitorExecPath)});

  // "view the logs?": the session logs, newest first, opened with the desktop's application.
  const QString logs = path(daemonfile::SessionLogsFolderPath);
  ASSERT_TRUE(QDir().mkpath(logs));
  // The names carry month, day, year and time, so the 14th has to come before the 13th in the
  // list.
  vztest::writeText(logs + "/Schedule 12-13-2026-09-00-00", "older");
  vztest::writeText(logs + "/Schedule 12-14-2026-09-00-00", "newer");
  window.viewLogButton()->click();
  DisplayController& panel = reporter_->notificationDisplayController();
  ASSERT_NE(panel.sessionLogWindow(), nullptr);
  EXPECT_TRUE(panel.sessionLogWindow()->isVisible());
  ASSERT_EQ(panel.sessionLogArray().size(), 2);
  const QString newest = panel.sessionLogArray().first().filePath;
  EXPECT_TRUE(newest.endsWith("Schedule 12-14-2026-09-00-00"));
  // The test selects nothing itself, so opening and deleting both act on the newest entry.
  // Deleting removes the file from disk as well as the row, taking the list from 2 to 1.
  panel.openSelectedSessionLogs();
  EXPECT_EQ(opened_, QStringList{QUrl::fromLocalFile(newest).toString()});
  panel.deleteSelectedSessionLogs();
  EXPECT_FALSE(QFileInfo::exists(newest));
  EXPECT_EQ(panel.sessionLogArray().size(), 1);
}

TEST_F(Reports, TheErrorReportIsOneMultipartPartWithTheFiveLogs) {
  QStringList alerts;
  // Each alert is answered with its first button at once, as a real one would hold up the test,
  // and its text is kept for comparison.
  platform::setAlertResponder([&](const platform::AlertRequest& request) {
    alerts << request.text;
    return platform::kAlertFirstButtonReturn;
  });
  reporter_->displayNoScheduledJobsAlert("ann");
  reporter_->backupFailureWindow().sendErrorReportButton()->click();
  ErrorReportFormWindow& form = reporter_->errorReportWindow();
  // The account named in the alert is carried over into the form.
  EXPECT_EQ(form.userNameField->text(), "ann");
  EXPECT_EQ(form.subjectField->text(), "Diviviz era Zid user feedback");

  struct Case {
    const char* email;
    const char* message;
    const char* alert;
  } cases[] = {
      {"", "help", "Enter an email address "},
      {"not an address", "help", "Provide a valid email address"},
      {"ann@example.test", " \n ", "Enter your feedback/query."},
  };
  // The checks run in order: address present, address well formed, then message. Blanks and line
  // breaks alone count as no message. Each failure stops before sending, which the empty event
  // list after the loop confirms.
  for (const Case& c : cases) {
    form.emailField->setText(c.email);
    form.messageArea->setPlainText(c.message);
    reporter_->sendErrorReport();
    EXPECT_EQ(alerts.value(alerts.size() - 1), c.alert);
  }
  EXPECT_TRUE(world_.service.events("errorreport").isEmpty());

  // One of the five logs gets content, so the report can be seen to carry a log's text and not
  // just its heading.
  vztest::writeText(localizedPath("DaemonTraceFilePath"), "daemon trace line");
  form.messageArea->setPlainText("Backups & restores = broken");
  form.sendButton->click();
  // Read without waiting: the request is complete by the time the click returns.
  const QJsonArray events = world_.service.events("errorreport");
  ASSERT_EQ(events.size(), 1);
  const QJsonObject report = events.first().toObject();
  EXPECT_EQ(report.value("contentType").toString(), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
  EXPECT_EQ(report.value("userAgent").toString(), "Diviviz  Era Zid");
  EXPECT_EQ(report.value("user_email").toString(), "ann@example.test");
  EXPECT_EQ(report.value("SUBJECT").toString(), "Diviviz era Zid user feedback");
  const QString text = report.value("errorreport").toString();
  EXPECT_TRUE(text.startsWith("<<< USER FEEDBACK FROM DIVIVIZ ERA ZID version ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Diviviz era Zid Username: ann \n"));
  EXPECT_TRUE(text.contains("\nBackups & restores = broken\n"));
  // Each search starts where the previous heading was found, so the headings must come in this
  // order. A missing one gives -1, which fails the first comparison because -1 is not greater than
  // 0 - 1.
  qsizetype at = 0;
  for (const char* header : {"Daemon Session Log", "Interactive Session Log", "Interactive Trace Log",
                             "Daemon Trace Log", "Monitor Trace Log"}) {
    const qsizetype found = text.indexOf(QString("-------------- %1 ----------\n").arg(header), at);
    EXPECT_GT(found, at - 1) << header;
    at = found;
  }
  EXPECT_TRUE(text.contains("daemon trace line"));
  EXPECT_TRUE(text.endsWith(QString(96, '*') + "\n"));
  EXPECT_FALSE(form.isVisible());
}

// The panel alone, on the daemon's clock.
TEST(NotificationPanel, OneAtATimeAtTheTopRightForItsTwoMinutes) {
  platform::Clock::setFixed(at(10, 0));
  DisplayController controller;
  controller.displayMessage({{"Message", reports::kQuotaExceededText},
                             {"Title", "Your Backup job will start in next 1 hour(s)."},
                             {"Subtitle1", "Account Name       : ann"},
                             {"UsedQuota", " 37"}});
  // A guarded pointer, which turns null when the window is deleted. The test uses it to tell
  // hiding from real destruction.
  QPointer<DisplayWindow> first = controller.displayWindow();
  ASSERT_TRUE(first);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // 448 is the width of 428 plus a margin of 20. On a screen 1920 wide the window starts at 1472
  // and ends 20 short of the right edge, 40 below the top.
  EXPECT_EQ(first->geometry(), QRect(screen.width() - 448, 40, 428, 264));
  // The blank in front of the number is trimmed before the percent sign is added.
  EXPECT_EQ(first->progressView().text(), "37 %");
  EXPECT_TRUE(first->hasUpgradeButton());
  EXPECT_EQ(first->subField(1), "Account Name       : ann");
  EXPECT_EQ(first->subField(3), "");

  platform::Clock::advance(60000);
  controller.displayMessage({{"Message", "Backup completed successfully"}});
  // Deferred deletions are not carried out by plain event processing outside an event loop, so
  // they are delivered explicitly here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  DisplayWindow* second = controller.displayWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->hasUpgradeButton());
  // A message without a used quota falls back to zero.
  EXPECT_EQ(second->progressView().text(), "0 %");

  // The first window's two minutes would have ended 60 s into this step. The second must survive
  // that and stay until its own 120 s are over: still there at 119 s, gone after 121 s.
  platform::Clock::advance(119000);
  QCoreApplication::processEvents();
  EXPECT_EQ(controller.displayWindow(), second);
  platform::Clock::advance(2000);
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return controller.displayWindow() == nullptr;
  }));
  platform::Clock::reset();
}

// The missed-backup window's error report through the daemon's own reporter host, against a
// stand-in service that refuses it first: a refusal is a failure the user is told of, with the
// form and its text kept; the same report then goes through and the form closes.
TEST(ErrorReportToTheService, ARefusedReportIsNoSuccessAndKeepsTheForm) {
  vztest::StandinSetup world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  resetStringTableForTesting();
  common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  QStringList alerts;
  platform::setAlertResponder([&](const platform::AlertRequest& request) {
    alerts << request.text;
    return platform::kAlertFirstButtonReturn;
  });

  // The controller builds and owns its reporter. The factory below keeps a plain pointer to it,
  // valid for as long as the controller lives.
  reports::Reporter* reporter = nullptr;
  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  system.reporter = [&reporter](DaemonContext& context, JobState& state, const QuotaFile& quota,
                                reports::Reporter::System parts) {
    auto made = std::make_unique<reports::Reporter>(context, state, quota, std::move(parts));
    reporter = made.get();
    return made;
  };
  VudizuvDaemonController controller(system);
  ASSERT_NE(reporter, nullptr);

  reporter->displayNoScheduledJobsAlert("ann");
  reporter->backupFailureWindow().sendErrorReportButton()->click();
  ErrorReportFormWindow& form = reporter->errorReportWindow();
  form.emailField->setText("ann@example.test");
  form.messageArea->setPlainText("My backups stopped");

  // Collects the status of each report request in the order received, so a refused attempt shows
  // up even though it leaves no event.
  const auto notifyReplies = [&] {
    QList<int> statuses;
    for (const QJsonValue& r : world.service.requests())
      if (r.toObject().value("path").toString().contains("Notify_unicode"))
        statuses << r.toObject().value("status").toInt();
    return statuses;
  };
  // The fault applies to one matching request and is then used up, which lets the second click
  // through without removing it.
  ASSERT_TRUE(
      world.service.addFault({{"target", "web"}, {"match", "Notify_unicode"}, {"action", "status:503"}, {"times", 1}}));
  form.sendButton->click();
  EXPECT_EQ(notifyReplies(), QList<int>{503});
  EXPECT_EQ(alerts, QStringList{"Report couldn't be sent successfully.Try again"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.messageArea->toPlainText(), "My backups stopped");
  EXPECT_TRUE(world.service.events("errorreport").isEmpty());

  // Nothing is typed again: the second attempt sends what the form has kept.
  form.sendButton->click();
  EXPECT_EQ(notifyReplies(), (QList<int>{503, 200}));
  // The count stays at the one alert from the refusal, so a report that goes through brings up
  // none.
  EXPECT_EQ(alerts.size(), 1);
  ASSERT_EQ(world.service.events("errorreport").size(), 1);
  EXPECT_TRUE(world.service.events("errorreport")
                  .first()
                  .toObject()
                  .value("errorreport")
                  .toString()
                  .contains("My backups stopped"));
  EXPECT_FALSE(form.isVisible());
  // The responder refers to the local list of alerts and must be gone before that list is.
  platform::setAlertResponder({});
}

}  // namespace
