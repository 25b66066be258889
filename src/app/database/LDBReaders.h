#pragma once
// The questions the main application answers from the account's local backup database instead
// of the server: a name search, the size of a remote folder and the used quota. The main
// application never writes the master file; when per-run files wait for the daemon's merge, a
// reader merges a private copy first (LocalMerge) and reads that.
//
// Each reader runs on the thread that calls it, with connections of its own.
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace ldb {

// Where one account's database lives.
struct ReaderLocation {
  QString databaseFolder;  // master "<account>.kv" and the per-run files
  QString tempRoot;        // "LDBTempFolderPath": private merge folders are made below it
  QString account;
};

using ReaderTrace = std::function<void(const QString& line)>;

// The local merge (doLocalMerge / removeLocalMergeFiles) of one reader: when finished per-run
// files (".kvt", subfolders included) wait beside the master, the master and those files are
// copied into a folder of this merge's own below `tempRoot` and merged there; the folder is
// removed with the object. Concurrent readers never share or remove each other's folder. The
// database folder is never changed.
class LocalMerge {
 public:
  LocalMerge(const ReaderLocation& location, const ReaderTrace& trace = {});
  ~LocalMerge();
  LocalMerge(const LocalMerge&) = delete;
  LocalMerge& operator=(const LocalMerge&) = delete;

  // True when per-run files were merged into the private copy.
  bool merged() const { return merged_; }
  // The folder whose "<account>.kv" the reader opens: the private copy, or the database folder.
  QString masterFolder() const;

 private:
  ReaderLocation location_;
  QString folder_;
  bool merged_ = false;
};

// The master file's path ("<databaseFolder>/<account>.kv").
QString masterFilePath(const ReaderLocation& location);

// The search pattern of a search text: trimmed; a text with "*" or "?" as it is, any other
// wrapped in "*" (any run of characters) on both sides. Empty for an empty text.
QString searchPatternForText(const QString& text);

// What one search does with its rows.
struct SearchSink {
  // Each found row: {"filePath", "fileDate", "fileSize"}.
  std::function<void(const QVariantMap& entry)> addSearchedObject;
  // The row's key turned into the path shown (ldbMacPathForString and the sub-account cut).
  std::function<QString(const QString& key)> pathForKey;
};

// Runs a search for `patternKey` (a key with "*" wildcards) and hands each row to the sink,
// stopping when `stop` is set (tested after each row is fetched and after it was handed on);
// `pauseMicroseconds` pass after each handed-on row. Answers the number of rows handed on.
qint64 searchDatabase(const ReaderLocation& location, const QString& patternKey, const SearchSink& sink,
                      const std::atomic_bool& stop, int pauseMicroseconds, const ReaderTrace& trace = {});

// The size in bytes of the files below `folderKey` and their number.
double folderSizeBytes(const ReaderLocation& location, const QString& folderKey, qint64* count,
                       const ReaderTrace& trace = {});

// The used quota in bytes: the sum of every row's size.
double usedQuotaBytes(const ReaderLocation& location, const QString& rootPath, const ReaderTrace& trace = {});

}  // namespace ldb
