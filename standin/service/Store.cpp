/*
 * Keeps accounts and their files below one root folder: a JSON file per account, the contents in
 * one folder per area, and an SQLite index with version, size, time and mode. The disk decides
 * whether an item exists; the index adds what the disk does not tell, such as the version number.
 * Uploads are staged, then commitFile() moves them into place and turns the replaced live file
 * into a version. Trashing and putting back move a file together with its versions and thumbnails.
 * Index rows change through indexPut() and indexDrop(), which also keep the running totals in the
 * usage table, so new code should go through them too.
 */
#include "Store.h"

#include "../common/RawNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <functional>

#include <sqlite3.h>

namespace standin {
namespace {

// These strings are folder names on disk, keys in the index and the names areaNamed() accepts.
// Changing one would cut existing accounts off from their data. createAccount() and several SQL
// statements spell them out again.
QString areaName(Area area) {
  switch (area) {
    case Area::Files:
      return QStringLiteral("files");
    case Area::Versions:
      return QStringLiteral("versions");
    case Area::Thumbs:
      return QStringLiteral("thumbs");
    case Area::Trash:
      return QStringLiteral("trash");
    case Area::TrashVersions:
      return QStringLiteral("trash-versions");
    case Area::TrashThumbs:
      return QStringLiteral("trash-thumbs");
  }
  return {};
}

// A prepared statement that finalises itself.
class Statement {
 public:
  // If preparing fails, stmt_ stays null, and step() then returns false just as it does when there
  // is no row.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
  // SQLite take its own copy, which it needs because utf8 is gone when this returns. Returning the
  // object allows chained calls, even on a temporary.
  Statement& bind(int i, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, qint64 value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  // True means that a row is ready to read. An INSERT or DELETE that succeeds gives no row and so
  // returns false, which is why callers ignore the result for those.
  bool step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  // SQLite's text pointer lasts until the next step at most, so the text is copied out at once. A
  // NULL column reads as an empty string.
  QString text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The listing files the listing job writes at the account root: never counted.
bool isListingFile(Area area, const QString& path) {
  // Full paths are compared, so a "/docs/filelist.ldb" in a subfolder counts as usual. The
  // constructor's first summing excludes the same two paths in SQL; the two places must agree.
  return area == Area::Files &&
         (path == QLatin1String("/filelist.ldb") || path == QLatin1String("/filelist_final.ldb"));
}

// isThumbnail() and the query in rename() spell out the same suffixes, so a new one has to be
// added there as well.
const char* const kThumbSuffixes[] = {"_THINT", "_THSML"};

QStringList toStringList(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& item : value.toArray()) out.append(item.toString());
  return out;
}

}  // namespace

// The number is padded to at least three digits: version 2 of "/a.txt" is stored as
// "/a.txt_KVVER002", and version 1000 simply takes four. Only the name on disk carries the suffix;
// the index keeps the plain path and the number in its own column.
QString versionName(const QString& path, int version) {
  return path + QStringLiteral("_KVVER%1").arg(version, 3, 10, QLatin1Char('0'));
}

QJsonObject Account::toJson() const {
  // The keys must match those in fromJson(). The quota goes out as a double, which holds whole
  // numbers exactly up to 2^53.
  return QJsonObject{
      {"login", login},
      {"password", password},
      {"transferUser", transferUser},
      {"transferPassword", transferPassword},
      {"brand", brand},
      {"type", type},
      {"plan", plan},
      {"state", state},
      {"quota", double(quota)},
      {"emails", QJsonArray::fromStringList(emails)},
      {"contacts", QJsonArray::fromStringList(contacts)},
      {"enctype", enctype},
      {"privateKey", privateKey},
      {"configured", configured},
      {"windowsUser", windowsUser},
      {"created", created.toUTC().toString(Qt::ISODate)},
      {"mainHost", mainHost},
      {"quotaHost", quotaHost},
      {"webdavHost", webdavHost},
      {"transferHost", transferHost},
  };
}

// Fields read with a fallback keep the default of a new Account when the key is missing, so older
// or hand-written files still load. The others become empty or false.
Account Account::fromJson(const QJsonObject& o) {
  Account a;
  a.login = o.value("login").toString();
  a.password = o.value("password").toString();
  a.transferUser = o.value("transferUser").toString();
  a.transferPassword = o.value("transferPassword").toString();
  a.brand = o.value("brand").toString(a.brand);
  a.type = o.value("type").toString(a.type);
  a.plan = o.value("plan").toString(a.plan);
  a.state = o.value("state").toString(a.state);
  a.quota = qint64(o.value("quota").toDouble(double(a.quota)));
  a.emails = toStringList(o.value("emails"));
  a.contacts = toStringList(o.value("contacts"));
  a.enctype = o.value("enctype").toString(a.enctype);
  a.privateKey = o.value("privateKey").toString();
  a.configured = o.value("configured").toBool(a.configured);
  a.windowsUser = o.value("windowsUser").toBool(false);
  if (o.contains("created")) a.created = QDateTime::fromString(o.value("created").toString(), Qt::ISODate).toUTC();
  a.mainHost = o.value("mainHost").toString();
  a.quotaHost = o.value("quotaHost").toString();
  a.webdavHost = o.value("webdavHost").toString();
  a.transferHost = o.value("transferHost").toString();
  return a;
}

Store::Store(const QString& root) : root_(root) {
  // The folder has to exist before the database is opened: SQLite creates a missing file but not
  // the folder for it.
  QDir().mkpath(root_ + QStringLiteral("/accounts"));
  sqlite3_open((root_ + QStringLiteral("/index.sqlite")).toUtf8().constData(), &db_);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  // The version is part of the key, because the versions areas hold several rows for one path.
  // Folders get no rows; they exist on disk alone.
  exec("CREATE TABLE IF NOT EXISTS entries(login TEXT, area TEXT, path TEXT, ver INTEGER,"
       " size INTEGER, mtime INTEGER, mode INTEGER, PRIMARY KEY(login, area, path, ver))");
  // The permission bits a file was uploaded with (NULL: not known, e.g. seeded). An index from
  // before they were kept gets the column; its files count as not known.
  Statement modes(db_, "SELECT 1 FROM pragma_table_info('entries') WHERE name='mode'");
  if (!modes.step()) exec("ALTER TABLE entries ADD COLUMN mode INTEGER");
  // Running totals per account and area. An index from before they existed is summed once.
  Statement exists(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='usage'");
  // This has to be read before the CREATE below, after which the table is always there and an old
  // index could no longer be recognised.
  const bool hadUsage = exists.step();
  exec("CREATE TABLE IF NOT EXISTS usage(login TEXT, area TEXT, bytes INTEGER, files INTEGER,"
       " PRIMARY KEY(login, area))");
  // In a new index there is nothing to sum. The listing files are left out as in addUsage(); were
  // they summed here, later changes to them would never correct the total.
  if (!hadUsage)
    exec("INSERT OR REPLACE INTO usage SELECT login, area, SUM(size), COUNT(*) FROM entries"
         " WHERE NOT (area='files' AND path IN ('/filelist.ldb','/filelist_final.ldb')) GROUP BY login, area");
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) const { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

bool Store::createAccount(const Account& account, QString* error) {
  // The login becomes a folder name, so a slash or a leading dot is refused. This also rules out
  // "." and "..", and dot folders would be missing from the listing in accounts().
  if (account.login.isEmpty() || account.login.contains(u'/') || account.login.startsWith(u'.')) {
    *error = QStringLiteral("invalid login");
    return false;
  }
  // The parameter hides the method of the same name, hence the explicit this.
  if (this->account(account.login)) {
    *error = QStringLiteral("account exists");
    return false;
  }
  const QString folder = root_ + QStringLiteral("/accounts/") + account.login;
  for (const char* sub :
       {"files", "versions", "thumbs", "trash", "trash-versions", "trash-thumbs", "staging", "snapshots"})
    QDir().mkpath(folder + u'/' + QLatin1String(sub));
  return updateAccount(account);
}

// QSaveFile writes to a temporary file and replaces the old one on commit, so a failed write
// leaves the previous account data in place. The account's folder must already exist, which
// createAccount() sees to.
bool Store::updateAccount(const Account& account) {
  QSaveFile file(root_ + QStringLiteral("/accounts/") + account.login + QStringLiteral("/account.json"));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(account.toJson()).toJson());
  return file.commit();
}

std::optional<Account> Store::account(const QString& login) const {
  // An account is looked up by its folder, so a login with a slash could name a place elsewhere
  // and counts as unknown.
  if (login.isEmpty() || login.contains(u'/')) return std::nullopt;
  QFile file(root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/account.json"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return Account::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

// Loads the accounts and compares them one by one. If several share a transfer user, the first by
// folder name is returned.
std::optional<Account> Store::accountByTransferUser(const QString& user) const {
  for (const Account& a : accounts())
    if (a.effectiveTransferUser() == user) return a;
  return std::nullopt;
}

QList<Account> Store::accounts() const {
  QList<Account> out;
  const QStringList names =
      QDir(root_ + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // A folder without a readable account.json is passed over.
  for (const QString& name : names)
    if (auto a = account(name)) out.append(*a);
  return out;
}

bool Store::isSafePath(const QString& serverPath) {
  if (!serverPath.startsWith(u'/')) return false;
  // The file system reads a name only up to a NUL: "..", followed by a NUL and anything else,
  // would reach the folder above. A name never holds one, so no part with it is taken.
  if (serverPath.contains(QChar(u'\0'))) return false;
  // Whole parts are compared, so names such as "..." or "a..b" are allowed, and doubled slashes
  // are ignored. The root "/" passes as well; callers that need an item below it test for that
  // themselves.
  for (const QString& part : serverPath.split(u'/', Qt::SkipEmptyParts))
    if (part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

bool Store::isThumbnail(const QString& serverPath) {
  return serverPath.endsWith(QLatin1String("_THINT")) || serverPath.endsWith(QLatin1String("_THSML"));
}

std::optional<Area> Store::areaNamed(const QString& name) {
  // A new area must be added to this list as well, or its name will not be recognised.
  for (Area a : {Area::Files, Area::Versions, Area::Thumbs, Area::Trash, Area::TrashVersions, Area::TrashThumbs})
    if (areaName(a) == name) return a;
  return std::nullopt;
}

QString Store::areaFolder(const QString& login, Area area) const {
  return root_ + QStringLiteral("/accounts/") + login + u'/' + areaName(area);
}

// Joins the strings without checking them, so a path from a request has to pass isSafePath()
// first. The root maps to the area folder itself, without a trailing slash.
QString Store::localPath(const QString& login, Area area, const QString& serverPath) const {
  return serverPath == QLatin1String("/") ? areaFolder(login, area) : areaFolder(login, area) + serverPath;
}

QString Store::sourceFolder(const QString& login, const Source& source) const {
  // A snapshot number above 0 takes precedence and the area is then ignored; 0 stands for the
  // current data.
  if (source.snapshot > 0)
    return root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/snapshots/") +
           QString::number(source.snapshot);
  return areaFolder(login, source.area);
}

// Staging lies inside the account's own folder, next to the areas, so commitFile() can move a
// finished file into place by renaming it.
QString Store::stagingPath(const QString& login, const QString& id) const {
  return root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/staging/") + id;
}

// Adds signed differences to the totals and creates the row on first use. Replacing a 100-byte
// file with one of 150 makes two calls, -100 bytes and -1 file, then +150 and +1, a net change of
// 50 bytes and no files.
void Store::addUsage(const QString& login, Area area, const QString& path, qint64 bytes, int files) {
  if (isListingFile(area, path)) return;
  Statement(db_, "INSERT INTO usage VALUES(?,?,?,?) ON CONFLICT(login, area) DO UPDATE SET"
                 " bytes=bytes+excluded.bytes, files=files+excluded.files")
      .bind(1, login)
      .bind(2, areaName(area))
      .bind(3, bytes)
      .bind(4, qint64(files))
      .step();
}

// Writes one row and keeps the totals right even when it replaces a row with the same key: the old
// size is taken off before the new one is added. Any negative mode is stored as NULL, meaning not
// known.
void Store::indexPut(const QString& login, Area area, const QString& path, int version, qint64 size, qint64 mtime,
                     int mode) {
  Statement old(db_, "SELECT size FROM entries WHERE login=? AND area=? AND path=? AND ver=?");
  old.bind(1, login).bind(2, areaName(area)).bind(3, path).bind(4, version);
  if (old.step()) addUsage(login, area, path, -old.integer(0), -1);
  Statement put(db_, "INSERT OR REPLACE INTO entries(login, area, path, ver, size, mtime, mode)"
                     " VALUES(?,?,?,?,?,?,NULLIF(?, -1))");
  put.bind(1, login)
      .bind(2, areaName(area))
      .bind(3, path)
      .bind(4, version)
      .bind(5, size)
      .bind(6, mtime)
      .bind(7, qint64(mode < 0 ? -1 : mode));
  put.step();
  addUsage(login, area, path, size, 1);
}

// -1 stands both for a mode that is not known and for a missing row. indexPut() turns it back into
// NULL, so the result can be passed on as it is.
int Store::modeOf(const QString& login, Area area, const QString& path, int version) const {
  Statement s(db_, "SELECT IFNULL(mode, -1) FROM entries WHERE login=? AND area=? AND path=? AND ver=?");
  s.bind(1, login).bind(2, areaName(area)).bind(3, path).bind(4, version);
  return s.step() ? int(s.integer(0)) : -1;
}

void Store::indexDrop(const QString& login, Area area, const QString& path, int version) {
  Statement old(db_, "SELECT size FROM entries WHERE login=? AND area=? AND path=? AND ver=?");
  old.bind(1, login).bind(2, areaName(area)).bind(3, path).bind(4, version);
  // Without a row there is nothing to take off the totals, so dropping the same entry twice does
  // not count it twice.
  if (!old.step()) return;
  addUsage(login, area, path, -old.integer(0), -1);
  Statement(db_, "DELETE FROM entries WHERE login=? AND area=? AND path=? AND ver=?")
      .bind(1, login)
      .bind(2, areaName(area))
      .bind(3, path)
      .bind(4, version)
      .step();
}

// Suits the areas that hold one row per path; in the versions areas several rows would match, in
// no set order. 0 means that the index has no row, even if the file is on disk.
int Store::currentVersion(const QString& login, Area area, const QString& path) const {
  Statement s(db_, "SELECT ver FROM entries WHERE login=? AND area=? AND path=?");
  s.bind(1, login).bind(2, areaName(area)).bind(3, path);
  return s.step() ? int(s.integer(0)) : 0;
}

// Moves a staged file to its place and indexes it. A live file already there becomes a version
// first; in the other areas it is simply replaced. The source has to be closed and fully written,
// since its size is read from disk and it is then renamed away. The path is not checked here.
bool Store::commitFile(const QString& login, Area area, const QString& serverPath, const QString& source, qint64 mtime,
                       QString* error, int mode) {
  const QString target = localPath(login, area, serverPath);
  const rawnames::Info existing = rawnames::stat(target);
  if (existing.folder) {
    *error = QStringLiteral("is a folder");
    return false;
  }
  if (!rawnames::makePath(rawnames::parentOf(target))) {
    *error = QStringLiteral("cannot create folder");
    return false;
  }
  int version = 1;
  if (existing.exists && area == Area::Files) {
    // Every overwrite keeps the file it replaces as a version.
    const int old = std::max(1, currentVersion(login, area, serverPath));
    // A file without an index row counts as version 1. Overwriting version 3 of "/a.txt" moves it
    // to "/a.txt_KVVER003" in the versions area, and the new file becomes version 4.
    const QString kept = localPath(login, Area::Versions, versionName(serverPath, old));
    // Read before indexDrop() below deletes the row that holds it.
    const int keptMode = modeOf(login, area, serverPath, old);
    rawnames::makePath(rawnames::parentOf(kept));
    // Clears away a leftover under that version name so that the rename finds the place free.
    rawnames::removeFile(kept);
    if (rawnames::rename(target, kept))
      indexPut(login, Area::Versions, serverPath, old, existing.size, existing.mtime, keptMode);
    indexDrop(login, area, serverPath, old);
    version = old + 1;
  } else if (existing.exists) {
    rawnames::removeFile(target);
    indexDrop(login, area, serverPath, currentVersion(login, area, serverPath));
  }
  // The size is taken now because the staged name no longer exists after the rename. The time is
  // also set on the staged file, so the file already carries it when it appears at the target.
  const rawnames::Info staged = rawnames::stat(source);
  if (!staged.exists || !rawnames::setMtime(source, mtime)) {
    *error = QStringLiteral("staging file missing");
    return false;
  }
  if (!rawnames::rename(source, target)) {
    *error = QStringLiteral("cannot store file");
    return false;
  }
  indexPut(login, area, serverPath, version, staged.size, mtime, mode);
  return true;
}

bool Store::makeFolder(const QString& login, const QString& serverPath) {
  if (!isSafePath(serverPath)) return false;
  const QString target = localPath(login, Area::Files, serverPath);
  const rawnames::Info info = rawnames::stat(target);
  // Fails if a file already has this name. Nothing is indexed, as folders have no rows.
  return !(info.exists && !info.folder) && rawnames::makePath(target);
}

bool Store::seedFile(const QString& login, const QString& serverPath, const QByteArray& content, qint64 mtime,
                     QString* error) {
  if (!isSafePath(serverPath) || serverPath == QLatin1String("/")) {
    *error = QStringLiteral("invalid path");
    return false;
  }
  // All seeds of an account share this one staging name, so they have to run one after another.
  const QString staging = stagingPath(login, QStringLiteral("seed"));
  QFile file(staging);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    *error = QStringLiteral("cannot write");
    return false;
  }
  // Closing writes out what is still buffered; commitFile() reads the size from disk and would
  // otherwise record too little.
  file.close();
  return commitFile(login, Area::Files, serverPath, staging, mtime, error, -1);
}

std::optional<StoredFile> Store::stat(const QString& login, Area area, const QString& serverPath) const {
  return stat(login, Source{area, 0}, serverPath);
}

// Existence, size and time come from the disk; version and mode come from the index and are looked
// up for files only. For the root, the plain folder is used without a trailing slash.
std::optional<StoredFile> Store::stat(const QString& login, const Source& source, const QString& serverPath) const {
  const QString folder = sourceFolder(login, source);
  const rawnames::Info info = rawnames::stat(serverPath == QLatin1String("/") ? folder : folder + serverPath);
  if (!info.exists) return std::nullopt;
  StoredFile f;
  f.path = serverPath;
  f.folder = info.folder;
  f.size = info.size;
  f.mtime = info.mtime;
  // Snapshot files have no index rows, so they are all given version 1.
  if (!f.folder) f.version = source.snapshot > 0 ? 1 : currentVersion(login, source.area, serverPath);
  // A snapshot copies the current files: its files have the current files' modes.
  if (!f.folder && source.snapshot > 0)
    f.mode = modeOf(login, Area::Files, serverPath, currentVersion(login, Area::Files, serverPath));
  else if (!f.folder)
    f.mode = modeOf(login, source.area, serverPath, f.version);
  return f;
}

QList<StoredFile> Store::children(const QString& login, const QString& folder) const {
  QList<StoredFile> out;
  const QString prefix = folder == QLatin1String("/") ? QString() : folder;
  // Lists one level. An item that disappears between listing and stat is left out.
  for (const QString& name : rawnames::entries(localPath(login, Area::Files, folder)))
    if (auto f = stat(login, Area::Files, prefix + u'/' + name)) out.append(*f);
  return out;
}

// Lists everything below a folder, but not the folder itself. Each folder comes before its
// contents, which trashItems() and takeSnapshot() rely on. Modes are not filled in; stat()
// provides those.
QList<StoredFile> Store::tree(const QString& login, const Source& source, const QString& folder) const {
  // Versions of the area in one query rather than one per file.
  QHash<QString, int> versions;
  if (source.snapshot == 0) {
    // The closing slash keeps "/ab/x" out when "/a" is listed. Comparing with substr instead of
    // LIKE means that % and _ in names are ordinary characters.
    const QString prefix = folder == QLatin1String("/") ? QStringLiteral("/") : folder + u'/';
    Statement s(db_, "SELECT path, ver FROM entries WHERE login=? AND area=? AND substr(path, 1, ?)=?");
    s.bind(1, login).bind(2, areaName(source.area)).bind(3, qint64(prefix.size())).bind(4, prefix);
    while (s.step()) versions.insert(s.text(0), int(s.integer(1)));
  }
  QList<StoredFile> out;
  const QString base = sourceFolder(login, source);
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const QString&)> walk = [&](const QString& serverFolder) {
    const QString prefix = serverFolder == QLatin1String("/") ? QString() : serverFolder;
    const QString disk = serverFolder == QLatin1String("/") ? base : base + serverFolder;
    for (const QString& name : rawnames::entries(disk)) {
      const QString path = prefix + u'/' + name;
      const rawnames::Info info = rawnames::stat(disk + u'/' + name);
      if (!info.exists) continue;
      // Folders get version 0. A live file without an index row gets 1, the same value
      // commitFile() assumes when it is overwritten.
      out.append(StoredFile{path, info.size, info.mtime,
                            info.folder           ? 0
                            : source.snapshot > 0 ? 1
                                                  : versions.value(path, 1),
                            info.folder});
      if (info.folder) walk(path);
    }
  };
  walk(folder);
  return out;
}

// Returns the replaced versions from the index, newest first, under the plain path. The current
// file is not among them.
QList<StoredFile> Store::versionsOf(const QString& login, const QString& serverPath) const {
  QList<StoredFile> out;
  Statement s(db_, "SELECT ver, size, mtime FROM entries WHERE login=? AND area='versions' AND path=?"
                   " ORDER BY ver DESC");
  s.bind(1, login).bind(2, serverPath);
  while (s.step()) out.append(StoredFile{serverPath, s.integer(1), s.integer(2), int(s.integer(0)), false});
  return out;
}

// Reads the index alone, so folders and files without a row do not appear.
QList<StoredFile> Store::dump(const QString& login, Area area) const {
  QList<StoredFile> out;
  Statement s(db_, "SELECT path, ver, size, mtime FROM entries WHERE login=? AND area=? ORDER BY path, ver");
  s.bind(1, login).bind(2, areaName(area));
  while (s.step()) out.append(StoredFile{s.text(0), s.integer(2), s.integer(3), int(s.integer(1)), false});
  return out;
}

// Renames the item on disk, then brings its thumbnails, versions and index rows along. An existing
// target is never replaced. The result covers the item itself; moves of thumbnails and versions
// are not reported.
Store::RenameResult Store::rename(const QString& login, Area area, const QString& from, const QString& to) {
  const QString source = localPath(login, area, from), target = localPath(login, area, to);
  if (from == QLatin1String("/") || !rawnames::exists(source)) return RenameResult::Missing;
  if (rawnames::exists(target)) return RenameResult::TargetExists;
  // A folder cannot move into itself: "/a" to "/a/b" fails here, while "/a" to "/ab" is fine
  // thanks to the added slash.
  if (to.startsWith(from + u'/') || !rawnames::makePath(rawnames::parentOf(target)) ||
      !rawnames::rename(source, target))
    return RenameResult::Failed;
  // Re-key the index rows of the item and everything below it, versions included. A file's
  // thumbnails, and a folder's, live in their own area under the same paths and move along.
  QList<Area> areas{area};
  if (area == Area::Files) {
    areas.append(Area::Versions);
    // The empty suffix covers a folder: its thumbnails lie in a folder of the same path in their
    // area and move with it in one rename. The other suffixes cover a single file.
    QStringList thumbs{QString()};
    for (const char* suffix : kThumbSuffixes) thumbs.append(QLatin1String(suffix));
    for (const QString& suffix : thumbs) {
      const QString thumbFrom = localPath(login, Area::Thumbs, from + suffix);
      if (!rawnames::exists(thumbFrom)) continue;
      const QString thumbTo = localPath(login, Area::Thumbs, to + suffix);
      rawnames::makePath(rawnames::parentOf(thumbTo));
      rawnames::rename(thumbFrom, thumbTo);
    }
    areas.append(Area::Thumbs);
  }
  for (Area a : areas) {
    QList<StoredFile> moved;
    // Picks the item's own rows, those below it and its two thumbnails. The rows are gathered in a
    // list first, as the loop below deletes and inserts in the same table.
    Statement s(db_, "SELECT path, ver, size, mtime FROM entries WHERE login=? AND area=? AND"
                     " (path=? OR substr(path, 1, ?)=? OR path IN (?, ?))");
    s.bind(1, login)
        .bind(2, areaName(a))
        .bind(3, from)
        .bind(4, qint64(from.size() + 1))
        .bind(5, from + u'/')
        .bind(6, from + QStringLiteral("_THINT"))
        .bind(7, from + QStringLiteral("_THSML"));
    while (s.step()) moved.append(StoredFile{s.text(0), s.integer(2), s.integer(3), int(s.integer(1)), false});
    for (const StoredFile& f : moved) {
      // Swaps the front of the path and keeps the rest. Renaming "/a" to "/b" turns "/a/x.txt"
      // into "/b/x.txt" and "/a_THINT" into "/b_THINT".
      const QString newPath = to + f.path.mid(from.size());
      // Version files are moved one by one, since their names on disk carry the number. The files
      // of the other areas have already moved with the renames above.
      if (a == Area::Versions) {
        const QString oldFile = localPath(login, a, versionName(f.path, f.version));
        const QString newFile = localPath(login, a, versionName(newPath, f.version));
        rawnames::makePath(rawnames::parentOf(newFile));
        rawnames::rename(oldFile, newFile);
      }
      // The mode has to be read before the row is dropped.
      const int mode = modeOf(login, a, f.path, f.version);
      indexDrop(login, a, f.path, f.version);
      indexPut(login, a, newPath, f.version, f.size, f.mtime, mode);
    }
  }
  return RenameResult::Done;
}

// Changes the index alone; the caller moves the file on disk. Version, size, time and mode stay
// the same, and the totals pass from one area to the other. Nothing happens if there is no row.
void Store::moveIndexed(const QString& login, Area from, Area to, const QString& path, int version) {
  Statement s(db_, "SELECT size, mtime FROM entries WHERE login=? AND area=? AND path=? AND ver=?");
  s.bind(1, login).bind(2, areaName(from)).bind(3, path).bind(4, version);
  if (!s.step()) return;
  const qint64 size = s.integer(0), mtime = s.integer(1);
  const int mode = modeOf(login, from, path, version);
  indexDrop(login, from, path, version);
  indexPut(login, to, path, version, size, mtime, mode);
}

void Store::removeEmptyParents(const QString& login, Area area, const QString& serverPath) {
  // Climbs from the nearest parent and stops at the first folder that cannot be removed. The loop
  // ends before "/", so the area folder itself remains.
  for (QString p = rawnames::parentOf(serverPath); p != QLatin1String("/"); p = rawnames::parentOf(p))
    if (!rawnames::removeFolder(localPath(login, area, p))) break;
}

// Moves one file between the live areas and the trash areas, in the direction given by toTrash,
// with its versions and thumbnails. False means that the file itself could not be moved, and then
// its companions stay where they are. Once the file has moved, the result is true.
bool Store::moveWithCompanions(const QString& login, const QString& path, bool toTrash, QStringList* thumbsMoved) {
  const Area files = toTrash ? Area::Files : Area::Trash;
  const Area target = toTrash ? Area::Trash : Area::Files;
  const QString destination = localPath(login, target, path);
  // A file deleted again replaces the one the trash held.
  if (toTrash) purgeWithCompanions(login, path, nullptr);
  if (!rawnames::makePath(rawnames::parentOf(destination)) ||
      !rawnames::rename(localPath(login, files, path), destination))
    return false;
  // The version is looked up in the area the file comes from, because its row is still there until
  // this call moves it.
  moveIndexed(login, files, target, path, currentVersion(login, files, path));
  const Area versionsFrom = toTrash ? Area::Versions : Area::TrashVersions;
  const Area versionsTo = toTrash ? Area::TrashVersions : Area::Versions;
  Statement s(db_, "SELECT ver FROM entries WHERE login=? AND area=? AND path=?");
  s.bind(1, login).bind(2, areaName(versionsFrom)).bind(3, path);
  QList<int> versions;
  while (s.step()) versions.append(int(s.integer(0)));
  // The numbers were collected beforehand because moveIndexed() takes rows out of the area the
  // query reads.
  for (int v : versions) {
    const QString to = localPath(login, versionsTo, versionName(path, v));
    rawnames::makePath(rawnames::parentOf(to));
    rawnames::rename(localPath(login, versionsFrom, versionName(path, v)), to);
    moveIndexed(login, versionsFrom, versionsTo, path, v);
    removeEmptyParents(login, versionsFrom, versionName(path, v));
  }
  const Area thumbsFrom = toTrash ? Area::Thumbs : Area::TrashThumbs;
  const Area thumbsTo = toTrash ? Area::TrashThumbs : Area::Thumbs;
  for (const char* suffix : kThumbSuffixes) {
    const QString thumb = path + QLatin1String(suffix);
    if (!rawnames::exists(localPath(login, thumbsFrom, thumb))) continue;
    const QString to = localPath(login, thumbsTo, thumb);
    rawnames::makePath(rawnames::parentOf(to));
    // A thumbnail left at the destination by an earlier file of this name makes way for the one
    // that belongs to this file.
    rawnames::removeFile(to);
    rawnames::rename(localPath(login, thumbsFrom, thumb), to);
    moveIndexed(login, thumbsFrom, thumbsTo, thumb, currentVersion(login, thumbsFrom, thumb));
    removeEmptyParents(login, thumbsFrom, thumb);
    // Tells trashItems() which thumbnails are gone already. Callers that do not need this pass
    // null.
    if (thumbsMoved) thumbsMoved->append(thumb);
  }
  // Emptied folders of the trash go; those of the live files stay, as the user left them.
  if (!toTrash) removeEmptyParents(login, Area::Trash, path);
  return true;
}

// Deletes a trashed file for good, with its versions and thumbnails. It may be called when the
// trash holds nothing under this path, as happens before each move to the trash; the steps then
// find nothing to do.
void Store::purgeWithCompanions(const QString& login, const QString& path, QStringList* thumbsMoved) {
  if (rawnames::removeFile(localPath(login, Area::Trash, path))) removeEmptyParents(login, Area::Trash, path);
  // Runs even if no file was on disk, so a row left without its file goes as well.
  indexDrop(login, Area::Trash, path, currentVersion(login, Area::Trash, path));
  Statement s(db_, "SELECT ver FROM entries WHERE login=? AND area='trash-versions' AND path=?");
  s.bind(1, login).bind(2, path);
  QList<int> versions;
  while (s.step()) versions.append(int(s.integer(0)));
  for (int v : versions) {
    rawnames::removeFile(localPath(login, Area::TrashVersions, versionName(path, v)));
    indexDrop(login, Area::TrashVersions, path, v);
    removeEmptyParents(login, Area::TrashVersions, versionName(path, v));
  }
  for (const char* suffix : kThumbSuffixes) {
    const QString thumb = path + QLatin1String(suffix);
    if (!rawnames::removeFile(localPath(login, Area::TrashThumbs, thumb))) continue;
    indexDrop(login, Area::TrashThumbs, thumb, currentVersion(login, Area::TrashThumbs, thumb));
    removeEmptyParents(login, Area::TrashThumbs, thumb);
    if (thumbsMoved) thumbsMoved->append(thumb);
  }
}

// With purge off, items move from the live files to the trash; with purge on, they are deleted
// from the trash. One bad path does not stop the rest: it is reported as Missing and the loop goes
// on. A file named twice is therefore Missing the second time.
QList<ItemOutcome> Store::trashItems(const QString& login, const QStringList& paths, bool purge) {
  QList<ItemOutcome> out;
  QStringList thumbsGone;  // thumbnails that already went with their files
  const Area from = purge ? Area::Trash : Area::Files;
  const Area thumbArea = purge ? Area::TrashThumbs : Area::Thumbs;
  auto removeOne = [&](const QString& path) {
    if (purge)
      purgeWithCompanions(login, path, &thumbsGone);
    else
      moveWithCompanions(login, path, true, &thumbsGone);
    out.append({ItemOutcome::Deleted, path});
  };
  for (const QString& path : paths) {
    // The root is refused too, so a request cannot clear a whole area through it.
    if (!isSafePath(path) || path == QLatin1String("/")) {
      out.append({ItemOutcome::Missing, path});
      continue;
    }
    // A thumbnail named on its own is deleted outright in both modes and adds no outcome. If its
    // file came earlier in the list, it has already gone along and is skipped quietly; otherwise a
    // thumbnail that is not there is Missing.
    if (isThumbnail(path)) {
      const QString file = localPath(login, thumbArea, path);
      if (rawnames::removeFile(file)) {
        indexDrop(login, thumbArea, path, currentVersion(login, thumbArea, path));
        removeEmptyParents(login, thumbArea, path);
      } else if (!thumbsGone.contains(path)) {
        out.append({ItemOutcome::Missing, path});
      }
      continue;
    }
    const rawnames::Info info = rawnames::stat(localPath(login, from, path));
    if (!info.exists) {
      out.append({ItemOutcome::Missing, path});
    } else if (!info.folder) {
      removeOne(path);
    } else {
      // Each file below, then each folder (contents before the folder holding them).
      const QList<StoredFile> below = tree(login, Source{from, 0}, path);
      // The list was taken before anything is removed, so the changes on disk do not disturb the
      // walk. Each file goes through removeOne(), so its versions and thumbnails follow it.
      for (const StoredFile& f : below)
        if (!f.folder) removeOne(f.path);
      // Putting each folder in front reverses the order of tree(): "/p/a" and "/p/a/b" become
      // "/p/a/b", "/p/a", and "/p" itself is added last.
      QStringList folders;
      for (const StoredFile& f : below)
        if (f.folder) folders.prepend(f.path);
      folders.append(path);
      for (const QString& folder : folders) {
        // When purging, emptied folders may already have been removed along with their files; they
        // are still reported. The trailing slash marks the outcome as a folder.
        rawnames::removeTree(localPath(login, from, folder));
        out.append({ItemOutcome::Deleted, folder + u'/'});
      }
    }
  }
  return out;
}

// Takes single files back out of the trash with their versions and thumbnails. A folder, an
// unknown path or a live item of the same name gives Failed, so nothing current is overwritten.
QList<ItemOutcome> Store::putBack(const QString& login, const QStringList& paths) {
  QList<ItemOutcome> out;
  for (const QString& path : paths) {
    const bool safe = isSafePath(path) && path != QLatin1String("/");
    const rawnames::Info inTrash = safe ? rawnames::stat(localPath(login, Area::Trash, path)) : rawnames::Info{};
    // The move stands last in the condition, so it runs once all the checks before it have passed.
    if (!inTrash.exists || inTrash.folder || rawnames::exists(localPath(login, Area::Files, path)) ||
        !moveWithCompanions(login, path, false, nullptr)) {
      out.append({ItemOutcome::Failed, path});
      continue;
    }
    out.append({ItemOutcome::Moved, path});
  }
  return out;
}

// Versions and trashed files count towards the used space; thumbnails and the listing files do
// not. An account without totals yet yields 0, because COALESCE replaces the NULL that SUM gives
// for no rows.
qint64 Store::usedBytes(const QString& login) const {
  Statement s(db_, "SELECT COALESCE(SUM(bytes),0) FROM usage WHERE login=? AND area IN"
                   " ('files','versions','trash','trash-versions')");
  s.bind(1, login);
  return s.step() ? s.integer(0) : 0;
}

// Counts live files, without versions or trash.
qint64 Store::fileCount(const QString& login) const {
  Statement s(db_, "SELECT COALESCE(SUM(files),0) FROM usage WHERE login=? AND area='files'");
  s.bind(1, login);
  return s.step() ? s.integer(0) : 0;
}

// Copies the live files into a new snapshot folder and returns its number, the lowest one free
// from 1 up. If 1 and 3 exist, the new one is 2. Versions, thumbnails and trash are not copied,
// and nothing is added to the index or the totals.
int Store::takeSnapshot(const QString& login) {
  const QString base = root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/snapshots");
  int n = 1;
  while (QFileInfo::exists(base + u'/' + QString::number(n))) ++n;
  const QString target = base + u'/' + QString::number(n);
  rawnames::makePath(target);
  const QString files = areaFolder(login, Area::Files);
  for (const StoredFile& f : tree(login, Source{}, QStringLiteral("/"))) {
    const QString copy = target + f.path;
    if (f.folder) {
      rawnames::makePath(copy);
      continue;
    }
    QFile in, out;
    // A file that cannot be opened is left out and the snapshot carries on.
    if (!rawnames::openRead(in, files + f.path) || !rawnames::openWrite(out, copy)) continue;
    while (!in.atEnd()) out.write(in.read(1 << 20));
    // Closed before the time is set, since a late write from the buffer would change it again. The
    // copy is made read-only last.
    out.close();
    rawnames::setMtime(copy, f.mtime);
    ::chmod(rawnames::encode(copy).constData(), 0400);
  }
  return n;
}

bool Store::hasSnapshot(const QString& login, int n) const {
  // Numbers below 1 have to be refused first: for them sourceFolder() returns the live files
  // folder, which would look like an existing snapshot.
  return n > 0 && rawnames::stat(sourceFolder(login, Source{Area::Files, n})).folder;
}

}  // namespace standin
