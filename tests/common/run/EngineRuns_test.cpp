// The two engines of a run against the stand-in service and tool: the argument vectors of every
// start (compared in the tool's run log), the password's way into each child only, the shared
// chunk queue, retries and the counters of a restart.
#include "common/run/ChunkListWriter.h"
#include "common/run/EnginePair.h"

#include "RunHostDoubles.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using run::Direction;
using run::EnginePair;
using run::Start;

// Reads back the argument vector one logged tool run received; an entry without "argv" gives an
// empty list, so a comparison fails instead of crashing.
QStringList argvOf(const QJsonObject& run) {
  QStringList argv;
  for (const QJsonValue& v : run.value("argv").toArray()) argv << v.toString();
  return argv;
}

// Serves the pair both as the controller of its engines and as its host, so a test sees engine
// ends, errors, traces and quota checks in one place.
class Recorder : public VudizuvProcessLibController, public vztest::QuietEnginePairHost {
 public:
  // The end is counted before onFinish runs, so a callback that restarts the engine finds the list
  // already complete. The engine arrives as a pointer and is turned into its number, 1 or 2, by
  // the pair.
  void processFinishedOfEngine(VudizuvProcessLib* engine) override {
    const int n = pair->engineNumber(engine);
    finished << n;
    if (onFinish) onFinish(n);
  }
  void getError(const QString& text, VudizuvProcessLib*) override { errors += text; }
  void updateProgress(const QString&, VudizuvProcessLib*) override {}
  void trace(const QString& line) override { traces << line; }
  void startClockIfStopped() override { ++clockRequests; }
  // Asks the pair at the moment of the check, since the answer changes as an engine moves to
  // another chunk or retries.
  void checkQuotaBeforeStart(int engine) override { checkedChunks << pair->chunkInList(engine); }

  // Set in SetUp and not through a constructor, because the pair is itself built from this
  // recorder. It must be set before the first engine ends.
  EnginePair* pair = nullptr;
  // The chunk each quota check was told the engine's list holds.
  QStringList checkedChunks;
  // What a test does after an engine's end, given the engine's number; left empty, nothing follows
  // the end.
  std::function<void(int)> onFinish;
  // Engine numbers in the order of their ends. It is not cleared within a test, so waits compare
  // against the total since the test began.
  QList<int> finished;
  QString errors;
  QStringList traces;
  int clockRequests = 0;
};

class EngineRunsTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    // The key given here must equal the text written to the private key file below, or the runs of
    // this account would not match it.
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    recorder_.pair = &pair_;
    const QString r = work_.path() + "/run";
    auto& s = pair_.settings();
    s.paths.processFolder = r;
    // chunkPath(n) puts the chunk's number in place of %d; the tests count chunks from 0 but
    // engines from 1.
    s.paths.chunkTemplate = r + "/Chunk_%d.txt";
    s.paths.engines = {run::EngineFiles{r + "/SourceA.txt", r + "/Engine1Error.txt"},
                       run::EngineFiles{r + "/SourceB.txt", r + "/Engine2Error.txt"}};
    s.paths.cancelFile = r + "/Cancel.txt";
    s.paths.tempFolder = work_.path() + "/tmp";
    s.paths.privateKeyFile = r + "/kvkey.txt";
    ASSERT_TRUE(platform::writeFileAtomically(s.paths.cancelFile, "1"));
    ASSERT_TRUE(platform::writeFileAtomically(s.paths.privateKeyFile, "k3y-material"));
    s.bandwidthArguments = {"--bw-file=" + r + "/bw_tav.txt", "--bw-file=" + r + "/VPThrottleB.txt"};
    useClassic();
  }

  // Resets all values first, so nothing of an earlier TAV case, such as its key file or the Mac's
  // folder, leaks into the next vector. The password lies outside the values and is therefore set
  // again.
  void useClassic() {
    auto& s = pair_.settings();
    s.values = {};
    s.values.tool = service_.classicTool();
    s.values.user = "ann";
    s.values.server = "127.0.0.1";
    // Both ports are given, but the tunnel flag stays at its default, so the expected vectors
    // carry the direct port, 873.
    s.values.tunnelPort = "43720";
    s.values.directPort = "873";
    s.values.cancelFile = s.paths.cancelFile;
    s.password = "annpw";
  }
  // Like useClassic it starts from empty values. No port is set here, yet the expected TAV vectors
  // carry --port=443, so that port does not come from these settings.
  void useTav(const QString& user, bool defaultKey) {
    auto& s = pair_.settings();
    s.values = {};
    s.values.tool = service_.vptavTool();
    s.values.tav = true;
    s.values.defaultKey = defaultKey;
    s.values.user = user;
    s.values.server = "127.0.0.1";
    s.values.cancelFile = s.paths.cancelFile;
    s.values.proxyArgument = "--proxy=";
    s.values.tempFolder = s.paths.tempFolder;
    // Set for both kinds of key; the expected vectors name the file only where defaultKey is
    // false.
    s.values.privateKeyFile = s.paths.privateKeyFile;
    s.password = "tavpw";
  }

  // Chunk `n` listing the given local files (made with distinct contents).
  QString makeChunk(int n, const QStringList& names) {
    // Paths are joined by line feeds with none at the end: names a and b give
    // ".../files/a\n.../files/b". The test of the retry relies on this when it looks at the end of
    // the list.
    QByteArray text;
    for (const QString& name : names) {
      const QString path = work_.path() + "/files/" + name;
      vztest::writeText(path, "content of " + name);
      text += (text.isEmpty() ? "" : "\n") + path.toUtf8();
    }
    const QString chunk = pair_.settings().paths.chunkPath(n);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(platform::writeFileAtomically(chunk, text));
    return chunk;
  }

  // Waits for `count` engine ends in all.
  bool waitForEnds(int count) {
    // The count covers both engines and all runs of the test so far, so a later wait must ask for
    // the earlier ends as well.
    return vztest::waitUntil([&] { return recorder_.finished.size() >= count; }, vztest::kRunBound);
  }

  QString err(int n) const { return "--errlog-from=" + pair_.settings().paths.engine(n).errorFile; }
  QString src(int n) const { return "--files-from=" + pair_.settings().paths.engine(n).sourceList; }
  QString cancel() const { return "--chk-cancel=" + pair_.settings().paths.cancelFile; }
  QString temp() const { return "--temp=" + pair_.settings().paths.tempFolder; }
  QString key() const { return "--pvt-key=" + pair_.settings().paths.privateKeyFile; }
  // Engines count from 1 and the list from 0, so engine 2 takes the second entry.
  QString bw(int n) const { return pair_.settings().bandwidthArguments[n - 1]; }

  // Declared before pair_, which is built from it and keeps using it: members are destroyed in
  // reverse order, so the recorder outlives the pair.
  Recorder recorder_;
  EnginePair pair_{&recorder_, recorder_};
};

