// The backup list writer over small trees: how files are dealt into the two engines' chunks, when
// the engines start, what is left out and how the walk ends.
#include "common/run/ChunkListWriter.h"

#include "common/settings/PreferenceKeys.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fn = platform::filenames;
namespace pk = settings::prefkeys;
using run::ChunkListWriter;

// Records what the writer asks of its host, in order.
class RecordingHost : public ChunkListWriter::Host {
 public:
  bool isCancelled() override { return cancelled; }
  bool isQuotaExceeded() override { return quotaExceeded; }
  bool isBackupRunning() override { return true; }
  bool retriesExhausted() override { return false; }
  void startEngine(int engine, const QString& chunk) override {
    events << QStringLiteral("start %1 %2").arg(engine).arg(QFileInfo(chunk).fileName());
    chunkExistedAtStart << QFileInfo::exists(chunk);
  }
  void stoppedByCancel(int where) override { events << QStringLiteral("cancel %1").arg(where); }
  void stoppedByQuota() override { events << "quota"; }
  void finishedWithoutChunk() override { events << "no chunk"; }
  void chunkWriteFailed(const QString& chunk, const QString&, qint64 unlisted) override {
    events << QStringLiteral("write failed %1 %2").arg(QFileInfo(chunk).fileName()).arg(unlisted);
  }
  void enumerationDone() override {
    if (!events.contains("done")) events << "done";
    if (written) writtenAtDone = written->load();
  }
  void totalFileCountChanged(qint64) override {}
  void trace(const QString&) override {}

  bool cancelled = false, quotaExceeded = false;
  QStringList events;
  QList<bool> chunkExistedAtStart;
  const std::atomic<int>* written = nullptr;  // the chunks counted, as the engines' queue sees them
  int writtenAtDone = -1;
};

class ChunkListWriterTest : public ::testing::Test {
 protected:
  QString tree() const { return dir_.path() + "/tree"; }
  QString chunk(int n) const { return dir_.path() + QStringLiteral("/run/Chunk_%1.txt").arg(n); }

  // An empty file at the bytes of `relative` below the tree, its folders made first.
  void makeFile(const QByteArray& relative) {
    const QByteArray path = fn::nativePath(tree()) + '/' + relative;
    ASSERT_TRUE(platform::makeDirectories(fn::toText(path.left(path.lastIndexOf('/')))));
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
  }

  ChunkListWriter::Result write(const QStringList& paths, const QVariantMap& account = {}, bool hidden = true) {
    rules_ = run::ExclusionRules(account, hidden);
    ChunkListWriter::Options options;
    options.paths.processFolder = dir_.path() + "/run";
    options.paths.chunkTemplate = dir_.path() + "/run/Chunk_%d.txt";
    ChunkListWriter writer(host_, rules_, options, count_);
    return writer.run(paths);
  }

  QList<QByteArray> lines(int n) const { return platform::readWholeFile(chunk(n)).split('\n'); }

  QTemporaryDir dir_;
  RecordingHost host_;
  run::ExclusionRules rules_;
  std::atomic<int> count_{-5};
};

TEST_F(ChunkListWriterTest, DealsFilesAlternatelyIntoChunksOf950WrittenDuringTheWalk) {
  for (int i = 0; i < 1900; ++i) makeFile(QStringLiteral("d%1/f%2").arg(i % 7).arg(i).toUtf8());
  const auto result = write({tree()});

  EXPECT_EQ(count_.load(), 2);
  EXPECT_EQ(result.totalFileCount, 1900);
  // Both chunks were written and their engines started before the walk ended; nothing after.
  EXPECT_EQ(host_.events, QStringList({"start 1 Chunk_0.txt", "start 2 Chunk_1.txt", "done"}));
  EXPECT_EQ(host_.chunkExistedAtStart, QList<bool>({true, true}));
  const QByteArray text = platform::readWholeFile(chunk(0));
  EXPECT_FALSE(text.endsWith('\n'));
  const auto a = lines(0), b = lines(1);
  ASSERT_EQ(a.size(), 950);
  ASSERT_EQ(b.size(), 950);
  QSet<QByteArray> all;
  for (const auto& l : a + b) {
    EXPECT_TRUE(l.startsWith(QByteArray(fn::nativePath(tree()) + "/d"))) << l.constData();
    all.insert(l);
  }
  EXPECT_EQ(all.size(), 1900);
  EXPECT_FALSE(QFileInfo::exists(chunk(2)));
}

