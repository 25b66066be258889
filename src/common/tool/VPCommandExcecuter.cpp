/*
 * Runs one command to its end on the calling thread and returns its whole standard output as text.
 * excecute() starts the child with empty input, drains both output pipes until they end, passing
 * decoded output to the delegate on the way, and then collects exit status and error text. While
 * it blocks, the stop and kill methods signal the child through the shared running_,
 * killRequested_ and child_.
 */
#include "common/tool/VPCommandExcecuter.h"

#include "common/text/Utf8ChunkDecoder.h"
#include "platform/FileNames.h"
#include "common/tool/ChildOutputPipes.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

constexpr int kLaunchFailureStatus = 127;

}  // namespace

// A null result means the command never started; a silent run gives an empty, non-null one.
QString VPCommandExcecuter::excecute(QString* error, qint64* processId) {
  QProcess task;
  task.setProgram(commandString_);
  task.setArguments(commandArguments_);
  if (!mPasswordStr_.isEmpty())
    task.setProcessEnvironment(transfertool::environmentWithPassword(passwordTool_, mPasswordStr_));
  task.setStandardInputFile(QProcess::nullDevice());

  exitStatus_ = 0;
  crashed_ = false;
  hadErrorOutput_ = false;
  ChildOutputPipes pipes;
  QString pipeError;
  if (!pipes.open(QString(), QString(), &pipeError)) {
    exitStatus_ = kLaunchFailureStatus;
    if (showProgress_ && delegate_) delegate_->updateProgress(QString(), this);
    if (error) *error = QStringLiteral("Cannot run %1: %2\n").arg(commandString_, pipeError);
    return QString();
  }
  pipes.attach(task);

  running_ = true;
  task.start(QIODevice::ReadOnly);
  // A pipe ends only when no write end is open, so without dropping this process's copies the read
  // loop would never finish.
  pipes.closeWriteEnds();
  if (!task.waitForStarted(-1)) {
    running_ = false;
    exitStatus_ = kLaunchFailureStatus;
    if (showProgress_ && delegate_) delegate_->updateProgress(QString(), this);
    if (error) *error = QStringLiteral("Cannot run %1: %2\n").arg(commandString_, task.errorString());
    return QString();
  }
  child_.open(task.processId());
  // Catches a kill asked for before child_ was opened, when there was nothing to signal yet.
  if (killRequested_) child_.signal(SIGKILL);
  if (processId) *processId = task.processId();

  // Both streams are read as they fill, so neither can stall the tool, and each to its end: a
  // process the tool started may still write after the tool itself has ended.
  QByteArray output, errorBytes;
  Utf8ChunkDecoder progressDecoder;
  char buffer[65536];
  while (!pipes.allEnded()) {
    pipes.waitForData(-1);
    for (const auto stream : {ChildOutputPipes::Output, ChildOutputPipes::Error}) {
      qint64 got;
      while ((got = pipes.read(stream, buffer, sizeof buffer)) > 0) {
        if (stream == ChildOutputPipes::Error) {
          errorBytes.append(buffer, got);
          continue;
        }
        output.append(buffer, got);
        if (showProgress_ && delegate_) {
          const QString text = progressDecoder.decode(QByteArrayView(buffer, got));
          if (!text.isEmpty()) delegate_->updateProgress(text, this);
        }
      }
    }
  }
  // Closed streams do not prove that the child has exited, and its exit status is valid only after
  // this wait.
  task.waitForFinished(-1);
  child_.close();
  if (showProgress_ && delegate_) {
    const QString rest = progressDecoder.finish();
    if (!rest.isEmpty()) delegate_->updateProgress(rest, this);
    delegate_->updateProgress(QString(), this);
  }
  crashed_ = task.exitStatus() == QProcess::CrashExit;
  exitStatus_ = task.exitCode();
  running_ = false;
  killRequested_ = false;
  hadErrorOutput_ = !errorBytes.isEmpty();

  // Standard error text wins even when the status is 0. Status 23 with no such text gives "exited
  // with status 23"; a silent success leaves *error untouched.
  if (error) {
    const QString tool = QFileInfo(commandString_).fileName();
    if (!errorBytes.isEmpty())
      *error = platform::filenames::toText(errorBytes);
    else if (crashed_)
      *error = QStringLiteral("%1 was ended by signal %2\n").arg(tool).arg(exitStatus_.load());
    else if (exitStatus_ != 0)
      *error = QStringLiteral("%1 exited with status %2\n").arg(tool).arg(exitStatus_.load());
  }
  QString text = platform::filenames::toText(output);
  if (text.isNull()) text = QStringLiteral("");  // a silent command returns empty text, not none
  return text;
}

bool VPCommandExcecuter::stopProcess() { return running_ && child_.signal(SIGTERM); }

bool VPCommandExcecuter::stopProcessForRestore() { return stopProcess(); }

bool VPCommandExcecuter::killProcess() {
  // Set before running_ is tested, so a request that comes too early is still found by excecute()
  // after launch.
  killRequested_ = true;
  return running_ && child_.signal(SIGKILL);
}
