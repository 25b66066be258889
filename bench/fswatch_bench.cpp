// File-system watcher figures:
//  1. the time to set up the watches of a tree of many folders, beside a plain recursive walk of
//     the same tree in the same run (and the system's watch limit when it caps the count);
//  2. the event-to-queue latency: a file written and closed -> its path in the watcher's queue,
//     median and 99th percentile, beside a bare inotify read loop waiting for the same close.
//     Both are timed from the open, since the watcher hears of the write before the close.
//
//   fswatch_bench [folders, default 200000] [latency samples, default 400]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchRounds.h"
#include "daemon/continuous/FSWatcher.h"
#include "daemon/continuous/SafeArray.h"
#include "platform/FileSystemEvents.h"

namespace fsevents = platform::fsevents;

namespace {

// Queues each event's path, and wakes a waiter: the measuring thread sleeps until the event, it
// does not spin.
class QueueDelegate : public FSWatcherDelegate {
 public:
  void eventOccurred(const FSData& data) override {
    queue.pushDataAtEnd(data.path1());
    std::lock_guard lock(mutex_);
    ++events_;
    arrived_.notify_all();
  }
  // True once an event reached the queue after `seen` events; false after `limit`.
  bool waitForEventAfter(qint64 seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return events_ > seen; });
  }
  qint64 events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  SafeArray queue;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  qint64 events_ = 0;
};

void makeTree(const QByteArray& root, int folders) {
  int made = 0;
  for (int a = 0; made < folders; ++a) {
    const QByteArray first = root + "/a" + QByteArray::number(a);
    ::mkdir(first.constData(), 0700);
    ++made;
    for (int b = 0; b < 100 && made < folders; ++b) {
      const QByteArray second = first + "/b" + QByteArray::number(b);
      ::mkdir(second.constData(), 0700);
      ++made;
      for (int c = 0; c < 20 && made < folders; ++c, ++made) {
        ::mkdir(QByteArray(second + "/c" + QByteArray::number(c)).constData(), 0700);
      }
    }
  }
}

void writeFile(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  [[maybe_unused]] const ssize_t written = ::write(fd, "x", 1);
  ::close(fd);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int folders = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 400;
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + "/tree";
  ::mkdir(root.constData(), 0700);
  makeTree(root, folders);

  QFile limitFile("/proc/sys/fs/inotify/max_user_watches");
  const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : -1;
  int watched = 0;
  bool capped = false;
  const bench::PairedRounds setUp = bench::alternate(
      3,
      [&] {
        QElapsedTimer timer;
        timer.start();
        fsevents::InotifyTreeSource source({QFile::decodeName(root)});
        source.open();
        const double ms = timer.nsecsElapsed() / 1e6;
        watched = source.watchCount();
        capped = source.watchLimitReached();
        return ms;
      },
      [&] {
        QElapsedTimer timer;
        timer.start();
        int seen = 0;
        fsevents::walkTree(root, [&](const QByteArray&, bool isFolder) { return isFolder && ++seen; });
        return timer.nsecsElapsed() / 1e6;
      });
  std::printf("watch set-up of %d folders: %.1f ms (median of 3), plain walk %.1f ms, ratio %.2f\n", folders + 1,
              bench::median(setUp.a), bench::median(setUp.b), bench::median(setUp.ratios()));
  std::printf("folders watched: %d%s (max_user_watches %d)\n", watched, capped ? ", capped by the watch limit" : "",
              limit);

  // Latency through the watcher and its queue.
  const QByteArray hot = QFile::encodeName(dir.path()) + "/hot";
  ::mkdir(hot.constData(), 0700);
  FSWatcher watcher;
  QueueDelegate delegate;
  watcher.addPaths({QFile::decodeName(hot)});
  watcher.setDelegate(&delegate);
  std::thread reader([&] { watcher.startMonitoring(); });
  QElapsedTimer starting;
  starting.start();
  while (!watcher.isRunning()) {
    if (starting.elapsed() > 60000) {
      std::fprintf(stderr, "the watcher did not start within 60 s\n");
      watcher.stopMonitoring();
      reader.join();
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The watcher runs before its watches are set: a file is written until one reaches the queue
  // (after a large tree the system may take a while to set a watch while it frees the earlier ones).
  QElapsedTimer ready;
  ready.start();
  for (int i = 0; delegate.queue.count() == 0; ++i) {
    if (ready.elapsed() > 120000) {
      std::printf("event to queue: not measured, the watcher heard nothing within 120 s\n");
      watcher.stopMonitoring();
      reader.join();
      return 1;
    }
    writeFile(hot + "/warm-up" + QByteArray::number(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the warm-up's later events
  delegate.queue.dataArray();
  std::vector<double> watcherMs;
  for (int i = 0; i < samples; ++i) {
    const QByteArray file = hot + "/f" + QByteArray::number(i);
    const qint64 seen = delegate.events();
    QElapsedTimer timer;
    timer.start();
    writeFile(file);
    if (!delegate.waitForEventAfter(seen, std::chrono::seconds(10)) || delegate.queue.count() == 0) {
      std::fprintf(stderr, "event to queue: the watcher heard nothing of %s within 10 s\n", file.constData());
      watcher.stopMonitoring();
      reader.join();
      return 1;
    }
    watcherMs.push_back(timer.nsecsElapsed() / 1e6);
    delegate.queue.dataArray();
  }
  watcher.stopMonitoring();
  reader.join();

  // The same closes seen by a bare inotify read loop.
  const int fd = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(fd, hot.constData(), IN_CLOSE_WRITE);
  std::vector<double> bareMs;
  alignas(inotify_event) char buffer[4096];
  for (int i = 0; i < samples; ++i) {
    const QByteArray file = hot + "/g" + QByteArray::number(i);
    QElapsedTimer timer;
    timer.start();
    writeFile(file);
    if (::read(fd, buffer, sizeof buffer) <= 0) {
      std::fprintf(stderr, "bare inotify read: nothing heard of %s\n", file.constData());
      return 1;
    }
    bareMs.push_back(timer.nsecsElapsed() / 1e6);
  }
  ::close(fd);
  std::printf(
      "event to queue: median %.3f ms, p99 %.3f ms; bare inotify read: median %.3f ms, p99 %.3f ms (%d samples)\n",
      bench::median(watcherMs), percentile(watcherMs, 0.99), bench::median(bareMs), percentile(bareMs, 0.99), samples);
  return 0;
}
