// Prints the figures of a backup run's list writer and engine starts:
// - chunk lists for 200,000 files in 1,000 folders, beside `find <tree> -type f > list` on the
//   same tree, both with the tree in the cache (medians of alternating rounds, and their ratio);
// - the main thread's longest stall while the writer runs on its worker thread and every engine
//   start is performed on the main thread;
// - the peak memory growth per file of a list write;
// - the time from a chunk written to its tool running (median over 100 chunks).
#include "BenchRounds.h"
#include "RunHostDoubles.h"
#include "common/run/ChunkListWriter.h"
#include "common/run/EnginePair.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFolders = 1000, kFilesPerFolder = 200;

// Each chunk's start is a round trip to the main thread, as a run's is.
class BenchHost : public vztest::QuietListHost {
 public:
  void startEngine(int, const QString&) override {
    platform::runOnMainThreadAndWait([] {});
  }
};

// The process's peak resident memory, in bytes.
qint64 peakResident() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  return 0;
}

struct WriteFigures {
  double ms = 0, longestStallMs = 0;
  qint64 filesDealt = 0;
  bool normalEnd = false;
};

// One list write on a worker thread. The main thread waits in its event loop, as an
// application's does, performing the engine starts the writer hands it; with `measureStalls` a
// timer ticks there every millisecond and the longest gap between ticks is taken. The timed
// rounds run without the ticker, so that the figure beside `find` is the writer's alone.
WriteFigures writeLists(const QString& tree, const QString& runFolder, bool measureStalls) {
  QDir(runFolder).removeRecursively();
  BenchHost host;
  run::ExclusionRules rules;
  std::atomic<int> count{0};
  run::ChunkListWriter::Options options;
  options.paths.processFolder = runFolder;
  options.paths.chunkTemplate = runFolder + QStringLiteral("/Chunk_%d.txt");
  run::ChunkListWriter writer(host, rules, options, count);

  WriteFigures figures;
  QElapsedTimer clock, tick;
  QEventLoop loop;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    figures.longestStallMs = std::max(figures.longestStallMs, tick.nsecsElapsed() / 1e6);
    tick.restart();
  });
  clock.start();
  tick.start();
  if (measureStalls) ticker.start(1);
  run::ChunkListWriter::Result result;
  std::thread worker([&] {
    result = writer.run({tree});
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  figures.ms = clock.nsecsElapsed() / 1e6;
  figures.filesDealt = result.totalFileCount;
  figures.normalEnd = result.ending == run::ChunkListWriter::Ending::Normal && result.unlistedFiles == 0;
  return figures;
}

double findToList(const QString& tree, const QString& list) {
  QElapsedTimer clock;
  clock.start();
  QProcess find;
  find.setStandardOutputFile(list);
  find.start(QStringLiteral("find"), {tree, QStringLiteral("-type"), QStringLiteral("f")});
  find.waitForFinished(-1);
  return clock.nsecsElapsed() / 1e6;
}

class NoController : public VudizuvProcessLibController, public run::EnginePair::Host {
 public:
  void processFinishedOfEngine(VudizuvProcessLib*) override {}
  void getError(const QString&, VudizuvProcessLib*) override {}
  void updateProgress(const QString&, VudizuvProcessLib*) override {}
  void trace(const QString&) override {}
  void checkQuotaBeforeStart(int) override {}
  void startClockIfStopped() override {}
  void sourceListMissing(int) override {}
  void chunkNotHandedOver(const QString&, qint64, const QString&) override {}
};

// From the chunk file written to the tool's process launched, for `chunks` chunks.
double chunkToToolMedian(const QString& folder, int chunks) {
  std::vector<double> times;
  NoController controller;
  for (int n = 0; n < chunks; ++n) {
    run::EnginePair pair(&controller, controller);
    auto& s = pair.settings();
    s.paths.processFolder = folder;
    s.paths.chunkTemplate = folder + QStringLiteral("/Chunk_%d.txt");
    s.paths.engines = {run::EngineFiles{folder + QStringLiteral("/SourceA.txt"), folder + QStringLiteral("/E1")},
                       run::EngineFiles{folder + QStringLiteral("/SourceB.txt"), folder + QStringLiteral("/E2")}};
    s.values.tool = QStringLiteral("/bin/true");
    s.password = QStringLiteral("pw");
    QByteArray text;
    for (int i = 0; i < run::ChunkListWriter::kChunkEntries; ++i)
      text += (i ? "\n" : "") + (folder + QStringLiteral("/f%1/file-%2").arg(n).arg(i)).toUtf8();
    QElapsedTimer clock;
    platform::writeFileAtomically(s.paths.chunkPath(n), text);
    clock.start();
    pair.firstStart(1, s.paths.chunkPath(n));
    times.push_back(clock.nsecsElapsed() / 1e6);
    pair.engine(1).waitUntilExit();
    // A start that launched no tool measures nothing.
    if (pair.engine(1).processId() == 0 || pair.engine(1).didFailToStart()) {
      std::fprintf(stderr, "chunk %d: the engine launched no tool\n", n);
      return -1;
    }
  }
  return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString tree = dir.path() + QStringLiteral("/tree");
  for (int f = 0; f < kFolders; ++f) {
    const QString folder = tree + QStringLiteral("/folder-%1").arg(f);
    QDir().mkpath(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/file-%1.dat").arg(i)).constData(),
                            O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) ::close(fd);
    }
  }
  const qint64 files = qint64(kFolders) * kFilesPerFolder;
  std::printf("tree: %lld files in %d folders\n", static_cast<long long>(files), kFolders);

  const qint64 peakBefore = peakResident();
  constexpr int kRounds = 5;
  const QString runFolder = dir.path() + QStringLiteral("/run");
  // Both read the tree once before the rounds, so that both find it in the cache. A write that
  // did not list the whole tree measures nothing: the bench stops there.
  findToList(tree, dir.path() + QStringLiteral("/find-list"));
  const WriteFigures first = writeLists(tree, runFolder, false);
  if (!first.normalEnd || first.filesDealt != files) {
    std::fprintf(stderr, "the list writer dealt %lld of %lld files%s\n", static_cast<long long>(first.filesDealt),
                 static_cast<long long>(files), first.normalEnd ? "" : " and did not end normally");
    return 1;
  }
  const bench::PairedRounds rounds = bench::alternate(
      kRounds, [&] { return writeLists(tree, runFolder, false).ms; },
      [&] { return findToList(tree, dir.path() + QStringLiteral("/find-list")); });
  double longestStall = 0;
  for (int round = 0; round < 3; ++round)
    longestStall = std::max(longestStall, writeLists(tree, runFolder, true).longestStallMs);
  const qint64 growth = peakResident() - peakBefore;

  std::printf("chunk lists: %.0f ms; find -type f > list: %.0f ms; ratio %.2f (medians of %d alternating rounds)\n",
              bench::median(rounds.a), bench::median(rounds.b), bench::median(rounds.ratios()), kRounds);
  std::printf("main thread's longest stall during the list writes: %.1f ms\n", longestStall);
  std::printf("peak memory growth: %lld bytes in all, %.2f bytes per file\n", static_cast<long long>(growth),
              double(growth) / double(files));
  const double toTool = chunkToToolMedian(dir.path() + QStringLiteral("/starts"), 100);
  if (toTool < 0) return 1;
  std::printf("chunk written to its tool running: %.2f ms (median of 100 chunks of 950 entries)\n", toTool);
  return 0;
}
