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
// Looking ahead: while the engines send, the dry runs of the next chunks (up to two, one for
// each engine's next start) run on threads of their own (lookAhead), each with the chunk file
// itself as its list, so that the engine taking such a chunk finds its answer ready instead of
// waiting for a dry run of its own. The check then takes the answer into the engine's result
// files and spends the free quota exactly as after its own dry run; the spending stays on the
// main thread, chunk by chunk, in the order the engines start. An answer is only taken for the
// very chunk the engine's source list holds unchanged; a look-ahead no longer wanted is dropped,
// and a dropped dry run's child is ended and waited for.
#include "common/run/EngineCommandLine.h"
#include "common/run/RunPaths.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

  QuotaDryRun(Account account, std::array<EngineFiles, 2> engines, std::function<void(const QString&)> trace = {});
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
  void checkForBackupQuotaLimitForEngine(int engine, const QString& chunkInList = {});

  // How many chunks are looked at ahead at most: each engine's next one.
  static constexpr int kLookAheadDepth = 2;
  // A chunk to look at and the engine likely to take it (its "-j" or "-J").
  using Ahead = std::pair<QString, int>;
  // The look-aheads wanted now, nearest chunk first: each one not yet under way is started on a
  // thread of its own, and every look-ahead at a chunk not named is dropped. Only the first
  // kLookAheadDepth count; nothing for an exempt account or a missing chunk.
  void lookAhead(const std::vector<Ahead>& chunks);
  // One chunk only (any other look-ahead is dropped).
  void lookAhead(const QString& chunkPath, int engine) { lookAhead(std::vector<Ahead>{{chunkPath, engine}}); }
  // The chunks looked at, in the order their dry runs started.
  QStringList lookingAheadAt() const;
  // Ends every look-ahead's child, waits for its thread and removes what it wrote.
  void dropLookAhead();

 private:
  Account account_;
  std::array<EngineFiles, 2> engines_;
  std::function<void(const QString&)> trace_;
  struct LookAhead;
  // In the order they started.
  std::vector<std::unique_ptr<LookAhead>> lookAheads_;

  // Moves the answer of the look-ahead at `chunk` into the engine's result files (waiting for it
  // while it runs); false when none looks at that chunk. Other look-aheads go on.
  bool takeLookAhead(int engine, const QString& chunk);
  // Ends the look-ahead's child, waits for its thread and removes what it wrote.
  static void end(LookAhead& ahead);
};

}  // namespace run
