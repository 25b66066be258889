#pragma once
// The per-engine record queue of an interactive run: every file an engine transferred is
// queued, and written into that engine's per-run file of the local backup database
// (VPDatabaseWrapper) in one transaction per 1,000 records; the run's end writes the rest and
// hands both files to the merge (".kvt"). The removals of a deletion are queued on engine one's
// file the same way and written in one transaction.
//
// A record is {"LDBFilePath": local path, "LDBFileSize": size as the tool reported it}; one
// without a path or a size is skipped. Each row is FILEPATH (the path's key), FILE_LMD (the
// file's modification time, links followed, or the current time, as "yyyy-MM-dd HH:mm:ss
// +0000"), FILE_SIZE, "NA", "NA", FILE_OR_FOLDER (a folder exists at the path), BKSET_LMD (the
// location's backup-set stamp, else "NA"), "NA".
// The per-run file is closed between commits. A write that fails goes to the trace.
//
// A per-run file that cannot be made, or a commit that fails (a full disk), stops the queue from
// making files until the run's flush, which tries once more. takeWriteFailure() tells why, for
// the run's report.
//
// With the journal on, the records of a failed commit stay where they already are on disk: the
// per-run file keeps its earlier commits and its journal every record since. The engine keeps
// that file (held, so no recovery takes it meanwhile) and appends the run's later records to its
// journal; each journal has room set aside when it is opened, so records keep reaching the disk
// after it fills up. The run's flush lets the file go: finished at once when its journal can be
// written into it, otherwise left unfinished with its journal for recoverPerRunFile (the
// daemon's upkeep tries again until there is room); so is the file of an engine whose records
// were not committed because the other engine's commit failed first. Only records whose journal
// line could not be written, or that found no per-run file at all, stay in memory
// (unkeptRecords()), written into the next per-run file, with the next run if need be.
// Without the journal, a failed commit's records go back to the queue that way.
//
// One queue serves one thread.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "common/database/LDBKeys.h"
#include "common/database/VPDatabaseWrapper.h"

namespace ldb {

inline const QString kLDBRecordFilePath = QStringLiteral("LDBFilePath");
inline const QString kLDBRecordFileSize = QStringLiteral("LDBFileSize");

class LDBRecordQueue {
 public:
  enum class Engine { One = 0, Two = 1 };
  static constexpr int kCommitCount = 1000;

  // Where the account's database is and how its keys are made, asked whenever a per-run file
  // is made or rows are written, so a change of account or of its rules applies at once.
  struct Location {
    QString databaseFolder;
    QString account;
    KeyRules keyRules;
    // BKSET_LMD of the rows written; "NA" when empty.
    QString backupSetStamp;
    // A record whose file is gone by the commit gives no row (instead of one dated now).
    bool skipMissingFiles = false;
    // Every queued record is also appended to the engine's journal ("<per-run file>.journal")
    // before insertRecord returns; a commit empties it. After a crash, replayJournal writes the
    // records that were never committed.
    bool journalRecords = false;
    // The run's backup set, kept in each per-run file it makes
    // (VPDatabaseWrapper::recordRunBackupSet); asked only when a file is made.
    std::function<QStringList()> backupSet;
  };
  using LocationSource = std::function<Location()>;
  using Trace = std::function<void(const QString& line)>;

  LDBRecordQueue(LocationSource location, Trace trace = {});
  ~LDBRecordQueue();
  LDBRecordQueue(const LDBRecordQueue&) = delete;
  LDBRecordQueue& operator=(const LDBRecordQueue&) = delete;

  // Queues `record` (an empty map queues nothing) on `engine`. The first record of a run makes
  // a per-run file for each engine; an engine holding 1,000 records commits them. `flush`
  // commits both engines and hands their files to the merge.
  void insertRecord(const QVariantMap& record, Engine engine, bool flush);
  // Makes both engines' per-run files for the run about to begin, with their journals and the
  // room they set aside, so that its records have a place on disk even when the disk fills up
  // before the first of them arrives. An engine that already has a file keeps it.
  void prepareRun();
  // Writes the engine's queued records in one transaction and empties its queue.
  void commitEngineFiles(Engine engine);
  // A new per-run file for the engine that stays open; an earlier file of the engine is handed
  // to the merge first, and its queued records are dropped.
  bool initializeDatabaseForEngine(Engine engine);
  // Closes the engine's per-run file and hands it to the merge; records it could not write
  // stay queued for the next per-run file.
  void unInitializeDatabaseForEngine(Engine engine);

