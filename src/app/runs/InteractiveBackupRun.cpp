#include "app/runs/InteractiveBackupRun.h"

#include "common/logs/KVLogger.h"
#include "common/run/AccountValues.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"

#include <QFile>

#include <sys/stat.h>

namespace runs {

void InteractiveBackupRun::Controller::trace(const QString& line) { KVLogger::logInteractiveTrace(line); }

// The run core's hosts for the progress records and the error texts: the run's engines, its
// start time, the Controller and the Database.
class InteractiveBackupRun::Reports : public run::RunProgress::Host, public run::EngineErrors::Host {
 public:
  explicit Reports(InteractiveBackupRun& run) : run_(run), errors(*this, {}) {}

  // run::RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return run_.engines_.engine(engine); }
  bool isEngineRunning(int engine) override { return run_.engines_.engine(engine).isRunning(); }
  double secondsSinceStart() override {
    return startedMs < 0 ? 0 : double(platform::Clock::currentMSecsSinceEpoch() - startedMs) / 1000.0;
  }
  void insertRecord(const QVariantMap& record, int engine) override {
    run_.database_.insertRecord(record, engine == 1 ? Database::Engine::One : Database::Engine::Two, false);
  }
  void sessionLine(const QString& line) override { run_.controller_.sessionLine(line); }
  void operationMessage(const QString& line) override { run_.controller_.operationMessage(line); }
  void backedUpFile(const QString& path) override { run_.controller_.backedUpFile(path); }

  // run::EngineErrors::Host
  void trace(const QString& line, bool) override { run_.controller_.trace(line); }
  void sessionFileLine(const QString& line) override { run_.controller_.sessionLine(line); }
  void closeBackupProgressWindow() override { run_.controller_.closeBackupProgressWindow(); }
  void stopEngines() override { run_.controller_.stopEngines(); }
  void cleanUpSection() override { run_.controller_.cleanUpSection(); }
  void accountEnded() override {
    run_.controller_.resetRetries();
    run_.backupRunning_ = false;
  }
  // A closed account's message is already in the session file and its schedules are gone; the
  // run then ends as any other and its end report tells how far it came.
  void accountClosed(const QString&) override {}
  // Only a scheduled run looks the servers up again after a network error.
  void lookUpServers(bool) override {}

  InteractiveBackupRun& run_;
  run::RunProgress progress{*this};
  run::EngineErrors errors;
  qint64 startedMs = -1;
};

InteractiveBackupRun::InteractiveBackupRun(Controller& controller, Database& database,
                                           VudizuvProcessLibController* engineController)
    : controller_(controller),
      database_(database),
      engines_(engineController, *this),
      reports_(std::make_unique<Reports>(*this)) {
  QObject::connect(&elapsedClock_, &platform::ClockTimer::timeout, [this] { elapsedTick(); });
}

run::RunProgress& InteractiveBackupRun::progress() { return reports_->progress; }
run::EngineErrors& InteractiveBackupRun::errors() { return reports_->errors; }

void InteractiveBackupRun::startClockIfStopped() {
  if (reports_->startedMs < 0) reports_->startedMs = platform::Clock::currentMSecsSinceEpoch();
  if (!elapsedClock_.isActive()) elapsedClock_.start(1000, true);
}

void InteractiveBackupRun::elapsedTick() {
  // Stopped with the engines (the run's end, a wait before a retry); the next start goes on.
  if (!engines_.engine(1).isRunning() && !engines_.engine(2).isRunning()) {
    elapsedClock_.stop();
    return;
  }
  reports_->progress.updateBackupRestoreScreenTime(1.0);
  controller_.showProgress(reports_->progress.display());
}

void InteractiveBackupRun::updateProgress(const QString& text, VudizuvProcessLib* runner) {
  if (text.isEmpty()) return;
  reports_->progress.parseOutput(text, engines_.engineNumber(runner));
  controller_.showProgress(reports_->progress.display());
}

void InteractiveBackupRun::getError(const QString& text, VudizuvProcessLib* runner) {
  reports_->errors.getError(text, engines_.engineNumber(runner), runner->terminationStatus());
}

void InteractiveBackupRun::engineEnded(VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0) return;  // the search runner names no error file here
  parseErrorFileforEngine(n);
}

void InteractiveBackupRun::parseErrorFileforEngine(int engine) {
  const int n = engine == 1 ? 1 : 2;
  reports_->errors.parseErrorFileforEngine(n, engines_.settings().paths.engine(n).errorFile,
                                           engines_.engine(n).terminationStatus());
}

