#pragma once
// Runs one transfer-tool command to its end and hands back everything it printed: listings,
// searches, version lists, deletions, renames, sizes, quota and bandwidth tests, uploads. The
// call blocks its thread for the whole run; callers parse the returned text line by line.
#include "common/tool/TransferTool.h"
#include "platform/ProcessHandle.h"

#include <QString>
#include <QStringList>

#include <atomic>

class VPCommandExecuter;

// The receiver of progress while a command runs (on the thread that runs it).
class VPCommandDelegate {
 public:
  virtual ~VPCommandDelegate() = default;
  // Each read of standard output as it arrives, then one empty text at the end of the output.
  virtual void updateProgress(const QString& text, VPCommandExecuter* engine) = 0;
};

class VPCommandExecuter {
 public:
  VPCommandExecuter() = default;
  VPCommandExecuter(const VPCommandExecuter&) = delete;
  VPCommandExecuter& operator=(const VPCommandExecuter&) = delete;

  // The executable path.
  void setCommandString(const QString& command) { commandString_ = command; }
  QString commandString() const { return commandString_; }
  // The arguments in order, the executable not among them. Names that are not UTF-8 (the
  // file-name codec's characters, platform/FileNames.h) reach the tool as their exact bytes.
  void setCommandArguments(const QStringList& arguments) { commandArguments_ = arguments; }
  QStringList commandArguments() const { return commandArguments_; }
  // The account password, put into the child's own environment as the password variable of
  // `tool` ("RSYNC_PASSWORD" or "TAV_PASSWORD"). Empty: the child inherits this program's
  // environment unchanged.
  void setPassword(const QString& password, transfertool::Tool tool = transfertool::Tool::Classic) {
    mPasswordStr_ = password;
    passwordTool_ = tool;
  }
  QString password() const { return mPasswordStr_; }
  // Not owned.
  void setDelegate(VPCommandDelegate* delegate) { delegate_ = delegate; }
  // With progress on, every read of standard output also goes to the delegate while the tool
  // runs. Off after creation.
  void shouldShowprogress(bool show) { showProgress_ = show; }

  // Runs the command and returns the whole of its standard output (invalid UTF-8 decoded
  // leniently). Both output streams are read at once, so a tool that writes much to both never
  // stalls, and each until its end: the call returns once the tool has ended and both streams
  // are closed, so what a process the tool started writes before it lets go of them is kept. `error`, when given,
  // receives the standard error text if there was any, and is left untouched otherwise; a run that failed without a
  // word there gets a text saying how it ended (exit status, signal, or why it could not be launched), so a failure is
  // never silent. `processId`, when given, receives the child's id as soon as it is launched, while the call still
  // blocks.
  QString execute(QString* error, qint64* processId);

  bool isRunning() const { return running_; }
  // The last run's exit status, or the number of the signal that ended it; 127 when the tool
  // could not be launched.
  int terminationStatus() const { return exitStatus_; }
  // True when the last run was ended by a signal.
  bool didCrash() const { return crashed_; }

  // Both ask a running command to end (signal 15) from any thread; nothing when none runs.
  // True when a signal was sent.
  bool stopProcess();
  bool stopProcessForRestore();
  // Ends the command at once (signal 9) from any thread: a running one now, one being launched as
  // soon as it runs. True when a signal was sent.
  bool killProcess();
  // True when the last run wrote anything to standard error (`error` of execute may otherwise
  // hold a text saying how a silent failure ended).
  bool hadErrorOutput() const { return hadErrorOutput_; }

 private:
  QString commandString_;
  QStringList commandArguments_;
  QString mPasswordStr_;
  transfertool::Tool passwordTool_ = transfertool::Tool::Classic;
  VPCommandDelegate* delegate_ = nullptr;
  bool showProgress_ = false;

  std::atomic<bool> running_{false};
  std::atomic<int> exitStatus_{0};
  std::atomic<bool> crashed_{false};
  std::atomic<bool> hadErrorOutput_{false};
  std::atomic<bool> killRequested_{false};  // until the run in progress (or the next) has ended
  platform::ProcessHandle child_;
};
