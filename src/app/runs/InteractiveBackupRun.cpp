#include "app/runs/InteractiveBackupRun.h"

#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"

#include <QTimer>

namespace runs {

void InteractiveBackupRun::Controller::trace(const QString& line) { KVLogger::logInteractiveTrace(line); }

InteractiveBackupRun::InteractiveBackupRun(Controller& controller, Database& database,
                                           VudizuvProcessLibController* engineController)
    : controller_(controller),
      database_(database),
      run_(*this, run::RunProgress::Rules::Application, engineController) {}

InteractiveBackupRun::~InteractiveBackupRun() {
  run_.setBackupRunning(false);  // a walk still going ends at its next entry
  run_.waitForListWriter();
}

void InteractiveBackupRun::prepare(const run::RunPaths& paths, const Account& account) {
  run_.waitForListWriter();
  account_ = account;
  // The used figure the run keeps up to date starts from the account's, not from nothing: the
  // run's end stores it as the account's used quota.
  run::BackupRun::Setup s = run::BackupRun::Setup::of(account, paths, account.tunnel,
                                                      account.multipleMac ? account.multipleMacFolder : QString());
  s.writesPrivateKey = account.tav && !account.defaultKey;
  s.privateKey = account.privateKey;
  run_.prepare(s);
}

void InteractiveBackupRun::engineEnded(VudizuvProcessLib* runner) {
  // The engine's last figures are drawn before its end is taken further.
  drawPendingProgress();
  const int n = run_.engines().engineNumber(runner);
  if (n == 0) return;  // the search runner names no error file here
  run_.parseErrorFileForEngine(n);
}

void InteractiveBackupRun::insertRecord(const QVariantMap& record, int engine) {
  database_.insertRecord(record, engine == 1 ? Database::Engine::One : Database::Engine::Two, false);
}

void InteractiveBackupRun::outputRead(bool parsed) {
  if (!parsed) return;
  // The tools' output changes the figures hundreds of times a second on a fast link, and each
  // drawing lays the window out and paints it. The first read after a quiet spell is drawn at
  // once; the reads that follow within the drawing interval are drawn together when it is over,
  // from the latest figures.
  if (progressDraw_ && progressDraw_->isActive()) {
    progressPending_ = true;
    return;
  }
  drawProgress();
}

void InteractiveBackupRun::drawProgress() {
  progressPending_ = false;
  if (!progressDraw_) {
    progressDraw_ = std::make_unique<QTimer>();
    progressDraw_->setSingleShot(true);
    progressDraw_->setInterval(kProgressDrawInterval);
    QObject::connect(progressDraw_.get(), &QTimer::timeout, [this] {
      if (progressPending_) drawProgress();
    });
  }
  progressDraw_->start();
  controller_.showProgress(run_.progress().display());
}

void InteractiveBackupRun::drawPendingProgress() {
  if (progressPending_) drawProgress();
}

void InteractiveBackupRun::clockTicked() {
  // Stopped with the engines (the run's end, a wait before a retry); the next start goes on.
  run::EnginePair& engines = run_.engines();
  if (!engines.engine(1).isRunning() && !engines.engine(2).isRunning()) {
    run_.stopClock();
    return;
  }
  if (!controller_.followPause()) run_.progress().updateBackupRestoreScreenTime(1.0);
  controller_.showProgress(run_.progress().display());
}

void InteractiveBackupRun::accountEnded() {
  controller_.resetRetries();
  run_.setBackupRunning(false);
}

// ---- the walk ----

void InteractiveBackupRun::listStarting(const QStringList& paths) {
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile"));
  platform::runOnMainThreadAndWait([&] {
    controller_.sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
    if (account_.multipleMac)
      controller_.sessionLine(
          QStringLiteral("Multiple computer backup option has been enabled : %1").arg(account_.multipleMacFolder));
    controller_.sessionLine(localizedString(QStringLiteral("Content of the current backup set: ")) +
                            paths.join(QStringLiteral("; ")) + u'\n');
  });
}

void InteractiveBackupRun::listEnded() {
  using Ending = run::ChunkListWriter::Ending;
  const run::ChunkListWriter::Result& result = run_.listResult();
  // Decided on the main thread, where a cancel is made, so that a cancel comes either before this
  // step (and the run ends as a cancelled one) or after it.
  bool stoppedBeforeAnyEngine = false;
  platform::runOnMainThreadAndWait([&] {
    // The unreadable folders get their "Error:" lines when the run's errors are reported.
    errors().setPermissionDeniedFolders(result.permissionDeniedFolders);
    controller_.listWritten(result.skippedFiles, result.fileExcluded);
    // A cancel (or a stop for maintenance) that came before any engine's tool was started leaves
    // no engine end to end the run: the walk stopped, was abandoned when the cancel took the
    // run's running flag, or ended on its own. The run then ends below as every stopped run ends:
    // its counts, its closing line, its report and records, and the message that tells the user.
    stoppedBeforeAnyEngine = !run_.anyEngineStarted() && controller_.isCancelled();
    if (result.ending != Ending::NoChunk || stoppedBeforeAnyEngine) return;
    run_.setBackupRunning(false);
    trace(QStringLiteral("Closing process window.3"));
    controller_.closeBackupProgressWindow();
    controller_.logFileTransferCounts();
    errors().writePermissionDeniedFoldersToLog();
    // Nothing was sent because exclusions left every selected file out: the user is told why and
    // where to change it, not left with a run that did nothing visible.
    if (result.fileExcluded && result.totalFileCount == 0) {
      controller_.sessionLine(localizedString(QString::fromLatin1(kAllExcludedLine)));
      platform::AlertRequest notice;
      notice.style = platform::AlertRequest::Style::Informational;
      notice.title = localizedString(QString::fromLatin1(kAllExcludedTitle));
      notice.text = localizedString(QString::fromLatin1(kAllExcludedText));
      notice.buttons = {localizedString(QStringLiteral("OK"))};
      notice.sheet = true;
      platform::runAlert(notice);
    }
    controller_.logoutStr();
    database_.notifyDaemonWithOpCode(QStringLiteral("bckp"));
  });
  // After a chunk that could not be written the walk still counted the whole set.
  if (result.ending == Ending::Normal || result.ending == Ending::NoChunk || result.ending == Ending::WriteFailed)
    run_.setFilesEnumerationComplete();
  if (result.ending == Ending::Normal || result.ending == Ending::NoChunk)
    trace(QStringLiteral("Exit of writeBackupsetObjectsToFile"));
  // No chunk reached a tool (none could be written, or none handed over on a full disk): no
  // engine end will come, so the run goes on or ends from here, counting the files not sent.
  if (stoppedBeforeAnyEngine ||
      ((result.ending == Ending::Normal || result.ending == Ending::WriteFailed) && !run_.anyEngineStarted()))
    platform::runOnMainThreadAndWait([this] { controller_.listEndedWithoutEngine(); });
}

void InteractiveBackupRun::stoppedByCancel(int where) {
  if (!run_.engines().engine(1).isRunning() && !run_.engines().engine(2).isRunning()) {
    trace(QStringLiteral("Closing process window.%1").arg(where));
    platform::runOnMainThreadAndWait([this] { controller_.closeBackupProgressWindow(); });
    run_.setBackupRunning(false);
    trace(where == 1
              ? QStringLiteral("Set to retry counts zero called from write backup set objects to file function")
              : QStringLiteral("Set to retry counts zero called from write backup set objects to file1 function"));
    platform::runOnMainThreadAndWait([this] { controller_.resetRetries(); });
  }
}

void InteractiveBackupRun::stoppedByQuota() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    controller_.logFileTransferCounts();
    controller_.writeQuotaExceededDetailsToLogSendNotification();
    controller_.resetRetries();
    database_.insertRecord({}, Database::Engine::One, true);
    database_.insertRecord({}, Database::Engine::Two, true);
  });
  run_.setBackupRunning(false);
}

// ---- the engines ----

bool InteractiveBackupRun::startRefused(int engine) {
  if (account_.tav || !controller_.isQuotaExceeded()) return false;
  if (engine == 2) {
    run_.setBackupRunning(false);
    controller_.resetRetries();
  }
  controller_.writeQuotaExceededDetailsToLogSendNotification();
  return true;
}

}  // namespace runs