  // Why records of the run could not be written since the last call ("no space left on the
  // disk" for a full disk); empty when every write succeeded. Clears it.
  QString takeWriteFailure() { return std::exchange(writeFailure_, QString()); }
  // Records of the engines that are neither in a per-run file nor in a journal: they wait in
  // this queue's memory for the next per-run file, and are lost if the program ends first.
  int unkeptRecords() const { return pendingCount(Engine::One) + pendingCount(Engine::Two); }

  // Queues the removal of a remote path (a folder ends in "/"); a null path queues nothing.
  // `flush` writes every queued removal as a DELETE row of engine one's file, in one
  // transaction, and hands the file to the merge.
  void deleteRecord(const QString& remotePath, bool flush);

  // Engine one's per-run file, made and opened when needed, for a caller that writes its own
  // rows (a deletion's result). Null when no file could be made or opened.
  VPDatabaseWrapper* openEngineOne();
  // Commits what the caller wrote into engine one's file and hands the file to the merge.
  void finishEngineOne();

  // The journal of a per-run file.
  static QString journalPath(const QString& perRunFile) { return perRunFile + QStringLiteral(".journal"); }
  // Writes the records of `journal` into `db` (a per-run file opened for writing) in one
  // transaction; the number of rows written, or -1 when they could not be written (a full disk).
  static int replayJournal(VPDatabaseWrapper& db, const QString& journal, bool skipMissingFiles);
  // Finishes an abandoned per-run file for the merge with the records of its journal, and
  // removes the journal (VPDatabaseWrapper::finishAbandonedPerRunFile). When the records cannot
  // be written yet, file and journal stay as they are. A damaged file is kept as ".corrupt" and
  // the sound records of its journal go into a new per-run file (replayOrphanJournal), whose
  // path is answered then. The finished path, or empty.
  static QString recoverPerRunFile(const QString& perRunFile, bool skipMissingFiles, QString* error = nullptr,
                                   int* replayed = nullptr);
  // Writes the sound records of a journal whose per-run file is gone into a new per-run file of
  // the journal's folder, finishes it and removes the journal. When they cannot be written yet,
  // the journal stays for a later try and no file is left. The finished path, or empty.
  static QString replayOrphanJournal(const QString& journal, bool skipMissingFiles, QString* error = nullptr,
                                     int* replayed = nullptr);
  // Room set aside in each journal when it is opened.
  static constexpr qint64 kJournalReserveBytes = 2 << 20;

  // The key of a remote path under the current rules.
  QString remoteKey(const QString& remotePath) const;

  int pendingCount(Engine engine) const { return int(engines_[index(engine)].pending.size()); }
  int pendingRemovals() const { return int(removals_.size()); }
  bool hasDatabase(Engine engine) const { return engines_[index(engine)].database != nullptr; }
  QString perRunFilePath(Engine engine) const { return engines_[index(engine)].filePath; }

 private:
  struct EngineState {
    std::unique_ptr<VPDatabaseWrapper> database;
    QString filePath;
    QVariantList pending;
    std::unique_ptr<QFile> journal;
    // A journal line could not be written since the file was made.
    bool journalIncomplete = false;
    // A commit into the file failed: the file is held as it is and later records go to its
    // journal only, until the run's flush lets it go (releaseSpilledFile).
    bool spilled = false;
    // The file was given records (or its caller's own rows) since it was made; one that was not
    // is removed at the run's end instead of being handed to the merge.
    bool used = false;
  };
  static int index(Engine engine) { return engine == Engine::One ? 0 : 1; }
  // A per-run file for the engine, closed at once; false when it could not be made.
  bool makeClosedPerRunFile(Engine engine);
  bool createPerRunFile(Engine engine);
  // Opens the engine's journal, setting room aside; false when it cannot be opened.
  bool openJournal(EngineState& e);
  // False when the line could not be written whole.
  bool appendToJournal(EngineState& e, const QVariantMap& record, const Location& where);
  void clearJournal(EngineState& e);
  // Sets room aside for the journal's later lines, as far as the disk has it.
  static void reserveJournalSpace(QFile& journal);
  // Lets a spilled file go: finished for the merge when its journal can be written into it,
  // otherwise left with its journal for a later recovery.
  void releaseSpilledFile(EngineState& e);
  bool openForWriting(Engine engine);
  void trace(const QString& line) const;

  // Records a write failure and stops the making of files until the run's flush.
  void writeFailed(const QString& reason);

  LocationSource location_;
  Trace trace_;
  std::array<EngineState, 2> engines_;
  bool blocked_ = false;
  QString writeFailure_;
  QStringList removals_;
};

}  // namespace ldb
