/*
 * Turns inotify events of watched folders into encoded records and hands them to a reader in whole
 * pieces. open() places the watches and must come before read(), which drains events_, waits in
 * poll(), then lets readInotify() pass each kernel event to handle(), which queues new records.
 * inotify names only a watch descriptor and an entry name, so watches_ maps descriptors to folder
 * paths and has to follow each folder move. watches_, events_ and pendingMove_ belong to the
 * reader thread and have no lock; stop() reaches that thread through an atomic flag and an
 * eventfd.
 */
#include "platform/FileSystemEvents.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::fsevents {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail when the path has meanwhile become a file
// or a link. IN_EXCL_UNLINK silences files that are deleted but still held open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// How long the first half of a move waits for its second half before it counts as a move out.
constexpr int kMovePairingMs = 20;

template <typename T>
void appendValue(QByteArray& stream, T value) {
  stream.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length counts the closing NUL: "/a" is written with length 3, then its two bytes and the
// NUL. Being 16 bits wide, it has room for paths of up to 65534 bytes.
void appendPath(QByteArray& stream, uint16_t argument, const QByteArray& path) {
  appendValue(stream, argument);
  if (path.isEmpty()) {
    appendValue(stream, uint16_t{0});
    return;
  }
  appendValue(stream, static_cast<uint16_t>(path.size() + 1));
  stream.append(path.constData(), path.size());
  stream.append('\0');
}

// The root folder already ends in a slash, so "/" and "etc" give "/etc", not "//etc".
QByteArray joined(const QByteArray& folder, const QByteArray& name) {
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

// The slash test keeps "/a/bc" from counting as below "/a/b". Equality is tested first, so at() is
// reached only when `path` is the longer one.
bool isBelowOrSame(const QByteArray& path, const QByteArray& folder) {
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

}  // namespace

// A Created event for "/a" takes 17 bytes: type 4, process id 4, argument type 2, length 2, path
// 3, end marker 2.
void appendEvent(QByteArray& stream, int32_t type, const QByteArray& path1, const QByteArray& path2, int32_t pid) {
  appendValue(stream, type);
  appendValue(stream, pid);
  if (type != EventsDropped) {
    if (!path1.isEmpty() || !path2.isEmpty()) appendPath(stream, kPathArgument, path1);
    if (!path2.isEmpty()) appendPath(stream, kSecondPathArgument, path2);
  }
  appendValue(stream, kEndMarker);
}

// Keeps its own stack of folders, so deep trees use no call depth and only one directory is open
// at a time. All entries of a folder are visited before any of its subfolders is entered; a folder
// that cannot be opened is skipped silently.
void walkTree(const QByteArray& top, const std::function<bool(const QByteArray& path, bool isFolder)>& visit) {
  std::vector<QByteArray> folders{top};
  while (!folders.empty()) {
    const QByteArray folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = ::opendir(folder.constData());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      // Without this, "." and ".." would lead the walk round in circles; hidden names such as
      // ".git" pass.
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      QByteArray path = joined(folder, QByteArray(name));
      bool isFolder = entry->d_type == DT_DIR;
      // Some file systems leave the type out of readdir(). lstat() keeps a link to a folder a
      // non-folder, as DT_LNK would.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        isFolder = ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (visit(path, isFolder) && isFolder) folders.push_back(std::move(path));
    }
    ::closedir(dir);
  }
}

int InotifyTreeSource::watchBudget() {
  static const int budget = [] {
    const QByteArray text = readWholeFile(QStringLiteral("/proc/sys/fs/inotify/max_user_watches")).trimmed();
    bool ok = false;
    const long long limit = text.toLongLong(&ok);
    // A limit of 8192 gives 4096. Limits of 1 or less, and text that is no number, fall back to
    // 4096, so the budget is never 0.
    return ok && limit > 1 ? int(std::min<long long>(limit / 2, std::numeric_limits<int>::max())) : 4096;
  }();
  return budget;
}

InotifyTreeSource::InotifyTreeSource(const QStringList& paths, int maxWatches)
    : maxWatches_(maxWatches > 0 ? maxWatches : watchBudget()) {
  for (const QString& path : paths) {
    // "/data/" becomes "/data", so that later path comparisons match; "/" itself stays.
    QByteArray bytes = filenames::nativePath(path);
    while (bytes.size() > 1 && bytes.endsWith('/')) bytes.chop(1);
    if (!bytes.isEmpty()) roots_.append(bytes);
  }
  // Made here, before any other thread can reach the source to stop it.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A constructor has no way to answer failure, so the error number waits here for open().
  if (fd_ < 0) initError_ = errno;
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd_ < 0) initError_ = errno;
}

