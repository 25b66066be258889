// Prints how fast the size calculator measures a tree of many small files, beside `du -bs` run
// alone over the same tree, in alternating rounds (medians printed). Usage: size_calculator_bench [file count, default
// 200000]
#include "BenchRounds.h"
#include "common/desktop/VPSizeCalculator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 5;
// File i holds i % kContent + 1 bytes.
constexpr int kContent = 511;

bool buildTree(const QString& root, int files) {
  const QByteArray content(kContent, 'b');
  for (int i = 0; i < files; ++i) {
    const QString folder =
        QStringLiteral("%1/d%2/e%3").arg(root).arg(i / (kFilesPerFolder * 10)).arg(i / kFilesPerFolder);
    if (i % kFilesPerFolder == 0 && !QDir().mkpath(folder)) return false;
    QFile file(QStringLiteral("%1/f%2").arg(folder).arg(i));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(content.constData(), i % content.size() + 1);
  }
  return true;
}

// One calculator run over `root`: seconds until the end call-back, and the size reported.
double timeCalculator(const QString& root, quint64* size) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  VPSizeCalculator calculator({[&](quint64 bytes, const QString&) { *size = bytes; },
                               [&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 finished = true;
                                 done.notify_all();
                               },
                               {},
                               {}});
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  QElapsedTimer timer;
  timer.start();
  calculator.calculateSizeForFilePaths({root});
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
  return timer.nsecsElapsed() / 1e9;
}

double timeDu(const QString& root, quint64* size) {
  QElapsedTimer timer;
  timer.start();
  QProcess du;
  du.start(QStandardPaths::findExecutable(QStringLiteral("du")), {QStringLiteral("-bs"), root});
  du.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  *size = du.readAllStandardOutput().split('\t').first().toULongLong();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200000;
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8());
  const QString root = dir.path() + QStringLiteral("/tree");

  QElapsedTimer build;
  build.start();
  if (!buildTree(root, files)) {
    std::fprintf(stderr, "cannot build the tree under %s\n", qPrintable(root));
    return 1;
  }
  std::printf("tree: %d files in %.1f s\n", files, build.nsecsElapsed() / 1e9);

  quint64 duSize = 0, calcSize = 0;
  timeDu(root, &duSize);  // warm the directory cache once for both
  // Every round's sizes are kept: the two sides must agree in each round, and du must have seen at
  // least the files' own bytes (it adds the folders').
  std::vector<quint64> calcSizes, duSizes;
  const bench::PairedRounds times = bench::alternate(
      kRounds,
      [&] {
        calcSize = 0;
        const double seconds = timeCalculator(root, &calcSize);
        calcSizes.push_back(calcSize);
        return seconds;
      },
      [&] {
        duSize = 0;
        const double seconds = timeDu(root, &duSize);
        duSizes.push_back(duSize);
        return seconds;
      });
  quint64 fileBytes = 0;
  for (int i = 0; i < files; ++i) fileBytes += quint64(i % kContent + 1);
  int differing = 0;
  for (size_t r = 0; r < calcSizes.size(); ++r)
    if (calcSizes[r] != duSizes[r] || duSizes[r] < fileBytes) ++differing;
  const double calc = bench::median(times.a), du = bench::median(times.b);
  std::printf("bytes: calculator %llu, du -bs %llu%s\n", static_cast<unsigned long long>(calcSize),
              static_cast<unsigned long long>(duSize), differing == 0 ? "" : "  (DIFFER)");
  std::printf("median of %d alternating rounds:\n", kRounds);
  std::printf("  calculator: %.3f s, %.1f MB/s\n", calc, calcSize / calc / 1e6);
  std::printf("  du -bs alone: %.3f s, %.1f MB/s\n", du, duSize / du / 1e6);
  std::printf("  calculator / du time: %.2f (median of the rounds' ratios)\n", bench::median(times.ratios()));
  if (differing != 0) {
    std::fprintf(stderr, "the sizes differ in %d of %d rounds (the files alone hold %llu bytes)\n", differing, kRounds,
                 static_cast<unsigned long long>(fileBytes));
    return 2;
  }
  return 0;
}
