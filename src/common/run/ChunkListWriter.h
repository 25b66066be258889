#pragma once
// The list writer of a backup run: it expands the backup set (or dropped items) into single
// files, leaves out what the exclusion rules exclude, deals the files alternately into two lists,
// one per engine (the 1st, 3rd, 5th... file to engine 1), and writes each list out as numbered
// chunk files of 950 entries while it walks. The first chunk of each list starts that list's
// engine; the engines take the later chunks themselves (ChunkQueue). At the end each list that is
// not empty is written out whatever its length.
//
// A chunk file holds absolute paths, one per line, joined by "\n" with no "\n" after the last;
// each line is the name's exact bytes (names that are not UTF-8 included). A chunk's number is
// the count of chunks written before it, shared by both lists, and is published (the count
// raised) only once the file is complete and, for an engine's first chunk, once that engine was
// started on it.
//
// Threads: run() is meant for a worker thread and blocks it until the walk ends. It reads the
// stop conditions through the host as it goes; the host performs every window change and every
// engine start on its own main thread and returns once that is done. Names are read as bytes, and
// memory stays flat: the two lists never hold more than 950 entries plus the empty folders met
// since the last file, and the walk keeps one folder's names per level.
//
// A chunk file that cannot be written is tried again a few times; when it still fails, no further
// chunk is written (WriteFailed): the walk goes on only to count the rest of the set, and at its
// end the host hears which chunk failed and how many dealt files are in no chunk (every file met
// after the failure among them), so the run reports them as not transferred and its counts add up
// to the set it was given, instead of ending as if every file was sent.
#include "common/run/ExclusionRules.h"
#include "common/run/RunPaths.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace run {

class ChunkListWriter {
 public:
  static constexpr int kChunkEntries = run::kChunkEntries;

  class Host {
   public:
    virtual ~Host() = default;
    // The run was cancelled or the account is under maintenance.
    virtual bool isCancelled() = 0;
    virtual bool isQuotaExceeded() = 0;
    // Cleared by the run's other ends; the walk ends at once, silently.
    virtual bool isBackupRunning() = 0;
    // Both engines used up their retries: the walk goes on, but no further chunk is awaited.
    virtual bool retriesExhausted() = 0;
    // Starts `engine` (1 or 2) on its first chunk; returns once the engine was started.
    virtual void startEngine(int engine, const QString& chunkPath) = 0;
    // The walk ended on a cancel or maintenance stop, before a top-level path (1) or inside a
    // folder (2).
    virtual void stoppedByCancel(int where) = 0;
    virtual void stoppedByQuota() = 0;
    // The walk ended normally without writing a single chunk.
    virtual void finishedWithoutChunk() = 0;
    // No further chunk will come (the normal end, or a quota or retry stop met in a walk).
    virtual void enumerationDone() = 0;
    // Files dealt so far, while walking a folder and at the end.
    virtual void totalFileCountChanged(qint64 count) = 0;
    // A chunk file could not be written even after its retries; told once the rest of the set is
    // counted (or before a stop): `unlistedFiles` dealt files are in no chunk.
    virtual void chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) = 0;
    virtual void trace(const QString& line) = 0;
  };

  struct Options {
    RunPaths paths;  // processFolder and chunkTemplate are used
    // Empty folders met inside a walked folder go to engine 1's list (the main application);
    // the daemon leaves them out.
    bool listEmptySubfolders = true;
    // A top-level path that does not exist is passed over (the daemon) instead of listed.
    bool skipMissingTopLevel = false;
    // Writes of one chunk file before the walk gives up on it.
    int chunkWriteAttempts = 3;
    // Runs on the writer's thread once the last chunks are counted, just before the list is
    // reported done (a test holds the writer there).
    std::function<void()> beforeListDone;
    // When given, the sizes of the files dealt are added to it as they are dealt (any thread
    // may read it meanwhile).
    std::atomic<qint64>* listedBytes = nullptr;
  };

  enum class Ending { Normal, NoChunk, Cancelled, QuotaExceeded, Abandoned, WriteFailed };
  struct Result {
    Ending ending = Ending::Normal;
    QStringList skippedFiles;             // paths holding "\r" or "\n", never listed
    QStringList permissionDeniedFolders;  // folders that could not be read
    QStringList linkedFolders;            // links to folders met inside a walk: left out, never entered
    bool fileExcluded = false;            // some item was left out by an exclusion
    qint64 totalFileCount = 0;            // files dealt
    qint64 unlistedFiles = 0;             // WriteFailed: dealt files that are in no chunk
    bool enginesStarted[2] = {false, false};
  };

  // `chunkCount` is the run's count of chunks written (the queue reads it); set to 0 by run().
  ChunkListWriter(Host& host, const ExclusionRules& rules, Options options, std::atomic<int>& chunkCount);

  Result run(const QStringList& paths);

  // The session line of a link to a folder that a walk left out.
  static QString linkedFolderLine(const QString& path);
  // The session line of a chunk file that could not be written.
  static QString writeFailureLine(const QString& chunkPath, const QString& error);

 private:
  struct List;
  enum class Walk { Continue, Stop };

  Walk walkFolder(const QString& folder);
  // The path's list line is the bytes of `folder` followed by those of `name`; once a chunk could
  // not be written the file is only counted.
  void deal(QByteArrayView folder, QByteArrayView name = {});
  QByteArray pathBuffer_;  // a dealt file's path, for its size
  void addToList(int index, const QString& path);
  void addToList(int index, QByteArrayView folder, QByteArrayView name = {});
  // False once a chunk could not be written (no further chunk is).
  bool flush(int engine, bool always);
  bool writeChunk(const QString& path, const List& list);
  // The failed chunk, once, to the host (with the files counted since).
  void reportWriteFailure();

  Host& host_;
  const ExclusionRules& rules_;
  Options options_;
  std::atomic<int>& chunkCount_;
  Result result_;
  bool writeFailed_ = false;
  bool writeFailureReported_ = false;
  QString failedChunk_, writeError_;
  struct List {
    QByteArray text;
    int entries = 0;
  } lists_[2];
};

}  // namespace run
