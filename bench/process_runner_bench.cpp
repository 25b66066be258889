// Prints how fast the process runner hands a tool's progress lines to its controller, beside the
// same tool's output read by `cat` into /dev/null and written straight to /dev/null; and what a
// chain of short tool runs costs through the runner, each started from the previous one's end
// report as the engines start their next chunk, beside the same chain of runs started directly
// one after the other.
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
  std::printf("%-34s %8lld lines in %8.1f ms  %12.0f lines/s\n", what, static_cast<long long>(lines), ms,
              lines / (ms / 1000.0));
}

// One run of the runner on the main thread, as the engines use it, timed to the last line
// delivered. Milliseconds, or -1 on a failure.
double runnerRound(const QString& tool, const QStringList& script, qint64 lines, double* linesPerDelivery) {
  QEventLoop loop;
  LineCounter counter(&loop);
  VudizuvProcessLib runner(&counter);
  runner.setArguments(QStringList{tool} + script);
  counter.timer.start();
  runner.startProcess();
  loop.exec();
  if (counter.lines != lines || runner.terminationStatus() != 0) {
    std::fprintf(stderr, "runner delivered %lld of %lld lines (status %d)\n", static_cast<long long>(counter.lines),
                 static_cast<long long>(lines), runner.terminationStatus());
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

// Starts the next run from each end report until `runs` runs have ended.
class Chain : public VudizuvProcessLibController {
 public:
  Chain(QEventLoop* loop, QStringList arguments, int runs)
      : loop_(loop), arguments_(std::move(arguments)), left_(runs) {}
  void updateProgress(const QString&, VudizuvProcessLib*) override {}
  void getError(const QString&, VudizuvProcessLib*) override {}
  void processFinishedOfEngine(VudizuvProcessLib* engine) override {
    if (engine->terminationStatus() != 0) failed = true;
    if (--left_ <= 0) {
      loop_->quit();
      return;
    }
    engine->setArguments(arguments_);
    engine->startProcess();
  }
  bool failed = false;

 private:
  QEventLoop* loop_;
  QStringList arguments_;
  int left_;
};

// `runs` short runs of the tool through one runner, one after the other. Milliseconds.
double chainedThroughRunner(const QStringList& arguments, int runs) {
  QEventLoop loop;
  Chain chain(&loop, arguments, runs);
  VudizuvProcessLib runner(&chain);
  QElapsedTimer timer;
  timer.start();
  runner.setArguments(arguments);
  runner.startProcess();
  loop.exec();
  return chain.failed ? -1 : timer.nsecsElapsed() / 1e6;
}

// The same runs started directly, each once the one before has ended and its output was read.
double chainedDirectly(const QStringList& arguments, int runs) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < runs; ++i) {
    QProcess tool;
    tool.start(arguments.first(), arguments.mid(1));
    tool.waitForFinished(-1);
    tool.readAll();
  }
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

  // Chains of short runs: the gap between one tool's end and the next tool's start.
  const int chained = 20;
  const QStringList shortRun{tool, QStringLiteral("lines:100")};
  const bench::PairedRounds chains = bench::alternate(
      rounds, [&] { return chainedThroughRunner(shortRun, chained); },
      [&] { return chainedDirectly(shortRun, chained); });
  std::printf("%d runs of a short tool one after the other, median of %d alternating rounds:\n", chained, rounds);
  std::printf("  %-32s %8.1f ms  %6.1f ms a run\n", "through the runner:", bench::median(chains.a),
              bench::median(chains.a) / chained);
  std::printf("  %-32s %8.1f ms  %6.1f ms a run\n", "started directly:", bench::median(chains.b),
              bench::median(chains.b) / chained);
  std::printf("  %-32s %8.2f (median of the rounds' ratios)\n", "runner / direct:", bench::median(chains.ratios()));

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
