/*
 * Turns a server listing into a scratch database and then puts that in the place of the user's
 * one. Text arrives piece by piece in didReadData(), which cuts it into folder blocks;
 * writeFolders() collects their file lines and writeCGIListedFiles() stores them in batches. TAV
 * search output skips that path and is written straight from its text. create() has to come first,
 * since the writers open the database it made, and mergeFinalLDBtoLocalLDB() last, since it
 * removes the listing folder when it succeeds.
 */
#include "daemon/database/LDBListing.h"

#include "common/KVUtility.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBKeys.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace daemonldb {
namespace {

const QString kSessionLogsFolder = QStringLiteral("backup_restore_logs_do_not_delete");
const QString kNotApplicable = QStringLiteral("NA");
const QString kBlockSeparator = QStringLiteral("\n\n");
constexpr int kLinesPerTransaction = 1000;

// Adds a slash only where the folder does not end in one, so "/" and "a.txt" give "/a.txt" and not
// "//a.txt"; row keys are built from this text.
QString join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

}  // namespace

LDBListingBuilder::LDBListingBuilder(QString listingFolder, QString account, Trace trace)
    : listingFolder_(std::move(listingFolder)), account_(std::move(account)), trace_(std::move(trace)) {}

void LDBListingBuilder::trace(const QString& line) const {
  if (trace_) trace_(line);
}

QString LDBListingBuilder::databasePath() const { return join(listingFolder_, account_ + QStringLiteral(".kv")); }

bool LDBListingBuilder::create() {
  // Leftovers of an earlier listing go first, or their rows would mix with the new ones.
  if (QFileInfo::exists(listingFolder_)) QDir(listingFolder_).removeRecursively();
  VPDatabaseWrapper db;
  QString error;
  if (!db.initializeDatabaseAtPath(listingFolder_, account_, true, &error)) {
    trace(QStringLiteral("The listing database could not be made in %1: %2").arg(listingFolder_, error));
    return false;
  }
  db.closeDatabase();
  remnant_.clear();
  pendingFiles_.clear();
  pendingLines_ = rowsWritten_ = 0;
  invalidAccount_ = false;
  decoder_.reset();
  return true;
}

QString LDBListingBuilder::folderOfLine(const QString& line) {
  const QStringList parts = line.split(QLatin1Char('/'));
  // Splitting "/a/b/c/d/docs/x:" gives seven parts, the first one empty. The parts from index 5 on
  // make "/docs/x:", and dropping the closing character leaves "/docs/x". Five parts or fewer
  // stand for the root.
  if (parts.size() <= 5) return QStringLiteral("/");
  return QString(QLatin1Char('/') + parts.mid(5).join(QLatin1Char('/'))).chopped(1);
}

std::optional<LDBListingBuilder::FileLine> LDBListingBuilder::parseFileLine(const QString& line) {
  // Fields are separated by single blanks; empty tokens (runs of blanks) are no fields, except
  // inside the name, which runs verbatim from the sixth character of field 8 to the line's end.
  FileLine file;
  int field = 0;
  qsizetype pos = 0;
  const qsizetype length = line.size();
  while (pos < length) {
    if (line.at(pos) == QLatin1Char(' ')) {
      ++pos;
      continue;
    }
    qsizetype end = line.indexOf(QLatin1Char(' '), pos);
    if (end < 0) end = length;
    ++field;
    const QString token = line.mid(pos, end - pos);
    if (field == 1) file.isFolder = token.startsWith(QLatin1Char('d'));
    if (field == 5) file.size = token;
    if (field == 6) file.date = token;
    // In "abcdeMy file.txt" the token is "abcdeMy", so the name runs from its sixth character to
    // the end of the line, blanks included. A token of five characters or fewer holds no part of
    // the name, which then starts after the next blank; if the line ends there, the name stays
    // empty and the line is refused below.
    if (field == 8) {
      if (token.size() > 5)
        file.name = line.mid(pos + 5);
      else if (end < length)
        file.name = line.mid(end + 1);
      break;
    }
    pos = end;
  }
  if (field < 8 || file.name.isEmpty() || file.size.isEmpty() || file.date.isEmpty()) return std::nullopt;
  return file;
}

LDBListingBuilder::ParseResult LDBListingBuilder::parseAndCreateLDBFile(const QString& listingFile) {
  QFile file(listingFile);
  if (!file.open(QIODevice::ReadOnly)) {
    trace(QStringLiteral("The listing file %1 cannot be read").arg(listingFile));
    return ParseResult::Unreadable;
  }
  QByteArray piece(kPieceSize, Qt::Uninitialized);
  for (;;) {
    const qint64 got = file.read(piece.data(), kPieceSize);
    if (got <= 0) break;
    if (!didReadData(QByteArrayView(piece.constData(), got))) return ParseResult::InvalidAccount;
  }
  // The empty piece releases the last block, which no separator follows, and the lines still
  // pending.
  didReadData({});
  return ParseResult::Parsed;
}

