#pragma once
// The sizes of a job's backup set for the run's progress: each entry's size in the run book's
// table, and their total.
//
// Threads: the size program is run by the size calculator on its own thread; its calls reach this
// part on the main thread (queued), where the table and the total live. A folder the size program
// failed on is sized on one worker (one folder at a time), which hands its result to the main
// thread too. Both stop when the job's sizing flag (`RunBook::sizing`) clears; a result of an
// earlier job never lands in a later one.
#include "common/desktop/VPSizeCalculator.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

namespace launch {

class RunSizes {
 public:
  // `context` gives the application files and the job's account as the user knows it (its
  // exclusions are kept under this name); `state` is the job's: its run book gets the sizes; a continuous pass is not
  // sized, and sizes that arrive after the job's end are not totalled.
  RunSizes(DaemonContext& context, JobState& state);
  // Stops the job's sizing and waits for the worker (finish()).
  ~RunSizes();
  RunSizes(const RunSizes&) = delete;
  RunSizes& operator=(const RunSizes&) = delete;

  // Makes the size calculator, which runs the size program at `helper` (at start-up; until then
  // nothing is measured).
  void start(const QString& helper);
  // Sizes the job's backup set: entries the exclusions leave out count 0, the others go to the
  // size program.
  void calculateSizeInBackground();
  // The size program's answers for an entry, and for a folder it failed on.
  void didCalculateSize(quint64 size, const QString& path);
  void sizeCalculationDidFailForFolder(const QString& path);
  // One entry's size: a volume's used space (the root's less its excluded entries), a folder's
  // by its entries, a file's; 0 when it cannot be read.
  quint64 calculateSizeOfFile(const QString& path);
  // The run book's total from its table; entries still being sized are left out.
  void calculateTotalBackupSize();
  // Ends the folder sizes still waiting and asks the size program to stop (the job's end).
  void stop();
  // Asks the size program to stop, if it is at work.
  void stopSizeProgram();
  // Clears the job's sizing flag and waits for the worker: no size reaches the run book after.
  void finish();
  // The size program's process id while it runs, else -1 (also before start()).
  qint64 helperProcess() const;

 private:
  quint64 totalSizeOfExclusion(const QString& key);

  DaemonContext& context_;
  JobState& state_;
  RunBook& run_;
  // The receiver of the calls the threads hand to the main thread.
  QObject mainThread_;
  std::unique_ptr<VPSizeCalculator> calculator_;
  // Folders the size program failed on, sized one at a time.
  QThreadPool failedSizePool_;
};

}  // namespace launch
