#pragma once
// The two transfer engines of a run and the chunk queue they share.
//
// The queue is two numbers: mBackupsetFileCount, the chunks the list writer has written (raised
// by the writer's thread once a chunk file is complete), and mBackupsetCountOnTheFly, the newest
// chunk an engine has taken (-1 before the first start; main thread only). An engine starts on the
// first chunk it is given (firstStart); when its process ends, it takes the next number no engine
// has taken (continueBackupOrRestoreForEngine) and is started again on it (restart), so a fast
// engine does more chunks than a slow one. A retry is a restart on the list already in place.
//
// Every start copies the chunk into the engine's source list, builds the engine's argument vector
// (EngineCommandLine.h), deletes the engine's error file so that the file read at its end belongs
// to this run, and starts the runner with the password in the child's own environment (engine 2's
// also with "SHELL"="/bin/sh"); this program's environment is never changed.
//
// Threads: everything here runs on the main thread, where the runners report their ends, except
// mBackupsetFileCount, which the writer's thread raises.
#include "common/run/EngineCommandLine.h"
#include "common/run/RunPaths.h"
#include "common/tool/VudizuvProcessLib.h"

#include <QProcessEnvironment>
#include <QString>

#include <array>
#include <atomic>
#include <memory>

namespace run {

class EnginePair {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void trace(const QString& line) = 0;
    // Before an engine is started on a backup chunk: the program's quota test, which may shorten
    // the engine's source list (QuotaDryRun); chunkInList tells which chunk the list holds.
    virtual void checkQuotaBeforeStart(int engine) = 0;
    // The run's one-second clock is to run; the host starts it when it is stopped.
    virtual void startClockIfStopped() = 0;
    // A restart found no source list: the host ends the run.
    virtual void sourceListMissing(int engine) = 0;
    // A backup chunk could not be copied into an engine's source list (`error`, a full disk): its
    // `files` files are not sent. The engine goes on with the next chunk, if any.
    virtual void chunkNotHandedOver(const QString& chunkPath, qint64 files, const QString& error) = 0;
  };

  // The run's settings, set before the first start.
  struct Settings {
    RunPaths paths;
    CommandValues values;                       // bandwidthArgument is taken from bandwidthArguments per engine
    std::array<QString, 2> bandwidthArguments;  // TAV: engine 1's and engine 2's "--bw-file="
    QString password;                           // given to each engine's own environment
    Direction direction = Direction::Backup;
    // The program's argument tables.
    TableChooser table = &interactiveTable;
  };

  EnginePair(VudizuvProcessLibController* controller, Host& host);
  EnginePair(const EnginePair&) = delete;
  EnginePair& operator=(const EnginePair&) = delete;

  VudizuvProcessLib& engine(int engine) { return *engines_[engineIndex(engine)]; }
  // 1 or 2 for one of the two runners, 0 for any other.
  int engineNumber(const VudizuvProcessLib* runner) const;

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }

  // A new run: no chunk written, none taken; both engines' counters back to 0.
  void resetForRun();

  std::atomic<int> mBackupsetFileCount{0};
  int mBackupsetCountOnTheFly = -1;
  // The remote base folder of each engine's current restore chunk.
  std::array<QString, 2> parentFolders;

  // Starts `engine` on chunk `chunkPath` (any number other than 1 is engine 2). False when the
  // engine's source list is missing and nothing was started.
  bool firstStart(int engine, const QString& chunkPath);
  // Starts `engine` again on its current source list, with the restart's argument vector. False
  // when the source list is missing (the host heard sourceListMissing).
  bool restart(int engine);

  // The next chunk exists and is counted as written.
  bool isContinueBackupOrRestoreForEngineRequire(int engine) const;
  // Takes the next chunk for `engine` into its source list. False when none is ready: the number
  // stays where it was, so the chunk is taken once the writer has written it. A counted chunk
  // whose file is missing (its write failed) is passed over, with a trace line.
  bool continueBackupOrRestoreForEngine(int engine);

  // The backup chunk whose bytes `engine`'s source list holds as they were written, until its
  // start has been checked against the quota; empty after that (a retry may send a list the check
  // has cut) and for restores.
  const QString& chunkInList(int engine) const { return chunkInList_[engineIndex(engine)]; }

  // Folds the engine's current-chunk counters into its earlier-chunk counters.
  void foldCounters(int engine);

  // The argument vector `engine` gets for `start` with its current source list.
  QStringList argumentsFor(int engine, Start start);
  // The child's environment for `engine`.
  QProcessEnvironment environmentFor(int engine) const;

  // Copies a backup chunk's bytes into `sourceList`, atomically; nothing when the chunk is missing.
  static bool setSourceFileContents(const QString& chunkPath, const QString& sourceList, QString* error = nullptr);
  // The session line of a chunk that could not be handed to an engine.
  static QString handOverFailureLine(const QString& chunkPath, qint64 files, const QString& error);
  // A restore chunk: line 1 is the remote base folder, the rest its entries. The source list gets
  // the entries (TAV: each as the base folder, "/" and the entry). Returns the base folder ("/" for
  // TAV), or an empty text when the chunk is missing.
  static QString setRestoreSourceFileContents(const QString& chunkPath, const QString& sourceList, bool tav);

 private:
  bool startOn(int engine, Start start);
  // Copies a backup chunk into `engine`'s source list; tells the host when that fails.
  bool handOver(int engine, const QString& chunkPath);

  Host& host_;
  Settings settings_;
  std::array<std::unique_ptr<VudizuvProcessLib>, 2> engines_;
  std::array<QString, 2> chunkInList_;
};

}  // namespace run
