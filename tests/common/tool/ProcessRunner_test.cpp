#include "TestSupport.h"
#include "common/text/Utf8ChunkDecoder.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VudizuvProcessLib.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

using vztest::scriptedChildPath;

QStringList child(const QStringList& script) { return QStringList{scriptedChildPath()} + script; }

// Everything a runner reported, with where and when.
class Recorder : public VudizuvProcessLibController {
 public:
  struct Report {
    char kind;  // 'o' output, 'e' error, 'f' finished
    QString text;
    QThread* thread;
    qint64 atMs;
  };

  Recorder() { clock_.start(); }

  void processFinishedOfEngine(VudizuvProcessLib* engine) override { add('f', {}, engine); }
  void getError(const QString& text, VudizuvProcessLib* engine) override { add('e', text, engine); }
  void updateProgress(const QString& text, VudizuvProcessLib* engine) override { add('o', text, engine); }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  QStringList texts(char kind) const {
    QStringList out;
    for (const Report& r : reports())
      if (r.kind == kind) out << r.text;
    return out;
  }
  int finishedCount() const { return int(texts('f').size()); }
  bool finished() const { return finishedCount() > 0; }
  VudizuvProcessLib* lastEngine() const {
    std::lock_guard lock(mutex_);
    return lastEngine_;
  }

 private:
  void add(char kind, const QString& text, VudizuvProcessLib* engine) {
    std::lock_guard lock(mutex_);
    reports_.push_back({kind, text, QThread::currentThread(), clock_.elapsed()});
    lastEngine_ = engine;
  }
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
  VudizuvProcessLib* lastEngine_ = nullptr;
  QElapsedTimer clock_;
};

// Drives the event loop for `ms` milliseconds, to see that nothing more arrives.
void settle(int ms) {
  vztest::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Blocks without running the event loop until the child has ended (a zombie not yet reaped).
bool waitForChildEnd(qint64 pid) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 10000) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close > 0 && line.mid(close + 2, 1) == "Z") return true;
    QThread::msleep(5);
  }
  return false;
}

TEST(ProcessRunner, AssemblesLinesAcrossReads) {
  // The child waits for each write to be read before the next: the runner sees separate reads.
  const QString pause = QStringLiteral("drained");
  struct Case {
    const char* name;
    QStringList script;
    QStringList expected;  // the output reports in order
  };
  const std::vector<Case> cases = {
      {"read ends mid-line", {"out:one\\ntw", pause, "out:o\\nthree\\n"}, {"one\n", "two\nthree\n"}},
      {"reads without a line end build one line", {"out:a", pause, "out:b", pause, "out:c\\n"}, {"abc\n"}},
      {"several lines in one read go as one block", {"out:1\\n2\\n3\\n"}, {"1\n2\n3\n"}},
      {"carriage returns are kept", {"out:50%\\r\\n", pause, "out:a\\rb\\n"}, {"50%\r\n", "a\rb\n"}},
      {"character split across reads", {"out:caf\\xC3", pause, "out:\\xA9\\n"}, {QString::fromUtf8("caf\xC3\xA9\n")}},
      {"four-byte character split in three reads",
       {"out:\\xF0\\x9F", pause, "out:\\x98", pause, "out:\\x80!\\n"},
       {QString::fromUtf8("\xF0\x9F\x98\x80!\n")}},
      {"a bad byte holds nothing back and keeps its value",
       {"out:\\xFF", pause, "out:ok\\n"},
       {platform::filenames::toText(QByteArray("\xFFok\n"))}},
      {"text after the last line end arrives at the end", {"out:one\\ntwo"}, {"one\n", "two"}},
      {"unfinished character at the end arrives as its byte",
       {"out:x\\n\\xC3"},
       {"x\n", platform::filenames::toText(QByteArray("\xC3"))}},
  };
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<std::unique_ptr<VudizuvProcessLib>> runners;
  for (const Case& c : cases) {
    recorders.push_back(std::make_unique<Recorder>());
    runners.push_back(std::make_unique<VudizuvProcessLib>(recorders.back().get()));
    runners.back()->setArguments(child(c.script));
    runners.back()->startProcess();
  }
  ASSERT_TRUE(vztest::waitUntil([&] {
    for (const auto& r : recorders)
      if (!r->finished()) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(recorders[i]->texts('o'), cases[i].expected) << cases[i].name;
    EXPECT_TRUE(recorders[i]->texts('e').isEmpty()) << cases[i].name;
  }
}

TEST(ProcessRunner, DeliversErrorsPerReadAndFinishesOnceOnMainThreadAfterTheDrain) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"err:par", "drained", "err:tial\\n", "out:done\\n", "exit:3"}));
  runner.startProcess();
  EXPECT_TRUE(runner.isOperationIsRunning());
  EXPECT_TRUE(runner.isRunning());
  EXPECT_EQ(runner.terminationStatus(), 0);  // still running

  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  settle(300);
  EXPECT_EQ(recorder.finishedCount(), 1);
  EXPECT_EQ(recorder.lastEngine(), &runner);
  EXPECT_EQ(recorder.texts('e'), (QStringList{"par", "tial\n"}));
  EXPECT_EQ(recorder.texts('o'), QStringList{"done\n"});
  EXPECT_EQ(runner.terminationStatus(), 3);
  EXPECT_FALSE(runner.didCrash());
  EXPECT_FALSE(runner.isOperationIsRunning());
  EXPECT_TRUE(runner.arguments().isEmpty());

  const auto reports = recorder.reports();
  const Recorder::Report& finish = reports.back();
  EXPECT_EQ(finish.kind, 'f');
  EXPECT_EQ(finish.thread, QCoreApplication::instance()->thread());
}

