/*
 * Turns raw file-system event bytes into filtered change reports. A start registers its source
 * under sourceMutex_ and runs the read loop: decode() cuts each read into records, handleFSData()
 * runs their paths through the filter under filterMutex_, and report() calls the delegate with
 * neither mutex held. state_, where 1 means stopped, is polled by the loop, the decoder and the
 * folder walks, so a stop takes effect at each of these stages. Where events were lost or folders
 * have no watch, rescan() walks the folders and sends recently modified files through the same
 * filter.
 */
#include "daemon/continuous/FSWatcher.h"

#include "common/logs/KVLogger.h"
#include "platform/FileNames.h"
#include "platform/FileSystemEvents.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <vector>

namespace fsevents = platform::fsevents;

// Paths in one tree share their beginnings, so comparing from the last character finds a
// difference early. The -1 says only "different" and gives no order, so this cannot serve as a
// sort comparison.
int folderCompare(const QString& a, const QString& b) {
  if (a.size() != b.size()) return -1;
  for (qsizetype i = a.size() - 1; i >= 0; --i) {
    if (a.at(i) != b.at(i)) return -1;
  }
  return 0;
}

int FSData::compareFs(const FSData& other) const {
  return comparePath1(other.path1_) && comparePath2(other.path2_) && type_ == other.type_ ? 0 : 1;
}

namespace {

// Copies with memcpy because a field may sit at any byte offset after an argument of odd length.
// `at` moves only on success.
template <typename T>
bool take(const char* data, qsizetype size, qsizetype& at, T& value) {
  if (at + static_cast<qsizetype>(sizeof value) > size) return false;
  std::memcpy(&value, data + at, sizeof value);
  at += sizeof value;
  return true;
}

// 11 and 12 are absent because they never come from the stream: handleFSData() derives them from a
// rename (3).
bool isTestedType(int32_t type) { return type == 0 || type == 1 || type == 3 || type == 4 || type == 7; }

}  // namespace

// An event is a 4-byte type, a 4-byte pid, then arguments (2-byte id, 2-byte length, the bytes) up
// to a 2-byte end marker. With a single 5-byte path it takes 4 + 4 + 2 + 2 + 5 + 2 = 19 bytes.
void FSMonitor::decode(const char* data, qsizetype size, const std::function<void(const FSEventRecord&)>& handle,
                       const std::function<bool()>& keepGoing) {
  qsizetype at = 0;
  while (at < size) {
    if (keepGoing && !keepGoing()) return;
    int32_t type = 0;
    int32_t pid = 0;
    if (!take(data, size, at, type) || !take(data, size, at, pid)) return;
    const bool lost = type == fsevents::EventsDropped;
    // Lost events are excluded first: their type would otherwise also count as 11 or more and be
    // traced as unknown.
    const bool unknown = !lost && (type & 0xfff) >= 11;
    if (unknown) KVLogger::logDaemonTrace(QStringLiteral("This may be a program bug (type = %1).").arg(type));
    FSEventRecord record;
    record.type = type & 0xfff;  // the bits above are flags of the event
    int paths = 0;
    bool ended = false;
    uint16_t argument = 0;
    while (take(data, size, at, argument)) {
      if (argument == fsevents::kEndMarker) {
        ended = true;
        break;
      }
      uint16_t length = 0;
      if (!take(data, size, at, length) || at + length > size) return;
      if (argument == fsevents::kPathArgument || argument == fsevents::kSecondPathArgument) {
        const char* path = data + at;
        // A terminating NUL is not part of the path: "/a" sent as 3 bytes gets length 2. An empty
        // argument stays at 0.
        const uint16_t bytes = length > 0 && path[length - 1] == '\0' ? length - 1 : length;
        if (paths == 0) {
          record.path1 = path;
          record.length1 = bytes;
        } else if (paths == 1) {
          record.path2 = path;
          record.length2 = bytes;
        }
        ++paths;
      }
      at += length;
    }
    if (!ended) return;
    if (!lost && !unknown) handle(record);
  }
}

