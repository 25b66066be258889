/*
 * Fills the run book's size table for the selected paths and adds the sizes up.
 * calculateSizeInBackground() enters excluded paths as 0 and gives the rest to the calculator; its
 * answers are queued to the main thread, entered and totalled. A folder it fails on is walked by a
 * one-thread pool instead, and that result takes the same way back. The shared flag run_.sizing
 * decides whether a walk goes on and whether a late answer still counts. start() has to come
 * first, as without a calculator nothing is measured.
 */
#include "daemon/launch/RunSizes.h"

#include "common/run/ExclusionRules.h"
#include "common/settings/PreferenceKeys.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace launch {

namespace {

// Slept after each entry of a paced walk to spare the disk: 6,000 entries take at least 60
// seconds.
constexpr qint64 kEntryPauseMicroseconds = 10000;

// Every entry below a folder (links not followed), each by its own size; stops when `goOn` says so.
quint64 folderSize(const QString& folder, const std::function<bool()>& goOn, bool pause) {
  quint64 sum = 0;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    // Asked before each entry, so a cleared flag ends the walk with a partial sum. An empty `goOn`
    // lets the walk run to its end.
    if (goOn && !goOn()) break;
    it.next();
    const QFileInfo info = it.fileInfo();
    // The size of a link would be that of its target, so links add nothing. The floor of 0 keeps a
    // negative size from turning into a huge unsigned one.
    if (!info.isSymLink()) sum += quint64(std::max<qint64>(0, info.size()));
    if (pause) platform::Clock::sleepMicroseconds(kEntryPauseMicroseconds);
  }
  return sum;
}

// A file's size following a link, or a folder's by its entries; 0 when it cannot be read.
quint64 entrySize(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return folderSize(path, {}, false);
  return info.exists() ? quint64(std::max<qint64>(0, info.size())) : 0;
}

}  // namespace

RunSizes::RunSizes(DaemonContext& context, JobState& state) : context_(context), state_(state), run_(state.run) {}

RunSizes::~RunSizes() { finish(); }

void RunSizes::finish() {
  // The flag must clear before the wait: a walk in progress then ends at its next entry instead of
  // holding up waitForDone() for the whole folder. clear() drops the walks not yet begun.
  run_.sizing->store(false);
  failedSizePool_.clear();
  failedSizePool_.waitForDone();
}

void RunSizes::start(const QString& helper) {
  // The queued calls carry copies of their values and run in the thread mainThread_ belongs to.
  // That member is declared before the calculator and the pool, so it is destroyed after both.
  calculator_ = std::make_unique<VPSizeCalculator>(VPSizeCalculatorDelegate{
      [this](quint64 size, const QString& path) {
        QMetaObject::invokeMethod(
            &mainThread_, [this, size, path] { didCalculateSize(size, path); }, Qt::QueuedConnection);
      },
      {},
      [this](const QString& path) {
        QMetaObject::invokeMethod(
            &mainThread_, [this, path] { sizeCalculationDidFailForFolder(path); }, Qt::QueuedConnection);
      },
      {}});
  calculator_->setIsBackground(false);
  calculator_->setLaunchPath(helper);
}

void RunSizes::calculateSizeInBackground() {
  if (state_.isContinuousPass()) return;
  const QVariantMap preferences =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  // The hidden-files switch is read from the top level of the preferences, the exclusions from the
  // map under the account's name. A missing switch counts as on.
  const QVariant hidden = preferences.value(settings::prefkeys::kEnableExcludeHiddenFiles);
  const run::ExclusionRules rules(preferences.value(context_.shownAccountName()).toMap(),
                                  hidden.isValid() ? hidden.toBool() : true);
  QStringList measured;
  for (const QString& path : std::as_const(run_.mSelectedFilePaths)) {
    if (rules.shouldExcludeUserFile(path) || rules.shouldExcludeHiddenFile(path))
      run_.mBackupsetTableDict.insert(path, 0);
    else
      measured << path;
  }
  if (calculator_ && !measured.isEmpty()) calculator_->calculateSizeForFilePaths(measured);
}

