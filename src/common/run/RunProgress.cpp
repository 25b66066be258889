#include "common/run/RunProgress.h"

#include "common/KVUtility.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/VudizuvProcessLib.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace run {

namespace {

const QString kFullBackup = QStringLiteral("[Full Backup]");
const QString kIncrementalBackup = QStringLiteral("[Incremental Backup]");
const QString kFullRestore = QStringLiteral("[Full Restore]");
const QString kIncrementalRestore = QStringLiteral("[Incremental Restore]");
const QString kSyncFile = QStringLiteral("[Sync File]");

// Lines of this length or shorter are never progress records.
constexpr qsizetype kShortestRecord = 75;
constexpr double kMiB = 1048576.0;
constexpr long kCapSeconds = 169200;  // 47 hours

QString sizeText(double size) { return KVUtility::formattedFileSizeAsString(QVariant(size)); }

// A record's number as QString::toDouble reads it, without the general conversion for the plain
// forms the tool writes ("4096", "100.00"): digits with at most one point and at most 15 digits,
// so that the digits and the power of ten are exact and their quotient is rounded once, as the
// full conversion rounds it. Any other form goes through toDouble. Every progress line holds
// five numbers, and their conversion was a large share of the main thread's work during a run.
double recordNumber(const QString& text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const qsizetype size = text.size();
  if (size == 0 || size > 16) return text.toDouble();
  quint64 digits = 0;
  int count = 0;
  qsizetype point = -1;
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= u'0' && c <= u'9') {
      digits = digits * 10 + (c - u'0');
      ++count;
    } else if (c == u'.' && point < 0) {
      point = i;
    } else {
      return text.toDouble();
    }
  }
  if (count == 0 || count > 15) return text.toDouble();
  return double(digits) / kPowersOfTen[point < 0 ? 0 : size - 1 - point];
}

// The local file is no longer what the tool sent: its size is not the size sent, or its status
// changed after `startedAtNs`, when the engine's tool looked at its list's files. A file read in
// pieces and rewritten meanwhile reaches the service torn, and the tool cannot tell. A file gone
// since is not looked at further: it was read to its end.
bool changedWhileSent(const QString& path, double sentSize, qint64 startedAtNs) {
  struct stat st {};
  if (::lstat(platform::filenames::nativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (double(st.st_size) != sentSize) return true;
  const qint64 changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return startedAtNs > 0 && changedNs > startedAtNs;
}

}  // namespace

void RunProgress::resetForRun(bool restore) {
  restore_ = restore;
  mTotalSize = 0;
  mTotalRestoreFileSize = 0;
  mSuccessCount = 0;
  mSyncFilesCountTheFly = 0;
  mEngineOnePreviousSizeTemp = 0;
  mEstimatedTimeRequired = 0;
  timeElapsedSeconds = 0;
  mSwapCount = 0;
  retryFlags = {false, false};
  misSnapshotFolder = false;
  mSnapshotFilePathsArray.clear();
  recordsFilesInSync = false;
  totalSyncFileList_.clear();
  inSyncTotal_ = 0;
  for (auto& list : fileLists_) list.clear();
  changedWhileSent_.clear();
  transferSpeedValueArray_.clear();
  transferSpeedAddCounter_ = 0;
  display_ = {};
}

void RunProgress::releaseRunLists() {
  totalSyncFileList_ = {};
  inSyncTotal_ = 0;
  for (auto& list : fileLists_) list = {};
  changedWhileSent_ = {};
}

QString RunProgress::transferModeLabel(const QString& type, bool restore) {
  if (type.startsWith(QLatin1String("FULL")) ||
      type.startsWith(restore ? QLatin1String("Full Restore") : QLatin1String("Full Backup")))
    return restore ? kFullRestore : kFullBackup;
  if (type.startsWith(QLatin1String("INCREMENTAL")) ||
      type.startsWith(restore ? QLatin1String("Incremental Restore") : QLatin1String("Incremental Backup")))
    return restore ? kIncrementalRestore : kIncrementalBackup;
  if (type.startsWith(QLatin1String("FILE IN SYNC")) || type.startsWith(QLatin1String("Sync File"))) return kSyncFile;
  return {};
}

void RunProgress::parseOutput(const QString& text, int engine) {
  display_.progressShown = true;
  takeRestoreTotal();
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    QString line = text.mid(start, end - start);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!line.isEmpty()) parseLine(line, engine);
    start = end + 1;
  }
  publish();
}

