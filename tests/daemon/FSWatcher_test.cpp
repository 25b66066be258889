// The file-system watcher: the event-stream decoder on recorded buffers, the filter, the rename
// mapping, the changed-path queue, and the live inotify source on a temporary tree.
#include "daemon/continuous/FSWatcher.h"
#include "TestSupport.h"
#include "daemon/continuous/SafeArray.h"
#include "platform/FileSystemEvents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fsevents = platform::fsevents;

namespace {

// Records what the watcher reports, from whichever thread.
class Recorder : public FSWatcherDelegate {
 public:
  // The live tests poll from the test thread while the reader thread is still appending, so the
  // list is touched only under the mutex.
  void eventOccurred(const FSData& data) override {
    std::lock_guard lock(mutex);
    events.push_back(data);
  }
  // Returns a copy, so callers can walk it without holding the lock. has() and count() go through
  // here and must not lock as well, since std::mutex is not recursive.
  std::vector<FSData> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Leaving out path2 asks for an event whose second path is empty, not for one with whatever
  // second path: has(12, renamed) holds only if the new place was not reported.
  bool has(int type, const QString& path1, const QString& path2 = {}) {
    for (const FSData& event : snapshot()) {
      if (event.type() == type && event.path1() == path1 && event.path2() == path2) return true;
    }
    return false;
  }
  // Either path counts, but an event that names the path twice adds just 1, because the || yields
  // a single bool.
  int count(const QString& path) {
    int n = 0;
    for (const FSData& event : snapshot()) n += event.path1() == path || event.path2() == path;
    return n;
  }
  std::mutex mutex;
  std::vector<FSData> events;
};

// A source that hands out one recorded buffer, then ends.
class RecordedSource : public fsevents::EventSource {
 public:
  explicit RecordedSource(QByteArray stream, bool overflow = false) : stream_(std::move(stream)), overflow_(overflow) {}
  qsizetype read(char* buffer, qsizetype capacity) override {
    // A buffer too small for the whole recording gets 0, the same answer as at the end; the
    // recording is never split over two reads.
    if (stream_.isEmpty() || capacity < stream_.size()) return 0;
    std::memcpy(buffer, stream_.constData(), stream_.size());
    const qsizetype size = stream_.size();
    stream_.clear();
    return size;
  }
  void stop() override {}
  // The flag is handed out once: the exchange clears it, so a second call answers false.
  bool takeOverflow() override { return std::exchange(overflow_, false); }

 private:
  QByteArray stream_;
  bool overflow_;
};

// Hands on another source's stream and notes whether it lost events.
class OverflowSpy : public fsevents::EventSource {
 public:
  explicit OverflowSpy(fsevents::EventSource& source) : source_(source) {}
  qsizetype read(char* buffer, qsizetype capacity) override { return source_.read(buffer, capacity); }
  void stop() override { source_.stop(); }
  // The answer goes on unchanged to the watcher, while a true is kept in overflowed, so the test
  // can still see it after later calls have returned false.
  bool takeOverflow() override {
    const bool lost = source_.takeOverflow();
    if (lost) overflowed = true;
    return lost;
  }
  // Atomic because the reader thread sets it and the test reads it before that thread has been
  // joined.
  std::atomic<bool> overflowed{false};

 private:
  fsevents::EventSource& source_;
};

QByteArray record(int32_t type, const QByteArray& path1 = {}, const QByteArray& path2 = {}) {
  QByteArray stream;
  fsevents::appendEvent(stream, type, path1, path2);
  return stream;
}

// An event of a type the watcher does not know, with arguments of several kinds.
QByteArray unknownEvent(int32_t type) {
  QByteArray stream;
  // Laid out by hand: 4 bytes of type, 4 of process id, then per argument 2 bytes of kind, 2 of
  // length and the payload, closed by a 2-byte marker. With two 4-byte payloads that makes 4 + 4 +
  // 2 * 8 + 2 = 26 bytes, all in the machine's own byte order.
  stream.append(reinterpret_cast<const char*>(&type), 4);
  const int32_t pid = 7;
  stream.append(reinterpret_cast<const char*>(&pid), 4);
  for (uint16_t argument : {uint16_t{1}, uint16_t{10}}) {
    const uint16_t length = 4;
    stream.append(reinterpret_cast<const char*>(&argument), 2);
    stream.append(reinterpret_cast<const char*>(&length), 2);
    // Exactly the 4 bytes announced by length, without a terminating zero; the decoder has to go
    // by the length.
    stream.append("/w/z", 4);
  }
  stream.append(reinterpret_cast<const char*>(&fsevents::kEndMarker), 2);
  return stream;
}

// Runs on the calling thread: startMonitoring() returns once the source has nothing more to read.
// The delegate is taken back before returning, since the recorder is a local and the watcher lives
// on.
std::vector<FSData> replay(FSWatcher& watcher, const QByteArray& stream) {
  Recorder recorder;
  watcher.setDelegate(&recorder);
  RecordedSource source(stream);
  watcher.startMonitoring(source);
  watcher.setDelegate(nullptr);
  return recorder.snapshot();
}

}  // namespace