bool LDBListingBuilder::didReadData(QByteArrayView piece) {
  if (invalidAccount_) return false;
  if (piece.isEmpty()) {
    const QString text = remnant_ + decoder_.finish();
    remnant_.clear();
    // Splitting an empty text still yields one empty block, so writeFolders() does its final write
    // even when nothing was held back.
    writeFolders(text.split(kBlockSeparator), true);
    return true;
  }
  const QString text = decoder_.decode(piece);
  // Bytes that are not UTF-8 come through as the file-name codec's characters.
  using platform::filenames::kEscapeBase;
  if (std::any_of(text.cbegin(), text.cend(),
                  [](QChar c) { return c.unicode() >= kEscapeBase && c.unicode() <= kEscapeBase + 0xFF; }))
    trace(QStringLiteral("The listing holds names that are not UTF-8; they are kept by their bytes"));
  // The refusal comes as plain text in place of a listing. The listing folder goes at once, so a
  // later merge finds no listing database and leaves the user's one alone.
  if (text.trimmed() == QLatin1String("Invalid account.") && remnant_.isEmpty()) {
    invalidAccount_ = true;
    QDir(listingFolder_).removeRecursively();
    return false;
  }
  // The last part may be an unfinished block and waits for the next piece. A separator split
  // between two pieces is still found, because the held text is put in front of the new text
  // before splitting.
  QStringList blocks = QString(remnant_ + text).split(kBlockSeparator);
  remnant_ = blocks.takeLast();
  if (!blocks.isEmpty()) writeFolders(blocks, false);
  return true;
}

void LDBListingBuilder::writeFolders(const QStringList& blocks, bool isRemnant) {
  for (const QString& block : blocks) {
    QString folder;
    QStringList files;
    for (const QString& line : block.split(QLatin1Char('\n'))) {
      if (line.isEmpty()) continue;
      if (folder.isEmpty()) {
        folder = folderOfLine(line);
        continue;
      }
      if (!line.startsWith(QLatin1Char('-'))) continue;
      files.append(line);
      // The files so far join the pending map before the write, so the thousandth line is in its
      // own batch. Of 2500 lines in one folder, starting with none pending, two batches of 1000
      // are written here and 500 wait for more lines or the end of the text.
      if (++pendingLines_ % kLinesPerTransaction == 0) {
        if (!files.isEmpty()) pendingFiles_[folder].append(files);
        files.clear();
        writeCGIListedFiles();
      }
    }
    if (!files.isEmpty()) pendingFiles_[folder].append(files);
    if (isRemnant) writeCGIListedFiles();
  }
  if (!isRemnant && pendingLines_ >= kLinesPerTransaction) writeCGIListedFiles();
}

void LDBListingBuilder::writeCGIListedFiles() {
  pendingLines_ = 0;
  if (pendingFiles_.isEmpty()) return;
  const QMap<QString, QStringList> pending = std::exchange(pendingFiles_, {});
  VPDatabaseWrapper db;
  QString error;
  if (!db.openDatabaseAtPath(listingFolder_, account_ + QStringLiteral(".kv"), &error)) {
    trace(QStringLiteral("The listing database cannot be opened: %1").arg(error));
    return;
  }
  db.beginTransaction();
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
    if (it.key().contains(kSessionLogsFolder)) continue;
    for (const QString& line : it.value()) {
      const std::optional<FileLine> file = parseFileLine(line);
      if (!file) continue;
      const QString key = ldb::ldbWindowsPathWithString(join(it.key(), file->name), false, {});
      if (db.insertRecord({key, file->date, file->size.toDouble(), kNotApplicable, kNotApplicable, file->isFolder,
                           kNotApplicable, kNotApplicable},
                          false, true, &error))
        ++rowsWritten_;
      else
        trace(QStringLiteral("insertRecord Error : %1 (%2)").arg(error, key));
    }
  }
  db.commitTransaction();
  db.closeDatabase();
}

