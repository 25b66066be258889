#pragma once
// One of the built programs run as a child of the test: started with the test's environment (the
// state root, the resource folder and the buses the fixture set up) plus what the caller adds,
// its output forwarded to the test's, and ended on every path out of the test (a crash of the
// test included). Waits run the
// test's event loop, so fakes the test serves on D-Bus keep answering the child meanwhile.
#include "TestSupport.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vztest {

// Makes `process`'s child end with the test process, also when the test crashes or is killed
// (the child would otherwise hold the test's output open and outlive it).
void endWithTheTest(QProcess& process);

// The running processes of the executable `program` whose VUDIZUV_ROOT is `root`, also those a
// test's programs started on their own (the monitor's Open starts the main application).
QList<qint64> processesOf(const QString& program, const QString& root);

// Ends (SIGKILL) the processes processesOf finds, when the object goes: what a test's programs
// started on their own never outlives the test.
class StrayProcesses {
 public:
  StrayProcesses(QString program, QString root) : program_(std::move(program)), root_(std::move(root)) {}
  ~StrayProcesses();
  StrayProcesses(const StrayProcesses&) = delete;
  StrayProcesses& operator=(const StrayProcesses&) = delete;

 private:
  QString program_, root_;
};

class ProgramProcess {
 public:
  explicit ProgramProcess(QString program);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // From the next start on, file modes stop the program as they stop an ordinary user: started
  // by root, it runs without the rights to read, write and search past them.
  void obeyFileModes();

  // Starts the program with the test's environment and `extra` variables; false when it did not
  // start (or is already running).
  bool start(const QMap<QString, QString>& extra = {}, const QStringList& arguments = {});
  bool isRunning() const { return process_.state() != QProcess::NotRunning; }
  qint64 pid() const { return process_.processId(); }

  // A quit request (SIGTERM), then SIGKILL when it has not ended within `bound` (minutes: a busy
  // machine slows a program's orderly end). True when it ended on the request with status 0.
  bool terminate(std::chrono::milliseconds bound = kRunBound);
  // SIGKILL, as a crash would end it; waits until it is reaped.
  void kill();
  // Waits (bounded) for the program to end on its own; true when it did.
  bool waitForEnd(std::chrono::milliseconds bound);
  int exitCode() const { return process_.exitCode(); }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

 private:
  QString program_;
  QProcess process_;
};

}  // namespace vztest
