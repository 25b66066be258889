// Store queries the classic web scripts and the control API need: permanent deletion, the bulk
// seeding of generated files and the seeding of a local tree as if it had been uploaded.
#include "Store.h"

#include "../common/RawNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace standin {
namespace {

// Deletes the index rows of `path` and everything below it in one area.
void dropRows(sqlite3* db, const QString& login, const char* area, const QString& path) {
  // The comparison uses substr rather than LIKE, so a "%" or "_" in a name counts as a plain
  // character and not as a pattern.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM entries WHERE login=? AND area=? AND (path=? OR substr(path, 1, ?)=?)", -1, &stmt,
                     nullptr);
  // The slash at the end of the prefix keeps neighbours apart: dropping "/Docs" matches
  // "/Docs/a.txt" but not "/Docs2/a.txt".
  const QByteArray l = login.toUtf8(), p = path.toUtf8(), prefix = (path + u'/').toUtf8();
  sqlite3_bind_text(stmt, 1, l.constData(), int(l.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, area, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, p.constData(), int(p.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 4, QString(path + u'/').size());
  sqlite3_bind_text(stmt, 5, prefix.constData(), int(prefix.size()), SQLITE_TRANSIENT);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
}

// Removes a folder's contents depth first, noting files and folders as server paths.
void removeTree(const QString& local, const QString& serverPath, QStringList* files, QStringList* folders) {
  const QDir dir(local);
  for (const QFileInfo& info :
       dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
    const QString child = serverPath + u'/' + info.fileName();
    // A symbolic link to a folder is removed as a link. Descending into it would delete files
    // outside this tree.
    if (info.isDir() && !info.isSymLink()) {
      removeTree(info.filePath(), child, files, folders);
    } else if (QFile::remove(info.filePath())) {
      files->append(child);
    }
  }
  // rmdir succeeds only on an empty folder, so a folder with anything left inside is not reported.
  // Inner folders are appended before the one that holds them.
  if (QDir().rmdir(local)) folders->append(serverPath);
}

}  // namespace

// Works on the disk first and drops the index rows last. `files` and `folders` are appended to,
// not cleared, and versions and thumbnails removed along the way are not listed in them.
bool Store::removePermanently(const QString& login, const QString& serverPath, QStringList* files,
                              QStringList* folders) {
  if (!isSafePath(serverPath) || serverPath == QLatin1String("/")) return false;
  const QFileInfo item(localPath(login, Area::Files, serverPath));
  // exists() follows links and is false for a dangling one, so the second test lets such a link be
  // removed too.
  if (!item.exists() && !item.isSymLink()) return false;
  if (item.isDir() && !item.isSymLink()) {
    removeTree(item.filePath(), serverPath, files, folders);
    QDir(localPath(login, Area::Versions, serverPath)).removeRecursively();
    QDir(localPath(login, Area::Thumbs, serverPath)).removeRecursively();
  } else {
    if (!QFile::remove(item.filePath())) return false;
    files->append(serverPath);
    for (const StoredFile& v : versionsOf(login, serverPath))
      QFile::remove(localPath(login, Area::Versions, versionName(serverPath, v.version)));
    for (const char* suffix : {"_THINT", "_THSML"})
      QFile::remove(localPath(login, Area::Thumbs, serverPath + QLatin1String(suffix)));
  }
  for (const char* area : {"files", "versions"}) dropRows(db_, login, area, serverPath);
  // A file's thumbnails are indexed under its path plus a suffix, while those below a folder lie
  // under the plain path. The empty suffix covers the folder case.
  for (const char* suffix : {"", "_THINT", "_THSML"})
    dropRows(db_, login, "thumbs", serverPath + QLatin1String(suffix));
  return true;
}

// Cycles through the nine forms and puts the index into the name, padded to six digits: index 12
// takes form 12 % 9 = 3 and gives "star*000012.log". The number keeps names apart when a form
// comes round again. The index must not be negative.
QString Store::bulkName(int index) {
  static const char* const forms[] = {
      "report %1.txt",  "a+b %1.dat",    "Tom & Jerry %1.txt", "star*%1.log",         "it's %1.doc",
      "Ünïcødé %1.txt", "日本語 %1.txt", "two  blanks %1.txt", "mixed +&*' é %1.bin",
  };
  constexpr int kForms = int(sizeof forms / sizeof *forms);
  return QString::fromUtf8(forms[index % kForms]).arg(index, 6, 10, QLatin1Char('0'));
}

int Store::bulkInsert(const QString& login, const QString& folder, int count, qint64 size, qint64 mtime) {
  if (!isSafePath(folder) || !makeFolder(login, folder)) return 0;
  const QString base = localPath(login, Area::Files, folder);
  // For the root the prefix is empty, so paths become "/name" and not "//name".
  const QString prefix = folder == QLatin1String("/") ? QString() : folder;
  const QByteArray content(size, 'x');
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  const QByteArray l = login.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  // One transaction spans the whole loop, because SQLite would otherwise commit each row by
  // itself, which is far slower.
  exec("BEGIN");
  sqlite3_prepare_v2(
      db_, "INSERT OR REPLACE INTO entries(login, area, path, ver, size, mtime) VALUES(?, 'files', ?, 1, ?, ?)", -1,
      &stmt, nullptr);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    const QString name = bulkName(i);
    const int fd =
        ::open(QFile::encodeName(base + u'/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A file that cannot be opened, fully written or stamped with its time gets no row and is left
    // out of the returned count; the loop goes on with the next one.
    if (fd < 0) continue;
    const bool ok = ::write(fd, content.constData(), size_t(size)) == size && ::futimens(fd, times) == 0;
    ::close(fd);
    if (!ok) continue;
    const QByteArray path = (prefix + u'/' + name).toUtf8();
    // The login bytes outlive the loop and can be bound without a copy. The path bytes end with
    // each round, so SQLite has to copy them.
    sqlite3_bind_text(stmt, 1, l.constData(), int(l.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, path.constData(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, size);
    sqlite3_bind_int64(stmt, 4, mtime);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
    ++written;
  }
  sqlite3_finalize(stmt);
  exec("COMMIT");
  return written;
}

qint64 Store::seedTree(const QString& login, const QString& local, const QString& remote) {
  QString base = local;
  while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
  // The full local path is kept below the remote folder: "/src/data" seeded at "/Backup" ends up
  // as "/Backup/src/data/...".
  const QString prefix = remote == QLatin1String("/") ? QString() : remote;
  if (!base.startsWith(u'/') || !isSafePath(prefix + base) || !rawnames::stat(base).folder) return -1;
  const QByteArray l = login.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  exec("BEGIN");
  sqlite3_prepare_v2(
      db_, "INSERT OR REPLACE INTO entries(login, area, path, ver, size, mtime) VALUES(?, 'files', ?, 1, ?, ?)", -1,
      &stmt, nullptr);
  qint64 stored = 0, bytes = 0;
  // A stack of folders still to visit replaces recursion. A subfolder is pushed while its parent
  // is being read, so the parent has been made in the store by then.
  QStringList folders{base};
  while (!folders.isEmpty()) {
    const QString folder = folders.takeLast();
    // When a folder cannot be made, its whole subtree is skipped, as its subfolders are never
    // pushed.
    if (!makeFolder(login, prefix + folder)) continue;
    for (const QString& name : rawnames::entries(folder)) {
      const QString path = folder + u'/' + name;
      const rawnames::Info info = rawnames::stat(path);
      if (info.folder) {
        folders << path;
        continue;
      }
      const QString serverPath = prefix + path;
      const QString target = localPath(login, Area::Files, serverPath);
      // link() fails on an existing name. The old entry may also be a hard link to the local file
      // from an earlier seeding, and writing through it in the copy branch would truncate the
      // source.
      rawnames::removeFile(target);
      const QByteArray from = rawnames::encode(path), to = rawnames::encode(target);
      if (::link(from.constData(), to.constData()) != 0) {
        QFile in, out;
        if (!rawnames::openRead(in, path) || !rawnames::openWrite(out, target) || out.write(in.readAll()) != info.size)
          continue;
        // Closing first writes out what is still buffered; a write after setMtime would change the
        // modification time again.
        out.close();
        rawnames::setMtime(target, info.mtime);
      }
      const QByteArray p = serverPath.toUtf8();
      sqlite3_bind_text(stmt, 1, l.constData(), int(l.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, p.constData(), int(p.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, info.size);
      sqlite3_bind_int64(stmt, 4, info.mtime);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
      ++stored;
      bytes += info.size;
    }
  }
  sqlite3_finalize(stmt);
  addUsage(login, Area::Files, QStringLiteral("/"), bytes, int(stored));
  exec("COMMIT");
  return stored;
}

}  // namespace standin
