// Prints how fast the process runner hands a tool's progress lines to its controller, beside the
// same tool's output read by `cat` into /dev/null and written straight to /dev/null.
//
//   process_runner_bench [lines] [rounds]     (default 1,000,000 lines, 5 rounds)
//
// The runner and cat alternate round by round; the medians are printed.
#include "BenchRounds.h"
#include "common/tool/VudizuvProcessLib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <cstdio>

namespace {

// Counts delivered lines; stops the event loop when the run has finished.
class LineCounter : public VudizuvProcessLibController {
 public:
  explicit LineCounter(QEventLoop* loop) : loop_(loop) {}
  void updateProgress(const QString& text, VudizuvProcessLib*) override {
    lines += text.count(QLatin1Char('\n'));
    ++deliveries;
    lastLineMs = timer.nsecsElapsed() / 1e6;
  }
  void getError(const QString& text, VudizuvProcessLib*) override {
    std::fprintf(stderr, "tool error: %s", qPrintable(text));
  }
  void processFinishedOfEngine(VudizuvProcessLib*) override { loop_->quit(); }

  QElapsedTimer timer;
  qint64 lines = 0;
  qint64 deliveries = 0;
  double lastLineMs = 0;

 private:
  QEventLoop* loop_;
};

void print(const char* what, qint64 lines, double ms) {
  std::printf("%-34s %8lld lines in %8.1f ms  %12.0f lines/s\n", what,
              static_cast<long long>(lines), ms, lines / (ms / 1000.0));
}

// One run of the runner on the main thread, as the engines use it, timed to the last line
// delivered (the finish report follows a fixed second later). Milliseconds, or -1 on a failure.
double runnerRound(const QString& tool, const QStringList& script, qint64 lines, double* linesPerDelivery) {
  QEventLoop loop;
  LineCounter counter(&loop);
  VudizuvProcessLib runner(&counter);
  runner.setArguments(QStringList{tool} + script);
  counter.timer.start();
  runner.startProcess();
  loop.exec();
  if (counter.lines != lines || runner.terminationStatus() != 0) {
    std::fprintf(stderr, "runner delivered %lld of %lld lines (status %d)\n",
                 static_cast<long long>(counter.lines), static_cast<long long>(lines),
                 runner.terminationStatus());
    return -1;
  }
  *linesPerDelivery = double(counter.lines) / double(qMax<qint64>(1, counter.deliveries));
  return counter.lastLineMs;
}

// The same output through a pipe into cat, which writes it to /dev/null.
double catRound(const QString& tool, const QStringList& script) {
  QElapsedTimer timer;
  QProcess producer, cat;
  producer.setStandardOutputProcess(&cat);
  cat.setStandardOutputFile(QProcess::nullDevice());
  timer.start();
  cat.start(QStringLiteral("/bin/cat"), {});
  producer.start(tool, script);
  producer.waitForFinished(-1);
  cat.waitForFinished(-1);
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
  const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/vz-scripted-child");
  const QStringList script{QStringLiteral("lines:%1").arg(lines)};

  double linesPerDelivery = 0;
  bool failed = false;
  const bench::PairedRounds times = bench::alternate(
      rounds,
      [&] {
        const double ms = runnerRound(tool, script, lines, &linesPerDelivery);
        failed = failed || ms < 0;
        return ms;
      },
      [&] { return catRound(tool, script); });
  if (failed) return 1;
  std::printf("median of %d alternating rounds:\n", rounds);
  print("runner to its controller:", lines, bench::median(times.a));
  std::printf("%-34s %.0f lines each delivery on average (last round)\n", "", linesPerDelivery);
  print("cat into /dev/null:", lines, bench::median(times.b));
  std::printf("%-34s %.2f (median of the rounds' ratios)\n", "runner time / cat time:", bench::median(times.ratios()));

  // What producing the lines alone costs.
  QElapsedTimer timer;
  QProcess producer;
  producer.setStandardOutputFile(QProcess::nullDevice());
  timer.start();
  producer.start(tool, script);
  producer.waitForFinished(-1);
  print("tool straight into /dev/null:", lines, timer.nsecsElapsed() / 1e6);
  return 0;
}