void LDBListingBuilder::syncSearchTheTAVFile(const QString& text) {
  VPDatabaseWrapper db;
  QString error;
  if (!db.openDatabaseAtPath(listingFolder_, account_ + QStringLiteral(".kv"), &error)) {
    trace(QStringLiteral("The listing database cannot be opened: %1").arg(error));
    return;
  }
  db.beginTransaction();
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1Char('['))) continue;
    QString size, name, date, version;
    KVUtility::parsedEntriesForOutputInfoSearch1(line, &size, &name, &date, &version);
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(kSessionLogsFolder)) continue;
    if (date.isEmpty() || size.isEmpty()) continue;
    const bool folder = name.endsWith(QLatin1Char('/'));
    if (folder) continue;  // the table keeps files; folders follow from their files' keys
    // The key is built from a path with a leading slash, which the tool's name may lack:
    // "docs/a.txt" becomes "/docs/a.txt".
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
    if (db.insertRecord({ldb::ldbWindowsPathWithString(path, false, {}), date, size.toDouble(), kNotApplicable,
                         kNotApplicable, false, kNotApplicable, kNotApplicable},
                        false, true, &error))
      ++rowsWritten_;
  }
  db.commitTransaction();
  db.closeDatabase();
}

bool mergeDatabaseAtPath(const QString& oldDatabase, const QString& newDatabase) {
  VPDatabaseWrapper oldDb, newDb;
  const QFileInfo oldInfo(oldDatabase), newInfo(newDatabase);
  if (!oldDb.openDatabaseAtPath(oldInfo.path(), oldInfo.fileName()) ||
      !newDb.openDatabaseAtPath(newInfo.path(), newInfo.fileName()))
    return false;
  newDb.beginTransaction();
  // Rows with "NA" in all three tested columns hold nothing worth carrying over, so the listing's
  // own values stand for them.
  std::unique_ptr<FMResultSet> rows =
      oldDb.performQuery(QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, BKSET_LMD, SYNC_DATE FROM FILE_TABLE "
                                        "WHERE ENC_PSWD <> 'NA' OR BKSET_LMD <> 'NA' OR SYNC_DATE <> 'NA'"));
  while (rows && rows->next()) {
    const QVariantList values{rows->stringForColumnIndex(1), rows->stringForColumnIndex(2),
                              rows->stringForColumnIndex(3), rows->stringForColumnIndex(4),
                              rows->stringForColumnIndex(0)};
    // UPDATE adds no rows, so a file that the server no longer lists is not brought back. For a
    // listed file the user's date and size replace the listing's. If the full update fails, the
    // date and size are tried alone.
    if (!newDb.performUpdate(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ?, "
                                            "SYNC_DATE = ? WHERE FILEPATH = ?"),
                             values))
      newDb.performUpdate(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ? WHERE FILEPATH = ?"),
                          {values[0], values[1], values[4]});
  }
  // The result set reads through oldDb and has to be gone before that connection is closed.
  rows.reset();
  const bool committed = newDb.commitTransaction();
  oldDb.closeDatabase();
  newDb.closeDatabase();
  return committed;
}

void deleteListingFilesFromLDB(const QString& ldbFolder, const QString& account) {
  VPDatabaseWrapper db;
  if (!db.initializeDatabaseAtPath(QDir::cleanPath(ldbFolder), account, false)) return;
  db.beginTransaction();
  db.deleteRecord(QStringLiteral("\\\\filelist_final.ldb"), false, false);
  db.deleteRecord(QStringLiteral("\\\\filelist.ldb"), false, false);
  db.commitTransaction();
  db.unInitializeDatabase();
}

bool mergeFinalLDBtoLocalLDB(const QString& listingFolder, const QString& ldbFolder, const QString& account) {
  const QString listingDb = join(listingFolder, account + QStringLiteral(".kv"));
  if (!QFileInfo::exists(listingDb)) return false;
  const QString userDb = join(ldbFolder, account + QStringLiteral(".kv"));
  const QString copy = join(listingFolder, account + QStringLiteral("_temp.kv"));
  if (QFileInfo::exists(userDb)) {
    // The merge reads a copy, so the user's file itself is not opened as a database here. For
    // account "u" the copy is u_temp.kv in the listing folder and disappears with it.
    // QFile::copy() does not overwrite, hence the removal first.
    QFile::remove(copy);
    if (QFile::copy(userDb, copy)) mergeDatabaseAtPath(copy, listingDb);
  }
  QDir().mkpath(ldbFolder);
  // The merged listing database takes the user's place in one rename, on the same file system
  // when it can; a copy set beside the user's file first otherwise.
  const QString staged = userDb + QStringLiteral(".listing");
  QFile::remove(staged);
  if (!QFile::copy(listingDb, staged)) return false;
  // Set before the rename, so the new file does not stand under the user's name with wider
  // permissions.
  QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner);
  // rename() replaces an existing target in one step, which QFile::rename() refuses to do. On
  // failure only the staged copy is removed; the user's database and the listing folder stay.
  if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(userDb).constData()) != 0) {
    QFile::remove(staged);
    return false;
  }
  QDir(listingFolder).removeRecursively();
  return true;
}

}  // namespace daemonldb
