// The remote search at scale. First the storage-service filter over 100,000 search lines (records
// parsed, matched and handed on) beside merely splitting the same text into lines, in lines per
// second, the median of five rounds each. Then 100,000 results fed to the search window from a
// worker thread, offscreen, each after the folder it was found in: the time until all are in the
// table, and the longest pause of the main thread's event loop meanwhile.
#include "BenchRounds.h"
#include "EventWait.h"
#include "SearchActionsDouble.h"
#include "app/remote/search/SearchController.h"
#include "app/remote/search/SearchFilters.h"
#include "platform/Alerts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kLines = 100000;

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Each figure is out as soon as it is known, even if a later part fails.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });

  QString output = QStringLiteral("searching for \"*\" in /\npattern *\n");
  for (int i = 0; i < kLines; ++i)
    output += QStringLiteral("<item mod_time=\"2024-05-01 10:20:30\" size=\"%1\" file_ver=\"1\" in_trash=\"0\" "
                             "fname=\"/Mac/Documents/Project %2/report_%3.txt\"/>\n")
                  .arg(i * 7)
                  .arg(i / 100)
                  .arg(i);
  output += QStringLiteral("100000 item(s) found\n");

  int results = 0;
  const auto rounds = bench::alternate(
      5,
      [&] {
        return bench::rate([&] {
          remotesearch::FilterSink sink;
          int count = 0;
          sink.addSearchedObject = [&](const QVariantMap&) { ++count; };
          remotesearch::filterTAVSearch(output, QStringLiteral("*.txt"), false, sink);
          results = count;
          return qsizetype(kLines);
        });
      },
      [&] {
        return bench::rate([&] {
          const QStringList lines = output.split(u'\n');
          return lines.size() > kLines ? qsizetype(kLines) : qsizetype(0);
        });
      });
  std::printf("storage-service filter over %d lines (%d results): %.0f lines/s\n", kLines, results,
              bench::median(rounds.a));
  std::printf("splitting the same text into lines: %.0f lines/s\n", bench::median(rounds.b));
  std::printf("filter / splitting: %.2f\n", bench::median(rounds.ratios()));
  if (results != kLines) {
    std::fprintf(stderr, "the filter handed on %d of %d results\n", results, kLines);
    return 1;
  }

  // The window fed from a worker.
  // Its commands do nothing: the results come from the worker below.
  SearchController window(std::make_unique<vztest::SearchActionsDouble>());
  window.orderFrontSearchPanelForWindow(nullptr, QStringLiteral("*"));
  window.performSearch();
  // The window's first layout and paint are done before the measurement starts.
  bench::runFor(300);
  qint64 longestPause = 0;
  QElapsedTimer sinceTick;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestPause = std::max(longestPause, sinceTick.nsecsElapsed());
    sinceTick.restart();
  });
  QObject::connect(&window, &SearchController::searchFinished, &app, &QApplication::quit);
  QElapsedTimer total;
  total.start();
  sinceTick.start();
  ticker.start();
  std::thread worker([&] {
    // As the classic filter does: the folder of every listed line, then its result.
    for (int i = 0; i < kLines; ++i) {
      window.setSearchingFolderName(QStringLiteral("/Mac/Documents/Project %1").arg(i / 100));
      window.addSearchedObject({{QStringLiteral("filePath"), QStringLiteral("/Mac/Documents/report_%1.txt").arg(i)},
                                {QStringLiteral("fileSize"), QStringLiteral("10")},
                                {QStringLiteral("fileDate"), QStringLiteral("2024-05-01 10:20:30")}});
    }
    window.searchDidFinish(false);
  });
  app.exec();
  worker.join();
  std::printf("%d results fed to the window from a worker: all shown after %.0f ms (%d rows)\n", kLines,
              total.nsecsElapsed() / 1e6, window.model()->count());
  std::printf("longest pause of the main thread's event loop meanwhile: %.1f ms\n", longestPause / 1e6);
  if (window.model()->count() != kLines) {
    std::fprintf(stderr, "the window shows %d of %d results\n", window.model()->count(), kLines);
    return 1;
  }
  return 0;
}
