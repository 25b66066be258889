/*
 * Answers size requests left in a flag file by sizing folders on a worker thread and storing the
 * results in the account's size file. The worker only calculates: sizes and the end of the run
 * return as queued calls, so the run's file writes and state changes stay on the object's thread.
 * Each run carries a generation number, and a queued call whose number is no longer current does
 * nothing.
 */
#include "common/desktop/SizeHandOffResponder.h"

#include "common/logs/KVLogger.h"
#include "platform/ClockTimer.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

namespace {

const QString kUnknown = QStringLiteral("--");
const QString kProgress = QStringLiteral(".progress");
// A blank and not an empty text, because poll takes an empty flag for a stop.
const QString kNothingPending = QStringLiteral(" ");
constexpr int kFlagAttempts = 3;
constexpr qint64 kFlagRetryMs = 1000;

QStringList unknownEntries(const QVariantMap& sizes) {
  QStringList paths;
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
    if (it.value().toString() == kUnknown) paths << it.key();
  return paths;
}

}  // namespace

SizeHandOffResponder::SizeHandOffResponder(QString flagPath, std::function<QString(const QString&)> sizeFilePath,
                                           QObject* parent)
    : QObject(parent), flagPath_(std::move(flagPath)), sizeFilePath_(std::move(sizeFilePath)) {
  calculator_.setLaunchPath(VPSizeCalculator::filemanagerPath());
}

SizeHandOffResponder::~SizeHandOffResponder() { stop(); }

void SizeHandOffResponder::poll() {
  if (flagPath_.isEmpty() || !platform::filenames::exists(flagPath_)) return;
  const QString flag = QString::fromUtf8(platform::readWholeFile(flagPath_));
  if (flag.isEmpty()) {
    if (isSizing()) KVLogger::logDaemonTrace(QStringLiteral("Size flag emptied: sizing stopped\n"));
    stop();
    return;
  }
  if (flag == kNothingPending) return;
  QString account = flag;
  if (flag.endsWith(kProgress)) {
    // While a sizing runs, this is the flag it wrote itself. Otherwise the suffix is cut off and
    // "acct1.progress" starts again as "acct1".
    if (isSizing()) return;
    account.chop(kProgress.size());
  }
  start(account.trimmed());
}

void SizeHandOffResponder::start(const QString& account) {
  // The old worker shares calculator_ and stopRequested_, so it has to be joined before they are
  // reset. Assigning to a std::thread that is still joinable would also end the process.
  stop();
  const QString sizeFile = sizeFilePath_ ? sizeFilePath_(account) : QString();
  const QStringList paths =
      sizeFile.isEmpty() ? QStringList() : unknownEntries(platform::plist::readDictionary(sizeFile));
  if (paths.isEmpty()) {
    writeFlag(kNothingPending, 1);
    return;
  }
  account_ = account;
  writeFlag(account + kProgress, 1);
  finished_ = false;
  stopRequested_ = false;
  calculator_.setShouldStopSizeCalculation(false);
  const quint64 generation = ++generation_;
  worker_ = std::thread([this, paths, generation] {
    for (const QString& path : paths) {
      if (stopRequested_) break;
      const quint64 size = calculator_.sizeOfFolder(path);
      // Checked again because a stop can arrive during the calculation, whose result is then
      // discarded.
      if (stopRequested_) break;
      QMetaObject::invokeMethod(
          this, [this, generation, path, size] { sizeFound(generation, path, size); }, Qt::QueuedConnection);
    }
    // Posted after the sizes from the same thread to the same object, so finish runs once they
    // have all been handled.
    QMetaObject::invokeMethod(
        this, [this, generation] { finish(generation); }, Qt::QueuedConnection);
  });
}

void SizeHandOffResponder::stop() {
  if (!worker_.joinable()) return;
  stopRequested_ = true;
  calculator_.setShouldStopSizeCalculation(true);
  // Blocks until the worker leaves its loop, which is why both stop flags are set first. The
  // destructor relies on this too, since the worker uses members of this object.
  worker_.join();
  // What the stopped sizing still had queued belongs to an old generation and is dropped.
  ++generation_;
  if (!finished_) {
    finished_ = true;
    Q_EMIT sizingEnded();
  }
}

// A path no longer in the file reads as an empty text and is refused as well, so a removed entry
// does not come back. False covers both a refused size and a failed write; after a failed write
// the entry normally still holds "--".
bool SizeHandOffResponder::storeSize(const QString& sizeFile, const QString& path, quint64 size) {
  QVariantMap sizes = platform::plist::readDictionary(sizeFile);
  // The main application may have rewritten the file meanwhile: only entries still waiting
  // for their size take it.
  if (sizes.value(path).toString() != kUnknown) return false;
  sizes.insert(path, QString::number(size));
  if (platform::plist::writeFile(sizeFile, sizes)) return true;
  KVLogger::logDaemonTrace(QStringLiteral("Size file %1 could not be written\n").arg(sizeFile));
  return false;
}

bool SizeHandOffResponder::hasUnknownEntries(const QString& sizeFile) {
  return !unknownEntries(platform::plist::readDictionary(sizeFile)).isEmpty();
}

void SizeHandOffResponder::sizeFound(quint64 generation, const QString& path, quint64 size) {
  if (generation == generation_) storeSize(sizeFilePath_(account_), path, size);
}

void SizeHandOffResponder::finish(quint64 generation) {
  if (generation != generation_) return;
  // Posting this call was the worker's last act, so the join is short; it also makes the thread
  // non-joinable, and a later stop returns at once.
  if (worker_.joinable()) worker_.join();
  finished_ = true;
  const QString flag = QString::fromUtf8(platform::readWholeFile(flagPath_));
  if (flag == account_ + kProgress) {
    // Putting the account name back makes the next poll start another run for the entries still
    // waiting.
    writeFlag(hasUnknownEntries(sizeFilePath_(account_)) ? account_ : kNothingPending, 1);
  }
  Q_EMIT sizingEnded();
}

// Attempts count from 1: failures at 1 and 2 each schedule another try a second later, and a
// failure at 3 is logged and given up.
void SizeHandOffResponder::writeFlag(const QString& text, int attempt) {
  if (platform::writeFileAtomically(flagPath_, text.toUtf8())) return;
  if (attempt >= kFlagAttempts) {
    KVLogger::logDaemonTrace(QStringLiteral("Size flag %1 could not be written\n").arg(flagPath_));
    return;
  }
  // The next attempt waits on the timer, never by sleeping.
  platform::ClockTimer::singleShot(kFlagRetryMs, this, [this, text, attempt] { writeFlag(text, attempt + 1); });
}