// The controller hears of the end once the end handling is complete, so it may start the next
// run right from the report: the new run's arguments and state are its own, and each run ends
// once with its own output.
TEST(ProcessRunner, TheNextRunCanStartFromTheEndReport) {
  class Chain : public Recorder {
   public:
    explicit Chain(int runs) : left(runs) {}
    void processFinishedOfEngine(VudizuvProcessLib* engine) override {
      operationRunningThen << engine->isOperationIsRunning();
      Recorder::processFinishedOfEngine(engine);
      if (--left > 0) {
        engine->setArguments(child({QStringLiteral("out:run %1\\n").arg(left)}));
        engine->startProcess();
      }
    }
    int left;
    QList<bool> operationRunningThen;
  };
  Chain chain(3);
  VudizuvProcessLib runner(&chain);
  runner.setArguments(child({"out:run 3\\n"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return chain.finishedCount() == 3; }));
  settle(100);
  EXPECT_EQ(chain.finishedCount(), 3);
  EXPECT_EQ(chain.texts('o'), (QStringList{"run 3\n", "run 2\n", "run 1\n"}));
  EXPECT_EQ(chain.operationRunningThen, (QList<bool>{false, false, false}));
  EXPECT_FALSE(runner.isOperationIsRunning());
  EXPECT_FALSE(runner.isEndPending());
}

// The end of a run is pending from the start until the controller hears of it, while the report
// waits on the main thread after the end handling, and also for a tool that could not be launched.
TEST(ProcessRunner, TheEndIsPendingUntilTheControllerHearsIt) {
  class PendingAtFinish : public Recorder {
   public:
    void processFinishedOfEngine(VudizuvProcessLib* engine) override {
      pendingThen = engine->isEndPending();
      Recorder::processFinishedOfEngine(engine);
    }
    bool pendingThen = true;
  };
  for (const QStringList& arguments : {child({"out:x\\n"}), QStringList{"/nonexistent/tool"}}) {
    PendingAtFinish recorder;
    VudizuvProcessLib runner(&recorder);
    EXPECT_FALSE(runner.isEndPending());
    runner.setArguments(arguments);
    runner.startProcess();
    EXPECT_TRUE(runner.isEndPending());
    ASSERT_TRUE(vztest::waitUntil([&] { return !runner.isOperationIsRunning(); }));
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(runner.isEndPending(), !recorder.finished());  // the report may still be queued
    ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
    EXPECT_FALSE(recorder.pendingThen);
    EXPECT_FALSE(runner.isEndPending());
  }
}