InteractiveBackupRun::~InteractiveBackupRun() {
  backupRunning_ = false;  // a walk still going ends at its next entry
  waitForListWriter();
}

void InteractiveBackupRun::prepare(const run::RunPaths& paths, const Account& account) {
  waitForListWriter();
  account_ = account;
  engines_.resetForRun();
  auto& s = engines_.settings();
  s.paths = paths;
  s.direction = run::Direction::Backup;
  s.password = account.password;
  s.bandwidthArguments = account.bandwidthArguments;
  s.values = run::accountCommandValues(account, paths, account.tunnel,
                                       account.multipleMac ? account.multipleMacFolder : QString());
  quota_ = std::make_unique<run::QuotaDryRun>(
      run::QuotaDryRun::Account::of(s.values, account.password, account.checksQuota), paths.engines,
      [this](const QString& line) { trace(line); });
  quota_->mTotalAvailableQuota = account.freeQuotaMB;
  rules_ = run::ExclusionRules(account.exclusions, account.excludeHiddenFiles);
  filesEnumerationDone_ = false;
  filesEnumerationComplete_ = false;

  reports_->startedMs = -1;
  elapsedClock_.stop();
  reports_->progress.resetForRun(false);
  reports_->progress.tav = account.tav;
  // The used figure the run keeps up to date starts from the account's, not from nothing: the
  // run's end stores it as the account's used quota.
  reports_->progress.mUsedQuotaSize = account.usedQuotaMB;
  reports_->errors.resetForRun();
  run::EngineErrors::Settings& e = reports_->errors.settings();
  e.tav = account.tav;
  e.executorPath = account.executerPath;
  e.accountName = account.accountName;
  e.loginName = account.user;
  e.schedulesArchive = account.schedulesArchive;
  e.loggedInUsersList = account.loggedInUsersList;
}

void InteractiveBackupRun::waitForListWriter() { writer_.wait(); }

void InteractiveBackupRun::writeSessionStart(const QStringList& paths) {
  platform::runOnMainThreadAndWait([&] {
    controller_.sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
    if (account_.multipleMac)
      controller_.sessionLine(QStringLiteral("Multiple Mac Backup option has been enabled : %1").arg(account_.multipleMacFolder));
    controller_.sessionLine(KVLocalizedString(QStringLiteral("Content of the current backup set: ")) +
                            paths.join(QStringLiteral("; ")) + u'\n');
  });
}

void InteractiveBackupRun::writeBackupsetObjectsToFile(const QStringList& paths) {
  waitForListWriter();
  backupRunning_ = true;
  writer_.start([this, paths] { runListWriter(paths); });
}

void InteractiveBackupRun::runListWriter(const QStringList& paths) {
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile"));
  writeSessionStart(paths);
  const run::RunPaths& files = engines_.settings().paths;
  platform::makeDirectories(files.processFolder);
  // The run folder holds the plain key: owner-only, whatever mode it had.
  ::chmod(QFile::encodeName(files.processFolder).constData(), 0700);
  if (account_.tav && !account_.defaultKey) {
    QString error;
    if (!platform::writeFileAtomically(files.privateKeyFile, account_.privateKey.toUtf8(), &error))
      trace(QStringLiteral("The key file could not be written: %1").arg(error));
  }
  run::ChunkListWriter writer(*this, rules_, {files}, engines_.mBackupsetFileCount);
  listResult_ = writer.run(paths);
  platform::runOnMainThreadAndWait([this] {
    // The unreadable folders get their "Error:" lines when the run's errors are reported.
    errors().setPermissionDeniedFolders(listResult_.permissionDeniedFolders);
    controller_.listWritten(listResult_.skippedFiles, listResult_.fileExcluded);
  });
  // A list whose first chunk could not be written started no engine: no engine end will come.
  const bool nothingStarted = listResult_.ending == run::ChunkListWriter::Ending::WriteFailed &&
                              !listResult_.enginesStarted[0] && !listResult_.enginesStarted[1];
  if (listResult_.ending == run::ChunkListWriter::Ending::NoChunk || nothingStarted) {
    backupRunning_ = false;
    trace(QStringLiteral("Closing process window.3"));
    platform::runOnMainThreadAndWait([this] {
      controller_.closeBackupProgressWindow();
      controller_.logFileTransferCounts();
      errors().writePermissionDeniedFoldersToLog();
      // Nothing was sent because exclusions left every selected file out: the user is told why
      // and where to change it, not left with a run that did nothing visible.
      if (listResult_.ending == run::ChunkListWriter::Ending::NoChunk && listResult_.fileExcluded &&
          listResult_.totalFileCount == 0) {
        controller_.sessionLine(KVLocalizedString(QString::fromLatin1(kAllExcludedLine)));
        platform::AlertRequest notice;
        notice.style = platform::AlertRequest::Style::Informational;
        notice.title = KVLocalizedString(QString::fromLatin1(kAllExcludedTitle));
        notice.text = KVLocalizedString(QString::fromLatin1(kAllExcludedText));
        notice.buttons = {KVLocalizedString(QStringLiteral("OK"))};
        notice.sheet = true;
        platform::runAlert(notice);
      }
      controller_.logoutStr();
      database_.notifyDaemonWithOpCode(QStringLiteral("bckp"));
    });
  }
  const auto ending = listResult_.ending;
  if (ending == run::ChunkListWriter::Ending::Normal || ending == run::ChunkListWriter::Ending::NoChunk) {
    filesEnumerationComplete_ = true;
    trace(QStringLiteral("Exit of writeBackupsetObjectsToFile"));
  }
}