void RunProgress::parseLine(const QString& line, int engine) {
  if (KVSYNCParser::parseLineStr(line, record_, restore_ ? 7 : 0) != 0 || line.size() <= kShortestRecord) {
    clearRetryMarkers();
    return;
  }
  const QString label = transferModeLabel(record_.transferType(), restore_);
  if (record_.file() == QLatin1String("(null)")) return;
  const QString path = record_.file().isEmpty() ? QString() : QLatin1Char('/') + record_.file();
  const double offset = recordNumber(record_.offSet());
  const double size = recordNumber(record_.fileSize());

  // Whose turn it is in the file line when only one engine runs.
  const bool oneRuns = host_.isEngineRunning(1);
  if (!oneRuns && mSwapCount == 0)
    mSwapCount = 2;
  else if (oneRuns && !host_.isEngineRunning(2) && mSwapCount == 2)
    mSwapCount = 0;

  VudizuvProcessLib& runner = host_.runner(engine);
  if (!containsFileInBackupFileLists(path, engine)) {
    runner.setCumulativeSizeForSession(recordNumber(record_.totalTransfer()));
    runner.setCumulativeIncrementalSkipSize(recordNumber(record_.cumulativeSize()));
  }
  if (recordNumber(record_.percentage()) == 100.0) finishedFile(engine, path, label, offset, size);
  showFileLine(engine, path, size, label);
  // A file found up to date moves no bytes: its rate is no rate of the link.
  showProgress(size, label == kSyncFile ? QString() : record_.transferRate());
  clearRetryMarkers();
}

void RunProgress::finishedFile(int engine, const QString& path, const QString& label, double offset, double size) {
  QHash<QString, double>& finished = fileList(engine);
  const bool hasSize = !record_.fileSize().isEmpty();
  // A file the tool reports finished twice is one transferred file: it is counted once, so the
  // end of the run never takes a doubled count for real successes.
  const bool firstReport = !finished.contains(path);
  const QString sized = hasSize ? sizeText(size) : QString();
  if (restore_) {
    if (!path.isEmpty() && hasSize) {
      QString snapshotPath;
      if (misSnapshotFolder) {
        const QString name = record_.file().trimmed();
        for (qsizetype i = mSnapshotFilePathsArray.size() - 1; i >= 0; --i)
          if (mSnapshotFilePathsArray[i].endsWith(name)) {
            snapshotPath = mSnapshotFilePathsArray[i];
            break;
          }
      }
      if (!snapshotPath.isEmpty()) {
        if (!label.isEmpty() && label != kSyncFile)
          host_.restoredFile(path, QStringLiteral("Restored file: %1 File Size: %2").arg(snapshotPath, sized),
                             QStringLiteral("Success Restored file: %1 Size: %2").arg(snapshotPath, sized));
      } else {
        host_.restoredFile(path, QStringLiteral("%1 Restored file: %2 File Size: %3").arg(label, path, sized),
                           QStringLiteral("Success: Restored file: %1 Size: %2").arg(path, sized));
      }
    }
    if (label != kSyncFile && firstReport) {
      finished.insert(path, size);
      ++mSuccessCount;
    }
    return;
  }
  if (!path.isEmpty() && hasSize && label != kSyncFile && firstReport &&
      changedWhileSent(path, size, host_.runner(engine).startedAtNs())) {
    // Neither a record nor a success: the next backup sends the file as it is then.
    if (label == kFullBackup) mUsedQuotaSize = std::max(0.0, std::max(0.0, mUsedQuotaSize) + offset / kMiB);
    if (!changedWhileSent_.contains(path)) {
      changedWhileSent_.insert(path);
      host_.fileChangedWhileSent(path, engine);
    }
    return;
  }
  if (!path.isEmpty() && hasSize) {
    if (label != kSyncFile && !containsFileInSyncList(path) && firstReport) {
      host_.operationMessage(QStringLiteral("Success: %1 Backed up file: %2 Size: %3").arg(label, path, sized));
      if (tav) host_.backedUpFile(path);
      host_.sessionLine(QStringLiteral("%1 Backed up file: %2 File Size: %3").arg(label, path, sized));
      finished.insert(path, size);
    } else if (label == kSyncFile && firstReport && !totalSyncFileList_.contains(path)) {
      totalSyncFileList_.insert(path, size);
      inSyncTotal_ += size;
      // The service holds the file as it is here: its record, which an earlier run may have
      // lost. A file changed since the tool compared it is left to the next run, which sends it.
      if (recordsFilesInSync && !changedWhileSent(path, size, host_.runner(engine).startedAtNs()))
        host_.insertRecord({{QStringLiteral("LDBFilePath"), path}, {QStringLiteral("LDBFileSize"), size}}, engine);
    }
  }
  if (label == kFullBackup) mUsedQuotaSize = std::max(0.0, std::max(0.0, mUsedQuotaSize) + offset / kMiB);
  if (label != kSyncFile) {
    host_.insertRecord({{QStringLiteral("LDBFilePath"), path}, {QStringLiteral("LDBFileSize"), size}}, engine);
    if (firstReport) ++mSuccessCount;
  }
}