TEST(ProcessRunner, ReachesTheEndForSilentToolsAndToolsThatEndBeforeBeingRead) {
  Recorder silent;
  VudizuvProcessLib silentRunner(&silent);
  silentRunner.setArguments(child({}));
  silentRunner.startProcess();

  // 60,000 bytes fit in the pipe: the child ends before the runner has read anything.
  Recorder early;
  VudizuvProcessLib earlyRunner(&early);
  earlyRunner.setArguments(child({"outfill:60000", "out:last"}));
  earlyRunner.startProcess();
  ASSERT_TRUE(waitForChildEnd(earlyRunner.processId()));

  ASSERT_TRUE(vztest::waitUntil([&] { return silent.finished() && early.finished(); }));
  settle(200);
  EXPECT_EQ(silent.finishedCount(), 1);
  EXPECT_EQ(silent.reports().size(), 1u);
  EXPECT_EQ(silentRunner.terminationStatus(), 0);

  EXPECT_EQ(early.finishedCount(), 1);
  const QString all = early.texts('o').join(QString());
  EXPECT_EQ(all.size(), 60000 + 4);
  EXPECT_TRUE(all.endsWith("xlast"));
}

// A stream emptied by a slow writer rests before it is read again; the tool's end is seen at once
// all the same, with what it wrote during the rest. The rest is made longer than the wait here,
// so an end that waited for it would not arrive.
TEST(ProcessRunner, TheEndIsSeenAtOnceWithWhatTheToolWroteWhileItsStreamRested) {
  VudizuvProcessLib::setReadRestForTesting(std::chrono::hours(1));
  const auto restoreRest = qScopeGuard([] { VudizuvProcessLib::setReadRestForTesting(std::chrono::milliseconds(5)); });
  struct Case {
    const char* name;
    QStringList script;
    QString output, error;
  };
  const std::vector<Case> cases = {
      {"a line and a tail", {"out:first\\n", "drained", "out:second\\nlast"}, "first\nsecond\nlast", ""},
      {"error text after a rest", {"err:warn\\n", "drained", "err:more\\n", "out:done\\n"}, "done\n", "warn\nmore\n"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    VudizuvProcessLib runner(&recorder);
    runner.setArguments(child(c.script));
    runner.startProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); })) << c.name;
    EXPECT_EQ(recorder.texts('o').join(QString()), c.output) << c.name;
    EXPECT_EQ(recorder.texts('e').join(QString()), c.error) << c.name;
  }
}

TEST(ProcessRunner, ARunEndsWhenTheLastProcessHoldingItsStreamsLetsGo) {
  // The tool ends at once; a process it started goes on writing on both streams.
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"out:first\\n", "err:warn\\n", "detach", "sleep:300", "out:late\\n", "err:late error\\n",
                             "sleep:100", "out:tail"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  settle(300);
  EXPECT_EQ(recorder.texts('o').join(QString()), "first\nlate\ntail");
  EXPECT_EQ(recorder.texts('e').join(QString()), "warn\nlate error\n");
  EXPECT_EQ(recorder.finishedCount(), 1);
  EXPECT_EQ(runner.terminationStatus(), 0);
  EXPECT_FALSE(runner.isOperationIsRunning());
  const auto reports = recorder.reports();
  // The end is reported once, after the last line the late writer sent.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().kind, 'f');
  EXPECT_EQ(reports[reports.size() - 2].kind, 'o');
  EXPECT_TRUE(reports[reports.size() - 2].text.endsWith("tail"));
}

TEST(ProcessRunner, AMainThreadThatWaitsForTheReadingThreadDoesNotHang) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"out:line\\n", "sleep:100", "out:tail"}));
  QObject context;
  QThread worker;
  context.moveToThread(&worker);
  worker.start();
  const auto stopWorker = qScopeGuard([&] {
    worker.quit();
    worker.wait();
  });
  QMetaObject::invokeMethod(
      &context, [&] { runner.startProcess(); }, Qt::BlockingQueuedConnection);

  // The main thread blocks, without its event loop, until the reading thread has seen the end.
  QSemaphore done;
  QMetaObject::invokeMethod(&context, [&] {
    runner.waitUntilExit();
    done.release();
  });
  EXPECT_TRUE(done.tryAcquire(1, 20000)) << "the reading thread waited for the blocked main thread";
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  EXPECT_EQ(recorder.texts('o'), (QStringList{"line\n", "tail"}));
  EXPECT_EQ(recorder.finishedCount(), 1);
}

