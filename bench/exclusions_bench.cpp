// Prints the time to add 10,000 chosen paths to the user's exclusion list at once and save the
// list, beside a plain case-insensitive sort of the same paths.
#include "BenchRounds.h"
#include "common/settings/ExclusionStore.h"
#include "common/settings/SourceListNode.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Puts real files and folders on disk first, outside the timing, then has both timed jobs work
// from the one shared path list in alternating rounds. Each job returns its own milliseconds, and
// only the medians are printed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8());
  constexpr int kPaths = 10000;
  QStringList paths;
  // 7919 shares no factor with 10000, so the names never repeat: i = 1 gives Item-7919, a folder,
  // and i = 2 gives Item-5838, a file.
  for (int i = 0; i < kPaths; ++i) {
    // Half files, half folders, named out of order.
    const QString path = dir.path() + QStringLiteral("/set/Item-%1").arg((i * 7919) % kPaths);
    if (i % 2) {
      QDir().mkpath(path);
    } else {
      QDir().mkpath(dir.path() + QStringLiteral("/set"));
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write("x");
    }
    paths << path;
  }

  platform::UserDefaults defaults(QStringLiteral("ExclusionsBench"));
  constexpr int kRounds = 5;
  const bench::PairedRounds rounds = bench::alternate(
      kRounds,
      [&] {
        QElapsedTimer clock;
        clock.start();
        // A new root each round keeps the nodes added in one round out of the next; the defaults
        // object is shared by the rounds.
        SourceListNode root;
        exclusions::loadTree(root, {});
        exclusiontree::addUserPaths(root, paths);
        exclusions::save(defaults, QStringLiteral("bench"), {&root, {}, true, true});
        return clock.nsecsElapsed() / 1e6;
      },
      [&] {
        QElapsedTimer clock;
        clock.start();
        // The copy shares its data until begin() detaches it, so the timing includes the copying
        // and paths stays unsorted for later rounds.
        QStringList sorted = paths;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        return clock.nsecsElapsed() / 1e6;
      });
  std::printf("add and save %d chosen exclusion paths: %.1f ms (median of %d)\n", kPaths, bench::median(rounds.a),
              kRounds);
  std::printf("plain case-insensitive sort of the same paths: %.1f ms\n", bench::median(rounds.b));
  return 0;
}
