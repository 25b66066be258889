#pragma once
// Sizes of backup-set entries, measured one after another on a worker thread and handed to a
// delegate.
//
// The queue is walked from its last path to its first. A folder is measured by the size program
// (the string table's "FileManagerName", GNU du here) run directly with "-bsc" and the path; its
// output is read through a pipe and the leading number of that output is the size in bytes. A
// Time Machine backup (a path holding "Backups.backupdb") is measured by the system's du in
// 512-byte blocks, counted as 510 bytes each; "/" and mounted volumes by their file system's used
// space; a file by its own size. A background calculator stops before the next path as soon as
// the size flag file ("BackupsetSizeFlagPath") is missing or empty.
//
// Every method may be called from any thread: the queue, the state and the running child are
// guarded by one lock. Call-backs run on the worker thread (sizes, end), on a thread of their own
// (failure) or on the caller's thread (Cancel), so the delegate must accept calls from any
// thread. The calculator must not be destroyed from inside one of its call-backs.
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Each call-back is optional; an empty one is not sent.
struct VPSizeCalculatorDelegate {
  // A path's size is known and not 0.
  std::function<void(quint64 size, const QString& folder)> didCalculateSize;
  // The queue is done or the calculation was stopped.
  std::function<void()> didFinishSizeCalculation;
  // The size program ended with a non-zero status during a running calculation.
  std::function<void(const QString& folder)> sizeCalculationDidFailForFolder;
  // A stop was requested.
  std::function<void()> cancel;
};

class VPSizeCalculator {
 public:
  enum State { Idle = 0, Calculating = 1, StopRequested = 2 };

  explicit VPSizeCalculator(VPSizeCalculatorDelegate delegate = {});
  // Stops a running calculation and waits until its threads have ended.
  ~VPSizeCalculator();
  VPSizeCalculator(const VPSizeCalculator&) = delete;
  VPSizeCalculator& operator=(const VPSizeCalculator&) = delete;

  // The size program the string table names ("FileManagerName"): a bundle resource of that name,
  // else that path when absolute, else the program of that name on PATH; "" when none is found.
  static QString filemanagerPath();

  // Starts measuring `paths` on a new thread and returns at once. While a calculation runs, a
  // further request is dropped without notice.
  void calculateSizeForFilePaths(const QStringList& paths);
  // YES: ends the running calculation before its next path, sends Cancel, ends the running size
  // program and, unless called from the calculation's own thread, waits (at most 3 seconds) until
  // the calculation has ended. The flag stays set until the next calculateSizeForFilePaths or
  // until a measurement in progress notices it. NO: clears the flag.
  void setShouldStopSizeCalculation(bool stop);
  // Removes the paths from the queue of the running calculation.
  void excludeFiles(const QStringList& paths);

  bool isCalculatingSize() const;    // YES while the queue is not empty
  qint64 processIdentifier() const;  // the running size program's id, else -1
  State calculationState() const;

  // One path, on the caller's thread: its size, 0 when nothing could be measured.
  quint64 sizeOfFolder(const QString& path);
  // One path: its size to the delegate when the path exists and the size is not 0.
  void calculateSize(const QString& path);
  // The total of `du -c` in 512-byte blocks over a Time Machine path, as text; "-1" when du gave
  // no total.
  QString sizeForPathDu(const QString& path);

  void setIsBackground(bool background);
  bool isBackground() const;
  // SHELL in the size program's environment: "" at creation (an empty value), "/bin/sh" when set
  // to a null string.
  void setEnvStr(const QString& shell);
  QString envStr() const;
  void setLaunchPath(const QString& path);
  QString launchPath() const;

  static constexpr quint64 kTimeMachineBlockBytes = 510;

 private:
  struct RunResult {
    bool started = false;
    bool stopped = false;  // a stop request ended the read
    int exitStatus = -1;   // -1 when killed by a signal
    QByteArray output;
  };
  RunResult runProgram(const QString& program, const QStringList& arguments, const QList<QByteArray>& environment);
  quint64 runSizeProgram(const QString& path);
  bool sizeFlagFileAllowsContinuing() const;
  void walk();
  void startThread(std::function<void()> body);
  void killChildLocked();

  const VPSizeCalculatorDelegate delegate_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // state or thread count changed
  State calState_ = Idle;
  bool shouldStop_ = false;
  bool isBackground_ = false;
  QStringList filePaths_;
  QString envStr_ = QStringLiteral("");
  QString mPath_;
  qint64 childPid_ = -1;
  int activeThreads_ = 0;
  std::thread::id workerThread_;
  std::mutex runMutex_;  // one size program at a time
};
