// The endings of the main application's runs on a run double: their session lines, alerts and
// sheets, the hand-off codes, the cancel, the clean-up once per run, and the report record with
// its escaping, its upload once per run and the report time.
#include "app/runs/RunEnding.h"
#include "IdleServices.h"

#include "QuietRunHosts.h"
#include "RunHostDoubles.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "common/network/OnlineLogController.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/Opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using runs::RunEnding;

// The run: real progress records and error classification, engines that never start.
class FakeTransfer : public RunEnding::Transfer,
                     public vztest::QuietEnginePairHost,
                     public vztest::QuietRunProgressHost,
                     public vztest::QuietEngineErrorsHost {
 public:
  run::EnginePair& engines() override { return pair; }
  run::RunProgress& progress() override { return records; }
  run::EngineErrors& errors() override { return errs; }
  QList<RunEnding::RestoredFile> takeRestoredFiles() override { return {}; }
  void writeRestoredFile(const RunEnding::RestoredFile&) override {}
  bool isBackupRunning() override { return backupRunning; }
  void setBackupRunning(bool running) override { backupRunning = running; }
  bool isListWriterRunning() const override { return false; }
  // The start and the completion of the enumeration read one flag here, so a test moves both
  // together: done = false stands for lists still being built, and setFilesEnumerationDone() ends
  // that state for good.
  bool filesEnumerationDone() const override { return done; }
  void setFilesEnumerationDone() override { done = true; }
  bool filesEnumerationComplete() const override { return done; }
  // Starts no engine. The number is noted so that the retry test can check which engine the ending
  // asked to start again.
  void processLoadSharingForEngine(int engine) override { started << engine; }
  void stopElapsedClock() override { ++clockStops; }
  // RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return pair.engine(engine); }
  bool isEngineRunning(int engine) override { return pair.engine(engine).isRunning(); }
  double secondsSinceStart() override { return 1; }

  // The cast picks the engine pair's host out of the several bases this class has. The pair is
  // declared before the records and the errors and so exists before them; runner() and
  // isEngineRunning() reach into it.
  run::EnginePair pair{nullptr, *static_cast<run::EnginePair::Host*>(this)};
  run::RunProgress records{*this};
  run::EngineErrors errs{*this, {}};
  // The defaults describe a running backup whose file lists are finished, the state in which an
  // engine's end may complete the run. Tests clear one or the other to reach the other paths.
  bool backupRunning = true, done = true;
  int clockStops = 0;
  QList<int> started;
};

class FakeDatabase : public vztest::IdleLocalDatabase {
 public:
  void insertRecord(const QVariantMap&, Engine engine, bool flush) override {
    // Records without the flush are dropped, so the call list holds only the final flush of the
    // engine that ended, in order with the hand-off codes that follow it.
    if (flush) calls << QString("flush %1").arg(engine == Engine::One ? 1 : 2);
  }
  void notifyDaemonWithOpCode(const QString& code) override { calls << code; }
  void updateQuotaDetailsFromLDB() override { calls << "quota from ldb"; }
  // Gives the failure out once and leaves an empty text behind. A failure set for one run
  // therefore cannot reach the next one, which the last part of the failed-records test relies on.
  QString takeRecordsFailure() override { return std::exchange(recordsFailure, {}); }
  QStringList calls;
  QString recordsFailure;
};

class FakeTunnel : public vztest::IdleTunnel {
 public:
  void cleanExecutables() override { ++stops; }
  int stops = 0;
};

class FakeRemote : public vztest::IdleRemote {
 public:
  void refreshRemoteServer() override { ++refreshes; }
  int refreshes = 0;
};

class FakeNeighbours : public vztest::QuietRunNeighbours {
 public:
  void sheetDidEnd(int code, const QString& context) override { sheets << context; }
  bool isQuotaExceeded() override { return quota; }
  void hideProgressWindow() override { ++closed; }
  bool isDisconnect() override { return disconnect; }
  // One-shot like the real question's name suggests to its caller: the first call returns the flag
  // and clears it, so a second end would no longer see a log-out pending.
  bool takeUpdateLdbOnDisconnect() override { return std::exchange(ldbOnDisconnect, false); }
  void showSessionLog() override { ++logsShown; }
  QStringList sheets;
  bool quota = false, disconnect = false, ldbOnDisconnect = false;
  int closed = 0, logsShown = 0;
};