InotifyTreeSource::~InotifyTreeSource() {
  if (fd_ >= 0) ::close(fd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

// Success means only that inotify is usable: roots that do not exist, or whose watch could not be
// added, do not make it fail.
bool InotifyTreeSource::open(QString* error) {
  if (fd_ < 0 || stopFd_ < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(initError_));
    return false;
  }
  for (const QByteArray& root : roots_) {
    if (stopped_) break;
    struct stat info {};
    if (::stat(root.constData(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      watchTree(root, true, false);
    } else {
      // "/etc/hosts" gives "/etc"; "/hosts" has its slash at 0 and gives "/".
      const qsizetype slash = root.lastIndexOf('/');
      const QByteArray folder = slash <= 0 ? QByteArray("/") : root.left(slash);
      // A folder already watched with its tree keeps that.
      bool covered = false;
      for (const auto& [wd, watch] : watches_) covered = covered || (watch.path == folder && watch.recursive);
      if (!covered) addWatch(folder, false);
    }
  }
  return true;
}

// The flag ends loops between waits, while the write wakes a poll() that has no timeout. Nothing
// reads the eventfd back, so it stays readable and later polls return at once too.
void InotifyTreeSource::stop() {
  stopped_ = true;
  if (stopFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  }
}

int InotifyTreeSource::watchCount() const {
  std::lock_guard lock(mutex_);
  return watchCount_;
}

QStringList InotifyTreeSource::unwatchedFolders() const {
  std::lock_guard lock(mutex_);
  return unwatched_;
}

qsizetype InotifyTreeSource::read(char* buffer, qsizetype capacity) {
  if (fd_ < 0) return -1;
  while (!stopped_) {
    if (!events_.empty()) {
      qsizetype used = 0;
      // Records are never split: with three of 17 bytes and a capacity of 40, two are copied (34
      // bytes) and the third waits for the next call.
      while (!events_.empty() && used + events_.front().size() <= capacity) {
        std::memcpy(buffer + used, events_.front().constData(), events_.front().size());
        used += events_.front().size();
        events_.pop_front();
      }
      if (used > 0) return used;
      events_.pop_front();  // one event larger than any read: it cannot be delivered
      continue;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    // The short timeout applies only while half a move is held; hence a result of 0 below means
    // that its second half did not come in time.
    const int ready = ::poll(fds, 2, pendingMove_ ? kMovePairingMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents != 0) break;
    if (ready == 0) {
      flushPendingMove();
      continue;
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return -1;
    readInotify();
  }
  // Records still queued at this point are not delivered: later calls skip the loop and answer 0.
  stopped_ = true;
  return 0;
}

void InotifyTreeSource::readInotify() {
  // The alignment is needed for reading inotify_event in place. The loop drains the descriptor
  // until read() has nothing more, which relies on IN_NONBLOCK; a blocking read would hang here,
  // out of reach of stop().
  alignas(inotify_event) char buffer[65536];
  while (true) {
    const ssize_t size = ::read(fd_, buffer, sizeof buffer);
    if (size <= 0) return;  // EAGAIN: all read
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // `len` includes NUL padding, so "a.txt" may come with a len of 16; strnlen() cuts it back
      // to 5.
      const QByteArray name(event->name, static_cast<qsizetype>(strnlen(event->name, event->len)));
      handle(event->wd, event->mask, event->cookie, name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void InotifyTreeSource::handle(int wd, uint32_t mask, uint32_t cookie, const QByteArray& name) {
  if (mask & IN_Q_OVERFLOW) {
    // The second half of the move may be among the lost events, so the first is sent as a move out
    // before the loss is reported.
    flushPendingMove();
    overflow_ = true;
    emitEvent(EventsDropped, {});
    return;
  }
  const auto found = watches_.find(wd);
  // The kernel sends this when a watch has ended, for example because its folder was deleted.
  if (mask & IN_IGNORED) {
    if (found != watches_.end()) {
      watches_.erase(found);
      std::lock_guard lock(mutex_);
      --watchCount_;
    }
    return;
  }
  // Events already queued for a watch dropped by unwatchTree() can still arrive; they find no
  // entry here.
  if (found == watches_.end() || name.isEmpty()) return;
  const QByteArray path = joined(found->second.path, name);
  const bool recursive = found->second.recursive;
  const bool isFolder = mask & IN_ISDIR;

  // Only the matching second half keeps the held move; any other event reaching this line settles
  // it first, which keeps records in order.
  if (pendingMove_ && !((mask & IN_MOVED_TO) && cookie == pendingMove_->cookie)) flushPendingMove();
  if (mask & IN_MOVED_FROM) {
    pendingMove_ = PendingMove{cookie, path, isFolder};
    return;
  }
  if (mask & IN_MOVED_TO) {
    // The check above has flushed any move with another cookie, so one still held here belongs to
    // this event.
    if (pendingMove_) {
      if (isFolder) renameWatches(pendingMove_->from, path);
      emitEvent(Renamed, pendingMove_->from, path);
      pendingMove_.reset();
    } else {
      // A folder from outside has no watches yet. Its contents are not reported one by one; the
      // rename record stands for the whole tree.
      if (isFolder && recursive) watchTree(path, true, false);
      emitEvent(Renamed, {}, path);
    }
    return;
  }
  if (mask & IN_CREATE) {
    if (isFolder) {
      // Sent before the walk, so the folder's record precedes those of its contents.
      emitEvent(FolderCreated, path);
      if (recursive) watchTree(path, true, true);
    } else {
      emitEvent(Created, path);
    }
    return;
  }
  if (mask & IN_DELETE) {
    emitEvent(Deleted, path);
    return;
  }
  if ((mask & (IN_CLOSE_WRITE | IN_MODIFY)) && !isFolder) {
    // Write, write, close on one file sends a single record: the first IN_MODIFY sets
    // lastModified_, and the other two events match it.
    if (path != lastModified_) emitEvent(ContentModified, path);
    // The close ends the run of writes: the next write is news again.
    if (mask & IN_CLOSE_WRITE) lastModified_.clear();
  }
}

bool InotifyTreeSource::addWatch(const QByteArray& folder, bool recursive) {
  int watching = 0;
  {
    std::lock_guard lock(mutex_);
    watching = watchCount_;
  }
  const bool capped = watching >= maxWatches_;
  const int wd = capped ? -1 : inotify_add_watch(fd_, folder.constData(), kWatchMask);
  if (wd < 0) {
    // `capped` comes first because errno means nothing when no call was made. Other failures, such
    // as a folder that has just vanished, are not listed as unwatched.
    if (capped || errno == ENOSPC) {
      limitReached_ = true;
      std::lock_guard lock(mutex_);
      unwatched_.append(filenames::toText(folder));
    }
    return false;
  }
  // inotify returns the same descriptor for a folder it already watches, so the entry is replaced
  // and not counted twice.
  const auto [it, added] = watches_.insert_or_assign(wd, Watch{folder, recursive});
  if (added) {
    std::lock_guard lock(mutex_);
    ++watchCount_;
  }
  return true;
}

// Each folder is watched before it is listed, so nothing created in between is missed; such an
// entry can be reported twice, by the walk and by inotify.
void InotifyTreeSource::watchTree(const QByteArray& top, bool recursive, bool report) {
  if (!addWatch(top, recursive) || !recursive) return;
  walkTree(top, [&](const QByteArray& path, bool isFolder) {
    if (stopped_) return false;
    if (!isFolder) {
      if (report) emitEvent(Created, path);
      return false;
    }
    if (report) emitEvent(FolderCreated, path);
    // A folder that got no watch is not entered, so when a limit is the cause, unwatched_ names
    // only the top of the tree left out.
    return addWatch(path, true);
  });
}

// Watches follow a folder to its new place, so after a move out they would go on reporting under
// the old path.
void InotifyTreeSource::unwatchTree(const QByteArray& folder) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (isBelowOrSame(it->second.path, folder)) {
      inotify_rm_watch(fd_, it->first);  // its IN_IGNORED finds no entry any more
      it = watches_.erase(it);
      std::lock_guard lock(mutex_);
      --watchCount_;
    } else {
      ++it;
    }
  }
}

void InotifyTreeSource::renameWatches(const QByteArray& from, const QByteArray& to) {
  for (auto& [wd, watch] : watches_) {
    // Moving "/a/b" to "/a/c" turns "/a/b/x" into "/a/c" plus "/x"; for the folder itself mid() is
    // empty. Descriptors stay valid, so only paths change.
    if (isBelowOrSame(watch.path, from)) watch.path = to + watch.path.mid(from.size());
  }
}

void InotifyTreeSource::flushPendingMove() {
  if (!pendingMove_) return;
  if (pendingMove_->isFolder) unwatchTree(pendingMove_->from);
  emitEvent(Renamed, pendingMove_->from);
  pendingMove_.reset();
}

void InotifyTreeSource::emitEvent(int32_t type, const QByteArray& path1, const QByteArray& path2) {
  QByteArray event;
  appendEvent(event, type, path1, path2);
  events_.push_back(std::move(event));
  // Any other record ends the run of writes, so alternating writes to two files send one record
  // per switch.
  lastModified_ = type == ContentModified ? path1 : QByteArray();
}

}  // namespace platform::fsevents
