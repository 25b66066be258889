#include "common/tool/VudizuvProcessLib.h"

#include "platform/ChildStart.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <ctime>

#include <unistd.h>

namespace {

// The status of a run whose tool could not be launched, as a shell reports a missing command.
constexpr int kNotStartedStatus = 127;

// How long a stream rests after a read that emptied it (see pauseReading); tests lengthen it.
std::atomic<std::chrono::milliseconds::rep> readPauseMs{5};
std::chrono::milliseconds readPause() { return std::chrono::milliseconds(readPauseMs.load()); }
// One read takes at most this much; a pipe holds as much by default.
constexpr qint64 kReadSize = 65536;

}  // namespace

VudizuvProcessLib::VudizuvProcessLib(VudizuvProcessLibController* controller) : controller_(controller) {}

VudizuvProcessLib::VudizuvProcessLib(VudizuvProcessLibController* controller, const QString& stdinFile,
                                     const QString& stdoutFile, const QString& stderrFile,
                                     const QString& workingDirectory, const QProcessEnvironment& environment,
                                     const QStringList& arguments)
    : controller_(controller),
      stdinFile_(stdinFile),
      stdoutFile_(stdoutFile),
      stderrFile_(stderrFile),
      workingDirectory_(workingDirectory),
      environment_(environment),
      arguments_(arguments) {}

VudizuvProcessLib::~VudizuvProcessLib() {
  lifeToken_.reset();
  if (!task_) return;
  for (const auto& connection : connections_) QObject::disconnect(connection);
  child_.signal(SIGKILL);
  child_.close();
  // The process object and the stream notifiers belong to the thread that started the run; the
  // process object reaps the child when it is deleted there, and the streams close after it.
  if (task_->thread() == QThread::currentThread()) {
    if (task_->state() != QProcess::NotRunning) task_->waitForFinished(5000);
    delete task_;
  } else {
    QMetaObject::invokeMethod(
        task_, [task = task_, pipes = std::shared_ptr<ChildOutputPipes>(std::move(pipes_))] { delete task; });
  }
  task_ = nullptr;
}

void VudizuvProcessLib::startProcess() {
  processing_ = true;
  ++runsStarted_;
  taskDidTerminate_ = false;
  endHandled_ = false;
  releaseTask();

  auto* task = new QProcess;
  task_ = task;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  startedAtNs_ = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
  cumulativeSizeForSession_ = 0.0;
  if (!workingDirectory_.isEmpty()) task->setWorkingDirectory(workingDirectory_);
  task->setProcessEnvironment(environment_);
  if (!arguments_.isEmpty()) {
    task->setProgram(arguments_.first());
    task->setArguments(arguments_.mid(1));
  }
  // Nothing is ever written to the tool: it reads an empty input rather than waiting on a pipe.
  task->setStandardInputFile(stdinFile_.isEmpty() ? QProcess::nullDevice() : stdinFile_);

  // The handlers run in this thread: the process object belongs to it.
  connections_.push_back(QObject::connect(
      task, &QProcess::finished, task,
      [this](int exitCode, QProcess::ExitStatus status) { taskStopped(exitCode, status == QProcess::CrashExit); }));
  connections_.push_back(
      QObject::connect(task, &QProcess::errorOccurred, task, [this, task](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) failedToStart(task->errorString());
      }));

  // Standard error is waited for only once error text has arrived; standard output always,
  // unless it goes to a file.
  stdoutEmpty_ = !stdoutFile_.isEmpty();
  stderrEmpty_ = true;
  streamString_.truncate(0);
  stdoutDecoder_.reset();
  stderrDecoder_.reset();
  pace_ = {};
  exitStatus_ = 0;
  crashed_ = false;
  failedToStart_ = false;
  processId_ = 0;
  running_ = true;

  if (arguments_.isEmpty()) {
    failedToStart(QStringLiteral("No program to run"));
    return;
  }
  QString pipeError;
  if (!pipes_->open(stdoutFile_, stderrFile_, &pipeError)) {
    failedToStart(pipeError);
    return;
  }
  if (endsWithParent_)
    pipes_->attach(*task, [parent = ::getpid()] { platform::endWithParent(parent); });
  else
    pipes_->attach(*task);
  for (const auto stream : {ChildOutputPipes::Output, ChildOutputPipes::Error}) {
    if (pipes_->hasEnded(stream)) continue;
    auto* notifier = new QSocketNotifier(pipes_->fd(stream), QSocketNotifier::Read, task);
    notifiers_[stream] = notifier;
    connections_.push_back(QObject::connect(notifier, &QSocketNotifier::activated, task, [this, stream] {
      const ReadOutcome outcome = readStream(stream, 16);
      const bool slow = isSlowWriter(stream, outcome.bytes);
      if (outcome.emptied && slow) pauseReading(stream);
    }));
  }
  task->start(QIODevice::ReadOnly);
  pipes_->closeWriteEnds();
  // A launch failure may already have ended the run inside start().
  if (failedToStart_) return;
  processId_ = task->processId();
  child_.open(processId_);
}