class FakeSearch : public vztest::QuietRunSearch {
 public:
  // The error stays set until the ending clears it through clearTransferError(), so a test that
  // wants several failed ends in a row has to set it again before each one.
  bool transferError() override { return error; }
  void clearTransferError() override { error = false; }
  void performSearch() override { calls << "again"; }
  void stopSearchEngine() override { calls << "stop"; }
  void searchDidFinish() override { calls << "finished"; }
  void searchTheTAVFile() override { calls << "tav"; }
  void searchTheFile() override { calls << "classic"; }
  bool error = false;
  QStringList calls;
};

class RunEndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands still from here on. Delays pass only through advance(), so a test can check
    // the state before a pause and after it without waiting.
    platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    auto database = std::make_unique<FakeDatabase>();
    // The plain pointer is taken before the move because services_ becomes the owner. It stays
    // usable as long as services_ keeps the double, which is the whole test. The tunnel and the
    // remote follow the same pattern.
    db_ = database.get();
    services_.localDatabase = std::move(database);
    auto t = std::make_unique<FakeTunnel>();
    tunnel_ = t.get();
    services_.tunnel = std::move(t);
    auto r = std::make_unique<FakeRemote>();
    remote_ = r.get();
    services_.remote = std::move(r);
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.title;
      alertTexts_ << r.text;
      // Runs before the answer is returned, so the hook sees the run exactly as it stands while
      // the message is still open.
      if (onAlert_) onAlert_();
      return answer_;
    });
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url.toLocalFile();
      return true;
    });
    // Holds the characters that XML reserves, so a report that wrote the name without escaping
    // would no longer parse.
    platform::setComputerNameForTesting(QString("Lab & <Co>"));
    sessionFile_ = root_.path() + "/session.txt";
    start_.userName = "ann";
    start_.sessionFile = sessionFile_;
    start_.paths.processFolder = root_.path() + "/run";
    // Ten files considered is the base of the figures below: with 6 successes, 10 - 6 = 4 files
    // remain, reported as in sync or as not transferred depending on whether there were failures.
    start_.totalFileCount = 10;
    QDir().mkpath(start_.paths.processFolder);
    ending_.reports().account().userName = "ann";
    ending_.reports().account().rootUserFolder = root_.path() + "/root";
    // Names a tool that does not exist under the state root, so no real program is run for the
    // report's upload.
    ending_.reports().account().executorPath = root_.path() + "/no-tool";
    ending_.reports().account().remoteFolderName = [](const QString&) { return QString("LAB_MAC"); };
  }
  void TearDown() override {
    // Must come first: an upload still in progress works in the folders under root_, which is
    // removed after this method, and it may still need the settings that are reset below.
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    // The responder and the open handler are global and capture this fixture. Left in place, they
    // would point to a destroyed object when a later test raises an alert or opens a folder.
    platform::setAlertResponder({});
    platform::setOpenHandler({});
    platform::setComputerNameForTesting(std::nullopt);
    platform::Clock::reset();
  }
  // Moves the fixed clock by the given milliseconds, then handles events twice: the first pass
  // runs what has become due, the second what those handlers posted in turn.
  void advance(qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  QString session() { return QString::fromUtf8(platform::readWholeFile(sessionFile_)); }
  QString reportFolder() { return root_.path() + "/root/SessionUpload/LAB/"; }
  // The record of the run, once its deferred upload has been handed on.
  // The run's record, once its program's upload queue has appended it to the day file.
  QString dayFile() {
    // The order matters. The upload is posted to the event loop, so it has to be handed on first;
    // waiting before that would find an empty queue and return without a record.
    QCoreApplication::processEvents();
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    const QStringList xml = QDir(reportFolder()).entryList({"*.xml"}, QDir::Files);
    // No record gives an empty string, so a missing report shows up as a failed text check. Only
    // the first file by name is read, which is enough because the fixed date keeps a test on one
    // day.
    return xml.isEmpty() ? QString() : QString::fromUtf8(platform::readWholeFile(reportFolder() + xml.first()));
  }

  vztest::ScopedStateRoot root_;
  session::Services services_ = vztest::idleServices();
  FakeDatabase* db_ = nullptr;
  FakeTunnel* tunnel_ = nullptr;
  FakeRemote* remote_ = nullptr;
  FakeTransfer transfer_;
  FakeNeighbours neighbours_;
  FakeSearch search_;
  // Built from the four objects above it, so it has to stay declared after them; it is then also
  // destroyed before them. SetUp() puts the doubles into services_ only later, so the ending has
  // to look its services up when it uses them.
  RunEnding ending_{transfer_, services_, neighbours_, search_};
  RunEnding::Start start_;
  QString sessionFile_;
  std::function<void()> onAlert_;  // while an alert waits for its answer
  QStringList alerts_, alertTexts_, opened_;
  // Each alert is answered with its first button unless a test changes this value.
  int answer_ = platform::kAlertFirstButtonReturn;
};

