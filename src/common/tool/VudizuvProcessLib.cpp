#include "common/tool/VudizuvProcessLib.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The controller hears of the end this long after the end handling, on the main thread.
constexpr int kFinishDelayMs = 1000;
// The status of a run whose tool could not be launched, as a shell reports a missing command.
constexpr int kLaunchFailureStatus = 127;

// Creates a missing output file owner-only before the child writes to it.
const QString& ownerOnly(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return path;
}

}  // namespace

VudizuvProcessLib::VudizuvProcessLib(VudizuvProcessLibController* controller)
    : controller_(controller) {}

VudizuvProcessLib::VudizuvProcessLib(VudizuvProcessLibController* controller,
                                     const QString& stdinFile, const QString& stdoutFile,
                                     const QString& stderrFile, const QString& workingDirectory,
                                     const QProcessEnvironment& environment,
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
  // The process object belongs to the thread that started the run; it reaps the child when it
  // is deleted there.
  if (task_->thread() == QThread::currentThread()) {
    if (task_->state() != QProcess::NotRunning) task_->waitForFinished(5000);
    delete task_;
  } else {
    task_->deleteLater();
  }
  task_ = nullptr;
}

void VudizuvProcessLib::startProcess() {
  processing_ = true;
  taskDidTerminate_ = false;
  endHandled_ = false;
  releaseTask();

  auto* task = new QProcess;
  task_ = task;
  cumulativeSizeForSession_ = 0.0;
  if (!workingDirectory_.isEmpty()) task->setWorkingDirectory(workingDirectory_);
  task->setProcessEnvironment(environment_);
  if (!arguments_.isEmpty()) {
    task->setProgram(arguments_.first());
    task->setArguments(arguments_.mid(1));
  }
  // Nothing is ever written to the tool: it reads an empty input rather than waiting on a pipe.
  task->setStandardInputFile(stdinFile_.isEmpty() ? QProcess::nullDevice() : stdinFile_);
  if (!stdoutFile_.isEmpty()) task->setStandardOutputFile(ownerOnly(stdoutFile_));
  if (!stderrFile_.isEmpty()) task->setStandardErrorFile(ownerOnly(stderrFile_));

  // The handlers run in this thread: the process object belongs to it.
  connections_.push_back(QObject::connect(task, &QProcess::readyReadStandardOutput, task,
                                          [this] { readStandardOutput(); }));
  connections_.push_back(QObject::connect(task, &QProcess::readyReadStandardError, task,
                                          [this] { readStandardError(); }));
  connections_.push_back(QObject::connect(
      task, &QProcess::finished, task, [this](int exitCode, QProcess::ExitStatus status) {
        taskStopped(exitCode, status == QProcess::CrashExit);
      }));
  connections_.push_back(
      QObject::connect(task, &QProcess::errorOccurred, task, [this, task](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) failedToStart(task->errorString());
      }));

  // Standard error is waited for only once error text has arrived; standard output always,
  // unless it goes to a file.
  stdoutEmpty_ = !stdoutFile_.isEmpty();
  stderrEmpty_ = true;
  streamSting_.truncate(0);
  stdoutDecoder_.reset();
  stderrDecoder_.reset();
  exitStatus_ = 0;
  crashed_ = false;
  failedToStart_ = false;
  processId_ = 0;
  running_ = true;

  if (arguments_.isEmpty()) {
    failedToStart(QStringLiteral("No program to run"));
    return;
  }
  task->start(QIODevice::ReadOnly);
  // A launch failure may already have ended the run inside start().
  if (failedToStart_) return;
  processId_ = task->processId();
  child_.open(processId_);
}

void VudizuvProcessLib::readStandardOutput() {
  // One read buffer and two text buffers are reused run after run, so a steady stream of
  // progress costs no allocation per read.
  task_->setReadChannel(QProcess::StandardOutput);
  const qint64 available = task_->bytesAvailable();
  if (available <= 0) return;
  if (readBuffer_.size() < available) readBuffer_.resize(available);
  const qint64 got = task_->read(readBuffer_.data(), available);
  if (got <= 0) return;
  stdoutEmpty_ = false;

  const qsizetype old = streamSting_.size();
  stdoutDecoder_.decodeAppend(QByteArrayView(readBuffer_.constData(), got), streamSting_);
  const qsizetype lastLineEnd = QStringView(streamSting_).sliced(old).lastIndexOf(QLatin1Char('\n'));
  if (lastLineEnd < 0) return;  // no line end yet: the text waits in the buffer
  const qsizetype linesEnd = old + lastLineEnd + 1;

  // Hand over the complete lines and keep the rest in the spare buffer.
  QString lines = std::move(streamSting_);
  streamSting_ = std::move(spareBuffer_);
  streamSting_.truncate(0);
  streamSting_.append(QStringView(lines).sliced(linesEnd));
  lines.truncate(linesEnd);
  if (controller_) controller_->updateProgress(lines, this);
  spareBuffer_ = std::move(lines);
}

