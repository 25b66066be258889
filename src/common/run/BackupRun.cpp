#include "common/run/BackupRun.h"

#include "common/run/RunSteps.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QFile>
#include <algorithm>

#include <sys/stat.h>

namespace run {

BackupRun::BackupRun(Program& program, RunProgress::Rules rules, VudizuvProcessLibController* engineController)
    : program_(program),
      engines_(engineController ? engineController : this, *this),
      progress_(*this, rules),
      errors_(*this, {}) {
  QObject::connect(&clock_, &platform::ClockTimer::timeout, &clock_, [this] { program_.clockTicked(); });
  // A backup's tools send from the run's lists under the program's cancel file and report to it
  // alone: a program that ends (killed or not) leaves no tool sending on without it.
  engines_.engine(1).setEndsWithParent(true);
  engines_.engine(2).setEndsWithParent(true);
}

BackupRun::~BackupRun() {
  backupRunning_ = false;  // a walk still going ends at its next entry
  waitForListWriter();
}

void BackupRun::prepare(const Setup& setup) {
  waitForListWriter();
  setup_ = setup;
  engines_.resetForRun();
  EnginePair::Settings& s = engines_.settings();
  s.paths = setup.paths;
  s.direction = Direction::Backup;
  s.password = setup.password;
  s.bandwidthArguments = setup.bandwidthArguments;
  s.values = setup.values;
  quota_ = std::make_unique<QuotaDryRun>(QuotaDryRun::Account::of(s.values, setup.password, setup.checksQuota),
                                         setup.paths.engines, [this](const QString& line) { trace(line); });
  quota_->mTotalAvailableQuota = setup.freeQuotaMB;
  rules_ = ExclusionRules(setup.exclusions, setup.excludeHiddenFiles);
  filesEnumerationDone_ = false;
  filesEnumerationComplete_ = false;
  totalFileCount_ = 0;
  engineStarted_ = false;
  listedBytes_ = 0;
  listedAll_ = false;
  listResult_ = {};
  startedMs_ = -1;
  clock_.stop();
  prepared_ = true;

  progress_.resetForRun(false);
  progress_.tav = setup.tav;
  progress_.recordsFilesInSync = setup.recordsFilesInSync;
  progress_.mUsedQuotaSize = setup.usedQuotaMB;
  errors_.resetForRun();
  EngineErrors::Settings& e = errors_.settings();
  e.tav = setup.tav;
  e.executorPath = setup.errors.executorPath;
  e.accountName = setup.errors.accountName;
  e.loginName = setup.errors.loginName;
  e.schedulesArchive = setup.errors.schedulesArchive;
  e.loggedInUsersList = setup.errors.loggedInUsersList;
  e.reportLineFilter = setup.errors.reportLineFilter;
  e.scheduledRun = setup.errors.scheduledRun;
}

// ---- the list writer ----

void BackupRun::writeBackupsetObjectsToFile(const QStringList& paths) {
  waitForListWriter();
  backupRunning_ = true;
  writer_.start([this, paths] { walk(paths); });
}

void BackupRun::walk(const QStringList& paths) {
  program_.listStarting(paths);
  const RunPaths& files = engines_.settings().paths;
  platform::makeDirectories(files.processFolder);
  // The run folder holds the plain key: owner-only, whatever mode it had.
  ::chmod(QFile::encodeName(files.processFolder).constData(), 0700);
  if (setup_.writesPrivateKey) {
    QString error;
    if (!platform::writeFileAtomically(files.privateKeyFile, setup_.privateKey.toUtf8(), &error))
      trace(QStringLiteral("The key file could not be written: %1").arg(error));
  }
  ChunkListWriter::Options options;
  options.paths = files;
  options.listEmptySubfolders = setup_.listEmptySubfolders;
  options.skipMissingTopLevel = setup_.skipMissingTopLevel;
  options.beforeListDone = beforeListDone_;
  options.listedBytes = &listedBytes_;
  ChunkListWriter writer(*this, rules_, options, engines_.mBackupsetFileCount);
  listResult_ = writer.run(paths);
  listedAll_ = true;
  if (!listResult_.linkedFolders.isEmpty())
    platform::runOnMainThreadAndWait([this] {
      for (const QString& link : listResult_.linkedFolders)
        program_.sessionLine(ChunkListWriter::linkedFolderLine(link));
    });
  program_.listEnded();
}

void BackupRun::totalFileCountChanged(qint64 count) {
  totalFileCount_ = count;
  program_.totalFileCountChanged(count);
}

void BackupRun::chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) {
  platform::runOnMainThreadAndWait([&] {
    // The files in no chunk are files not transferred: the run cannot end as a success.
    errors_.mFailureCount += int(unlistedFiles);
    errors_.mIsErrorInTransferFlag = true;
    program_.chunkWriteFailed(ChunkListWriter::writeFailureLine(chunkPath, error));
  });
}