TEST_F(RunEndingTest, ABackupCompletesWithItsLinesCodesAndOneReport) {
  ending_.startRun(start_);
  transfer_.records.mSuccessCount = 6;
  ending_.processFinishedOfEngine(1);

  const QString text = session();
  EXPECT_TRUE(text.contains("Successfully completed backup")) << text.toStdString();
  EXPECT_TRUE(text.contains("Number of files considered for backup: 10  file(s)"));
  EXPECT_TRUE(text.contains("Number of files backed up: 6  file(s)"));
  EXPECT_FALSE(text.contains("not transferred"));
  // The person stays signed in: the end of a run is no log-out.
  EXPECT_FALSE(text.contains("has logged out"));
  // The order is the rule: the engine's records are flushed before the daemon gets its code, and
  // the quota is read from the local database last.
  EXPECT_EQ(db_->calls, QStringList({"flush 1", "bckp", "quota from ldb"}));
  EXPECT_FALSE(transfer_.backupRunning);
  EXPECT_EQ(settings::CancelFile::contents(), "3");

  // The record, every value escaped: the computer name's "&" and "<" leave it well-formed.
  const QString record = dayFile();
  // The day file is a row of records without a common root. The reader accepts only one root
  // element, so the text is wrapped before parsing.
  QXmlStreamReader xml("<records>" + record + "</records>");
  QString computer, status, optype;
  // The loop also ends at a parse error, since atEnd() is true then as well. Only the hasError()
  // check below tells a complete read from a broken one.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"status") status = xml.readElementText();
    if (xml.name() == u"optype") optype = xml.readElementText();
    if (xml.name() == u"content") computer = xml.readElementText();
  }
  ASSERT_FALSE(xml.hasError()) << record.toStdString();
  EXPECT_EQ(status, "Success");
  EXPECT_EQ(optype, "Interactive Backup");
  EXPECT_TRUE(computer.contains("Computer Name : Lab & <Co>!!!Interactive backup completed successfully.!!!"))
      << computer.toStdString();
  // 10 considered less 6 backed up leaves 4, and without failures these count as in sync.
  EXPECT_TRUE(computer.contains("Number of files found to be in sync: 4 file(s).!!!"));
  EXPECT_TRUE(QFile::exists(reportFolder() + "BackupTime.txt"));

  ending_.sendNotificationReports("Interactive backup failed.");  // a second report of the run
  // The day file is compared whole: a second report would have been appended and made it longer.
  EXPECT_EQ(dayFile(), record);
}