void RunProgress::showFileLine(int engine, const QString& path, double size, const QString& label) {
  const auto show = [&] {
    display_.fileLine = path;
    pending_.fileSize = size;
    pending_.hasFileSize = true;
    display_.transferMode = label;
  };
  const bool r1 = display_.engineOneRetry == kRetryingEngineOne;
  const bool r2 = display_.engineTwoLine == kRetryingEngineTwo;
  if (label == kSyncFile) {
    ++mSyncFilesCountTheFly;
    if (mSyncFilesCountTheFly % 200 == 0) {
      display_.fileLine = path;
      pending_.fileSize = size;
      pending_.hasFileSize = true;
      display_.engineTwoLine.clear();
    }
    display_.transferMode = rules_ == Rules::Daemon ? kSyncFile : QString();
    retryFlags[engine == 1 ? 0 : 1] = false;
    (engine == 1 ? display_.engineOneRetry : display_.engineTwoLine).clear();
  } else if (engine == 1) {
    if (r1 && mSwapCount > 2)
      mSwapCount = 0;
    else if (!r1 && r2 && mSwapCount > 1)
      mSwapCount = 0;
    if (mSwapCount <= 1) {
      ++mSwapCount;
      display_.engineOneRetry.clear();
      show();
    }
    retryFlags[0] = false;
    display_.engineOneRetry.clear();
  } else {
    if (r2 && mSwapCount <= 2)
      mSwapCount = 2;
    else if (r1 && !r2 && mSwapCount == 4)
      mSwapCount = 2;
    if (mSwapCount == 2 || mSwapCount == 3) {
      ++mSwapCount;
      display_.engineTwoLine.clear();
      show();
    }
    retryFlags[1] = false;
  }
  if (mSwapCount == 4) mSwapCount = 0;
}

double RunProgress::doneBytes() const {
  VudizuvProcessLib& one = host_.runner(1);
  VudizuvProcessLib& two = host_.runner(2);
  return one.cumulativeSizeForSession() + two.cumulativeSizeForSession() + one.cumulativeSizeTillPrevSession() +
         two.cumulativeSizeTillPrevSession();
}

double RunProgress::bytesToSend() const {
  // Files found up to date leave the total: the run's figures measure what it has to send.
  const double total = mTotalSize != 0 ? double(mTotalSize) : kUnknownTotal;
  return std::max(0.0, total - (restore_ ? 0.0 : inSyncTotal_));
}