// The engines' queue as the run drives it: a first start takes the next number, and an engine
// that ends takes the next counted chunk. Engine 1 ends at the very moment engine 2 is being
// started on its first chunk: every chunk must still be sent exactly once.
TEST_F(ChunkListWriterTest, AFirstChunkIsNotOfferedToTheOtherEngineBeforeItsStart) {
  struct QueueHost : RecordingHost {
    explicit QueueHost(std::atomic<int>& written) : written(written) {}
    void takeNext() {
      if (onTheFly + 1 < written.load()) sent << ++onTheFly;
    }
    void startEngine(int engine, const QString& chunk) override {
      if (engine == 2) takeNext();  // engine 1's end
      ++onTheFly;
      sent << QFileInfo(chunk).baseName().section(u'_', 1).toInt();
    }
    std::atomic<int>& written;
    int onTheFly = -1;
    QList<int> sent;  // the chunk of each start, in order
  } queue(count_);

  for (int i = 0; i < 4 * 950; ++i) makeFile(QStringLiteral("d%1/f%2").arg(i % 5).arg(i).toUtf8());
  rules_ = run::ExclusionRules({}, true);
  ChunkListWriter::Options options;
  options.paths.processFolder = dir_.path() + "/run";
  options.paths.chunkTemplate = dir_.path() + "/run/Chunk_%d.txt";
  ChunkListWriter(queue, rules_, options, count_).run({tree()});
  while (queue.onTheFly + 1 < count_.load()) queue.takeNext();  // the engines' later ends

  EXPECT_EQ(count_.load(), 4);
  EXPECT_EQ(queue.sent, QList<int>({0, 1, 2, 3}));
}