TEST(FSWatcherStream, DecoderSkipsLostAndUnknownEventsAndGoesOn) {
  FSWatcher watcher;
  watcher.addPaths({"/w"});
  // Six events go in and three come out. Types 11 and 12 are what the watcher itself reports for
  // moves in and out, yet arriving in the stream they are passed over. Flag bits do not change
  // that: 0x2000 | 12 is still 12 in its low 12 bits, just as 0x1000 | 4 is 4.
  const QByteArray stream = record(fsevents::EventsDropped) + record(0, "/w/a.txt") + unknownEvent(11) +
                            unknownEvent(0x2000 | 12) + record(4, "/w/b.txt") + unknownEvent(0x1000 | 4);
  const std::vector<FSData> events = replay(watcher, stream);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type(), 0);
  EXPECT_EQ(events[0].path1(), "/w/a.txt");
  EXPECT_EQ(events[1].type(), 4);
  EXPECT_EQ(events[1].path1(), "/w/b.txt");
  // A known type with flag bits above the low 12 counts as that type.
  EXPECT_EQ(events[2].type(), 4);
  EXPECT_EQ(events[2].path1(), "/w/z");

  // A truncated event ends the walk without reading past the buffer.
  int handled = 0;
  const QByteArray whole = record(0, "/w/a.txt");
  // An event is handed on only when it is complete, so with its last three bytes missing the
  // handler is not called at all, not even with the path that came before the cut.
  FSMonitor::decode(whole.constData(), whole.size() - 3, [&](const FSEventRecord&) { ++handled; });
  EXPECT_EQ(handled, 0);
}

TEST(FSWatcherStream, RenamesAcrossTheWatchedFoldersAndTypesWithoutATest) {
  struct Case {
    const char* name;
    QByteArray stream;
    int type;  // -1: nothing reported
  };
  // A rename (3) is judged by which ends lie under /w: both keep it a 3, only the new one makes it
  // 11, only the old one 12, and neither drops it. An unknown path counts as outside.
  const std::vector<Case> cases = {
      {"inside", record(3, "/w/a", "/w/b"), 3},
      {"moved in", record(3, "/x/a", "/w/b"), 11},
      {"moved in, old path unknown", record(3, {}, "/w/b"), 11},
      {"moved out", record(3, "/w/a", "/x/b"), 12},
      {"moved out, new path unknown", record(3, "/w/a"), 12},
      {"elsewhere", record(3, "/x/a", "/x/b"), -1},
      {"attributes", record(2, "/w/a"), -1},
      {"extended attributes", record(9, "/w/a"), -1},
      {"mode", record(10, "/w/a"), -1},
      {"folder created", record(7, "/w/new"), 7},
      {"deleted", record(1, "/w/a"), 1},
  };
  for (const Case& c : cases) {
    // A new watcher for each case, so that nothing one stream leaves behind can affect the next.
    FSWatcher watcher;
    watcher.addPaths({"/w"});
    const std::vector<FSData> events = replay(watcher, c.stream);
    if (c.type == -1) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].type(), c.type) << c.name;
  }
  FSWatcher watcher;
  watcher.addPaths({"/w"});
  const std::vector<FSData> events = replay(watcher, record(3, "/x/a", "/w/b"));
  ASSERT_EQ(events.size(), 1u);
  // A move in keeps the outside path when the stream names it; the live source below cannot, and
  // reports an empty first path.
  EXPECT_EQ(events[0].path1(), "/x/a");
  EXPECT_EQ(events[0].path2(), "/w/b");
}