TEST(ProcessRunner, ReadsOnTheStartingThreadAndEndsOnTheMainThread) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"out:line\\n", "sleep:100", "out:tail"}));

  QObject context;  // outlives the worker thread it is moved to
  QThread worker;
  context.moveToThread(&worker);
  worker.start();
  const auto stopWorker = qScopeGuard([&] {
    worker.quit();
    worker.wait();
  });
  QMetaObject::invokeMethod(
      &context, [&] { runner.startProcess(); }, Qt::BlockingQueuedConnection);

  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "line\n");
  EXPECT_EQ(reports[0].thread, &worker);
  EXPECT_EQ(reports[1].text, "tail");  // the drain, on the main thread
  EXPECT_EQ(reports[1].thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(reports[2].kind, 'f');
  EXPECT_EQ(reports[2].thread, QCoreApplication::instance()->thread());
}

TEST(ProcessRunner, WaitUntilExitDeliversTheRunBeforeReturning) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"sleep:100", "out:a\\n"}));
  runner.startProcess();
  runner.waitUntilExit();
  EXPECT_FALSE(runner.isRunning());
  EXPECT_EQ(recorder.texts('o'), QStringList{"a\n"});
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
}

TEST(ProcessRunner, PasswordGoesOnlyIntoTheChildsEnvironment) {
  ASSERT_FALSE(qEnvironmentVariableIsSet("TAV_PASSWORD"));
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setEnvironment(transfertool::environmentWithPassword(transfertool::Tool::Tav, "s3cr=t pw"));
  runner.setArguments(child({"env:TAV_PASSWORD", "env:RSYNC_PASSWORD", "env:HOME"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  EXPECT_EQ(recorder.texts('o').join(QString()), "s3cr=t pw\n" + qEnvironmentVariable("RSYNC_PASSWORD", "<unset>") +
                                                     "\n" + qEnvironmentVariable("HOME", "<unset>") + "\n");
  EXPECT_FALSE(qEnvironmentVariableIsSet("TAV_PASSWORD"));
}

TEST(ProcessRunner, AMebibyteOnEachStreamCompletes) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"errfill:1048576", "outfill:1048576", "errfill:1048576"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }, vztest::kRunBound));
  qsizetype out = 0, err = 0;
  for (const QString& t : recorder.texts('o')) {
    EXPECT_TRUE(t.endsWith('\n'));
    out += t.size();
  }
  for (const QString& t : recorder.texts('e')) err += t.size();
  EXPECT_EQ(out, 1048576);
  EXPECT_EQ(err, 2 * 1048576);
}

// The progress lines the scripted child's "lines:N" step writes, through its 64 KiB buffer.
QString progressLines(long count) {
  QString out;
  char line[64];
  for (long i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%12ld %3ld%%   12.34MB/s    0:00:%02ld\n", i * 4096, (i * 100) / count, i % 60);
    out += QLatin1String(line);
  }
  return out;
}