TEST_F(ChunkListWriterTest, SmallSetsAndEndings) {
  struct Case {
    const char* name;
    QList<QByteArray> files;  // below the tree
    QStringList mkdirs;       // empty folders below the tree
    QVariantMap account;
    QStringList events;
    QList<int> chunkSizes;         // lines per chunk
    QList<QByteArray> firstChunk;  // chunk 0's lines relative to the tree, when checked
    int skipped = 0;
  };
  const QVariantMap excludeZq{{pk::kPartialExclusion, QVariantMap{{"zq", true}}}};
  const QList<Case> cases = {
      {"one file", {"a.txt"}, {}, {}, {"start 1 Chunk_0.txt", "done"}, {1}, {"/a.txt"}},
      {"three files", {"a", "b", "c"}, {}, {}, {"start 1 Chunk_0.txt", "start 2 Chunk_1.txt", "done"}, {2, 1}, {}},
      // The empty folder, then the folder nothing was taken from.
      {"an empty folder", {}, {"empty"}, {}, {"start 1 Chunk_0.txt", "done"}, {2}, {"/empty", ""}},
      {"an empty set", {}, {}, {}, {"start 1 Chunk_0.txt", "done"}, {1}, {""}},
      {"everything excluded", {"zq/a", "b.zq"}, {}, excludeZq, {"done", "no chunk"}, {}, {}},
      {"line breaks",
       {"ok", "car\rriage", "new\nline", "dir\r/x"},
       {},
       {},
       {"start 1 Chunk_0.txt", "done"},
       {1},
       {"/ok"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(tree()).removeRecursively();
    QDir(dir_.path() + "/run").removeRecursively();
    QDir().mkpath(tree());
    host_ = RecordingHost();
    host_.written = &count_;
    for (const auto& f : c.files) makeFile(f);
    for (const auto& d : c.mkdirs) QDir().mkpath(tree() + '/' + d);
    const auto result = write({tree()}, c.account);
    EXPECT_EQ(host_.events, c.events);
    EXPECT_EQ(count_.load(), c.chunkSizes.size());
    // The list is reported finished only once its last chunks are counted: an engine ending
    // meanwhile must not take it for finished and end the run without them.
    EXPECT_EQ(host_.writtenAtDone, c.chunkSizes.size());
    for (int n = 0; n < c.chunkSizes.size(); ++n) EXPECT_EQ(lines(n).size(), c.chunkSizes[n]) << n;
    if (!c.firstChunk.isEmpty()) {
      QList<QByteArray> expected;
      for (const auto& rel : c.firstChunk) expected << fn::nativePath(tree()) + rel;
      EXPECT_EQ(lines(0), expected);
    }
    EXPECT_EQ(result.skippedFiles.size(), c.skipped);
    EXPECT_EQ(result.fileExcluded, c.account == excludeZq);
  }
}

// A chunk file that cannot be written (a folder stands at its path) is tried again, then the walk
// ends: no engine is started on it, it is not counted, and the host hears how many dealt files
// are in no chunk, so the run cannot end as if they were sent.
TEST_F(ChunkListWriterTest, AChunkThatCannotBeWrittenEndsTheWalkWithTheFilesLeftOut) {
  for (const char* f : {"a", "b", "c", "d", "e"}) makeFile(f);
  ASSERT_TRUE(QDir().mkpath(chunk(1)));
  host_.written = &count_;
  const auto result = write({tree()});
  EXPECT_EQ(result.ending, ChunkListWriter::Ending::WriteFailed);
  // Engine 1's chunk of three went out; engine 2's two files are in no chunk.
  EXPECT_EQ(host_.events, QStringList({"start 1 Chunk_0.txt", "write failed Chunk_1.txt 2", "done"}));
  EXPECT_EQ(count_.load(), 1);
  EXPECT_EQ(result.unlistedFiles, 2);
  EXPECT_EQ(result.totalFileCount, 5);
  EXPECT_FALSE(result.enginesStarted[1]);
}

// The first chunk cannot be written while the walk is far from over: no later chunk is written
// either, but the walk goes on counting, over every path given, so the files left out (and the
// run's total) cover the whole set, told once at the walk's end.
TEST_F(ChunkListWriterTest, AfterAChunkThatCannotBeWrittenTheRestOfTheSetIsCountedAsLeftOut) {
  for (int i = 0; i < 1900; ++i) makeFile(QStringLiteral("a/f%1").arg(i).toUtf8());
  for (int i = 0; i < 100; ++i) makeFile(QStringLiteral("b/g%1").arg(i).toUtf8());
  ASSERT_TRUE(QDir().mkpath(chunk(0)));
  host_.written = &count_;
  const auto result = write({tree() + "/a", tree() + "/b"});
  EXPECT_EQ(result.ending, ChunkListWriter::Ending::WriteFailed);
  EXPECT_EQ(host_.events, QStringList({"write failed Chunk_0.txt 2000", "done"}));
  EXPECT_EQ(result.totalFileCount, 2000);
  EXPECT_EQ(result.unlistedFiles, 2000);
  EXPECT_EQ(count_.load(), 0);
  EXPECT_FALSE(QFileInfo::exists(chunk(1)));
}

TEST_F(ChunkListWriterTest, AFolderWhoseEntriesAreAllExcludedListsNothing) {
  makeFile("keep/a.txt");
  makeFile("junk/x.zq");
  makeFile("junk/y.zq");
  makeFile(".hidden/z");
  const QVariantMap account{{pk::kPartialExclusion, QVariantMap{{".zq", true}}}};
  const auto result = write({tree() + "/keep", tree() + "/junk", tree() + "/.hidden"}, account);
  EXPECT_EQ(lines(0), QList<QByteArray>({fn::nativePath(tree()) + "/keep/a.txt"}));
  EXPECT_TRUE(result.fileExcluded);
  EXPECT_EQ(count_.load(), 1);
}

TEST_F(ChunkListWriterTest, AGivenFolderWithALineBreakIsNeverListed) {
  makeFile("odd\rtop/x");
  ASSERT_TRUE(QDir().mkpath(tree() + "/empty\ntop"));
  const auto result = write({tree() + "/odd\rtop", tree() + "/empty\ntop"});
  // The file inside, then the folder nothing was taken from, then the empty one.
  EXPECT_EQ(result.skippedFiles, QStringList({tree() + "/odd\rtop/x", tree() + "/odd\rtop", tree() + "/empty\ntop"}));
  EXPECT_EQ(host_.events, QStringList({"done", "no chunk"}));
}

TEST_F(ChunkListWriterTest, TheStopsEndTheWalkAtOnce) {
  makeFile("a");
  host_.cancelled = true;
  EXPECT_EQ(write({tree()}).ending, ChunkListWriter::Ending::Cancelled);
  EXPECT_EQ(host_.events, QStringList({"cancel 1"}));

  host_ = RecordingHost();
  host_.quotaExceeded = true;
  EXPECT_EQ(write({tree()}).ending, ChunkListWriter::Ending::QuotaExceeded);
  EXPECT_EQ(host_.events, QStringList({"quota"}));
  EXPECT_EQ(count_.load(), 0);
}

TEST_F(ChunkListWriterTest, NamesReachTheChunkAsTheirBytes) {
  const QList<QByteArray> names = {"with blank",         "quote\"s and 'apostrophes'",    "$(touch x)", "-leading-dash",
                                   QByteArray(255, 'n'), QByteArray("bad-\xff\xfe-utf8"), "caf\xc3\xa9"};
  QByteArray deep;
  while (deep.size() < 3900) deep += QByteArray(200, 'p') + '/';
  QList<QByteArray> expected;
  for (const QByteArray& name : names) {
    makeFile(name);
    expected << fn::nativePath(tree()) + '/' + name;
  }
  makeFile("deep/" + deep + "file");
  expected << fn::nativePath(tree()) + "/deep/" + deep + "file";
  ASSERT_GE(expected.last().size(), 4000);

  write({tree()});
  QList<QByteArray> listed = lines(0) + lines(1);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace

// Hidden items (a name beginning with "." at any depth, and all below it) are left out while the
// switch is on, and listed when it is off; a default or user exclusion of a folder deep in the
// tree leaves out what lies inside it, whatever the hidden switch says.
TEST_F(ChunkListWriterTest, HiddenNamesAndExcludedFoldersAtAnyDepth) {
  for (const char* f : {"a", ".h", ".hd/x", "d/.y", "d/z", "d/e/.f/g", "d/e/k", "skip/in", "user/u"}) makeFile(f);
  const QVariantMap exclusions{{pk::kDefaultExclusion, QVariantMap{{tree() + "/skip", true}}},
                               {pk::kUserExclusion, QVariantMap{{tree() + "/user", true}}}};
  struct Case {
    bool hidden;
    QVariantMap account;
    QList<QByteArray> listed;  // relative to the tree
  };
  const QList<Case> cases = {
      {true, {}, {"/a", "/d/e/k", "/d/z", "/skip/in", "/user/u"}},
      {false, {}, {"/.h", "/.hd/x", "/a", "/d/.y", "/d/e/.f/g", "/d/e/k", "/d/z", "/skip/in", "/user/u"}},
      {true, exclusions, {"/a", "/d/e/k", "/d/z"}},
      {false, exclusions, {"/.h", "/.hd/x", "/a", "/d/.y", "/d/e/.f/g", "/d/e/k", "/d/z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << ", exclusions " << !c.account.isEmpty());
    QDir(dir_.path() + "/run").removeRecursively();
    host_ = RecordingHost();
    const auto result = write({tree()}, c.account, c.hidden);
    QList<QByteArray> listed;
    for (int n = 0; n < count_.load(); ++n) listed += lines(n);
    std::sort(listed.begin(), listed.end());
    QList<QByteArray> expected;
    for (const QByteArray& rel : c.listed) expected << fn::nativePath(tree()) + rel;
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(result.fileExcluded, c.listed.size() < 9);
  }
}