TEST(FSWatcherFilter, TestsInOrder) {
  struct Case {
    const char* path;
    bool passes;
  };
  // The daemon's own configuration: its folders and one excluded name.
  DataFilter daemon;
  // The list mixes folders, a single file and a folder with a trailing slash. An entry matches
  // itself and what lies below it, but only up to a whole path component: /home/u/DocumentsOld and
  // notes.txt.bak begin like entries and are still refused.
  daemon.setFolderWatchList({"/home/u/Documents", "/home/u/notes.txt", "/data/"});
  daemon.setExcludeFiles({".DS_Store"});
  const std::vector<Case> daemonCases = {
      {"/home/u/Documents/notes.txt", true},
      {"/home/u/Documents/.DS_Store", false},
      {"/home/u/Documents/a/b/.DS_Store", false},
      {"/home/u/Documents/a/b/c", true},
      {"/home/u/Documents", true},
      {"/home/u/DocumentsOld/notes.txt", false},
      {"/home/u/notes.txt", true},
      {"/home/u/notes.txt.bak", false},
      {"/data/x", true},
      {"/elsewhere/notes.txt", false},
  };
  FileRef ref;
  for (const Case& c : daemonCases) {
    ref.file(c.path, qstrlen(c.path));
    // The filter answers 1 for a path that passes and -1 for one that is refused.
    EXPECT_EQ(daemon.fileChangeEvent(ref), c.passes ? 1 : -1) << c.path;
  }

  // With nothing set, the filter refuses even a path the daemon's filter lets through. The missing
  // watch list alone is not the reason: the filter below has none either and passes files.
  DataFilter none;
  ref.file("/home/u/Documents/notes.txt", qstrlen("/home/u/Documents/notes.txt"));
  EXPECT_EQ(none.fileChangeEvent(ref), -1);

  DataFilter full;
  full.setIncludeFileTypes({".txt", ".doc", ".md"});
  full.setExcludeAbsPathList({"/w/private"});
  // Name patterns are tried from the start of the file name: "~.*" refuses ~a.txt but not x~a.txt.
  full.setExcludeFileNamePattern({"~.*", "draft\\.*"});
  // The closing slash makes the folder name whole, so /w/p/cache/ is excluded and /w/p/cached/ is
  // not.
  full.setExcludeFolderPattern({"/w/.*/cache/"});
  const std::vector<Case> fullCases = {
      {"/w/a.txt", true},           {"/w/a.png", false},       {"/w/private/a.txt", false},
      {"/w/privateer/a.txt", true}, {"/w/~a.txt", false},      {"/w/x~a.txt", true},
      {"/w/draft.*md", false},      {"/w/draftsman.md", true}, {"/w/p/cache/a.txt", false},
      {"/w/p/cached/a.txt", true},  {"/w/noext", false},
  };
  for (const Case& c : fullCases) {
    ref.file(c.path, qstrlen(c.path));
    EXPECT_EQ(full.fileChangeEvent(ref), c.passes ? 1 : -1) << c.path;
  }
  full.setIncludeFileTypes({});  // cleared: every type again
  ref.file("/w/a.png", qstrlen("/w/a.png"));
  EXPECT_EQ(full.fileChangeEvent(ref), 1);
}

TEST(FSWatcherFilter, PatternCaseAndStrings) {
  BasicRegex pattern("TMP.*X");
  EXPECT_FALSE(pattern.match("/tmpaax", 7, 1));
  // The switch is static: it acts on a pattern built before the call and stays in force for other
  // patterns and later tests. After a call with false, the capital pattern matches lower-case
  // text.
  BasicRegex::setCaseInsensitiveL(false);
  EXPECT_TRUE(pattern.match("/tmpaax", 7, 1));
  BasicRegex::setCaseInsensitiveL(true);
  EXPECT_TRUE(pattern.match("/TMPaaX", 7, 1));

  const CStr text(QByteArray("ab"));
  EXPECT_EQ(text.characterAtIndex(1), 'b');
  // The length itself is already out of range: for "ab" the last valid index is 1.
  EXPECT_THROW(text.characterAtIndex(2), CStr::IndexOutOfBound);
  EXPECT_STREQ(CStr::IndexOutOfBound::name(), "Indexoutofbound");

  EXPECT_EQ(folderCompare("/a/b", "/a/b"), 0);
  EXPECT_EQ(folderCompare("/a/b", "/a/c"), -1);
  EXPECT_EQ(FSData("/a", "/b", 3).compareFs(FSData("/a", "/b", 3)), 0);
  // The type is part of the comparison, so equal paths with types 3 and 11 are different events.
  EXPECT_NE(FSData("/a", "/b", 3).compareFs(FSData("/a", "/b", 11)), 0);
}