// Runs the cases one after another on the same pair and compares the last entry of the tool's log
// with the whole expected vector, order included. First starts and restarts place their options
// differently, so each has rows of its own.
TEST_F(EngineRunsTest, EveryFormReachesTheToolAsItsArgumentVector) {
  struct Case {
    const char* name;
    QString user;  // "ann": classic; else TAV
    // Has a meaning for the TAV rows only; the classic rows pass through useClassic, which takes
    // no key choice.
    bool defaultKey;
    // Also sets the destination folder to ann_MAC. A classic restart then expects
    // "derivud//ann_MAC/" with two slashes, while a first start has one.
    bool multipleMac;
    // Leaves the chunk without a single path. In the TAV row that uses it the destination is
    // expected to be plain "derivud/", although multipleMac is on.
    bool emptyList;
    Start start;
    int engine;
    QStringList expected;  // after the tool's own path
  };
  const QList<Case> cases = {
      {"classic first start (T1)",
       "ann",
       true,
       false,
       false,
       Start::First,
       1,
       {"--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative", "--timeout=900", "--port=873", err(1),
        "--progress", "--block-size=30720", src(1), cancel(), "/", "ann@127.0.0.1::derivud/"}},
      {"classic restart with the Mac's folder (T2)",
       "ann",
       true,
       true,
       false,
       Start::Restart,
       1,
       {"--compress", "-v", "-t", "--inplace", "--relative", "--bwlimit=32765", "--timeout=900", "--port=873", err(1),
        "--progress", "--block-size=30720", src(1), cancel(), "/", "ann@127.0.0.1::derivud//ann_MAC/"}},
      {"classic engine 2 with the Mac's folder",
       "ann",
       true,
       true,
       false,
       Start::First,
       2,
       {"--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative", "--timeout=900", "--port=873", err(2),
        "--progress", "--block-size=30720", src(2), cancel(), "/", "ann@127.0.0.1::derivud/ann_MAC/"}},
      {"TAV default key, first start (T13)",
       "jdoe",
       true,
       false,
       false,
       Start::First,
       1,
       {bw(1), "--proxy=", "--relative", "--add-progress", "--xml-output", "--timeout=900", temp(), "--port=443",
        err(1), cancel(), src(1), "/", "jdoe@127.0.0.1::derivud/"}},
      {"TAV private key, first start, engine 2",
       "jkey",
       false,
       false,
       false,
       Start::First,
       2,
       {bw(2), "--proxy=", "--relative", "--add-progress", "--xml-output", "--timeout=900", temp(), "--port=443", key(),
        err(2), cancel(), src(2), "/", "jkey@127.0.0.1::derivud/"}},
      {"TAV default key, restart",
       "jdoe",
       true,
       true,
       false,
       Start::Restart,
       1,
       {"--relative", "--add-progress", "--xml-output", "--timeout=900", err(1), "--port=443", bw(1),
        "--proxy=", cancel(), src(1), "/", "jdoe@127.0.0.1::derivud/ann_MAC/"}},
      {"TAV private key, restart",
       "jkey",
       false,
       false,
       false,
       Start::Restart,
       2,
       {"--relative", "--add-progress", "--xml-output", "--timeout=900", err(2), "--port=443", bw(2), "--proxy=", key(),
        cancel(), src(2), "/", "jkey@127.0.0.1::derivud/"}},
      {"TAV with the Mac's folder and an empty list",
       "jdoe",
       true,
       true,
       true,
       Start::First,
       1,
       {bw(1), "--proxy=", "--relative", "--add-progress", "--xml-output", "--timeout=900", temp(), "--port=443",
        err(1), cancel(), src(1), "/", "jdoe@127.0.0.1::derivud/"}},
  };
  // Serves as chunk number, as the number in the file's name and as the total of ends to wait for,
  // so no two cases share a chunk.
  int ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.user == "ann") {
      useClassic();
    } else {
      useTav(c.user, c.defaultKey);
    }
    auto& s = pair_.settings();
    // Must come after useClassic or useTav, which both empty the values.
    s.values.multipleMac = c.multipleMac;
    s.values.destinationPath = c.multipleMac ? "ann_MAC" : "";
    const QString chunk =
        c.emptyList ? pair_.settings().paths.chunkPath(ends) : makeChunk(ends, {QStringLiteral("f%1.txt").arg(ends)});
    if (c.emptyList) {
      ASSERT_TRUE(platform::writeFileAtomically(chunk, ""));
    }
    const int runsBefore = int(service_.toolRuns().size());
    if (c.start == Start::First) {
      ASSERT_TRUE(pair_.firstStart(c.engine, chunk));
    } else {
      // A restart is told only the engine and runs whatever its source list holds, so the list is
      // filled from the chunk beforehand; a first start is given the chunk itself.
      ASSERT_TRUE(EnginePair::setSourceFileContents(chunk, s.paths.engine(c.engine).sourceList));
      ASSERT_TRUE(pair_.restart(c.engine));
    }
    ASSERT_TRUE(waitForEnds(++ends));
    EXPECT_EQ(recorder_.finished.last(), c.engine);
    const auto runs = service_.toolRuns();
    // The log grows over all cases. Exactly one new entry makes sure that runs.last() below
    // belongs to this case and not to the one before.
    ASSERT_EQ(runs.size(), runsBefore + 1);
    EXPECT_EQ(argvOf(runs.last()), c.expected);
    EXPECT_TRUE(runs.last().value("passwordMatched").toBool());
    EXPECT_EQ(runs.last().value("exit").toInt(), 0) << recorder_.errors.toStdString();
    // Compares two truths: engine 2 must have SHELL set to /bin/sh and engine 1 must not, on first
    // starts and restarts alike.
    EXPECT_EQ(pair_.engine(c.engine).environment().value("SHELL") == "/bin/sh", c.engine == 2);
  }
  // The password went to the children only.
  const QByteArray environ = platform::readWholeFile("/proc/self/environ");
  EXPECT_FALSE(environ.contains("annpw"));
  EXPECT_FALSE(environ.contains("tavpw"));
  EXPECT_FALSE(environ.contains("RSYNC_PASSWORD="));
  // First starts ask for the clock: a classic run's engine 1, either engine of a TAV run.
  EXPECT_EQ(recorder_.clockRequests, 4);
}