VudizuvProcessLib::ReadOutcome VudizuvProcessLib::readStream(ChildOutputPipes::Stream stream, int maxReads) {
  // One read buffer and two text buffers are reused run after run, so a steady stream of
  // progress costs no allocation per read. A busy stream gives the event loop a turn after
  // `maxReads` reads (the notifier fires again for the rest).
  ReadOutcome outcome;
  if (pipes_->hasEnded(stream)) return outcome;
  if (readBuffer_.size() < kReadSize) readBuffer_.resize(kReadSize);
  for (int n = 0; maxReads < 0 || n < maxReads; ++n) {
    const qint64 got = pipes_->read(stream, readBuffer_.data(), kReadSize);
    if (got < 0) return outcome;  // nothing more for now
    if (got == 0) {
      streamEnded(stream);
      return outcome;
    }
    outcome.bytes += got;
    const QByteArrayView chunk(readBuffer_.constData(), got);
    if (stream == ChildOutputPipes::Output)
      deliverOutput(chunk);
    else
      deliverError(chunk);
    // A pipe answers less than a full buffer only when that is all it holds: it is empty now.
    if (got < kReadSize && maxReads >= 0) {
      outcome.emptied = true;
      return outcome;
    }
  }
  return outcome;
}

bool VudizuvProcessLib::isSlowWriter(ChildOutputPipes::Stream stream, qint64 bytes) {
  // The tool's pace over the last rest's length or more: would it fill half a pipe during a
  // rest? Then it writes faster than resting can pay for, and a rest would only hold it up on a
  // full pipe. A tool that writes a line now and then is far below that. One read alone tells
  // little (the tail of a large write arrives as a read of a few bytes right after it).
  Pace& pace = pace_[stream];
  if (!pace.since.isValid()) pace.since.start();
  pace.bytes += bytes;
  const qint64 elapsedNs = pace.since.nsecsElapsed();
  const qint64 restNs = std::chrono::nanoseconds(readPause()).count();
  if (elapsedNs >= restNs) {
    pace.fast = double(pace.bytes) * double(restNs) / double(elapsedNs) >= double(kReadSize / 2);
    pace.bytes = 0;
    pace.since.start();
  }
  return !pace.fast;
}

void VudizuvProcessLib::pauseReading(ChildOutputPipes::Stream stream) {
  // The tool writes a line at a time: woken for each one, this thread would take the lines one by
  // one, and each write would pay for waking it. After a read that emptied the stream, from a
  // tool that writes slowly, the stream rests a few milliseconds, so what the tool writes
  // meanwhile waits in the pipe and is read in one go. A stream that still held a full buffer is
  // read again at once, and so is one the tool fills fast: resting would leave it waiting on a
  // full pipe.
  QSocketNotifier* notifier = notifiers_[stream];
  if (!notifier || pipes_->hasEnded(stream)) return;
  notifier->setEnabled(false);
  std::weak_ptr<int> alive = lifeToken_;
  QTimer::singleShot(readPause(), notifier, [this, alive, stream, notifier] {
    if (alive.expired() || notifiers_[stream] != notifier || pipes_->hasEnded(stream)) return;
    notifier->setEnabled(true);
  });
}

