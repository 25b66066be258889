/*
 * Answers a name search, a folder's size and the used quota from the database files on disk. Each
 * reader first builds a LocalMerge on its stack, then opens whichever folder masterFolder() names:
 * the private merged copy, or the database folder if no merge took place. The merge object is
 * declared before the database wrapper, so the wrapper is destroyed first and the temporary files
 * go last. Failures reach the caller only as trace lines beside the returned number.
 */
#include "app/database/LDBReaders.h"

#include "common/database/VPDatabaseWrapper.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <sys/stat.h>

namespace ldb {
namespace {

void traceLine(const ReaderTrace& trace, const QString& line) {
  if (trace) trace(line);
}

// Finished per-run files below the database folder, leaving out the merge folders below
// `tempRoot` (other readers' private copies).
QStringList finishedPerRunFiles(const QString& databaseFolder, const QString& tempRoot) {
  QStringList files;
  // The closing slash keeps the prefix test to whole folder names: with a root of "/x/tmp", a file
  // in "/x/tmp2" is still taken. For an empty root the prefix would be just "/" and match every
  // absolute path, hence the isEmpty() test in the loop.
  const QString skip = QDir::cleanPath(tempRoot) + QLatin1Char('/');
  QDirIterator it(databaseFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(QLatin1String(".kvt"))) continue;
    if (!tempRoot.isEmpty() && QDir::cleanPath(path).startsWith(skip)) continue;
    files << path;
  }
  return files;
}

// QFile::copy never overwrites an existing target and carries the source's permissions over, so
// the mode is narrowed to the owner after the copy.
bool copyOwnerOnly(const QString& from, const QString& to) {
  if (!QFile::copy(from, to)) return false;
  ::chmod(QFile::encodeName(to).constData(), 0600);
  return true;
}

}  // namespace

QString masterFilePath(const ReaderLocation& location) {
  return location.databaseFolder + QLatin1Char('/') + location.account + QStringLiteral(".kv");
}

// An early return leaves merged_ false, which makes masterFolder() fall back to the database
// folder. With no finished per-run files, nothing is copied at all.
LocalMerge::LocalMerge(const ReaderLocation& location, const ReaderTrace& trace) : location_(location) {
  const QStringList files = finishedPerRunFiles(location.databaseFolder, location.tempRoot);
  if (files.isEmpty() || location.tempRoot.isEmpty()) return;
  QString error;
  if (!platform::makeDirectories(location.tempRoot, &error)) {
    traceLine(trace, QStringLiteral("Local merge: cannot create %1: %2").arg(location.tempRoot, error));
    return;
  }
  // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable
  // buffer, which is decoded again below.
  QByteArray folderTemplate = QFile::encodeName(location.tempRoot + QStringLiteral("/merge-XXXXXX"));
  if (!::mkdtemp(folderTemplate.data())) {  // made 0700
    traceLine(trace, QStringLiteral("Local merge: cannot create a folder in %1").arg(location.tempRoot));
    return;
  }
  // Set as soon as the folder exists, so the destructor also removes it when a later step gives
  // up.
  folder_ = QFile::decodeName(folderTemplate);
  const QString master = location.account + QStringLiteral(".kv");
  // A missing master does not stop the merge, but one that exists and cannot be copied does: the
  // merged result would lack all of its rows.
  if (QFileInfo::exists(masterFilePath(location)) &&
      !copyOwnerOnly(masterFilePath(location), folder_ + QLatin1Char('/') + master)) {
    traceLine(trace, QStringLiteral("Local merge: cannot copy %1").arg(masterFilePath(location)));
    return;
  }
  for (const QString& file : files) {
    // A file the daemon merged meanwhile is gone: nothing to take.
    if (QFileInfo::exists(file)) copyOwnerOnly(file, folder_ + QLatin1Char('/') + QFileInfo(file).fileName());
  }
  VPDatabaseWrapper wrapper;
  if (trace) wrapper.setTrace(trace);
  QString mergeError;
  wrapper.cleanupDatabaseAtPath(folder_, location.account, &mergeError);
  merged_ = true;
}

LocalMerge::~LocalMerge() {
  // The test matters: QDir treats an empty path as the current directory, so without it the
  // destructor would empty the process's working directory.
  if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
}

QString LocalMerge::masterFolder() const { return merged_ ? folder_ : location_.databaseFolder; }

// For example, " report " becomes "*report*", while "re?ort" is passed on unchanged. Blank text
// gives a null string, which the caller has to test for before searching.
QString searchPatternForText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.contains(QLatin1Char('*')) || trimmed.contains(QLatin1Char('?'))) return trimmed;
  return QLatin1Char('*') + trimmed + QLatin1Char('*');
}

qint64 searchDatabase(const ReaderLocation& location, const QString& patternKey, const SearchSink& sink,
                      const std::atomic_bool& stop, int pauseMicroseconds, const ReaderTrace& trace) {
  const LocalMerge merge(location, trace);
  VPDatabaseWrapper db;
  const QString name = location.account + QStringLiteral(".kv");
  QString error;
  // The existence test comes first, so opening is never tried on a missing file; the traced line
  // then ends without an error text.
  if (!QFileInfo::exists(merge.masterFolder() + QLatin1Char('/') + name) ||
      !db.openDatabaseAtPath(merge.masterFolder(), name, &error)) {
    traceLine(trace, QStringLiteral("Search: cannot open the database: %1").arg(error));
    return 0;
  }
  qint64 handedOn = 0;
  QString key, date, size;
  bool isFolder = false;
  bool found = db.findFirst(patternKey, &key, &date, &size, &isFolder, false, &error);
  while (found && !stop.load()) {
    const QString path = sink.pathForKey ? sink.pathForKey(key) : key;
    // The tests are for null, not empty: pathForKey can drop a row by returning a null string, and
    // an empty date still passes. Dropped rows are neither counted nor followed by a pause.
    if (!path.isNull() && !date.isNull() && !size.isNull()) {
      sink.addSearchedObject(
          {{QStringLiteral("filePath"), path}, {QStringLiteral("fileDate"), date}, {QStringLiteral("fileSize"), size}});
      ++handedOn;
      // Leaves before the pause and the next fetch; the row just handed on is already counted.
      if (stop.load()) break;
      if (pauseMicroseconds > 0) platform::Clock::sleepMicroseconds(pauseMicroseconds);
    }
    found = db.findNext(patternKey, &key, &date, &size, &isFolder, false, &error);
  }
  db.closeDatabase();
  return handedOn;
}

double folderSizeBytes(const ReaderLocation& location, const QString& folderKey, qint64* count,
                       const ReaderTrace& trace) {
  const LocalMerge merge(location, trace);
  VPDatabaseWrapper db;
  QString error;
  const double bytes = db.getFolderSize(merge.masterFolder(), folderKey, count, location.account, false, &error);
  // An error is only traced. The wrapper's number is returned either way, so the caller cannot
  // tell a failure from it.
  if (!error.isEmpty()) traceLine(trace, QStringLiteral("Folder size from the database: %1").arg(error));
  return bytes;
}

double usedQuotaBytes(const ReaderLocation& location, const QString& rootPath, const ReaderTrace& trace) {
  const LocalMerge merge(location, trace);
  VPDatabaseWrapper db;
  QString error;
  const double bytes =
      db.usedQuotaForUser(location.account, merge.masterFolder(), location.account, rootPath, false, &error);
  if (!error.isEmpty()) traceLine(trace, QStringLiteral("Used quota from the database: %1").arg(error));
  return bytes;
}

}  // namespace ldb