double RunProgress::sendingSeconds() const {
  // The run's own clock stands still while the run is paused or waits for a retry: a pause does
  // not pull the measured rate down. Before its first tick, the time since the start.
  return std::max(1.0, timeElapsedSeconds > 0 ? timeElapsedSeconds : host_.secondsSinceStart());
}

void RunProgress::takeRestoreTotal() {
  if (restore_) mTotalSize = quint64(std::max(0.0, mTotalRestoreFileSize));
}

float RunProgress::shownPercent(double done, double total, bool runGoesOn) const {
  // A restore's total is known once its list is written (or its version chosen): until then no
  // share of it is shown.
  if (restore_ && mTotalSize == 0) return display_.percent;
  // Nothing left to send (every file found up to date) is the whole share.
  float percent = total > 0 ? float(done / total * 100.0) : 100.0f;
  // A run that goes on is not complete, whatever its figures say: its total may have been
  // measured before files grew, and files in sync or of the other engine may still be to come.
  if (runGoesOn) percent = std::min(percent, kRunningPercentCap);
  // The percentage of one run only grows: a total that grows meanwhile holds it where it was.
  return std::clamp(percent, display_.percent, 100.0f);
}

void RunProgress::showProgress(double fileSize, const QString& rate) {
  const double done = doneBytes();
  double total = bytesToSend();
  if (total < fileSize) total = fileSize;
  // Done past the total: the total measured before the run was short, and the run has at
  // least this much to do.
  if (done > total) total = done;
  if (done >= total) {
    retryFlags = {false, false};
    display_.engineOneRetry.clear();
    display_.engineTwoLine.clear();
  }
  pending_.hasFigures = true;
  pending_.percent = shownPercent(done, total, true);
  const QString sample = rate.trimmed();
  if (mTotalSize != 0 && !sample.isEmpty()) {
    if (done > 0) {
      pending_.hasStatus = true;
      pending_.done = done;
      pending_.total = total;
      pending_.speed = calculateAverageTransferSpeed();
    }
    addSpeedSample(sample);
  }
  // The estimate is the bytes left over the rate measured so far; before a byte has moved there
  // is no rate, and the estimate shown stays as it was.
  pending_.hasEstimate = done >= 1.0;
  if (pending_.hasEstimate) pending_.estimate = estimateSeconds(done, total, sendingSeconds());
}

void RunProgress::publish() {
  // The texts are made once per read of the tool's output, from the last line's figures: the
  // window shows no more than that, and formatting is most of the cost of a line.
  if (pending_.hasFileSize) display_.fileSizeText = sizeText(pending_.fileSize);
  if (pending_.hasFigures) {
    // Figures made before the run's end showed its whole share are not shown after it.
    display_.percent = std::max(display_.percent, pending_.percent);
    display_.percentText = QString::asprintf("%0.2f%%", display_.percent);
    if (pending_.hasEstimate) display_.estimateText = estimateText(pending_.estimate);
  }
  if (pending_.hasStatus)
    display_.statusText = QStringLiteral("%1 out of %2 (%3/s)")
                              .arg(sizeText(pending_.done), sizeText(pending_.total),
                                   KVUtility::formattedFileSizeInBits(QVariant(pending_.speed)));
  pending_ = {};
}

void RunProgress::addSpeedSample(const QString& sample) {
  // A ring of the last ten samples: the slot advances with every sample, so the oldest is
  // replaced once ten are held.
  const int slot = transferSpeedAddCounter_ % 10;
  if (slot < transferSpeedValueArray_.size())
    transferSpeedValueArray_[slot] = sample;
  else
    transferSpeedValueArray_.append(sample);
  ++transferSpeedAddCounter_;
}