// Five chunks, numbered 0 to 4, are shared by both engines. Engine 2 hangs on chunk 1, so engine 1
// runs 0, 2, 3 and 4; then engine 2 is stopped and engine 1 retries its last list.
TEST_F(EngineRunsTest, TheFasterEngineTakesTheNextChunksAndARetryRunsTheSameList) {
  for (int n = 0; n < 5; ++n) makeChunk(n, {QStringLiteral("c%1.txt").arg(n)});
  pair_.mBackupsetFileCount.store(5);
  // Engine 2's first chunk waits for the service a long time; engine 1 goes on meanwhile.
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "c1.txt"}, {"action", "delay:60000"}, {"times", 1}}));
  // Pairs of engine and chunk. The two first starts are entered by hand, because the callback
  // below sees only chunks taken after an end.
  QList<QPair<int, int>> taken{{1, 0}, {2, 1}};
  // Taking a chunk and starting it are two steps: the first call claims the next chunk and fills
  // the engine's list, and restart then runs that list. A false answer means the queue is empty
  // and the engine rests.
  recorder_.onFinish = [&](int engine) {
    if (pair_.continueBackupOrRestoreForEngine(engine)) {
      // Read right after the claim, while the counter still holds the chunk just taken: 1 after
      // both first starts, then 2, 3 and 4.
      taken.append({engine, pair_.mBackupsetCountOnTheFly});
      pair_.restart(engine);
    }
  };
  ASSERT_TRUE(pair_.firstStart(1, pair_.settings().paths.chunkPath(0)));
  ASSERT_TRUE(pair_.firstStart(2, pair_.settings().paths.chunkPath(1)));
  EXPECT_EQ(pair_.mBackupsetCountOnTheFly, 1);
  // Four ends of engine 1 stand for chunks 0, 2, 3 and 4; engine 2 is still held by its delay of
  // 60 seconds.
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finished.count(1) == 4; }, vztest::kRunBound));
  EXPECT_EQ(taken, (QList<QPair<int, int>>{{1, 0}, {2, 1}, {1, 2}, {1, 3}, {1, 4}}));
  // The counter stands at 4, so the next chunk would be 5, beyond the five written.
  EXPECT_FALSE(pair_.continueBackupOrRestoreForEngine(1));
  EXPECT_EQ(pair_.mBackupsetCountOnTheFly, 4);  // nothing taken, nothing skipped
  // Its end is the fifth in all. The callback runs for it too, but finds no chunk left and starts
  // nothing.
  pair_.engine(2).stopProcess();
  ASSERT_TRUE(waitForEnds(5));

  // A retry of engine 1: the same list, and the error file of the run before is gone.
  const auto& files = pair_.settings().paths.engine(1);
  const QByteArray list = platform::readWholeFile(files.sourceList);
  EXPECT_TRUE(list.endsWith("/c4.txt"));
  // Planted so that its disappearance shows the restart clearing the error file.
  vztest::writeText(files.errorFile, "rsync error: stale from the chunk before");
  recorder_.onFinish = nullptr;
  ASSERT_TRUE(pair_.restart(1));
  ASSERT_TRUE(waitForEnds(6));
  EXPECT_EQ(platform::readWholeFile(files.sourceList), list);
  EXPECT_FALSE(vztest::readText(files.errorFile).contains("stale"));
  // Index 11 of a classic restart vector is the source list, after eleven options from --compress
  // (0) to --block-size (10).
  EXPECT_EQ(argvOf(service_.lastToolRun()).at(11), src(1));
  // Each check before a start names the chunk the list holds as written; a retry's list may have
  // been cut by the check before, so its check names none.
  QStringList checked;
  // Gives the paths of chunks 0 to 4 in the order taken; the empty entry after them is the retry,
  // six checks in all.
  for (const auto& [engine, chunk] : taken) checked << pair_.settings().paths.chunkPath(chunk);
  checked << QString();
  EXPECT_EQ(recorder_.checkedChunks, checked);
  EXPECT_TRUE(pair_.chunkInList(1).isEmpty());
}

