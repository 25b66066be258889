/*
 * Runs two transfer processes over a numbered queue of chunk files. firstStart and
 * continueBackupOrRestoreForEngine both advance mBackupsetCountOnTheFly and refill an engine's
 * source list; startOn, reached through firstStart or restart, then turns that list into arguments
 * and an environment and launches the runner. continueBackupOrRestoreForEngine launches nothing
 * itself, so its true result has to be followed by restart. Backup chunks are copied byte for
 * byte, while a restore chunk gives up its first line, which is kept in parentFolders for the
 * argument vector.
 */
#include "common/run/EnginePair.h"

#include "common/tool/TransferTool.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

namespace run {

namespace {

bool fileExists(const QString& path) { return QFileInfo::exists(path); }

}  // namespace

EnginePair::EnginePair(VudizuvProcessLibController* controller, Host& host) : host_(host) {
  engines_[0] = std::make_unique<VudizuvProcessLib>(controller);
  engines_[1] = std::make_unique<VudizuvProcessLib>(controller);
}

// Both runners share one controller, so a runner is told apart by its address alone. Engine
// numbers count from 1 and array slots from 0, which leaves 0 free for "neither".
int EnginePair::engineNumber(const VudizuvProcessLib* runner) const {
  if (runner == engines_[0].get()) return 1;
  if (runner == engines_[1].get()) return 2;
  return 0;
}

void EnginePair::resetForRun() {
  mBackupsetFileCount.store(0);
  // One below the first chunk: the first increment then yields chunk 0.
  mBackupsetCountOnTheFly = -1;
  parentFolders = {};
  chunkInList_ = {};
  for (auto& e : engines_) {
    e->setCumulativeSizeForSession(0);
    e->setCumulativeSizeTillPrevSession(0);
    e->setCumulativeIncrementalSkipSize(0);
    e->setCumulativeIncrementalSkipSizeTillPrevSession(0);
  }
}

bool EnginePair::setSourceFileContents(const QString& chunkPath, const QString& sourceList, QString* error) {
  // A missing chunk returns false with `error` untouched; handOver tests for the file again to
  // tell this case from a failed write.
  if (!fileExists(chunkPath)) return false;
  // Removed before the write, so that a failed write does not leave the preceding chunk's names in
  // place for the engine to send again.
  QFile::remove(sourceList);
  // The chunk's bytes as they are: each line is a name's exact bytes.
  return platform::writeFileAtomically(sourceList, platform::readWholeFile(chunkPath), platform::Durability::Unsynced,
                                       error);
}

QString EnginePair::handOverFailureLine(const QString& chunkPath, qint64 files, const QString& error) {
  return QStringLiteral("Error: %1 Reason: the file list could not be handed to the transfer tool (%2). Its %3 "
                        "file(s) were not sent.")
      .arg(chunkPath, error)
      .arg(files);
}

bool EnginePair::handOver(int engine, const QString& chunkPath) {
  QString error;
  if (setSourceFileContents(chunkPath, settings_.paths.engine(engine).sourceList, &error)) return true;
  // A chunk that does not exist is no failed copy, so the host hears nothing of it.
  if (!fileExists(chunkPath)) return false;
  const QByteArray list = platform::readWholeFile(chunkPath);
  // Names are counted as separated by newlines, not ended by them: "a\nb\nc" holds two newlines
  // and gives 3. An empty chunk gives 0 instead of 1.
  host_.chunkNotHandedOver(chunkPath, list.isEmpty() ? 0 : list.count('\n') + 1, error);
  return false;
}

QString EnginePair::setRestoreSourceFileContents(const QString& chunkPath, const QString& sourceList, bool tav) {
  if (!fileExists(chunkPath)) return QString();
  QFile::remove(sourceList);
  QList<QByteArray> lines = platform::readWholeFile(chunkPath).split('\n');
  // split returns at least one element, so taking the first is valid even for an empty chunk,
  // which then has an empty base folder and no entries.
  const QByteArray base = lines.takeFirst();
  // With TAV, the chunk "/u", "a", "b" becomes the list "/u/a", "/u/b" and the folder returned is
  // "/"; otherwise the list is "a", "b" and the folder "/u".
  if (tav)
    for (QByteArray& entry : lines) entry = base + '/' + entry;
  platform::writeFileAtomically(sourceList, lines.join('\n'), platform::Durability::Unsynced);
  return tav ? QStringLiteral("/") : platform::filenames::toText(base);
}

QProcessEnvironment EnginePair::environmentFor(int engine) const {
  const auto tool = settings_.values.tav ? transfertool::Tool::Tav : transfertool::Tool::Classic;
  QProcessEnvironment env = transfertool::environmentWithPassword(tool, settings_.password);
  if (engineIndex(engine) == 1) env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
  return env;
}

QStringList EnginePair::argumentsFor(int engine, Start start) {
  const EngineFiles& files = settings_.paths.engine(engine);
  // A copy, because the changes below hold for this engine's command only and must not reach the
  // shared settings.
  CommandValues values = settings_.values;
  if (values.tav) {
    values.tunnel = false;
    values.bandwidthArgument = settings_.bandwidthArguments[engineIndex(engine)];
  }
  EngineValues e;
  e.sourceList = files.sourceList;
  e.errorFile = files.errorFile;
  e.parentFolder = parentFolders[engineIndex(engine)];
  // Read from the file as it is now, so the list must have its final content before this method is
  // called.
  e.sourceListEmpty = platform::readWholeFile(files.sourceList).isEmpty();
  return fillCommand(settings_.table(values.tav, values.defaultKey, settings_.direction, start), values, e);
}

bool EnginePair::startOn(int engine, Start start) {
  // Brings the number to 1 or 2: 1 stays 1, anything else becomes 2.
  const int n = engineIndex(engine) + 1;
  const EngineFiles& files = settings_.paths.engine(n);
  if (settings_.direction == Direction::Backup) {
    // The check may shorten the source list, so it comes before argumentsFor reads it. The chunk's
    // name is needed during the check and cleared right after, because the list may no longer
    // equal the chunk.
    host_.checkQuotaBeforeStart(n);
    chunkInList_[engineIndex(n)].clear();
  }
  // Every start empties the error file, so the one read at the engine's end is this run's. It is
  // created owner-only here: the tool writes into it and would otherwise create it open to all.
  // A scratch file of this run: not flushed to disk, which would hold up every start.
  platform::writeFileAtomically(files.errorFile, QByteArray(), platform::Durability::Unsynced);
  const QStringList arguments = argumentsFor(n, start);
  host_.trace(QStringLiteral("PC Flag is %1").arg(settings_.values.tunnel && !settings_.values.tav ? 1 : 0));
  host_.trace(arguments.join(u' '));
  // Tested before the counters are folded and the runner is touched, so a refused start leaves
  // both as they were.
  if (!fileExists(files.sourceList)) return false;

  VudizuvProcessLib& runner = this->engine(n);
  if (start == Start::Restart) foldCounters(n);
  runner.setArguments(arguments);
  QProcessEnvironment environment = environmentFor(n);
  // Needs the finished argument vector, from which it works out what to add.
  transfertool::addProxyPassword(environment, arguments);
  runner.setEnvironment(environment);
  runner.startProcess();
  // The run's clock: started by a first start of engine 1, or of either engine of a TAV run.
  if (start == Start::First && (n == 1 || settings_.values.tav)) host_.startClockIfStopped();
  return true;
}

bool EnginePair::firstStart(int engine, const QString& chunkPath) {
  const int n = engineIndex(engine) + 1;
  const QString& sourceList = settings_.paths.engine(n).sourceList;
  // For a backup, chunkInList_ names the chunk only if the copy succeeded; a failed one leaves it
  // empty, and startOn then finds no source list.
  if (settings_.direction == Direction::Restore)
    parentFolders[engineIndex(n)] = setRestoreSourceFileContents(chunkPath, sourceList, settings_.values.tav);
  else
    chunkInList_[engineIndex(n)] = handOver(n, chunkPath) ? chunkPath : QString();
  const QString name = QStringLiteral("fireBackupProcessForEnginge%1WithFile").arg(settings_.values.tav ? 1 : n);
  host_.trace(QStringLiteral("Start of ") + name);
  // Raised by one whatever `chunkPath` is and even if the start fails, so callers must pass the
  // chunk that follows the newest one taken.
  ++mBackupsetCountOnTheFly;
  const bool started = startOn(n, Start::First);
  if (!started) host_.trace(QStringLiteral("%1: %2 source file not exist").arg(name).arg(settings_.values.tav ? 1 : n));
  if (!settings_.values.tav) host_.trace(QStringLiteral("Exit of ") + name);
  return started;
}

// Leaves the queue alone: the list may be a newly taken chunk or the same one for a retry. Only
// this path reports a missing list through sourceListMissing; firstStart just returns false.
bool EnginePair::restart(int engine) {
  const int n = engineIndex(engine) + 1;
  host_.trace(QStringLiteral("Start of processLoadSharingForEngine:"));
  const bool started = startOn(n, Start::Restart);
  if (!started) {
    host_.trace(QStringLiteral("ProcessLoadSharingForEngine: %1 source file not exist").arg(n));
    host_.sourceListMissing(n);
  }
  host_.trace(QStringLiteral("Exit of processLoadSharingForEngine:"));
  return started;
}

bool EnginePair::isContinueBackupOrRestoreForEngineRequire(int engine) const {
  // Stricter than engineIndex, which would treat any other number as engine 2.
  if (engine != 1 && engine != 2) return false;
  const int next = mBackupsetCountOnTheFly + 1;
  return next < mBackupsetFileCount.load() && fileExists(settings_.paths.chunkPath(next));
}

bool EnginePair::continueBackupOrRestoreForEngine(int engine) {
  if (engine != 1 && engine != 2) return false;
  // The count is loaded anew on each pass, so a chunk the writer completes meanwhile is still
  // seen.
  while (mBackupsetCountOnTheFly + 1 < mBackupsetFileCount.load()) {
    // The number is taken before the chunk is examined, so a chunk passed over is not tried again.
    // With 4 written and 1 the newest taken, chunk 2 is tried, then 3 if 2 is missing, and then 4
    // < 4 ends the loop.
    const QString chunk = settings_.paths.chunkPath(++mBackupsetCountOnTheFly);
    host_.trace(QStringLiteral("continueBackupOrRestoreForEngine:%1").arg(chunk));
    if (!fileExists(chunk)) continue;  // its write failed (traced by the writer): nothing to send
    const QString& sourceList = settings_.paths.engine(engine).sourceList;
    if (settings_.direction == Direction::Restore) {
      parentFolders[engineIndex(engine)] = setRestoreSourceFileContents(chunk, sourceList, settings_.values.tav);
    } else if (handOver(engine, chunk)) {
      chunkInList_[engineIndex(engine)] = chunk;
    } else {
      // Its files were counted as not sent: the engine takes the next chunk instead, and with
      // none left it ends as any engine without a next chunk does, so the run comes to its end.
      chunkInList_[engineIndex(engine)].clear();
      continue;
    }
    return true;
  }
  return false;
}

// Moves amounts without changing their sum: 300 earlier and 50 current become 350 and 0. The
// zeroing keeps a second fold from adding the same bytes twice.
void EnginePair::foldCounters(int engine) {
  VudizuvProcessLib& e = this->engine(engine);
  e.setCumulativeSizeTillPrevSession(e.cumulativeSizeTillPrevSession() + e.cumulativeSizeForSession());
  e.setCumulativeSizeForSession(0);
  e.setCumulativeIncrementalSkipSizeTillPrevSession(e.cumulativeIncrementalSkipSizeTillPrevSession() +
                                                    e.cumulativeIncrementalSkipSize());
  e.setCumulativeIncrementalSkipSize(0);
}

}  // namespace run