double RunProgress::calculateAverageTransferSpeed() const {
  double sum = 0, value = 0;
  for (const QString& sample : transferSpeedValueArray_) {
    const double number = sample.left(sample.size() - 4).toDouble();
    if (sample.endsWith(QLatin1String("kB/s")))
      value = number * 1024;
    else if (sample.endsWith(QLatin1String("MB/s")))
      value = number * 1024 * 1024;
    else if (sample.endsWith(QLatin1String("GB/s")))
      value = number * 1024 * 1024 * 1024;
    // A sample in another unit adds the value of the sample before it.
    sum += value;
  }
  if (sum == 0) sum = 512000;
  return sum / 10;
}

long RunProgress::estimateSeconds(double transferred, double work, double elapsed) {
  elapsed = std::max(1.0, elapsed);
  const double speed = transferred / elapsed;
  if (!(speed >= 1.0)) return 0;
  long eta;
  if (work != 0) {
    eta = long(std::trunc((work - transferred) / speed));
  } else {
    const double base = elapsed < 10000000 ? elapsed / 100 + 10000000 : elapsed + 100000;
    mEstimatedTimeRequired = long(std::trunc(std::trunc(base) + elapsed / 30));
    eta = long(std::trunc((transferred + double(mEstimatedTimeRequired)) / speed));
  }
  if (eta / 3600 > 47) {
    const long hundredth = long(std::trunc(elapsed / 100));
    if (rules_ == Rules::Application) {
      if (elapsed < 20)
        eta = 60;
      else if (elapsed < kCapSeconds)
        eta = kCapSeconds - (hundredth > kCapSeconds ? 0 : hundredth);
    } else {
      eta = elapsed >= 20 && elapsed < kCapSeconds ? kCapSeconds - hundredth : kCapSeconds;
    }
  }
  mEstimatedTimeRequired = eta;
  return eta;
}

QString RunProgress::estimateText(long seconds) {
  if (seconds <= 0) return KVUtility::timeDisplayFormatHour(0, 0, 1);
  return KVUtility::timeDisplayFormatHour(int(seconds / 3600), int(seconds % 3600 / 60), int(seconds % 60));
}

void RunProgress::updateBackupRestoreScreenTime(double interval) {
  timeElapsedSeconds += interval;
  const long t = std::max(0L, long(timeElapsedSeconds));
  display_.elapsedText = KVUtility::timeDisplayFormatHour(int(t / 3600), int(t % 3600 / 60), int(t % 60));
}

void RunProgress::updateUIForSyncFiles() {
  takeRestoreTotal();
  const double done = doneBytes();
  double total = bytesToSend();
  if (done > total) total = done;
  const float percent = shownPercent(done, total, host_.isEngineRunning(1) || host_.isEngineRunning(2));
  display_.percent = percent;
  display_.percentText = QString::asprintf("%0.2f%%", percent);
  if (mTotalSize != 0)
    display_.statusText = QStringLiteral("%1 out of %2 (%3/s)")
                              .arg(sizeText(done), sizeText(total),
                                   KVUtility::formattedFileSizeInBits(QVariant(calculateAverageTransferSpeed())));
  if (done >= 1.0) display_.estimateText = estimateText(estimateSeconds(done, total, sendingSeconds()));
}

void RunProgress::showRetrying(int engine) {
  if (engine == 1)
    display_.engineOneRetry = kRetryingEngineOne;
  else
    display_.engineTwoLine = kRetryingEngineTwo;
}

void RunProgress::showRetryingAtRestart(int engine, bool bothWaiting) {
  if (bothWaiting) {
    display_.fileLine = kRetryingEngineOne;
    display_.transferMode.clear();
    display_.fileSizeText.clear();
    return;
  }
  showRetrying(engine);
  if (engine != 1) {
    display_.fileSizeText.clear();
    display_.transferMode.clear();
  }
}

void RunProgress::clearRetryMarkers() {
  if (display_.fileLine == kRetryingEngineOne) display_.fileLine.clear();
  if (display_.engineOneRetry == kRetryingEngineOne) display_.engineOneRetry.clear();
  if (display_.engineTwoLine == kRetryingEngineTwo) display_.engineTwoLine.clear();
}

}  // namespace run