TEST_F(EngineRunsTest, ATavRestartFoldsOnlyItsOwnEnginesCounters) {
  useTav("jdoe", true);
  // Both engines begin with the same numbers, so any fold that touched engine 2 would show below.
  for (VudizuvProcessLib* e : {&pair_.engine(1), &pair_.engine(2)}) {
    e->setCumulativeSizeForSession(10);
    e->setCumulativeSizeTillPrevSession(100);
    e->setCumulativeIncrementalSkipSize(3);
    e->setCumulativeIncrementalSkipSizeTillPrevSession(30);
  }
  ASSERT_TRUE(EnginePair::setSourceFileContents(makeChunk(0, {"a.txt"}), pair_.settings().paths.engine(1).sourceList));
  ASSERT_TRUE(pair_.restart(1));
  // The session's 10 is added to the 100 of earlier sessions, and the skipped 3 to the earlier 30,
  // after which the skipped size starts again at 0. The sums are there as soon as restart returns.
  EXPECT_EQ(pair_.engine(1).cumulativeSizeTillPrevSession(), 110);
  EXPECT_EQ(pair_.engine(1).cumulativeIncrementalSkipSizeTillPrevSession(), 33);
  EXPECT_EQ(pair_.engine(1).cumulativeIncrementalSkipSize(), 0);
  EXPECT_EQ(pair_.engine(2).cumulativeSizeForSession(), 10);
  EXPECT_EQ(pair_.engine(2).cumulativeSizeTillPrevSession(), 100);
  EXPECT_EQ(pair_.engine(2).cumulativeIncrementalSkipSize(), 3);
  EXPECT_EQ(pair_.engine(2).cumulativeIncrementalSkipSizeTillPrevSession(), 30);
  ASSERT_TRUE(waitForEnds(1));
}

TEST_F(EngineRunsTest, AMissingSourceListStartsNothing) {
  QFile::remove(pair_.settings().paths.engine(2).sourceList);
  EXPECT_FALSE(pair_.restart(2));
  // The list's contains compares whole entries, so the trace must have exactly this text.
  EXPECT_TRUE(recorder_.traces.contains("ProcessLoadSharingForEngine: 2 source file not exist"));
  EXPECT_FALSE(pair_.engine(2).isOperationIsRunning());
  EXPECT_TRUE(service_.toolRuns().isEmpty());
}

// The list writer's host of a run on this thread: each first chunk starts its engine at once.
class StartingHost : public vztest::QuietListHost {
 public:
  explicit StartingHost(EnginePair& pair) : pair_(pair) {}
  // The result of firstStart is dropped here; a start that failed would show as an engine end
  // missing from the test's wait.
  void startEngine(int engine, const QString& chunk) override { pair_.firstStart(engine, chunk); }

 private:
  EnginePair& pair_;
};

TEST_F(EngineRunsTest, NamesOfEveryKindReachTheStoreByteExact) {
  namespace fn = platform::filenames;
  // Paths are built as bytes, because one of the names is not valid UTF-8 and would not survive a
  // plain conversion to text.
  const QByteArray tree = fn::nativePath(work_.path()) + "/tree";
  QByteArray deep = "deep";
  // The stand-in store keeps each file under its own folder, whose path must stay within the
  // system's limit too: 3,600 bytes here (the chunk lines are tested with 4,000).
  while (deep.size() < 3600 - tree.size()) deep += '/' + QByteArray(200, 'p');
  // Covers blanks, quotes, shell syntax, a leading dash, the longest name Linux file systems
  // commonly allow (255 bytes), invalid and valid UTF-8 and a very deep path.
  QList<QByteArray> names = {"with blank",         "quote\"s and 'apostrophes'", "$(touch x)",  "-leading-dash",
                             QByteArray(255, 'n'), "bad-\xff\xfe-utf8",          "caf\xc3\xa9", deep + "/file"};
  QMap<QString, qint64> expected;  // remote path (as text) -> size
  // Together with the 8 names above this makes 2008 files: two chunks of 950 take 1900, and 108
  // remain for the last two chunks.
  for (int i = 0; i < 2000; ++i) names << "many/f" + QByteArray::number(i);
  for (int i = 0; i < names.size(); ++i) {
    const QByteArray path = tree + '/' + names[i];
    // The conversion from UTF-8 is harmless here since only the parent folder is converted, and
    // the invalid bytes stand in a last component.
    ASSERT_TRUE(platform::makeDirectories(QString::fromUtf8(path.left(path.lastIndexOf('/')))));
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << path.constData();
    // File i gets i + 1 bytes, from 1 to 2008. No two sizes are equal, so a file stored under
    // another's name shows in the final comparison.
    ASSERT_EQ(::write(fd, QByteArray(i + 1, 'c').constData(), i + 1), i + 1);
    ::close(fd);
    expected.insert(fn::toText(path), i + 1);
  }
  ASSERT_GE(tree.size() + deep.size(), 3600);

  recorder_.onFinish = [&](int engine) {
    if (pair_.continueBackupOrRestoreForEngine(engine)) pair_.restart(engine);
  };
  StartingHost host(pair_);
  const run::ExclusionRules rules;
  run::ChunkListWriter::Options options;
  options.paths = pair_.settings().paths;
  // The writer raises the pair's own chunk count, the same one the engines compare against when
  // they ask for a next chunk.
  run::ChunkListWriter writer(host, rules, options, pair_.mBackupsetFileCount);
  const auto result = writer.run({fn::toText(tree)});
  EXPECT_EQ(result.totalFileCount, names.size());
  EXPECT_EQ(pair_.mBackupsetFileCount.load(), 4);  // two of 950 while walking, the rest at the end
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finished.size() == 4; }, vztest::kRunBound));
  EXPECT_TRUE(recorder_.errors.isEmpty()) << recorder_.errors.toStdString();

  QMap<QString, qint64> stored;
  for (const QJsonValue& v : service_.dump("ann").value("entries").toArray())
    stored.insert(v.toObject().value("path").toString(), qint64(v.toObject().value("size").toDouble()));
  // Comparing whole maps finds missing files, extra files, changed names and wrong sizes at once.
  EXPECT_EQ(stored, expected);
}