void VudizuvProcessLib::readStandardError() {
  task_->setReadChannel(QProcess::StandardError);
  const QByteArray data = task_->readAll();
  task_->setReadChannel(QProcess::StandardOutput);
  if (data.isEmpty()) return;
  stderrEmpty_ = false;
  const QString text = stderrDecoder_.decode(data);
  if (!text.isEmpty() && controller_) controller_->getError(text, this);
}

void VudizuvProcessLib::markEnded(int status) {
  exitStatus_ = status;
  taskDidTerminate_ = true;
  stdoutEmpty_ = true;
  stderrEmpty_ = true;
  {
    std::lock_guard lock(exitMutex_);
    running_ = false;
  }
  exited_.notify_all();
}

void VudizuvProcessLib::taskStopped(int exitCode, bool crashed) {
  if (taskDidTerminate_) return;
  // The process object reads both pipes to their end before it reports the end of the process,
  // so both streams have ended here too.
  crashed_ = crashed;
  markEnded(exitCode);
  endOfStreamsAndProcess();
}

void VudizuvProcessLib::failedToStart(const QString& reason) {
  if (taskDidTerminate_) return;
  failedToStart_ = true;
  markEnded(kLaunchFailureStatus);
  const QString program = arguments_.isEmpty() ? QString() : arguments_.first();
  if (controller_)
    controller_->getError(QStringLiteral("Cannot run %1: %2\n").arg(program, reason), this);
  endOfStreamsAndProcess();
}

void VudizuvProcessLib::endOfStreamsAndProcess() {
  if (endHandled_ || !(stdoutEmpty_ && stderrEmpty_ && taskDidTerminate_)) return;
  endHandled_ = true;
  platform::runOnMainThreadAndWait([this] { cleanup(); });
}

void VudizuvProcessLib::cleanup() {
  for (const auto& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  child_.close();

  // Whatever is left of the output goes whole: unread bytes, the text after the last "\n", and
  // the bytes of an unfinished character, decoded leniently.
  QByteArray restOut, restErr;
  if (task_) {
    restOut = task_->readAllStandardOutput();
    restErr = task_->readAllStandardError();
  }
  const QString out = streamSting_ + stdoutDecoder_.decode(restOut) + stdoutDecoder_.finish();
  streamSting_.truncate(0);
  if (!out.isEmpty() && controller_) controller_->updateProgress(out, this);
  const QString err = stderrDecoder_.decode(restErr) + stderrDecoder_.finish();
  if (!err.isEmpty() && controller_) controller_->getError(err, this);

  std::weak_ptr<int> alive = lifeToken_;
  QObject* mainContext = QCoreApplication::instance();
  auto finish = [this, alive] {
    if (alive.expired()) return;
    if (controller_) controller_->processFinishedOfEngine(this);
  };
  if (mainContext)
    QTimer::singleShot(kFinishDelayMs, Qt::PreciseTimer, mainContext, finish);
  else
    finish();

  processing_ = false;
  arguments_.clear();
  workingDirectory_.clear();
  taskDidTerminate_ = false;
  releaseTask();
}

void VudizuvProcessLib::releaseTask() {
  if (!task_) return;
  for (const auto& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  // The end handling runs inside a handler of the process object: it is deleted once control
  // is back in its thread's event loop.
  task_->deleteLater();
  task_ = nullptr;
}

void VudizuvProcessLib::waitUntilExit() {
  QProcess* task = task_;
  if (!task || !running_) return;
  if (task->thread() == QThread::currentThread()) {
    task->waitForFinished(-1);
    return;
  }
  std::unique_lock lock(exitMutex_);
  exited_.wait(lock, [this] { return !running_; });
}

bool VudizuvProcessLib::stopProcess() { return running_ && child_.signal(SIGKILL); }

bool VudizuvProcessLib::stopProcessForRestore() { return running_ && child_.signal(SIGTERM); }