void VudizuvProcessLib::deliverOutput(QByteArrayView data) {
  stdoutEmpty_ = false;
  const qsizetype old = streamString_.size();
  stdoutDecoder_.decodeAppend(data, streamString_);
  const qsizetype lastLineEnd = QStringView(streamString_).sliced(old).lastIndexOf(QLatin1Char('\n'));
  if (lastLineEnd < 0) return;  // no line end yet: the text waits in the buffer
  const qsizetype linesEnd = old + lastLineEnd + 1;

  // Hand over the complete lines and keep the rest in the spare buffer.
  QString lines = std::move(streamString_);
  streamString_ = std::move(spareBuffer_);
  streamString_.truncate(0);
  streamString_.append(QStringView(lines).sliced(linesEnd));
  lines.truncate(linesEnd);
  if (controller_) controller_->updateProgress(lines, this);
  spareBuffer_ = std::move(lines);
}

void VudizuvProcessLib::deliverError(QByteArrayView data) {
  stderrEmpty_ = false;
  const QString text = stderrDecoder_.decode(data);
  if (!text.isEmpty() && controller_) controller_->getError(text, this);
}

void VudizuvProcessLib::streamEnded(ChildOutputPipes::Stream stream) {
  if (QSocketNotifier* notifier = notifiers_[stream]) notifier->setEnabled(false);
  if (stream == ChildOutputPipes::Output)
    stdoutEmpty_ = true;
  else
    stderrEmpty_ = true;
  endOfStreamsAndProcess();
}

void VudizuvProcessLib::markEnded(int status) {
  exitStatus_ = status;
  taskDidTerminate_ = true;
  {
    std::lock_guard lock(exitMutex_);
    running_ = false;
  }
  exited_.notify_all();
}

void VudizuvProcessLib::taskStopped(int exitCode, bool crashed) {
  if (taskDidTerminate_) return;
  crashed_ = crashed;
  markEnded(exitCode);
  // Everything the tool wrote is in the pipes now. It is read at once, with the streams' ends
  // where nothing else holds them, rather than after a rest: the end of a run is seen as soon
  // as the tool ends, and the next run can start from it.
  for (const auto stream : {ChildOutputPipes::Output, ChildOutputPipes::Error}) {
    if (endHandled_) return;
    readStream(stream, -1);
    // A process the tool started may still hold the stream: it is read on as it writes.
    if (QSocketNotifier* notifier = notifiers_[stream]; notifier && !pipes_->hasEnded(stream))
      notifier->setEnabled(true);
  }
  endOfStreamsAndProcess();
}

void VudizuvProcessLib::failedToStart(const QString& reason) {
  if (taskDidTerminate_) return;
  failedToStart_ = true;
  markEnded(kNotStartedStatus);
  // No tool ran, so nothing will come through the streams.
  stopReading();
  stdoutEmpty_ = true;
  stderrEmpty_ = true;
  const QString program = arguments_.isEmpty() ? QString() : arguments_.first();
  if (controller_) controller_->getError(QStringLiteral("Cannot run %1: %2\n").arg(program, reason), this);
  endOfStreamsAndProcess();
}

void VudizuvProcessLib::stopReading() {
  for (QSocketNotifier* notifier : notifiers_)
    if (notifier) notifier->setEnabled(false);
  notifiers_ = {};
  pipes_->closeAll();
}