TEST(SafeArrayQueue, DataArrayTakesEachPathOnce) {
  SafeArray queue;
  for (int i = 0; i < 3; ++i) queue.pushDataAtEnd("/w/a");
  queue.pushDataAtEnd("/w/b");
  QStringList taken = queue.dataArray();
  // Sorted first, so the test does not depend on the order in which dataArray() returns the paths.
  taken.sort();
  EXPECT_EQ(taken, QStringList({"/w/a", "/w/b"}));
  // dataArray() empties the queue, including the repeats it left out of its result.
  EXPECT_EQ(queue.count(), 0);
  EXPECT_FALSE(queue.popDataFromFront().has_value());
  queue.pushDataAtEnd("/1");
  queue.pushDataAtEnd("/2");
  EXPECT_EQ(queue.popDataFromFront().value_or(""), "/1");
  EXPECT_TRUE(SafeArray::checkArray({"/1", "/2"}, "/2"));
  EXPECT_FALSE(SafeArray::checkArray({}, "/2"));
}

// The live source over a temporary tree: "watched" is watched, "outside" beside it is not.
class LiveWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    watched_ = dir_.path() + "/watched";
    outside_ = dir_.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(watched_ + "/sub"));
    ASSERT_TRUE(QDir().mkpath(outside_));
    watcher_.addPaths({watched_});
    watcher_.setExcludeFiles({".DS_Store"});
    watcher_.setDelegate(&recorder_);
  }
  // The reader must have ended before the members go: recorder_ is declared after watcher_ and is
  // destroyed first, and destroying a std::thread that is still joinable ends the process.
  void TearDown() override { stop(); }

  // Starts the reader and waits until its watches are set (a settle() goes through).
  void start() {
    watcher_.startMonitoringThread();
    settle();
  }
  void stop() {
    // The stop comes first, since it is what lets a startMonitoring() running on reader_ return;
    // joining first would wait forever. A second call is harmless, as reader_ is no longer
    // joinable.
    watcher_.stopMonitoringThread();
    if (reader_.joinable()) reader_.join();
  }
  // Writes a file, so its creation and its content both count.
  static void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    // The file is closed when this object goes out of scope, so the content is on its way before
    // the caller renames or counts anything.
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(bytes);
  }
  // Everything before a marker file's event has been read. The marker is written again until
  // it is heard of, since the reader may still be setting up its watches.
  void settle() {
    // Each call uses a new name, so an event left from an earlier marker cannot end the wait too
    // soon.
    const QString marker = watched_ + QStringLiteral("/marker%1").arg(++markers_);
    ASSERT_TRUE(vztest::waitUntil([&] {
      write(marker, "m");
      return recorder_.count(marker) > 0;
    }));
  }

  QTemporaryDir dir_;
  QString watched_, outside_;
  FSWatcher watcher_;
  Recorder recorder_;
  // Used only where a test runs startMonitoring() itself with a source of its own; otherwise the
  // watcher starts its own thread.
  std::thread reader_;
  int markers_ = 0;
};

TEST_F(LiveWatcher, EachKindOfChange) {
  start();
  const QString file = watched_ + "/sub/a.txt";
  write(file, "one");
  // Waiting here keeps the creation apart from the append that follows, which must arrive as a
  // type of its own.
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(0, file); }));
  write(file, "two", QIODevice::Append);
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(4, file); }));

  const QString renamed = watched_ + "/b.txt";
  ASSERT_TRUE(QFile::rename(file, renamed));
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(3, file, renamed); }));

  const QString arriving = outside_ + "/c.txt";
  write(arriving, "c");
  ASSERT_TRUE(QFile::rename(arriving, watched_ + "/c.txt"));
  // The folder beside the tree has no watch, so the old path is unknown and stays empty.
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(11, "", watched_ + "/c.txt"); }));

  ASSERT_TRUE(QFile::rename(renamed, outside_ + "/b.txt"));
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(12, renamed); }));

  write(watched_ + "/.DS_Store", "x");
  ASSERT_EQ(::chmod(QFile::encodeName(watched_ + "/c.txt").constData(), 0600), 0);
  const int before = recorder_.count(watched_ + "/c.txt");
  // An event that must not come can only be ruled out after a later one has been read; the marker
  // provides that later one.
  settle();
  EXPECT_EQ(recorder_.count(watched_ + "/c.txt"), before) << "an attribute change is no news";
  EXPECT_EQ(recorder_.count(watched_ + "/.DS_Store"), 0);

  // A folder moved within the tree keeps being watched under its new name.
  ASSERT_TRUE(QDir().rename(watched_ + "/sub", watched_ + "/moved"));
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(3, watched_ + "/sub", watched_ + "/moved"); }));
  write(watched_ + "/moved/d.txt", "d");
  EXPECT_TRUE(vztest::waitUntil([&] { return recorder_.has(0, watched_ + "/moved/d.txt"); }));
}

