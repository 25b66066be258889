#pragma once
// The progress of a backup or restore run, computed from the transfer tool's progress records
// (column options 0 and 7, read by KVSYNCParser in both record forms).
//
// parseOutput() takes what an engine printed, line by line: a line of 75 characters or fewer, one
// the parser rejects, or one whose file is "(null)" is no progress record. Each record updates the
// engine's session counters, the finished-file lists, the in-sync list, the used quota and the
// success count, hands database records and session lines to the Host, and recomputes the shown
// figures (Display): percentage, "done out of total (speed)", the estimate and the single file
// line that two files of engine one and then two of engine two take in turn. Every non-empty
// line clears the retry markers ("Retrying..." / "Retrying....") the end of an engine set.
//
// The main application and the daemon share this class; what differs is a parameter (the
// estimate's cap rule, the direction) or the Host. Main thread only.
#include "common/tool/DataHandler.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

class VudizuvProcessLib;

namespace run {

class RunProgress {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // The runner of engine 1 or 2 (its byte counters are read and set here).
    virtual VudizuvProcessLib& runner(int engine) = 0;
    virtual bool isEngineRunning(int engine) = 0;
    // Seconds since the run's first engine start.
    virtual double secondsSinceStart() = 0;
    // A finished backup file for the local database: {"LDBFilePath", "LDBFileSize"}, not flushed.
    virtual void insertRecord(const QVariantMap& record, int engine) = 0;
    // The session log and the run's session file (buffered).
    virtual void sessionLine(const QString& line) = 0;
    // The online session record.
    virtual void operationMessage(const QString& line) = 0;
    // A file of a restore that the tool reports written whole: `path` is where the tool wrote it,
    // below the folder it restores into; `line` its session line and `message` its line of the
    // online record. Both are written at once unless the program says otherwise (a restore whose
    // files are still to be put in place tells them once they are).
    virtual void restoredFile(const QString& path, const QString& line, const QString& message) {
      (void)path;
      operationMessage(message);
      sessionLine(line);
    }
    // A newly backed-up file of a TAV account (its thumbnails).
    virtual void backedUpFile(const QString& path) = 0;
    // A file the tool reports sent was changed while it was sent (its size is not the one sent,
    // or it changed after the engine started on its list): what reached the service may mix old
    // and new bytes, so it is no backed-up file. Told once per file and run.
    virtual void fileChangedWhileSent(const QString& path, int engine) = 0;
  };

  // The program whose rules apply. They differ in the estimate above 47 hours:
  // - Application: 60 s within the first 20 s; unchanged from 169,200 s of elapsed time on;
  //   otherwise 169,200 less a hundredth of the elapsed time;
  // - Daemon: 169,200 less a hundredth of the elapsed time between 20 s and 169,200 s of elapsed
  //   time, 169,200 otherwise;
  // and in the transfer-mode text an in-sync record leaves (cleared / "[Sync File]").
  enum class Rules { Application, Daemon };

  static inline const QString kRetryingEngineOne = QStringLiteral("Retrying...");
  static inline const QString kRetryingEngineTwo = QStringLiteral("Retrying....");
  static constexpr double kUnknownTotal = 2147483648.0;
  // The most a run shows while an engine still transfers or records still come.
  static constexpr float kRunningPercentCap = 99.99f;

  // The shown figures, as of the last line of the last parseOutput call; a window copies them
  // after each call.
  struct Display {
    bool progressShown = false;  // the first output arrived
    float percent = 0;
    QString percentText;   // "%0.2f%%"
    QString statusText;    // "%@ out of %@ (%@/s)"; unchanged while the total is unknown
    QString estimateText;  // "hh:mm:ss"
    QString elapsedText;   // "hh:mm:ss" of the 1 s clock's ticks
    QString fileLine;      // the file line and its tool tip
    QString fileSizeText;
    QString transferMode;    // "[Full Backup]" ...
    QString engineOneRetry;  // engine one's retry label
    QString engineTwoLine;   // engine two's label (its retry marker)

    // The engine's label shows that it retries.
    bool showsRetry(int engine) const {
      return engine == 1 ? engineOneRetry == kRetryingEngineOne : engineTwoLine == kRetryingEngineTwo;
    }
  };

  explicit RunProgress(Host& host, Rules rules = Rules::Application) : host_(host), rules_(rules) {}

  // A new run: every counter, list and shown text back to its start.
  void resetForRun(bool restore);

  void parseOutput(const QString& text, int engine);

  // The kind label of a record's transfer type ("" when unknown).
  static QString transferModeLabel(const QString& transferType, bool restore);