TEST(ProcessRunner, EveryLineArrivesInOrderWhetherTheToolFillsThePipeOrWritesALineAtATime) {
  // A tool that keeps the pipe full is read again at once; one that writes a line now and then
  // is read after a rest. Neither loses, splits or reorders a line, and a tool that changes its
  // pace midway is followed through both.
  QStringList slowScript;
  QString slowText;
  for (int i = 0; i < 120; ++i) {
    slowScript << QStringLiteral("out:line %1\\n").arg(i);
    slowText += QStringLiteral("line %1\n").arg(i);
    if (i % 10 == 9) slowScript << QStringLiteral("sleep:2");
  }
  struct Case {
    const char* name;
    QStringList script;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"full pipes (8 MiB)", {"lines:200000"}, progressLines(200000)},
      {"a line at a time", slowScript, slowText},
      {"full pipes, then a line at a time, then full pipes again",
       QStringList{"lines:50000"} + slowScript + QStringList{"lines:50000"},
       progressLines(50000) + slowText + progressLines(50000)},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    VudizuvProcessLib runner(&recorder);
    runner.setArguments(child(c.script));
    runner.startProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }, vztest::kRunBound)) << c.name;
    const QStringList texts = recorder.texts('o');
    for (const QString& text : texts) EXPECT_TRUE(text.endsWith(u'\n')) << c.name;
    EXPECT_TRUE(texts.join(QString()) == c.expected) << c.name << ": " << texts.join(QString()).size() << " of "
                                                     << c.expected.size() << " characters, or not in order";
    EXPECT_EQ(runner.terminationStatus(), 0) << c.name;
  }
}

TEST(ProcessRunner, LaunchFailureIsAFailedRun) {
  vztest::ScopedStateRoot root;
  const QString notExecutable = root.path() + "/tool";
  vztest::writeText(notExecutable, "data");
  for (const QString& program : QStringList{root.path() + "/missing-tool", notExecutable}) {
    Recorder recorder;
    VudizuvProcessLib runner(&recorder);
    runner.setArguments({program, "-v"});
    ASSERT_NO_THROW(runner.startProcess());
    ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); })) << program.toStdString();
    const QStringList errors = recorder.texts('e');
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot run " + program)) << errors[0].toStdString();
    EXPECT_EQ(recorder.finishedCount(), 1);
    EXPECT_TRUE(runner.didFailToStart());
    EXPECT_EQ(runner.terminationStatus(), 127);
    EXPECT_FALSE(runner.isOperationIsRunning());
  }
}

TEST(ProcessRunner, StopKillsOnlyARunningChildAndTheRunnerIsReusable) {
  Recorder recorder;
  VudizuvProcessLib runner(&recorder);
  runner.setArguments(child({"out:started\\n", "sleep:20000"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !recorder.texts('o').isEmpty(); }));
  EXPECT_EQ(runner.terminationStatus(), 0);
  EXPECT_TRUE(runner.stopProcess());
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  EXPECT_TRUE(runner.didCrash());
  EXPECT_EQ(runner.terminationStatus(), 9);
  EXPECT_GT(runner.processId(), 0);    // the finished child's id is kept ...
  EXPECT_FALSE(runner.stopProcess());  // ... but never signalled
  EXPECT_FALSE(runner.stopProcessForRestore());

  // The same runner runs again; a polite stop ends the next child with signal 15.
  Recorder second;
  runner.setController(&second);
  runner.setArguments(child({"out:again\\n", "sleep:20000"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !second.texts('o').isEmpty(); }));
  EXPECT_TRUE(runner.stopProcessForRestore());
  ASSERT_TRUE(vztest::waitUntil([&] { return second.finished(); }));
  EXPECT_EQ(runner.terminationStatus(), 15);
  EXPECT_EQ(recorder.finishedCount(), 1);
}

TEST(ProcessRunner, StreamsBoundToFilesGoThereAndTheRunStillEnds) {
  vztest::ScopedStateRoot root;
  const QString outFile = root.path() + "/out.txt";
  Recorder recorder;
  VudizuvProcessLib runner(&recorder, QString(), outFile, QString(), root.path(),
                           QProcessEnvironment::systemEnvironment(), child({"out:to file\\n", "err:to runner\\n"}));
  runner.startProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder.finished(); }));
  EXPECT_EQ(vztest::readText(outFile), "to file\n");
  EXPECT_EQ(vztest::modeOf(outFile), 0600);
  EXPECT_TRUE(recorder.texts('o').isEmpty());
  EXPECT_EQ(recorder.texts('e'), QStringList{"to runner\n"});
}