TEST_F(LiveWatcher, AFolderCreatedAndFilledAtOnceReportsAllItsFiles) {
  start();
  const QString folder = watched_ + "/burst";
  // A watch can be set on a folder only once it exists, so files written before that raise no
  // event of their own and have to be found by looking into the new folder.
  ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
  QStringList files;
  for (int i = 0; i < 40; ++i) {
    files << folder + QStringLiteral("/f%1").arg(i) << folder + QStringLiteral("/inner/g%1").arg(i);
    write(files.at(files.size() - 2), "x");
    write(files.last(), "y");
  }
  // count() is used instead of has(), as it does not matter here which type a file is reported
  // with.
  EXPECT_TRUE(vztest::waitUntil([&] {
    for (const QString& path : files) {
      if (recorder_.count(path) == 0) return false;
    }
    return true;
  }));
  EXPECT_TRUE(recorder_.has(7, folder));
}

TEST_F(LiveWatcher, ARestartDeliversEachLaterEventOnce) {
  start();
  // A restart, and a stop right after a start: neither hangs nor leaves a second reader.
  watcher_.startMonitoringThread();
  watcher_.stopMonitoringThread();
  start();
  const QString file = watched_ + "/once.txt";
  // Opened and closed without writing, so the creation is the event to count; two readers at work
  // would deliver it twice.
  const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  settle();
  int created = 0;
  for (const FSData& event : recorder_.snapshot()) created += event.type() == 0 && event.path1() == file;
  EXPECT_EQ(created, 1);
}

// A watch limit of one leaves every folder below the watched one unwatched: their changes come
// from the walk before a pass, not from events.
TEST_F(LiveWatcher, FoldersBeyondTheWatchLimitAreWalkedInstead) {
  ASSERT_TRUE(QDir().mkpath(watched_ + "/x/y"));
  watcher_.setWatchLimit(1);
  // The walk reports what changed after this time, so it is set just before the files below are
  // written.
  watcher_.setLastPassTime(QDateTime::currentDateTimeUtc().addSecs(-1));
  start();
  QStringList unwatched = watcher_.unwatchedFolders();
  unwatched.sort();
  // Only the topmost folder of each unwatched branch is listed: /x stands for /x/y too, and the
  // walk below goes down into it.
  EXPECT_EQ(unwatched, QStringList({watched_ + "/sub", watched_ + "/x"}));
  const QString deep = watched_ + "/x/y/deep.txt", near = watched_ + "/sub/near.txt";
  write(deep, "d");
  write(near, "n");
  settle();
  EXPECT_EQ(recorder_.count(deep) + recorder_.count(near), 0);
  watcher_.rescanUnwatchedFolders();
  // The walk runs on this thread, so no wait is needed. It finds files, not events, and reports
  // them as type 4 rather than as created.
  EXPECT_TRUE(recorder_.has(4, deep));
  EXPECT_TRUE(recorder_.has(4, near));
}

TEST_F(LiveWatcher, LostEventsLeadToARescanOfWhatChangedSinceTheLastPass) {
  QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
  const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 0;
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "the inotify queue limit cannot be reached here";

  write(watched_ + "/old.txt", "old");
  // Access and modification time are put far into the past, while the file's change time becomes
  // now. The rescan must therefore go by the modification time to leave this file out.
  struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(watched_ + "/old.txt").constData(), times, 0), 0);
  watcher_.setLastPassTime(QDateTime::currentDateTimeUtc().addSecs(-60));

  // The source watches, nobody reads: the kernel's queue runs over.
  fsevents::InotifyTreeSource source({watched_});
  ASSERT_TRUE(source.open());
  // With a limit of 16384 this makes 8292 files and at least 16584 events, more than the queue
  // holds.
  const int count = limit / 2 + 100;  // a created and written file queues at least two events
  for (int i = 0; i < count; ++i) write(watched_ + QStringLiteral("/sub/n%1").arg(i), "n");
  OverflowSpy spy(source);
  reader_ = std::thread([this, &spy] { watcher_.startMonitoring(spy); });
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        // Every 97th file is looked up, as each count() copies the whole event list. The last file
        // is checked separately, since the steps may miss it and the latest events are the ones a
        // full queue drops.
        for (int i = 0; i < count; i += 97) {
          if (recorder_.count(watched_ + QStringLiteral("/sub/n%1").arg(i)) == 0) return false;
        }
        return recorder_.count(watched_ + QStringLiteral("/sub/n%1").arg(count - 1)) > 0;
      },
      vztest::kRunBound));
  EXPECT_TRUE(spy.overflowed);
  EXPECT_EQ(recorder_.count(watched_ + "/old.txt"), 0) << "unchanged since the last pass";
  // Must come before the end of the test body: the reader thread still uses spy and source, which
  // are locals and are gone by the time TearDown() runs.
  stop();
}
