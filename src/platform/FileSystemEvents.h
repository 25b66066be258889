#pragma once
// File-system events of folder trees, delivered as an event stream in the kernel's record form:
// each event is a 32-bit type and a 32-bit process id, then its arguments (a 16-bit argument type,
// a 16-bit length and that many bytes), ended by the 16-bit marker 0xB33F. Paths travel as
// NUL-terminated bytes in path arguments: the first one is an event's path 1, the second its
// path 2; a path argument of length 0 stands for no path. The numbers are in the machine's order.
//
// The Linux source watches every folder of its trees with inotify and encodes what it reads into
// that form, so one decoder serves the live source and recorded buffers alike.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform::fsevents {

// The event types a source writes.
enum EventType : int32_t {
  Created = 0,
  Deleted = 1,
  Renamed = 3,  // path 1 the old name, path 2 the new one; either may be missing
  ContentModified = 4,
  FolderCreated = 7,
  EventsDropped = 999,  // carries no argument
};

inline constexpr uint16_t kPathArgument = 1;
inline constexpr uint16_t kSecondPathArgument = 2;
inline constexpr uint16_t kEndMarker = 0xB33F;
// The size of one read of the stream.
inline constexpr qsizetype kReadSize = 131072;

// Appends one event to `stream`. A rename with only its new path gets an empty path 1.
void appendEvent(QByteArray& stream, int32_t type, const QByteArray& path1 = {}, const QByteArray& path2 = {},
                 int32_t pid = 0);

// Walks the tree below the folder `top` (links are not followed), calling `visit` with each
// entry's path and whether it is a folder; a folder is entered when `visit` answers true.
void walkTree(const QByteArray& top, const std::function<bool(const QByteArray& path, bool isFolder)>& visit);

// A reader of the stream.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Blocks until events are there or stop() was called; fills `buffer` with whole events and
  // answers their size; 0 once stopped; -1 when the source failed.
  virtual qsizetype read(char* buffer, qsizetype capacity) = 0;
  // Ends a read in progress and every later one. Safe from any thread.
  virtual void stop() = 0;
  // True once after the source lost events: what changed meanwhile is to be found by walking the
  // trees again.
  virtual bool takeOverflow() = 0;
};

// The inotify source over folder trees. A folder given is watched with everything below it, and
// a folder created or moved in later is watched too (a created one also reports what it already
// holds as created); a file given has its folder watched, that folder alone. What a folder's
// inotify events become: a created file 0, a created folder 7, a deletion 1, a write 4 (once per
// run of writes), a move within the watched folders 3 with both paths, a move out 3 with path 1
// only, a move in 3 with path 2 only, a lost queue 999. Attribute changes are not watched.
//
// open() and read() run on one reader thread; stop() from any thread also cuts a set-up short.
class InotifyTreeSource : public EventSource {
 public:
  // The watches one source takes at most by default: half of the user's inotify limit
  // ("max_user_watches"), which every program of the user shares, so editors and other
  // watchers keep room for theirs.
  static int watchBudget();

  // `maxWatches` caps the source's watches (0: watchBudget()); folders beyond it are left
  // unwatched as if the system's limit had been reached.
  explicit InotifyTreeSource(const QStringList& paths, int maxWatches = 0);
  ~InotifyTreeSource() override;
  InotifyTreeSource(const InotifyTreeSource&) = delete;
  InotifyTreeSource& operator=(const InotifyTreeSource&) = delete;

  // Sets up the watches; false with `error` when inotify cannot be used at all.
  bool open(QString* error = nullptr);
  qsizetype read(char* buffer, qsizetype capacity) override;
  void stop() override;
  bool takeOverflow() override { return overflow_.exchange(false); }

  int watchCount() const;
  // Whether the limit of watches (the cap or the system's) left folders unwatched, and which:
  // their trees have to be walked to find their changes.
  bool watchLimitReached() const { return limitReached_; }
  QStringList unwatchedFolders() const;

 private:
  struct Watch {
    QByteArray path;
    bool recursive = true;
  };
  struct PendingMove {
    uint32_t cookie = 0;
    QByteArray from;
    bool isFolder = false;
  };

  void readInotify();
  void handle(int wd, uint32_t mask, uint32_t cookie, const QByteArray& name);
  // Watches `folder` and, when `recursive`, every folder below it; with `report` each file found
  // is sent as created and each folder below as a created folder.
  void watchTree(const QByteArray& folder, bool recursive, bool report);
  bool addWatch(const QByteArray& folder, bool recursive);
  void unwatchTree(const QByteArray& folder);
  void renameWatches(const QByteArray& from, const QByteArray& to);
  void flushPendingMove();
  void emitEvent(int32_t type, const QByteArray& path1, const QByteArray& path2 = {});

  QList<QByteArray> roots_;
  int fd_ = -1;
  int stopFd_ = -1;
  int initError_ = 0;
  int maxWatches_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> overflow_{false};
  std::atomic<bool> limitReached_{false};
  std::unordered_map<int, Watch> watches_;
  std::optional<PendingMove> pendingMove_;
  std::deque<QByteArray> events_;  // encoded, not yet read
  QByteArray lastModified_;        // the path of the last write sent, so a run of writes is one
  mutable std::mutex mutex_;       // guards unwatched_ and watchCount_ for other threads
  QStringList unwatched_;
  int watchCount_ = 0;
};

}  // namespace platform::fsevents
