#include "common/tool/VPCommandExcecuter.h"

#include "common/text/Utf8ChunkDecoder.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

constexpr int kLaunchFailureStatus = 127;

}  // namespace

QString VPCommandExcecuter::excecute(QString* error, qint64* processId) {
  QProcess task;
  task.setProgram(commandString_);
  task.setArguments(commandArguments_);
  if (!mPasswordStr_.isEmpty())
    task.setProcessEnvironment(transfertool::environmentWithPassword(passwordTool_, mPasswordStr_));
  task.setStandardInputFile(QProcess::nullDevice());

  QByteArray output;
  Utf8ChunkDecoder progressDecoder;
  auto passOutput = [&] {
    const QByteArray chunk = task.readAllStandardOutput();
    if (chunk.isEmpty()) return;
    output += chunk;
    if (showProgress_ && delegate_) {
      const QString text = progressDecoder.decode(chunk);
      if (!text.isEmpty()) delegate_->updateProgress(text, this);
    }
  };
  // Reads are taken as they arrive only to show progress; otherwise the process object keeps
  // both streams in its buffers until the end.
  if (showProgress_)
    QObject::connect(&task, &QProcess::readyReadStandardOutput, &task, passOutput);

  exitStatus_ = 0;
  crashed_ = false;
  running_ = true;
  task.start(QIODevice::ReadOnly);
  if (!task.waitForStarted(-1)) {
    running_ = false;
    exitStatus_ = kLaunchFailureStatus;
    if (showProgress_ && delegate_) delegate_->updateProgress(QString(), this);
    if (error) *error = QStringLiteral("Cannot run %1: %2\n").arg(commandString_, task.errorString());
    return QString();
  }
  child_.open(task.processId());
  if (processId) *processId = task.processId();

  // Waiting reads both pipes as they fill, so neither stream can stall the tool.
  task.waitForFinished(-1);
  child_.close();
  passOutput();
  if (showProgress_ && delegate_) {
    const QString rest = progressDecoder.finish();
    if (!rest.isEmpty()) delegate_->updateProgress(rest, this);
    delegate_->updateProgress(QString(), this);
  }
  const QByteArray errorBytes = task.readAllStandardError();
  crashed_ = task.exitStatus() == QProcess::CrashExit;
  exitStatus_ = task.exitCode();
  running_ = false;

  if (error) {
    const QString tool = QFileInfo(commandString_).fileName();
    if (!errorBytes.isEmpty())
      *error = QString::fromUtf8(errorBytes);
    else if (crashed_)
      *error = QStringLiteral("%1 was ended by signal %2\n").arg(tool).arg(exitStatus_.load());
    else if (exitStatus_ != 0)
      *error = QStringLiteral("%1 exited with status %2\n").arg(tool).arg(exitStatus_.load());
  }
  QString text = QString::fromUtf8(output);
  if (text.isNull()) text = QStringLiteral("");  // a silent command returns empty text, not none
  return text;
}

bool VPCommandExcecuter::stopProcess() { return running_ && child_.signal(SIGTERM); }

bool VPCommandExcecuter::stopProcessForRestore() { return stopProcess(); }