void FSMonitor::start(fsevents::EventSource& source) {
  std::vector<char> buffer(fsevents::kReadSize);
  while (watcher_.isRunning()) {
    const qsizetype size = source.read(buffer.data(), static_cast<qsizetype>(buffer.size()));
    if (size <= 0) break;
    decode(
        buffer.data(), size, [this](const FSEventRecord& record) { watcher_.handleFSData(record); },
        [this] { return watcher_.isRunning(); });
    if (source.takeOverflow() && watcher_.isRunning()) {
      KVLogger::logDaemonTrace(QStringLiteral("File-system events were lost: the watched folders are walked again"));
      // The list is copied and the lock released before the walk, because rescan() takes
      // filterMutex_ for each file and a std::mutex cannot be locked twice by one thread.
      std::unique_lock lock(watcher_.filterMutex_);
      const QStringList paths = watcher_.watchedPaths_;
      lock.unlock();
      watcher_.rescan(paths, QDateTime::fromMSecsSinceEpoch(watcher_.lastPass_));
    }
  }
}

FSWatcher::FSWatcher() : mFsMonitor_(*this), lastPass_(QDateTime::currentMSecsSinceEpoch()) {}

FSWatcher::~FSWatcher() { stopMonitoringThread(); }

bool FSWatcher::startMonitoring() {
  // Set here and not in runSystemSource(), which the reader thread also runs: a reset there could
  // undo a stop that came first.
  state_ = 0;
  return runSystemSource();
}

bool FSWatcher::runSystemSource() {
  std::unique_lock filterLock(filterMutex_);
  const QStringList paths = watchedPaths_;
  filterLock.unlock();
  fsevents::InotifyTreeSource source(paths, watchLimit_);
  // Registered before the watches are set up, so a stop also ends the set-up of a large tree.
  if (!registerSource(&source, &source)) return true;
  QString error;
  bool ended = true;
  if (!source.open(&error)) {
    KVLogger::logDaemonTrace(QStringLiteral("The file-system watcher could not start: ") + error);
    ended = false;
  } else {
    if (source.watchLimitReached() && !limitTraced_.exchange(true)) {
      KVLogger::logDaemonTrace(QStringLiteral("The limit of file-system watches was reached at %1 watches: %2 "
                                              "folder(s) are walked before every continuous backup instead")
                                   .arg(source.watchCount())
                                   .arg(source.unwatchedFolders().size()));
    }
    mFsMonitor_.start(source);
  }
  // The source is a local object, so it has to be unregistered before it is destroyed; otherwise
  // stopMonitoring() or unwatchedFolders() could follow a dangling pointer.
  registerSource(nullptr, nullptr);
  return ended;
}

bool FSWatcher::startMonitoring(fsevents::EventSource& source) {
  state_ = 0;
  if (registerSource(&source, nullptr)) mFsMonitor_.start(source);
  registerSource(nullptr, nullptr);
  return true;
}

bool FSWatcher::registerSource(fsevents::EventSource* source, fsevents::InotifyTreeSource* inotify) {
  // stopMonitoring() sets state_ under this same mutex, so either the stop finds the source or
  // this call finds the stop.
  std::lock_guard lock(sourceMutex_);
  // After a stop nothing is registered: the caller's source is about to go.
  const bool running = state_ != 1;
  source_ = running ? source : nullptr;
  inotify_ = running ? inotify : nullptr;
  return running;
}

void FSWatcher::stopMonitoring() {
  std::lock_guard lock(sourceMutex_);
  state_ = 1;
  if (source_) source_->stop();
}

void FSWatcher::startMonitoringThread() {
  stopMonitoringThread();
  state_ = 0;  // before the thread runs: a stop right after this call is never lost
  reader_ = std::thread([this] { runSystemSource(); });
}

// Must not run on the reader thread, for example from eventOccurred(), since a thread cannot join
// itself.
void FSWatcher::stopMonitoringThread() {
  stopMonitoring();
  if (reader_.joinable()) reader_.join();
}

QStringList FSWatcher::unwatchedFolders() const {
  std::lock_guard lock(sourceMutex_);
  return inotify_ ? inotify_->unwatchedFolders() : QStringList();
}

