#include "common/run/RestoreRun.h"

#include "common/KVUtility.h"
#include "common/run/RunSteps.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QFile>

#include <sys/stat.h>

namespace run {

RestoreRun::RestoreRun(Program& program, VudizuvProcessLibController* engineController)
    : program_(program),
      engines_(engineController ? engineController : this, *this),
      progress_(*this),
      errors_(*this, {}) {
  QObject::connect(&clock_, &platform::ClockTimer::timeout, &clock_, [this] { clockTicked(); });
  // A restore's tools write into a staging folder that only this program places: they end with it.
  engines_.engine(1).setEndsWithParent(true);
  engines_.engine(2).setEndsWithParent(true);
}

RestoreRun::~RestoreRun() {
  setCancelled(true);  // a writer still going stops at its next file, a listing at once
  running_ = false;
  waitForListWriter();
}

void RestoreRun::prepare(const Setup& setup) {
  engines_.resetForRun();
  EnginePair::Settings& s = engines_.settings();
  s.paths = setup.paths;
  s.direction = Direction::Restore;
  s.password = setup.password;
  s.bandwidthArguments = {};
  s.values = setup.values;
  account_ = setup.account;
  account_.tunnel = setup.values.tunnel;
  restoreFolder_ = setup.values.restoreInto;
  tav_ = setup.account.tav;

  // The run folder holds the plain key while the run lasts: owner-only, whatever mode it had.
  const RunPaths& paths = setup.paths;
  if (paths.processFolder.isEmpty()) return;
  platform::makeDirectories(paths.processFolder);
  ::chmod(QFile::encodeName(paths.processFolder).constData(), 0700);
  if (setup.writesPrivateKey) {
    QString error;
    if (!platform::writeFileAtomically(paths.privateKeyFile, setup.privateKey.toUtf8(), &error))
      trace(QStringLiteral("The key file could not be written: %1").arg(error));
  }
}

void RestoreRun::startRun(const EngineErrors::Settings& errors) {
  progress_.resetForRun(true);
  EngineErrors::Settings& e = errors_.settings();
  e.tav = errors.tav;
  e.executorPath = errors.executorPath;
  e.accountName = errors.accountName;
  // Nothing of an earlier restore counts in this one: its failures would be told again.
  errors_.resetForRun();
  startedMs_ = platform::Clock::currentMSecsSinceEpoch();
  clock_.start(1000, true);
}

void RestoreRun::setCancelled(bool on) {
  const std::lock_guard lock(listingMutex_);
  cancelled_ = on;
  if (on && listingTool_) stopListingTool(*listingTool_);
}

void RestoreRun::listingToolRuns(VPCommandExecuter* tool) {
  const std::lock_guard lock(listingMutex_);
  listingTool_ = tool;
  if (tool && cancelled_) stopListingTool(*tool);  // cancelled before it was launched
}

void RestoreRun::stopListingTool(VPCommandExecuter& tool) {
  // Asked to end as a cancelled run's tools are; one still being launched ends as soon as it runs.
  if (!tool.stopProcess()) tool.killProcess();
}

void RestoreRun::clearStops() {
  noSpaceLeft_ = false;
  cancelled_ = false;
  underMaintenance_ = false;
}

void RestoreRun::resetTotals() { totalFileCount_ = 0; }

// ---- the list writer ----

void RestoreRun::writeRestoreObjectsToFile(const QStringList& selection, const QStringList& snapshotFolders) {
  waitForListWriter();
  snapshotFolders_ = snapshotFolders;
  writer_.start([this, selection] { runListWriter(selection); });
}

void RestoreRun::runListWriter(const QStringList& selection) {
  noSpaceLeft_ = false;
  filesEnumerationComplete_ = false;
  filesEnumerationDone_ = false;
  engineStarted_ = false;
  resetTotals();
  program_.listStarting(selection);

  RestoreListWriter::Options options;
  options.paths = engines_.settings().paths;
  options.tav = tav_;
  options.snapshotFolders = snapshotFolders_;
  options.restoreFolder = restoreFolder_;
  RestoreListWriter writer(*this, options, engines_.mBackupsetFileCount);
  listResult_ = writer.run(selection);
  totalFileCount_ = listResult_.totalFileCount;
  if (!listResult_.refused.isEmpty()) {
    // Every name left out is a file not restored, with its reason: the run's end and the
    // counts say so instead of a plain success.
    platform::runOnMainThreadAndWait([this] {
      for (const QString& name : std::as_const(listResult_.refused)) {
        const QString line = RestoreListWriter::refusalLine(name);
        program_.sessionLine(line);
        program_.operationMessage(line);
      }
      errors_.mFailureCount += int(listResult_.refused.size());
    });
  }

  switch (listResult_.ending) {
    case RestoreListWriter::Ending::Maintenance:
      program_.stoppedByMaintenance();
      return;
    case RestoreListWriter::Ending::Cancelled:
      // The list is done, stopped: the run's end, which waits for the list, may go on (a cancel
      // that came before this thread began had set the flag, cleared again above).
      filesEnumerationDone_ = true;
      program_.stoppedByCancel();
      return;
    case RestoreListWriter::Ending::NothingFound:
      program_.nothingFound(listResult_.enumerationFailed);
      break;
    case RestoreListWriter::Ending::Normal:
      break;
  }
  filesEnumerationComplete_ = true;
  filesEnumerationDone_ = true;
  trace(QStringLiteral("Exit of writeBackupsetObjectsToFile"));
  platform::runOnMainThreadAndWait([this] {
    // The whole restore's bytes are known now: the progress is measured against them.
    progress_.mTotalRestoreFileSize = listResult_.totalBytes;
    program_.listWritten();
  });
}

bool RestoreRun::isRemoteDirectory(const QString& path) { return KVUtility::isRemoteDirectory(path); }

double RestoreRun::remoteFileSize(const QString& path) { return KVUtility::remoteFileSize(path).toDouble(); }

RestoreEnumerator::Result RestoreRun::expandFolder(const QString& folder, const RestoreEnumerator::EntrySink& sink) {
  RestoreEnumerator enumerator(account_, *this);
  RestoreEnumerator::Result result = enumerator.remoteRestoreEnumeratorAtPath(folder, snapshotFolders_, sink);
  if (result.maintenance) underMaintenance_ = true;
  return result;
}

void RestoreRun::startEngine(int engine, const QString& chunkPath) {
  platform::runOnMainThreadAndWait([&] {
    if (!running_) return;  // the run ended meanwhile
    const QString name = engine == 1 ? QStringLiteral("fireBackupProcessForEnginge1WithFile")
                                     : QStringLiteral("fireBackupProcessForEnginge2WithFile");
    trace(QStringLiteral("%1: %2").arg(name, chunkPath));
    if (engines_.firstStart(engine, chunkPath)) engineStarted_ = true;
  });
}

void RestoreRun::totalsChanged(qint64 files, double) { totalFileCount_ = files; }

void RestoreRun::alert(const QString& text) {
  platform::runOnMainThreadAndWait([&] { program_.alert(text); });
}

QString RestoreRun::createKeyFile() {
  QString path;
  platform::runOnMainThreadAndWait([&] { path = program_.createKeyFile(); });
  return path;
}

void RestoreRun::removeKeyFile(const QString& path) { program_.removeKeyFile(path); }

// ---- the engines ----

void RestoreRun::stopEnginesForRestore() {
  engines_.engine(1).stopProcessForRestore();
  engines_.engine(2).stopProcessForRestore();
}

void RestoreRun::parseErrorFileForEngine(int engine) { readEngineErrorFile(errors_, engines_, engine); }

double RestoreRun::secondsSinceStart() { return secondsSince(startedMs_); }

void RestoreRun::clockTicked() {
  if (!running_) {
    clock_.stop();
    return;
  }
  // Only the engines' time counts: not the list's writing before them, nor a wait for a retry.
  if (!hasRunningEngine()) return;
  progress_.updateBackupRestoreScreenTime(1.0);
  program_.showProgress(progress_.display());
}

// ---- the engines' call-backs ----

void RestoreRun::processFinishedOfEngine(VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n != 0) program_.engineEnded(n);
}

void RestoreRun::getError(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n != 0) errors_.getError(text, n, runner->terminationStatus());
}

void RestoreRun::updateProgress(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || text.isEmpty()) return;
  progress_.parseOutput(text, n);
  program_.showProgress(progress_.display());
}

}  // namespace run