void VudizuvProcessLib::endOfStreamsAndProcess() {
  if (endHandled_ || !(stdoutEmpty_ && stderrEmpty_ && taskDidTerminate_)) return;
  endHandled_ = true;

  // What standard error holds now, when its end was not waited for, and every byte still held
  // back: the text after the last "\n" and the bytes of an unfinished character, decoded
  // leniently. This thread reads it; the main thread delivers it.
  QString err;
  if (!pipes_->hasEnded(ChildOutputPipes::Error)) {
    if (readBuffer_.size() < kReadSize) readBuffer_.resize(kReadSize);
    qint64 got;
    while ((got = pipes_->read(ChildOutputPipes::Error, readBuffer_.data(), readBuffer_.size())) > 0)
      err += stderrDecoder_.decode(QByteArrayView(readBuffer_.constData(), got));
  }
  stopReading();
  err += stderrDecoder_.finish();
  QString out = std::move(streamString_);
  out += stdoutDecoder_.finish();
  streamString_ = QString();
  child_.close();
  releaseTask();

  // The end handling runs on the main thread, which this thread never waits for: a main thread
  // that waits for this thread cannot hang on it.
  std::weak_ptr<int> alive = lifeToken_;
  auto endHandling = [this, alive, out, err] {
    if (alive.expired()) return;
    cleanup(out, err);
  };
  if (platform::isMainThread())
    endHandling();
  else
    platform::runOnMainThread(endHandling);
}

void VudizuvProcessLib::cleanup(const QString& restOfOutput, const QString& restOfError) {
  if (!restOfOutput.isEmpty() && controller_) controller_->updateProgress(restOfOutput, this);
  if (!restOfError.isEmpty() && controller_) controller_->getError(restOfError, this);

  // The report is queued to the main thread's event loop, not made from here: it comes after
  // this end handling is complete (the controller may start the next run from it) and after
  // everything already queued there, such as lines a controller passed on from the reading
  // thread. Nothing is waited for beyond that: the tool has exited, so its error file is
  // complete, and both streams are at their end, so no line can follow.
  std::weak_ptr<int> alive = lifeToken_;
  QObject* mainContext = QCoreApplication::instance();
  auto finish = [this, alive, run = runsStarted_.load()] {
    if (alive.expired()) return;
    // No longer pending once the controller hears of it: its handling is the controller's now.
    if (endsReported_.load() < run) endsReported_ = run;
    if (controller_) controller_->processFinishedOfEngine(this);
  };
  if (mainContext)
    QMetaObject::invokeMethod(mainContext, finish, Qt::QueuedConnection);
  else
    finish();

  arguments_.clear();
  workingDirectory_.clear();
  processing_ = false;
}

void VudizuvProcessLib::releaseTask() {
  if (!task_) return;
  for (const auto& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  notifiers_ = {};  // children of the process object
  // The end handling runs inside a handler of the process object: it is deleted once control
  // is back in its thread's event loop.
  task_->deleteLater();
  task_ = nullptr;
}

void VudizuvProcessLib::waitUntilExit() {
  QProcess* task = task_;
  if (!task || !running_) return;
  if (task->thread() != QThread::currentThread()) {
    std::unique_lock lock(exitMutex_);
    exited_.wait(lock, [this] { return !running_; });
    return;
  }
  // The reading thread reads while it waits, so the tool never stalls on a full pipe, and
  // reports what it reads; then it takes what the streams hold at the child's end.
  while (running_) {
    if (pipes_->allEnded())
      task->waitForFinished(-1);
    else
      pipes_->waitForData(10);
    for (const auto stream : {ChildOutputPipes::Output, ChildOutputPipes::Error})
      if (!endHandled_) readStream(stream, -1);
    if (running_ && task_ == task) task->waitForFinished(0);
  }
  for (const auto stream : {ChildOutputPipes::Output, ChildOutputPipes::Error})
    if (!endHandled_) readStream(stream, -1);
}

void VudizuvProcessLib::setReadRestForTesting(std::chrono::milliseconds rest) { readPauseMs = rest.count(); }

bool VudizuvProcessLib::stopProcess() { return running_ && child_.signal(SIGKILL); }

bool VudizuvProcessLib::stopProcessForRestore() { return running_ && child_.signal(SIGTERM); }