void FSWatcher::rescanUnwatchedFolders() {
  const QStringList folders = unwatchedFolders();
  if (!folders.isEmpty()) rescan(folders, QDateTime::fromMSecsSinceEpoch(lastPass_));
}

void FSWatcher::addPaths(const QStringList& paths) {
  std::lock_guard lock(filterMutex_);
  // A running source was built from a copy of the old list: new paths reach the filter at once but
  // get watches only at the next start.
  watchedPaths_ = paths;
  mDataFilter_.setFolderWatchList(paths);
}

void FSWatcher::setIncludeFileTypes(const QStringList& types) {
  std::lock_guard lock(filterMutex_);
  mDataFilter_.setIncludeFileTypes(types);
}

void FSWatcher::setExcludeFiles(const QStringList& names) {
  std::lock_guard lock(filterMutex_);
  mDataFilter_.setExcludeFiles(names);
}

void FSWatcher::setExcludeAbsPathList(const QStringList& paths) {
  std::lock_guard lock(filterMutex_);
  mDataFilter_.setExcludeAbsPathList(paths);
}

void FSWatcher::setExcludeFileNamePattern(const QStringList& patterns) {
  std::lock_guard lock(filterMutex_);
  mDataFilter_.setExcludeFileNamePattern(patterns);
}

void FSWatcher::setExcludeFolderPattern(const QStringList& patterns) {
  std::lock_guard lock(filterMutex_);
  mDataFilter_.setExcludeFolderPattern(patterns);
}

// The caller must hold filterMutex_, which guards both the filter and the reused filePath_.
// Callers take only 1 as passed.
int FSWatcher::passes(const char* path, qsizetype length) {
  filePath_.file(path, length);
  return mDataFilter_.fileChangeEvent(filePath_);
}

void FSWatcher::handleFSData(const FSEventRecord& record) {
  if (state_ == 1 || !isTestedType(record.type)) return;
  std::optional<FSData> data;
  {
    std::lock_guard lock(filterMutex_);
    const int second = record.type == 3 && record.length2 > 0 ? passes(record.path2, record.length2) : -1;
    const int first = record.length1 > 0 ? passes(record.path1, record.length1) : -1;
    const QString path1 = platform::filenames::toText(record.path1, record.length1);
    if (record.type == 3) {
      if (first == 1 || second == 1) {
        // A rename whose old path alone passes becomes 12, one whose new path alone passes becomes
        // 11, and with both it stays 3.
        const int type = first == 1 && second == 1 ? 3 : (first == 1 ? 12 : 11);
        data = FSData(path1, platform::filenames::toText(record.path2, record.length2), type);
      }
    } else if (first == 1) {
      data = FSData(path1, QString(), record.type);
    }
  }
  // Reported after the lock is released, so the delegate may call the filter setters without a
  // deadlock.
  if (data) report(*data);
}

void FSWatcher::report(const FSData& data) {
  if (FSWatcherDelegate* delegate = delegate_) delegate->eventOccurred(data);
}

// A walk sees only what exists now, so deletions and old names of renamed files are not reported,
// and a new file appears as modified.
void FSWatcher::rescan(const QStringList& folders, const QDateTime& since) {
  const qint64 sinceMs = since.toMSecsSinceEpoch();
  const auto check = [&](const QByteArray& path) {
    struct stat info {};
    // lstat() does not follow links, so a symbolic link is skipped, as is a file that vanished
    // since it was listed.
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const qint64 modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (modifiedMs < sinceMs) return;
    bool passed = false;
    {
      std::lock_guard lock(filterMutex_);
      passed = passes(path.constData(), path.size()) == 1;
    }
    if (passed) report(FSData(platform::filenames::toText(path), QString(), 4));
  };
  for (const QString& folder : folders) {
    if (!isRunning()) return;
    const QByteArray top = platform::filenames::nativePath(folder);
    struct stat info {};
    if (::stat(top.constData(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      check(top);
      continue;
    }
    fsevents::walkTree(top, [&](const QByteArray& path, bool isFolder) {
      if (!isFolder) check(path);
      return isFolder && isRunning();
    });
  }
}