// Checks the command building alone, without service or child process. The tunnel replaces the
// server by localhost, and the search window puts slashes around the parent folder.
TEST(EngineCommandLine, RestoreForms) {
  run::CommandValues v;
  v.user = "ann";
  v.server = "h";
  run::EngineValues e;
  e.parentFolder = "/Docs";
  struct Case {
    bool tunnel, search;
    // The source of a first start and that of a restart. They differ in one row only: through the
    // tunnel, without the search window, a restart adds a closing slash.
    const char *from, *from2;
  } cases[] = {
      {false, false, "ann@h::derivud/Docs", "ann@h::derivud/Docs"},
      {true, false, "ann@localhost::derivud/Docs", "ann@localhost::derivud/Docs/"},
      {false, true, "ann@h::derivud//Docs/", "ann@h::derivud//Docs/"},
      {true, true, "ann@localhost::derivud//Docs/", "ann@localhost::derivud//Docs/"},
  };
  for (const Case& c : cases) {
    v.tunnel = c.tunnel;
    v.fromSearchWindow = c.search;
    EXPECT_EQ(run::restoreSource(v, e), c.from);
    EXPECT_EQ(run::restoreRestartSource(v, e), c.from2);
  }
  // Through the tunnel a backup goes to localhost on the tunnel's port.
  v.tunnel = true;
  v.tunnelPort = "43720";
  const QStringList line = run::engineArguments(Direction::Backup, Start::First, v, e);
  // One place later than in the classic first start's expected vector above, which leaves out the
  // tool's own path.
  EXPECT_EQ(line.at(8), "--port=43720");
  // The parent folder "/Docs" belongs to restores and leaves no trace in a backup's destination.
  EXPECT_EQ(line.last(), "ann@localhost::derivud/");
}

TEST(EngineCommandLine, RestoreChunksBecomeSourceLists) {
  QTemporaryDir dir;
  const QString chunk = dir.path() + "/c", list = dir.path() + "/s";
  vztest::writeText(chunk, "/Docs\na.txt\nSub/b.txt");
  // The chunk's first line is the parent folder and the rest are paths below it. With false the
  // folder is returned as the root and the list stays relative to it.
  EXPECT_EQ(EnginePair::setRestoreSourceFileContents(chunk, list, false), "/Docs");
  EXPECT_EQ(vztest::readText(list), "a.txt\nSub/b.txt");
  // With true the root is "/" and each line gets the folder in front, so "a.txt" becomes
  // "/Docs/a.txt".
  EXPECT_EQ(EnginePair::setRestoreSourceFileContents(chunk, list, true), "/");
  EXPECT_EQ(vztest::readText(list), "/Docs/a.txt\n/Docs/Sub/b.txt");
  // A missing chunk leaves the list as it was.
  EXPECT_EQ(EnginePair::setRestoreSourceFileContents(dir.path() + "/none", list, true), "");
  EXPECT_EQ(vztest::readText(list), "/Docs/a.txt\n/Docs/Sub/b.txt");
}

}  // namespace