void InteractiveBackupRun::chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) {
  platform::runOnMainThreadAndWait([&] {
    // The files in no chunk are files not transferred: the run cannot end as a success.
    errors().mFailureCount += int(unlistedFiles);
    errors().mIsErrorInTransferFlag = true;
    controller_.sessionLine(run::ChunkListWriter::writeFailureLine(chunkPath, error));
  });
}

void InteractiveBackupRun::startEngine(int engine, const QString& chunkPath) {
  platform::runOnMainThreadAndWait([&] {
    if (!backupRunning_) return;  // the run ended meanwhile (a cancel, or the run going away)
    if (engine == 1)
      fireBackupProcessForEnginge1WithFile(chunkPath);
    else
      fireBackupProcessForEnginge2WithFile(chunkPath);
  });
}

void InteractiveBackupRun::stoppedByCancel(int where) {
  if (!engines_.engine(1).isRunning() && !engines_.engine(2).isRunning()) {
    trace(QStringLiteral("Closing process window.%1").arg(where));
    platform::runOnMainThreadAndWait([this] { controller_.closeBackupProgressWindow(); });
    backupRunning_ = false;
    trace(where == 1 ? QStringLiteral("Set to retry counts zero called from write backup set objects to file function")
                     : QStringLiteral("Set to retry counts zero called from write backup set objects to file1 function"));
    platform::runOnMainThreadAndWait([this] { controller_.resetRetries(); });
  }
}

void InteractiveBackupRun::stoppedByQuota() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    controller_.logFileTransferCounts();
    controller_.writeQuotaExcededDetailsToLogSendnotification();
    controller_.resetRetries();
    database_.insertRecord({}, Database::Engine::One, true);
    database_.insertRecord({}, Database::Engine::Two, true);
  });
  backupRunning_ = false;
}

void InteractiveBackupRun::finishedWithoutChunk() {
  // Handled once the writer has returned its result (the unreadable folders are in it).
}

void InteractiveBackupRun::fireBackupProcessForEnginge1WithFile(const QString& chunk) {
  if (account_.tav) return TAVfireBackupProcessForEngine(1, chunk);
  if (controller_.isQuotaExceeded()) {
    controller_.writeQuotaExcededDetailsToLogSendnotification();
    return;
  }
  engines_.firstStart(1, chunk);
}

void InteractiveBackupRun::fireBackupProcessForEnginge2WithFile(const QString& chunk) {
  if (account_.tav) return TAVfireBackupProcessForEngine(2, chunk);
  if (controller_.isQuotaExceeded()) {
    backupRunning_ = false;
    controller_.resetRetries();
    controller_.writeQuotaExcededDetailsToLogSendnotification();
    return;
  }
  engines_.firstStart(2, chunk);
}

void InteractiveBackupRun::TAVfireBackupProcessForEngine(int engine, const QString& chunk) {
  engines_.firstStart(engine, chunk);
}

void InteractiveBackupRun::processLoadSharingForEngine(int engine) {
  if (account_.tav) return TAVProcessLoadsharing(engine);
  engines_.restart(engine);
}

void InteractiveBackupRun::TAVProcessLoadsharing(int engine) { engines_.restart(engine); }

void InteractiveBackupRun::checkQuotaBeforeStart(int engine) {
  if (quota_) quota_->checkforBackupQuotaLimitForEngine(engine);
}

}  // namespace runs