// A backup's end tells its result as the message shows it, with the way to the session log: done,
// done with files that failed, or stopped by the connection; nothing while logging out. Its
// figures are the session log's count lines (10 files considered, 6 backed up).
TEST_F(RunEndingTest, ABackupsEndTellsItsResultWithTheWayToTheSessionLog) {
  struct Case {
    const char* what;
    int failures;
    bool connectionLost, loggingOut;
    QString title, text;
  };
  // The failed-files row shows where its figure comes from: mFailureCount is 2, yet the message
  // says 4 not transferred, which is 10 considered less 6 backed up. An empty title means that no
  // message may appear.
  const Case cases[] = {
      {"done", 0, false, false, "Backup completed", "Files backed up: 6. Files already up to date: 0."},
      {"files failed", 2, false, false, "Backup completed with errors",
       "Files backed up: 6. Files not transferred: 4. The session log names each file and why."},
      {"connection lost", 0, true, false, "Backup could not be completed",
       "Unable to connect to the server. Try later. Files backed up: 6. Files not transferred: 0."},
      {"logging out", 0, false, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one fixture, so what the previous row left behind (messages, error flags, the
    // ended backup) is put back before the next run starts.
    alerts_.clear();
    alertTexts_.clear();
    neighbours_.logsShown = 0;
    neighbours_.disconnect = c.loggingOut;
    transfer_.errs.resetForRun();
    transfer_.backupRunning = true;
    ending_.startRun(start_);
    transfer_.records.mSuccessCount = 6;
    transfer_.errs.mFailureCount = c.failures;
    if (c.connectionLost) {
      // Both engines are given a count of 15, and this alone makes the end read as a lost
      // connection. The retry test uses a count of 1 and still gets its retry.
      ending_.finish().setRetryCount(1, 15);
      ending_.finish().setRetryCount(2, 15);
    }
    ending_.cleanUpSection();
    // The message is not raised inside cleanUpSection() but afterwards from the event loop, so
    // without this step the list would still be empty.
    advance(10);
    if (c.title.isEmpty()) {
      EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
      continue;
    }
    ASSERT_EQ(alerts_, QStringList{c.title});
    EXPECT_EQ(alertTexts_, QStringList{c.text});
    // The first button ("Show Session Log") was pressed: the session log shows.
    EXPECT_EQ(neighbours_.logsShown, 1);
  }
}

// A full disk kept the run's records from the local database: the user is told, and neither
// the session log nor the run's report says the backup succeeded; a later run starts clean.
TEST_F(RunEndingTest, ABackupWhoseRecordsCouldNotBeWrittenIsNoSuccess) {
  const QString told =
      "The local backup database could not record this backup: no space left on the disk. The records are kept and "
      "written once there is room again.";
  // A run can end through an engine or through the clean-up, and both ways have to ask the
  // database for a records failure. The same checks therefore run once for each.
  for (const bool throughCleanUp : {false, true}) {
    SCOPED_TRACE(throughCleanUp ? "the clean-up's end" : "the engines' end");
    // Session text and day file grow from run to run. Without removing them, the second pass would
    // count the first pass's line as well and find its record first.
    QFile::remove(sessionFile_);
    QDir(reportFolder()).removeRecursively();
    alertTexts_.clear();
    transfer_.backupRunning = true;
    ending_.startRun(start_);
    transfer_.records.mSuccessCount = 6;
    db_->recordsFailure = "no space left on the disk";
    if (throughCleanUp)
      ending_.cleanUpSection();
    else
      ending_.processFinishedOfEngine(1);

    const QString text = session();
    EXPECT_FALSE(text.contains("Successfully completed backup")) << text.toStdString();
    EXPECT_EQ(text.count(told), 1) << text.toStdString();
    QCoreApplication::processEvents();  // the message comes once the end's steps are over
    // The whole list is compared, so a completion message shown beside this one would fail the
    // test too.
    EXPECT_EQ(alertTexts_, QStringList{told});
    const QString record = dayFile();
    EXPECT_TRUE(record.contains("<status>Failure</status>")) << record.toStdString();
    EXPECT_TRUE(record.contains("Interactive backup could not be completed. Reason: the local backup database could "
                                "not record it (no space left on the disk)."))
        << record.toStdString();
    EXPECT_FALSE(record.contains("completed successfully")) << record.toStdString();
  }
  // The next run whose records are written is a success again.
  QFile::remove(sessionFile_);
  // recordsFailure is not reset here: the previous end already took it, and that is what lets this
  // run succeed.
  QDir(reportFolder()).removeRecursively();
  transfer_.backupRunning = true;
  ending_.startRun(start_);
  ending_.processFinishedOfEngine(1);
  EXPECT_TRUE(session().contains("Successfully completed backup"));
  EXPECT_TRUE(dayFile().contains("<status>Success</status>"));
}

// Nothing was sent and nothing failed (every file in sync): no not-transferred line; the counts
// are written once per run, so a later call adds nothing.
TEST_F(RunEndingTest, ABackupWithoutFailuresLogsItsCountsOnce) {
  // mSuccessCount stays at 0, so none of the 10 files was sent. The missing line shows that it
  // depends on failures and not on the difference between the two counts.
  ending_.startRun(start_);
  ending_.processFinishedOfEngine(1);

  const QString text = session();
  EXPECT_TRUE(text.contains("Successfully completed backup")) << text.toStdString();
  EXPECT_TRUE(text.contains("Number of files considered for backup: 10  file(s)")) << text.toStdString();
  EXPECT_FALSE(text.contains("not transferred")) << text.toStdString();
  ending_.logFileTransferCounts();
  EXPECT_EQ(session(), text);
}

TEST_F(RunEndingTest, AnEncryptionFailureEndsWithoutTheDaemon) {
  ending_.startRun(start_);
  transfer_.errs.mISEncFailedCount = 1;
  ending_.processFinishedOfEngine(2);
  EXPECT_TRUE(session().contains("Encryption verification failed"));
  // Not even the flush happens on this path, so neither records nor a code reach the database from
  // a run whose encryption check failed.
  EXPECT_TRUE(db_->calls.isEmpty());
  // SetUp() created this folder, so its absence proves that the end of the run removed it.
  EXPECT_FALSE(QFileInfo::exists(start_.paths.processFolder));
  EXPECT_EQ(tunnel_->stops, 1);
}

TEST_F(RunEndingTest, MaintenanceEndsWithItsLineReportAndTheRemoteErrorSheet) {
  ending_.startRun(start_);
  transfer_.errs.mAccountUnderMaintenanceErrFlag = true;
  ending_.processFinishedOfEngine(1);
  // Lets the delayed messages come due first. Checked earlier, the empty alert list would prove
  // nothing.
  advance(2000);
  EXPECT_TRUE(session().contains("Backup operation stopped"));
  EXPECT_TRUE(alerts_.isEmpty());  // no cancel alert
  EXPECT_EQ(db_->calls, QStringList({"flush 1", "bckp", "quota from ldb"}));
  EXPECT_TRUE(dayFile().contains("Reason: Account is under maintenance.")) << dayFile().toStdString();
  EXPECT_TRUE(dayFile().contains("<status>Failure</status>"));
  EXPECT_EQ(remote_->refreshes, 0);

  // Under maintenance while running: the clean-up, once, with the sheet of the common sheet end.
  RunEnding::Start again = start_;
  ending_.startRun(again);
  transfer_.errs.mAccountUnderMaintenanceErrFlag = true;
  // The second call stands for another end arriving after the clean-up has begun. It must add
  // neither a sheet nor a session line.
  ending_.cleanUpSection();
  ending_.cleanUpSection();
  QCoreApplication::processEvents();
  EXPECT_EQ(neighbours_.sheets, QStringList({"Remote Error"}));
  // The session file still holds the first run's text, so a count of 1 also shows that the first
  // end did not write this line.
  EXPECT_EQ(session().count("Account is under maintenance \n"), 1);
}

TEST_F(RunEndingTest, ACancelEndsWithItsAlertUnlessLoggingOut) {
  for (bool loggingOut : {false, true}) {
    alerts_.clear();
    db_->calls.clear();
    neighbours_.disconnect = loggingOut;
    transfer_.errs.resetForRun();
    transfer_.backupRunning = true;
    // Starts with unfinished lists on purpose. The cancel has to mark them as done, because an
    // engine's end with the lists open only exits and would never reach the cancel's message.
    transfer_.done = false;
    ending_.startRun(start_);
    ending_.cancelBackupProcess();
    EXPECT_EQ(settings::CancelFile::contents(), "3");
    EXPECT_TRUE(transfer_.done);
    EXPECT_TRUE(ending_.isCancelled());
    // The message comes once the run has ended: its line, its records, its tunnel.
    QString sessionAtAlert;
    QStringList callsAtAlert;
    // Stays at -1 if no alert comes, so the comparison below fails instead of passing by chance.
    int tunnelStopsAtAlert = -1;
    // The double counts stops over both passes, so only the growth since this point belongs to the
    // current run.
    const int tunnelStops = tunnel_->stops;
    // The alert list alone cannot show when the message came. The hook copies session, database
    // calls and tunnel stops while the message is open, which proves that the run's end was
    // already complete.
    onAlert_ = [&] {
      sessionAtAlert = session();
      callsAtAlert = db_->calls;
      tunnelStopsAtAlert = tunnel_->stops;
    };
    ending_.processFinishedOfEngine(1);
    advance(2000);
    QCoreApplication::processEvents();
    // The hook captures variables of this loop pass by reference and must be gone before they are,
    // or a later alert would write to dead objects.
    onAlert_ = nullptr;
    EXPECT_EQ(alerts_, loggingOut ? QStringList() : QStringList({"Backup canceled!"})) << loggingOut;
    if (!loggingOut) {
      EXPECT_EQ(sessionAtAlert.count("Backup operation canceled by user"), 1) << sessionAtAlert.toStdString();
      EXPECT_EQ(callsAtAlert, QStringList({"flush 1", "bckp", "quota from ldb"}));
      EXPECT_GT(tunnelStopsAtAlert, tunnelStops);
    }
    // Holds in both passes: logging out suppresses the message, but not the flush and the hand-off
    // to the daemon.
    EXPECT_EQ(db_->calls, QStringList({"flush 1", "bckp", "quota from ldb"}));
    // The end of the run clears the cancel mark, so the next run does not begin as canceled.
    EXPECT_FALSE(ending_.isCancelled());
  }
  // Both passes write to the same session file, so each line is expected once per run, two in all.
  EXPECT_EQ(session().count("Backup operation canceled by user"), 2);
  EXPECT_EQ(session().count("Clicked on cancel"), 2);
  EXPECT_TRUE(dayFile().contains("Interactive backup could not be completed. Reason: Operation canceled by user."));
}

TEST_F(RunEndingTest, ARestoreCompletesWithItsSheetAndRevealsTheFolder) {
  start_.restore = true;
  start_.report.restoreFolder = root_.path() + "/restored";
  QDir().mkpath(start_.report.restoreFolder);
  transfer_.backupRunning = false;
  ending_.startRun(start_);
  transfer_.records.mSuccessCount = 10;
  ending_.processFinishedOfEngine(1);
  EXPECT_TRUE(alerts_.isEmpty());  // after the 2 s pause
  advance(2000);
  EXPECT_EQ(alerts_, QStringList({"Diviviz era Zid"}));
  EXPECT_TRUE(session().contains("Restore completed"));
  // A restore adds nothing to the local database and gives the daemon no code, unlike a backup's
  // end.
  EXPECT_TRUE(db_->calls.isEmpty());
  // No file manager answers on the test bus: the folder opens.
  ASSERT_TRUE(vztest::waitUntil([&] { return !opened_.isEmpty(); }));
  EXPECT_EQ(opened_, QStringList({start_.report.restoreFolder}));
  EXPECT_TRUE(dayFile().contains("<optype>Interactive Restore</optype>"));
}

TEST_F(RunEndingTest, AnEndAfterALogOutHandsTheDatabaseOver) {
  ending_.startRun(start_);
  neighbours_.ldbOnDisconnect = true;
  transfer_.done = false;  // the lists are not done: the end only exits
  ending_.processFinishedOfEngine(2);
  // The flush still comes first, but the log-out code takes the place of the backup code, and no
  // quota is read.
  EXPECT_EQ(db_->calls, QStringList({"flush 2", "dscn"}));
}

TEST_F(RunEndingTest, TheRetryFallsBackToADirectConnection) {
  start_.tunnel = true;
  ending_.startRun(start_);
  transfer_.pair.settings().values.tunnel = true;
  ending_.finish().setRetryCount(1, 1);
  // Only engine 1 is marked for a retry. The later check on engine 2's flag shows that the
  // fallback marks the other engine as well.
  transfer_.errs.setRetryFlag(1, true);
  ending_.processFinishedOfEngine(1);
  // The tunnel is stopped at once, before any time passes; the change of settings and the restart
  // wait for the clock.
  EXPECT_EQ(tunnel_->stops, 1);
  // After 3 s the tunnel is off both in the engines' settings and in the stored preferences. The
  // restart comes within the next 10 s, so a failure here tells which of the two steps is missing.
  advance(3000);
  EXPECT_FALSE(transfer_.pair.settings().values.tunnel);
  EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(false));
  EXPECT_TRUE(transfer_.errs.retryFlag(2));
  advance(10000);
  // Exactly one start, for the engine that ended, even though both carry the retry flag by now.
  EXPECT_EQ(transfer_.started, QList<int>({1}));
  EXPECT_EQ(transfer_.records.display().engineOneRetry, "Retrying...");
}

TEST_F(RunEndingTest, QuotaNoticesAreGivenOncePerRun) {
  ending_.startRun(start_);
  // The two notices share one mark per run: the first gives its sheet, alert and session line, and
  // the second, called right after it, adds nothing.
  ending_.writeQuotaExceededDetailsToLogSendNotification();
  ending_.writeHardLimitDetailsToLogSendNotification();
  QCoreApplication::processEvents();
  EXPECT_EQ(neighbours_.sheets, QStringList({"Quota Exceeded"}));
  EXPECT_EQ(alerts_, QStringList({"Quota Exceeded"}));
  EXPECT_TRUE(
      session().contains("Unable to continue the backup as your Backup set exceeded the allocated quota limit."));
  EXPECT_FALSE(session().contains("One or more files"));
}

// The search runner's end: a failed transfer searches again up to three times, then the results
// are handed on; a storage-service account under maintenance is told so.
TEST_F(RunEndingTest, TheSearchEndsAfterAtMostThreeRetries) {
  ending_.startRun(start_);
  transfer_.errs.mIsSearch = true;
  // Four failed ends for three allowed retries: ends 1 to 3 each search again, and the fourth
  // stops the search and hands on the results although the error is still set.
  for (int end = 0; end < 4; ++end) {
    // Set again in each pass because the ending may clear it; otherwise the later ends would count
    // as successful and the limit would not be reached.
    search_.error = true;
    ending_.processFinishedOfEngine(2);
  }
  EXPECT_EQ(search_.calls, QStringList({"again", "again", "again", "stop", "classic"}));
  // The end of a search is not the end of a backup, so nothing is flushed and no code is sent.
  EXPECT_TRUE(db_->calls.isEmpty());

  search_.calls.clear();
  search_.error = false;
  start_.tav = true;
  ending_.startRun(start_);
  // Maintenance goes before the results: the search is stopped and finished, and neither the tav
  // nor the classic file is searched.
  transfer_.errs.mAccountUnderMaintenanceErrFlag = true;
  ending_.processFinishedOfEngine(2);
  EXPECT_EQ(search_.calls, QStringList({"stop", "finished"}));
  // The list was not cleared in between, so the single entry also shows that the four failed ends
  // above raised no alert.
  EXPECT_EQ(alerts_, QStringList({"Diviviz era Zid"}));
}

}  // namespace
