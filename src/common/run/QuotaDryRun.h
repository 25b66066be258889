#pragma once
// The quota check before an engine starts on a chunk of a classic, non-business account: a dry
// run of the transfer tool tells how many bytes the engine's source list would really send
// ("-j" for engine 1, "-J" for engine 2), and when that does not fit the run's free quota, the
// source list is cut down to the files that fit. The free quota is spent chunk by chunk, so a run
// stops sending before the account's quota is exceeded.
//
// The tool writes its results beside the source list (EngineFiles::request...): the entries it
// would send, "\r"-separated; the entries kept whatever their size; and the byte count. They are
// emptied before each dry run, so a failed run counts as nothing to send.
//
// The dry run is started with an argument vector and the password in its own environment; no
// shell reads any part of it.
//
// Looking ahead: while the engines send, the next chunk's dry run can run on a thread of its own
// (lookAhead), with the chunk file itself as its list, so that the engine taking that chunk finds
// its answer ready instead of waiting for a dry run of its own. The check then takes the answer
// into the engine's result files and spends the free quota exactly as after its own dry run; the
// spending stays on the main thread, chunk by chunk, in the order the engines start. An answer is
// only taken for the very chunk the engine's source list holds unchanged; any other is dropped,
// and a dropped dry run's child is ended and waited for.
#include "common/run/EngineCommandLine.h"
#include "common/run/RunPaths.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace run {

class QuotaDryRun {
 public:
  struct Account {
    QString tool;
    QString port;  // the tunnel's or the direct port
    QString user;
    QString server;
    bool tunnel = false;
    QString multipleMacFolder;  // empty with multiple-Mac backup off
    QString password;
    bool exempt = false;  // business and TAV accounts are never checked

    // The account of a run's command values: its port, host and Mac folder are the engines'.
    // `checksQuota` is false for a business account.
    static Account of(const CommandValues& values, const QString& password, bool checksQuota);
  };

  QuotaDryRun(Account account, std::array<EngineFiles, 2> engines,
              std::function<void(const QString&)> trace = {});
  // A dry run still looking ahead is ended and waited for.
  ~QuotaDryRun();
  QuotaDryRun(const QuotaDryRun&) = delete;
  QuotaDryRun& operator=(const QuotaDryRun&) = delete;

  // The run's free quota in MB (only decreases) and whether a chunk reached it.
  double mTotalAvailableQuota = 0;
  bool bNoBackup2GBLimit = false;

  // The dry run's arguments for `engine`, the tool not among them; its list is the engine's source
  // list unless `list` is given.
  QStringList dryRunArguments(int engine, const QString& list = {}) const;
  // Empties the engine's three result files, then runs the dry run when its source list exists.
  void calculateBackupDataSizeForEngine(int engine);
  // The dry run's byte count in MB; 0 when the size file is empty, "0" or unreadable.
  double getBackupsetSize(int engine) const;
  // Keeps every entry of the increment list, and of the request list each file whose whole MB
  // still fit into `*limit` (a file under 1 MB always fits); entries that vanished are dropped.
  // Writes the quota left into `*limit` and the kept paths into the engine's source list.
  void updateTransferFilesForEngine(int engine, double* limit, double backupSize);
  // The check itself: nothing for an exempt account; else the dry run, then the free quota is
  // spent, or the source list cut and bNoBackup2GBLimit set. `chunkInList` names the chunk whose
  // bytes the source list holds as written: the answer of a look-ahead at that chunk is taken
  // (waited for while it runs) in place of a dry run of its own.
  void checkforBackupQuotaLimitForEngine(int engine, const QString& chunkInList = {});

  // Starts the dry run of chunk `chunkPath` on a thread of its own, for `engine` (the engine
  // likely to take it; its "-j" or "-J"). Nothing for an exempt account, a missing chunk, or the
  // chunk already looked at; a look-ahead at another chunk is dropped first.
  void lookAhead(const QString& chunkPath, int engine);
  // The chunk looked at (empty when none).
  QString lookingAheadAt() const;
  // Ends the look-ahead's child, waits for its thread and removes what it wrote.
  void dropLookAhead();

 private:
  Account account_;
  std::array<EngineFiles, 2> engines_;
  std::function<void(const QString&)> trace_;
  struct LookAhead;
  std::unique_ptr<LookAhead> lookAhead_;

  // Moves the look-ahead's answer for `chunk` into the engine's result files; false (and the
  // look-ahead dropped) when there is none for that chunk or it was ended early.
  bool takeLookAhead(int engine, const QString& chunk);
};

}  // namespace run