  // Average bytes per second over the speed samples: their sum over ten, 51,200 with none.
  double calculateAverageTransferSpeed() const;
  // Adds a tool rate text ("1.00MB/s") to the ring of the last ten samples.
  void addSpeedSample(const QString& sample);

  // One tick of the run's 1 s clock: the elapsed time counts ticks, not wall-clock time.
  void updateBackupRestoreScreenTime(double interval = 1.0);
  // The refresh at an engine's end: percentage, "out of" line and estimate from the counters.
  void updateUIForSyncFiles();

  // The estimate in seconds of `transferred` bytes so far against `work` bytes in all, after
  // `elapsed` seconds (at least 1); 0 or less shows one second. Updates mEstimatedTimeRequired.
  long estimateSeconds(double transferred, double work, double elapsed);
  // "hh:mm:ss" of an estimate; 0 or less shows "00:00:01".
  static QString estimateText(long seconds);

  // The run is over: the in-sync list and the engines' file lists are let go (a run of many files
  // in sync would otherwise hold them until the next run); the figures stay for the run's report.
  void releaseRunLists();

  bool containsFileInSyncList(const QString& path) const { return totalSyncFileList_.contains(path); }
  bool containsFileInBackupFileLists(const QString& path, int engine) const { return fileList(engine).contains(path); }

  // Engine one's or two's retry marker ("Retrying..." / "Retrying...."), set by the end of an
  // engine that is to be retried; any output line clears it.
  void showRetrying(int engine);
  // An engine restarts for a retry: its retry marker; when both engines wait, the one file line
  // says "Retrying..." instead, without size or transfer mode.
  void showRetryingAtRestart(int engine, bool bothWaiting);

  // The run's figures. mTotalRestoreFileSize: the bytes of the whole restore, 0 while they are not
  // known yet (its list is still being written).
  quint64 mTotalSize = 0;
  double mTotalRestoreFileSize = 0;
  int mSuccessCount = 0;
  int mSyncFilesCountTheFly = 0;
  double mUsedQuotaSize = 0;  // MiB
  double mEngineOnePreviousSizeTemp = 0;
  long mEstimatedTimeRequired = 0;
  double timeElapsedSeconds = 0;
  int mSwapCount = 0;
  std::array<bool, 2> retryFlags{false, false};
  bool misSnapshotFolder = false;
  QStringList mSnapshotFilePathsArray;
  bool tav = false;
  // Files found up to date give database records too. A run that ended without reading all its
  // tool's output (the program killed) may have sent files whose records it never made; the
  // next run finds them up to date, and only a record of its own puts them in the database.
  bool recordsFilesInSync = false;

  double inSyncTotal() const { return inSyncTotal_; }
  const QHash<QString, double>& syncFileList() const { return totalSyncFileList_; }
  const QHash<QString, double>& fileList(int engine) const { return fileLists_[engine == 1 ? 0 : 1]; }
  QHash<QString, double>& fileList(int engine) { return fileLists_[engine == 1 ? 0 : 1]; }
  const QStringList& speedSamples() const { return transferSpeedValueArray_; }
  const Display& display() const { return display_; }

 private:
  void parseLine(const QString& line, int engine);
  void finishedFile(int engine, const QString& path, const QString& label, double offset, double size);
  void showFileLine(int engine, const QString& path, double size, const QString& label);
  void showProgress(double fileSize, const QString& rate);
  // During a restore, mTotalSize follows mTotalRestoreFileSize.
  void takeRestoreTotal();
  // The percentage to show of `done` out of `total`: never below the one shown last in this run,
  // and below 100 while the run goes on.
  float shownPercent(double done, double total, bool runGoesOn) const;
  // The bytes the engines sent.
  double doneBytes() const;
  // The run's total less the files found up to date (a backup's): what the percentage, the
  // "out of" line and the estimate measure against.
  double bytesToSend() const;
  // The seconds the rate is measured over.
  double sendingSeconds() const;
  void clearRetryMarkers();
  void publish();

  Host& host_;
  Rules rules_;
  bool restore_ = false;
  FileTransferData record_;
  QHash<QString, double> totalSyncFileList_;
  double inSyncTotal_ = 0;
  std::array<QHash<QString, double>, 2> fileLists_;
  QSet<QString> changedWhileSent_;
  QStringList transferSpeedValueArray_;
  int transferSpeedAddCounter_ = 0;
  Display display_;
  // Figures of the lines read so far in this call, turned into texts once at its end.
  struct Pending {
    bool hasFileSize = false, hasFigures = false, hasStatus = false, hasEstimate = false;
    double fileSize = 0, done = 0, total = 0, speed = 0;
    float percent = 0;
    long estimate = 0;
  } pending_;
};

}  // namespace run
