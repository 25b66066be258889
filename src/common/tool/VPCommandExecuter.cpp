#include "common/tool/VPCommandExecuter.h"

#include "common/text/Utf8ChunkDecoder.h"
#include "common/tool/ChildOutputPipes.h"
#include "platform/ChildStart.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace {

constexpr int kLaunchFailureStatus = 127;

// True when a text holds a byte that is not UTF-8 (the file-name codec's U+F700 + byte).
bool holdsRawBytes(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= platform::filenames::kEscapeBase && c.unicode() <= platform::filenames::kEscapeBase + 0xFF)
      return true;
  return false;
}

// The exact bytes of a command whose arguments name files that are not UTF-8. QProcess hands
// its arguments to the system through the locale's encoding, which would turn such a byte into
// another name; these are given to execve on the child's side of the fork instead, after QProcess
// has connected the child's standard streams.
class ByteCommand {
 public:
  ByteCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment* environment) {
    program_ = platform::filenames::nativePath(program);
    arguments_.push_back(program_);
    for (const QByteArray& argument : platform::byteArguments(arguments)) arguments_.push_back(argument);
    for (QByteArray& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    if (environment) {
      for (const QString& entry : environment->toStringList())
        environment_.push_back(platform::filenames::toBytes(entry));
      for (QByteArray& entry : environment_) envp_.push_back(entry.data());
      envp_.push_back(nullptr);
    }
  }
  // Runs in the child: only async-signal-safe calls.
  void exec() const {
    ::execve(program_.constData(), argv_.data(), envp_.empty() ? environ : const_cast<char**>(envp_.data()));
    ::_exit(kLaunchFailureStatus);
  }

 private:
  QByteArray program_;
  std::vector<QByteArray> arguments_, environment_;
  std::vector<char*> argv_, envp_;
};

}  // namespace

QString VPCommandExecuter::execute(QString* error, qint64* processId) {
  QProcess task;
  task.setProgram(commandString_);
  task.setArguments(commandArguments_);
  QProcessEnvironment environment = transfertool::environmentWithPassword(passwordTool_, mPasswordStr_);
  transfertool::addProxyPassword(environment, commandArguments_);
  task.setProcessEnvironment(environment);
  task.setStandardInputFile(QProcess::nullDevice());
  std::unique_ptr<ByteCommand> byteCommand;
  if (std::any_of(commandArguments_.cbegin(), commandArguments_.cend(), holdsRawBytes)) {
    byteCommand = std::make_unique<ByteCommand>(commandString_, commandArguments_, &environment);
  }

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
  if (byteCommand)
    pipes.attach(task, [command = byteCommand.get()] { command->exec(); });
  else
    pipes.attach(task);

  running_ = true;
  task.start(QIODevice::ReadOnly);
  pipes.closeWriteEnds();
  if (!task.waitForStarted(-1)) {
    running_ = false;
    exitStatus_ = kLaunchFailureStatus;
    if (showProgress_ && delegate_) delegate_->updateProgress(QString(), this);
    if (error) *error = QStringLiteral("Cannot run %1: %2\n").arg(commandString_, task.errorString());
    return QString();
  }
  child_.open(task.processId());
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

bool VPCommandExecuter::stopProcess() { return running_ && child_.signal(SIGTERM); }

bool VPCommandExecuter::stopProcessForRestore() { return stopProcess(); }

bool VPCommandExecuter::killProcess() {
  killRequested_ = true;
  return running_ && child_.signal(SIGKILL);
}
