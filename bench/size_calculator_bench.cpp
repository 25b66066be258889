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

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 5;

bool buildTree(const QString& root, int files) {
  const QByteArray content(511, 'b');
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
  const bench::PairedRounds times = bench::alternate(
      kRounds, [&] { return timeCalculator(root, &calcSize); }, [&] { return timeDu(root, &duSize); });
  const double calc = bench::median(times.a), du = bench::median(times.b);
  std::printf("bytes: calculator %llu, du -bs %llu%s\n", static_cast<unsigned long long>(calcSize),
              static_cast<unsigned long long>(duSize), calcSize == duSize ? "" : "  (DIFFER)");
  std::printf("median of %d alternating rounds:\n", kRounds);
  std::printf("  calculator: %.3f s, %.1f MB/s\n", calc, calcSize / calc / 1e6);
  std::printf("  du -bs alone: %.3f s, %.1f MB/s\n", du, duSize / du / 1e6);
  std::printf("  calculator / du time: %.2f (median of the rounds' ratios)\n", bench::median(times.ratios()));
  return calcSize == duSize ? 0 : 2;
}
