#pragma once
// The list writer of a restore: it turns the restore selection into numbered restore chunk
// files of at most 950 entries, dealt alternately into two lists (the 1st, 3rd, 5th... entry to
// list A), and starts an engine with the first chunk of each list; the engines take the later
// chunks themselves (run::EnginePair).
//
// Selected folders come first, each expanded into its files on the server (the Host's
// expandFolder, RestoreEnumerator), dealt as the listing prints them; every chunk holds the files
// of one folder only. Then the
// selected single files, sorted by path, so files of one folder are adjacent; a new base folder
// cuts the chunk.
//
// A restore chunk file: line 1 the base folder of its entries and "\n", then the entries joined
// by "\n" with no "\n" after the last. Each line is the name's exact bytes. The base folders:
//   - a file of a selected folder, classic account: "" (the entry is the full remote path),
//     or for a snapshot folder ("3/Docs") the version ("3") with the entry "/Docs/<file>";
//   - a file of a selected folder, TAV account: "/" (the entry is the full remote path);
//   - a selected file: its parent folder, after its snapshot version when it has one; "/" when
//     that is empty; the entry is the file's name.
//
// Threads: run() blocks a worker thread until the selection is written. It polls the Host's stop
// flags at every file of a folder; the Host starts engines on the main thread and returns once
// the start is done.
#include "common/run/RestoreEnumerator.h"
#include "common/run/RunPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace run {

class RestoreListWriter {
 public:
  static constexpr int kChunkEntries = run::kChunkEntries;

  class Host {
   public:
    virtual ~Host() = default;
    // Cancel was pressed (mIsBackupCancel).
    virtual bool isCancelled() = 0;
    // The account is under maintenance (mAccountUnderMaintenanceErrFlag), set by an expansion
    // or by the engines' error handling.
    virtual bool isUnderMaintenance() = 0;
    // The local disk is full (mNOSpaceLeft): no further folder is expanded.
    virtual bool isNoSpaceLeft() = 0;
    // Whether a selected path is a folder (the remote directory cache).
    virtual bool isRemoteDirectory(const QString& path) = 0;
    // The size of a selected file in bytes; 0 when unknown.
    virtual double remoteFileSize(const QString& path) = 0;
    // Expands one selected folder. Entries may go to `sink` while the listing runs, so the
    // engines start on the first chunks before it ends, or come in the result's entries; the
    // writer deals both alike.
    virtual RestoreEnumerator::Result expandFolder(const QString& folder, const RestoreEnumerator::EntrySink& sink) = 0;
    // Starts `engine` (1 or 2) on its first chunk; returns once started.
    virtual void startEngine(int engine, const QString& chunkPath) = 0;
    // A line for both session logs (the interactive one and the run's file).
    virtual void sessionLine(const QString& line) = 0;
    virtual void trace(const QString& line) = 0;
    // Files dealt so far and their bytes.
    virtual void totalsChanged(qint64 files, double bytes) = 0;
  };

  struct Options {
    RunPaths paths;  // processFolder and chunkTemplate are used
    bool tav = false;
    // The restore's rewritten snapshot paths (snapshotNumbersArray_).
    QStringList snapshotFolders;
    // The folder the files are restored into. When given, an entry whose local path, once
    // resolved (".." and links that already exist there), would leave it is refused.
    QString restoreFolder;
  };

  enum class Ending {
    Normal,        // chunks written; the engines take them
    NothingFound,  // no file at all was dealt
    Cancelled,     // Cancel (or maintenance reported by the engines), met at a file or a folder's listing
    Maintenance,   // an expansion answered "account is under maintenance"
  };
  struct Result {
    Ending ending = Ending::Normal;
    qint64 totalFileCount = 0;
    double totalBytes = 0;
    bool enumerationFailed = false;  // some expansion returned an error text
    bool enginesStarted[2] = {false, false};
    // Names refused by the expansions or the selection (a selected file by its remote path).
    QStringList refused;
  };

  // `chunkCount` is the run's count of chunks written (mBackupsetFileCount); run() sets it to 0.
  RestoreListWriter(Host& host, Options options, std::atomic<int>& chunkCount);

  Result run(const QStringList& selection);

  // The base folder of a selected file: its parent, after its snapshot version when it has one;
  // "/" when that is empty.
  static QString baseFolderOfFile(const QString& path);
  // Whether the file an entry names, placed as the tool places it (the folder, then the entry
  // without its leading "/"), stays inside `folder`: ".." never climbs out of it and no link
  // already on that way leads out of it.
  static bool staysInside(const QString& folder, const QString& entry);
  // The session line of a refused name: the name (its line breaks and NULs shown as "\n", "\r"
  // and "\0", so it cannot forge a line of the log) and why it was not restored.
  static QString refusalLine(const QString& name);

 private:
  struct List {
    QByteArray text;
    int entries = 0;
  };
  enum class Step { Continue, Stop };

  Step expandFolders(const QStringList& folders);
  void dealFiles(const QStringList& files);
  bool deal(const QString& entry);
  void flush(int list);
  void flushIfFull();
  void flushAll();
  void writeChunk(int number, const List& list);

  Host& host_;
  Options options_;
  std::atomic<int>& chunkCount_;
  Result result_;
  List lists_[2];
  qint64 dealt_ = 0;
  QString presentFolderPath_;
};

}  // namespace run