// A runner destroyed after its end handling, while the report is still queued on the main
// thread, sends no report to its controller.
TEST(ProcessRunner, DestroyedRunnerSendsNoLateFinish) {
  Recorder recorder;
  auto runner = std::make_unique<VudizuvProcessLib>(&recorder);
  runner->setArguments(child({"out:x\\n"}));
  QObject context;
  QThread worker;
  context.moveToThread(&worker);
  worker.start();
  const auto stopWorker = qScopeGuard([&] {
    worker.quit();
    worker.wait();
  });
  // The reading thread runs the tool to its end and hands the end handling to the main thread,
  // which is blocked meanwhile; the runner's destruction is queued behind the end handling, so
  // it comes after the end handling and before the report that follows it.
  QSemaphore handedOver;
  QMetaObject::invokeMethod(&context, [&] {
    runner->startProcess();
    runner->waitUntilExit();
    handedOver.release();
  });
  ASSERT_TRUE(handedOver.tryAcquire(1, 20000));
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { runner.reset(); }, Qt::QueuedConnection);
  ASSERT_TRUE(vztest::waitUntil([&] { return !runner; }));
  settle(200);
  EXPECT_EQ(recorder.texts('o'), QStringList{"x\n"});
  EXPECT_EQ(recorder.finishedCount(), 0);
}

TEST(Utf8ChunkDecoder, JoinsSplitCharactersAndNeverHoldsBadBytes) {
  Utf8ChunkDecoder decoder;
  EXPECT_EQ(decoder.decode("a\xE2\x82"), "a");
  EXPECT_EQ(decoder.pending(), QByteArray("\xE2\x82"));
  EXPECT_EQ(decoder.decode(""), "");
  EXPECT_EQ(decoder.decode("\xAC"
                           "b"),
            QString::fromUtf8("\xE2\x82\xAC"
                              "b"));
  EXPECT_TRUE(decoder.pending().isEmpty());
  // Bytes that never form a character keep their value, as the file-name codec writes them.
  const auto raw = [](char16_t byte) { return QString(QChar(char16_t(platform::filenames::kEscapeBase + byte))); };
  EXPECT_EQ(decoder.decode("\xC3"), "");
  EXPECT_EQ(decoder.decode("A"), raw(0xC3) + "A");   // never completed
  EXPECT_EQ(decoder.decode("\x80\xC3"), raw(0x80));  // stray continuation
  EXPECT_EQ(decoder.finish(), raw(0xC3));            // unfinished at end
  EXPECT_TRUE(decoder.pending().isEmpty());
}

// A name that is not UTF-8, read in chunks cut anywhere, comes back as its exact bytes; so does
// text that holds the codec's own escape characters or U+FFFD.
TEST(Utf8ChunkDecoder, NamesThatAreNotUtf8KeepTheirBytesAcrossReads) {
  const QByteArray stream = QByteArray("<f name=\"a\xFF\xFE"
                                       "b.txt\"/>\n\xEF\x9C\x80 \xEF\xBF\xBD \xE2\x82\xAC\n");
  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    Utf8ChunkDecoder decoder;
    QString text = decoder.decode(QByteArrayView(stream).first(cut));
    text += decoder.decode(QByteArrayView(stream).sliced(cut));
    text += decoder.finish();
    EXPECT_EQ(platform::filenames::toBytes(text), stream) << cut;
  }
}

// A character cut short by the lead byte of the next one, across reads: the text comes out as if
// the whole stream had been decoded at once, with nothing after the cut lost.
TEST(Utf8ChunkDecoder, ACutCharacterFollowedByANewOneLosesNothing) {
  const std::vector<std::vector<QByteArray>> streams = {
      {"a\xF0\x9F\x98", "\xC3\xA9 ok", "more"},
      {"\xE2\x82", "\xC3", "\xC3\xA9!"},
      {"\xF0\x9F", "\x98", "\xE2\x82\xAC", "x"},
  };
  for (const auto& chunks : streams) {
    Utf8ChunkDecoder decoder;
    QString text;
    QByteArray whole;
    for (const QByteArray& chunk : chunks) {
      text += decoder.decode(chunk);
      whole += chunk;
    }
    text += decoder.finish();
    EXPECT_EQ(text, platform::filenames::toText(whole)) << whole.toHex().toStdString();
  }
}

}  // namespace