void BackupRun::chunkNotHandedOver(const QString& chunkPath, qint64 files, const QString& error) {
  // Files not transferred, as those of a chunk that could not be written; the walk itself may go
  // on, so the list is not taken for finished.
  errors_.mFailureCount += int(files);
  errors_.mIsErrorInTransferFlag = true;
  const QString line = EnginePair::handOverFailureLine(chunkPath, files, error);
  trace(line);
  program_.sessionLine(line);
  program_.operationMessage(line);
}

QString BackupRun::changedWhileSentLine(const QString& path) {
  return QStringLiteral("Error: %1 Reason: the file changed while it was being sent, so it was not backed up. The next "
                        "backup sends it again.")
      .arg(path);
}

void BackupRun::fileChangedWhileSent(const QString& path, int) {
  // A file not transferred: the run cannot end as a success.
  ++errors_.mFailureCount;
  errors_.mIsErrorInTransferFlag = true;
  const QString line = changedWhileSentLine(path);
  trace(line);
  program_.sessionLine(line);
  program_.operationMessage(line);
}

void BackupRun::startEngine(int engine, const QString& chunkPath) {
  platform::runOnMainThreadAndWait([&] {
    if (!backupRunning_) return;  // the run ended meanwhile (a cancel, or the run going away)
    fireEngine(engine, chunkPath);
  });
}

// ---- the engines ----

void BackupRun::fireEngine(int engine, const QString& chunk) {
  if (program_.startRefused(engine)) return;
  if (engines_.firstStart(engine, chunk)) engineStarted_ = true;
}

void BackupRun::checkQuotaBeforeStart(int engine) {
  if (!quota_) return;
  quota_->checkForBackupQuotaLimitForEngine(engine, engines_.chunkInList(engine));
  // The dry runs of the next two chunks go on while this one is sent, so that neither engine
  // need wait for one at its next start: most likely the other engine ends first and takes the
  // nearer one, this engine the one after it.
  const int next = engines_.mBackupsetCountOnTheFly + 1;
  const int written = engines_.mBackupsetFileCount.load();
  std::vector<QuotaDryRun::Ahead> ahead;
  for (int k = 0; k < QuotaDryRun::kLookAheadDepth && next + k < written; ++k)
    ahead.push_back({engines_.settings().paths.chunkPath(next + k), k % 2 == 0 ? (engine == 1 ? 2 : 1) : engine});
  quota_->lookAhead(ahead);
}

void BackupRun::startClockIfStopped() {
  if (startedMs_ < 0) startedMs_ = platform::Clock::currentMSecsSinceEpoch();
  if (!clock_.isActive()) clock_.start(1000, true);
}

double BackupRun::secondsSinceStart() { return secondsSince(startedMs_); }

void BackupRun::stopEngines() {
  if (quota_) quota_->dropLookAhead();
  engines_.engine(1).stopProcess();
  engines_.engine(2).stopProcess();
}

void BackupRun::parseErrorFileForEngine(int engine) { readEngineErrorFile(errors_, engines_, engine); }

// ---- the engines' call-backs ----

void BackupRun::updateProgress(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_) return;
  // The total is the bytes of the files listed once the walk is over; while it goes on, at least
  // what it has listed so far.
  const quint64 listed = quint64(std::max<qint64>(0, listedBytes_.load()));
  progress_.mTotalSize = listedAll_ && listed > 0 ? listed : std::max(progress_.mTotalSize, listed);
  if (!text.isEmpty()) progress_.parseOutput(text, n);
  program_.outputRead(!text.isEmpty());
}

void BackupRun::getError(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_) return;
  errors_.getError(text, n, runner->terminationStatus());
  program_.errorRead();
}

void BackupRun::processFinishedOfEngine(VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_) return;
  program_.engineEnded(n);
  // With neither engine sent on, the run has ended or stopped (a cancel stops the engines
  // themselves): a dry run still looking ahead is not needed now and must not outlive the run.
  if (quota_ && !engines_.engine(1).isRunning() && !engines_.engine(2).isRunning()) quota_->dropLookAhead();
}

}  // namespace run
