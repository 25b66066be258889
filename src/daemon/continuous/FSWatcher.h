#pragma once
// The daemon's file-system watcher: reads the event stream of the watched trees on the thread
// that calls startMonitoring(), decodes each event, passes its paths through the DataFilter and
// hands the events that pass to its delegate as FSData, on that same thread.
//
// Types reaching the delegate: 0 created, 1 deleted, 3 renamed (both paths passed), 4 content
// modified, 7 folder created, 11 moved into the watched paths (only the new path passed) and 12
// moved out of them (only the old path passed).
#include "daemon/continuous/DataFilter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::fsevents {
class EventSource;
class InotifyTreeSource;
}  // namespace platform::fsevents

// 0 when both texts are equal (compared from their ends), else -1.
int folderCompare(const QString& a, const QString& b);

class FSData {
 public:
  FSData() = default;
  FSData(QString path1, QString path2, int type) : path1_(std::move(path1)), path2_(std::move(path2)), type_(type) {}
  const QString& path1() const { return path1_; }
  void setPath1(const QString& path) { path1_ = path; }
  const QString& path2() const { return path2_; }
  void setPath2(const QString& path) { path2_ = path; }
  int type() const { return type_; }
  void setType(int type) { type_ = type; }
  bool comparePath1(const QString& path) const { return folderCompare(path1_, path) == 0; }
  bool comparePath2(const QString& path) const { return folderCompare(path2_, path) == 0; }
  // 0 when both paths and the type are the same.
  int compareFs(const FSData& other) const;

 private:
  QString path1_, path2_;
  int type_ = 0;
};

class FSWatcherDelegate {
 public:
  virtual ~FSWatcherDelegate() = default;
  // Called on the watcher's thread (and on the thread of a rescan).
  virtual void eventOccurred(const FSData& data) = 0;
};

// A delegate that hands each event to a function, so that a part that watches (continuous
// backup) needs no watcher type of its own.
class FSEventFunction final : public FSWatcherDelegate {
 public:
  explicit FSEventFunction(std::function<void(const FSData&)> function) : function_(std::move(function)) {}
  void eventOccurred(const FSData& data) override { function_(data); }

 private:
  std::function<void(const FSData&)> function_;
};

// One decoded event: its type and its paths (pointers into the read buffer, NUL-terminated;
// length 0 for no path).
struct FSEventRecord {
  int32_t type = 0;
  uint16_t length1 = 0;
  uint16_t length2 = 0;
  const char* path1 = "";
  const char* path2 = "";
};

class FSWatcher;

// The read loop over the event stream.
class FSMonitor {
 public:
  explicit FSMonitor(FSWatcher& watcher) : watcher_(watcher) {}
  // Reads and hands on events until the watcher is asked to stop or the source ends.
  void start(platform::fsevents::EventSource& source);

  // Walks the events of one read: events lost by the system (999) and those of an unknown type
  // (11 or more in the low 12 bits, traced) are skipped with their arguments; each other event
  // goes to `handle`. Stops early when `keepGoing` answers false. A truncated event ends the walk.
  static void decode(const char* data, qsizetype size, const std::function<void(const FSEventRecord&)>& handle,
                     const std::function<bool()>& keepGoing = {});

 private:
  FSWatcher& watcher_;
};

class FSWatcher {
 public:
  FSWatcher();
  ~FSWatcher();

  // Watches the paths given to addPaths() with the system's source and runs the read loop on the
  // calling thread; true when the loop ended after a stop, false when no source could be opened.
  bool startMonitoring();
  // The same over another source (recorded or test streams).
  bool startMonitoring(platform::fsevents::EventSource& source);
  // Ends the read loop: at once, also while it waits for events or sets up its watches. Safe
  // from any thread.
  void stopMonitoring();
  // The read loop over the system's source on a reader thread of the watcher's own. A start
  // first ends and joins the previous reader, so only one ever delivers events.
  void startMonitoringThread();
  // Ends the reader thread and waits for it.
  void stopMonitoringThread();
  bool isRunning() const { return state_ != 1; }
  int getState() const { return state_; }
  void setDelegate(FSWatcherDelegate* delegate) { delegate_ = delegate; }

  // The watched folders and files; an empty list removes them.
  void addPaths(const QStringList& paths);
  void setIncludeFileTypes(const QStringList& types);
  void setExcludeFiles(const QStringList& names);
  void setExcludeAbsPathList(const QStringList& paths);
  void setExcludeFileNamePattern(const QStringList& patterns);
  void setExcludeFolderPattern(const QStringList& patterns);

  void handleFSData(const FSEventRecord& record);

  // When the last pass took the queue: after lost events the watched trees are walked and every
  // file changed since then reported as modified (4).
  void setLastPassTime(const QDateTime& time) { lastPass_ = time.toMSecsSinceEpoch(); }
  // Reports every file under `folders` changed at or after `since` as modified, through the filter.
  void rescan(const QStringList& folders, const QDateTime& since);
  // The most folders the system's source watches (0, the default: a share of the system's limit,
  // InotifyTreeSource::watchBudget()); taken by the next start.
  void setWatchLimit(int watches) { watchLimit_ = watches; }
  // The folders the watch limit left unwatched in the running loop.
  QStringList unwatchedFolders() const;
  // Rescans them for what changed since the last pass (before every pass).
  void rescanUnwatchedFolders();

 private:
  bool runSystemSource();
  // The source a stop has to reach; false when a stop came first.
  bool registerSource(platform::fsevents::EventSource* source, platform::fsevents::InotifyTreeSource* inotify);
  int passes(const char* path, qsizetype length);
  void report(const FSData& data);

  FSMonitor mFsMonitor_;
  mutable std::mutex filterMutex_;  // the filter is set from the main thread, used by the reader
  DataFilter mDataFilter_;
  FileRef filePath_;
  QStringList watchedPaths_;
  std::atomic<int> state_{1};
  std::atomic<FSWatcherDelegate*> delegate_{nullptr};
  std::atomic<qint64> lastPass_;
  mutable std::mutex sourceMutex_;
  platform::fsevents::EventSource* source_ = nullptr;
  platform::fsevents::InotifyTreeSource* inotify_ = nullptr;
  std::atomic<int> watchLimit_{0};
  std::atomic<bool> limitTraced_{false};
  std::thread reader_;

  friend class FSMonitor;
};
