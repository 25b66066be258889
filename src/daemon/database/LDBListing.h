#pragma once
// The server listing of an account turned into a fresh listing database, and that database
// merged with the user's database and put in its place.
//
// The listing file ("filelist_final.ldb") is UTF-8 text read in 16,384-byte pieces: blocks
// separated by an empty line, one per folder; a block's first line is the folder's server path
// followed by one closing character (the four leading levels of the server path are dropped), its
// lines beginning with "-" are files:
//   -rw-r--r-- 1 owner users <size> <date> <time> <five characters><name...>
// A character split between pieces is held back; bytes that are not UTF-8 decode as the file-name
// codec has them, so a raw-listed name gives the key the engines recorded. Files below a folder
// holding "backup_restore_logs_do_not_delete" are not stored. Rows are written in transactions of
// about 1,000 file lines.
#include "common/database/VPDatabaseWrapper.h"
#include "common/text/Utf8ChunkDecoder.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace daemonldb {

class LDBListingBuilder {
 public:
  static constexpr qint64 kPieceSize = 16384;
  using Trace = std::function<void(const QString& line)>;

  // The listing database "<listingFolder>/<account>.kv".
  LDBListingBuilder(QString listingFolder, QString account, Trace trace = {});

  // Makes the listing folder and a new, empty listing database.
  bool create();

  enum class ParseResult { Parsed, InvalidAccount, Unreadable };
  // Reads the listing file into the listing database.
  ParseResult parseAndCreateLDBFile(const QString& listingFile);
  // One piece; an empty piece ends the file. False once the file said "Invalid account.".
  bool didReadData(QByteArrayView piece);
  // TAV: the bracket search records of the transfer tool, one per line.
  void syncSearchTheTAVFile(const QString& text);

  // The file line's fields; nullopt when it stores nothing (too few fields, no name).
  struct FileLine {
    QString name;
    QString size;
    QString date;
    bool isFolder = false;
  };
  static std::optional<FileLine> parseFileLine(const QString& line);
  // The folder named by a block's first line.
  static QString folderOfLine(const QString& line);

  QString databasePath() const;
  int rowsWritten() const { return rowsWritten_; }
  bool invalidAccount() const { return invalidAccount_; }

 private:
  void writeFolders(const QStringList& blocks, bool isRemnant);
  void writeCGIListedFiles();
  void trace(const QString& line) const;

  QString listingFolder_;
  QString account_;
  Trace trace_;
  Utf8ChunkDecoder decoder_;
  QString remnant_;
  QMap<QString, QStringList> pendingFiles_;
  int pendingLines_ = 0;
  int rowsWritten_ = 0;
  bool invalidAccount_ = false;
};

// Carries FILE_LMD, FILE_SIZE, BKSET_LMD and SYNC_DATE of every row of the old database that
// has a backup-set stamp, a sync date or an encryption password over to the row of the same key
// in the new one. Values are bound. False when either cannot be opened.
bool mergeDatabaseAtPath(const QString& oldDatabase, const QString& newDatabase);

// Records the removal of the two server listing files in a per-run file of the user's database.
void deleteListingFilesFromLDB(const QString& ldbFolder, const QString& account);

// Merges the user's database "<ldbFolder>/<account>.kv" into the listing database and puts the
// merged listing database in its place, then removes the listing folder. False (the user's
// database untouched) when there is no listing database.
bool mergeFinalLDBtoLocalLDB(const QString& listingFolder, const QString& ldbFolder, const QString& account);

}  // namespace daemonldb
