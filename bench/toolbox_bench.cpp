// Prints how fast folders are sized (the fast walk beside a plain std::filesystem walk) and how
// fast paths are tested against exclusion expressions and partial-name patterns.
#include "BenchRounds.h"
#include "common/KVUtility.h"
#include "common/text/StringExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  constexpr int kFolders = 200, kFilesPerFolder = 250;
  for (int f = 0; f < kFolders; ++f) {
    const QString folder = dir.path() + QStringLiteral("/d%1/sub").arg(f);
    QDir().mkpath(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      QFile file(folder + QStringLiteral("/file-%1.dat").arg(i));
      // Sizes cycle from 0 to 96 bytes, so empty files are included. Each folder of 250 files
      // holds 10,852 bytes, which makes 2,170,400 for the 200 folders.
      if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(i % 97, 'x'));
    }
  }
  const int files = kFolders * kFilesPerFolder;

  // The two walks over the same tree, in alternating rounds.
  quint64 fast = 0, plain = 0;
  constexpr int kWalkRounds = 5;
  // The first function's times end up in walks.a and the second's in walks.b, both in
  // milliseconds.
  const bench::PairedRounds walks = bench::alternate(
      kWalkRounds,
      [&] {
        QElapsedTimer clock;
        clock.start();
        fast = KVUtility::fastFolderSizeAtFSRef(dir.path());
        return clock.nsecsElapsed() / 1e6;
      },
      [&] {
        QElapsedTimer clock;
        clock.start();
        // The loop below adds to plain, so without this reset the total would grow with each round
        // and no longer equal fast, which is simply assigned.
        plain = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path().toStdString()))
          if (entry.is_regular_file()) plain += entry.file_size();
        return clock.nsecsElapsed() / 1e6;
      });
  const double fastMs = bench::median(walks.a), plainMs = bench::median(walks.b);
  std::printf("folder size of %d files, median of %d alternating rounds: fast walk %.1f ms (%.0f files/s), "
              "std::filesystem %.1f ms, ratio %.2f (%s)\n",
              files, kWalkRounds, fastMs, files / (fastMs / 1e3), plainMs, bench::median(walks.ratios()),
              fast == plain ? "same total" : "DIFFERENT");
  // Equal totals alone are not enough: two walks that both found nothing would agree at zero, so
  // an empty result fails as well.
  if (fast != plain || plain == 0) {
    std::fprintf(stderr, "the fast walk counted %llu bytes, the plain walk %llu\n",
                 static_cast<unsigned long long>(fast), static_cast<unsigned long long>(plain));
    return 1;
  }

  QElapsedTimer timer;
  QStringList paths;
  // Path 123 becomes p23/src/module_4/File123.cpp, as 123 % 50 is 23 and 123 % 7 is 4. These are
  // plain strings; no such files are created.
  for (int i = 0; i < 10000; ++i)
    paths << QStringLiteral("/home/user/Documents/Projects/p%1/src/module_%2/File%3.cpp").arg(i % 50).arg(i % 7).arg(i);
  const QStringList expressions = {QStringLiteral("*.MP3"), QStringLiteral("node_modules"), QStringLiteral("/.cache"),
                                   QStringLiteral("*~")};
  // Escaped once, ahead of the timer, so the pattern figure covers matching alone.
  const QString pattern = escapedPattern(QStringLiteral("module_3"));
  constexpr int kRounds = 25;
  // Both loops add to this one counter, and printing it keeps the results of the matching calls in
  // use.
  int hits = 0;
  timer.start();
  for (int r = 0; r < kRounds; ++r)
    for (const QString& path : paths)
      for (const QString& e : expressions) hits += isStringMatchesExpression(path, e);
  const double exprMs = timer.nsecsElapsed() / 1e6;
  timer.restart();
  for (int r = 0; r < kRounds; ++r)
    for (const QString& path : paths) hits += KVUtility::isStringMatchesPattern(path, pattern);
  const double patternMs = timer.nsecsElapsed() / 1e6;
  // 25 rounds of 10,000 paths against 4 expressions make 1,000,000 tests; the single pattern gets
  // 250,000. Dividing by each loop's own time makes the two rates comparable.
  const double exprTests = double(kRounds) * paths.size() * expressions.size();
  const double patternTests = double(kRounds) * paths.size();
  std::printf("exclusion expressions: %.0f tests/s; partial-name patterns: %.0f tests/s (%d hits)\n",
              exprTests / (exprMs / 1e3), patternTests / (patternMs / 1e3), hits);
  return 0;
}