void RunSizes::didCalculateSize(quint64 size, const QString& path) {
  // An answer that arrives after the flag cleared is dropped here.
  if (path.isEmpty() || !run_.sizing->load()) return;
  run_.mBackupsetTableDict.insert(path, size);
  calculateTotalBackupSize();
}

void RunSizes::sizeCalculationDidFailForFolder(const QString& path) {
  if (path.isEmpty() || !run_.sizing->load()) return;
  failedSizePool_.setMaxThreadCount(1);
  // The worker holds the flag of the job it was queued for, so it still sees that one cleared if
  // run_.sizing has come to point to another.
  const std::shared_ptr<std::atomic<bool>> sizing = run_.sizing;
  failedSizePool_.start([this, path, sizing] {
    if (!sizing->load()) return;
    const quint64 size = folderSize(
        path, [sizing] { return sizing->load(); }, true);
    QMetaObject::invokeMethod(
        &mainThread_,
        [this, path, size, sizing] {
          // A result of an earlier job never lands in this one.
          if (sizing != run_.sizing || !sizing->load()) return;
          run_.mBackupsetTableDict.insert(path, size);
          calculateTotalBackupSize();
        },
        Qt::QueuedConnection);
  });
}

quint64 RunSizes::calculateSizeOfFile(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  // cleanPath() drops a trailing slash, so "/mnt/disk/" still matches the mounted volume
  // "/mnt/disk".
  if (clean == QLatin1String("/") || platform::volumes::mountedVolumePaths().contains(clean)) {
    const quint64 used = platform::volumes::usedSpace(clean);
    if (clean != QLatin1String("/")) return used;
    const quint64 excluded = totalSizeOfExclusion(settings::prefkeys::kDefaultExclusion) +
                             totalSizeOfExclusion(settings::prefkeys::kUserExclusion);
    // With 500 used and 120 excluded the answer is 380; with 600 excluded it is 0, where a plain
    // subtraction would wrap around.
    return used > excluded ? used - excluded : 0;
  }
  const QFileInfo info(clean);
  if (info.isDir()) {
    // This walk runs on the calling thread with the pause after each entry, so the caller is
    // blocked until it ends or the flag clears.
    const std::shared_ptr<std::atomic<bool>> sizing = run_.sizing;
    return folderSize(
        clean, [sizing] { return sizing->load(); }, true);
  }
  return info.exists() ? quint64(std::max<qint64>(0, info.size())) : 0;
}

quint64 RunSizes::totalSizeOfExclusion(const QString& key) {
  const QVariantMap entries =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .toMap()
          .value(context_.shownAccountName())
          .toMap()
          .value(key)
          .toMap();
  quint64 sum = 0;
  // The keys are paths and the values say whether the exclusion is switched on; those switched off
  // add nothing.
  for (auto it = entries.cbegin(); it != entries.cend(); ++it)
    if (it.value().toBool()) sum += entrySize(it.key());
  return sum;
}

void RunSizes::calculateTotalBackupSize() {
  if (!state_.isJobInHand()) return;
  quint64 total = 0;
  for (const QString& path : std::as_const(run_.mSelectedFilePaths)) {
    // A path without an entry counts 0, and the marker kSizeCalculation is skipped: 300, the
    // marker and 200 give 500.
    const quint64 size = run_.mBackupsetTableDict.value(path, 0);
    if (size != RunBook::kSizeCalculation) total += size;
  }
  run_.mTotalBackupSize = total;
}

// Leaves the sizing flag alone, so a folder walk already in progress goes on until the flag
// clears, as finish() does.
void RunSizes::stop() {
  failedSizePool_.clear();
  stopSizeProgram();
}

void RunSizes::stopSizeProgram() {
  if (calculator_ && calculator_->isCalculatingSize()) calculator_->setShouldStopSizeCalculation(true);
}

qint64 RunSizes::helperProcess() const { return calculator_ ? calculator_->processIdentifier() : -1; }

}  // namespace launch
