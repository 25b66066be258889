#include "Store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <sqlite3.h>

namespace standin {
namespace {

QString areaName(Area area) {
  switch (area) {
    case Area::Files: return QStringLiteral("files");
    case Area::Versions: return QStringLiteral("versions");
    case Area::Thumbs: return QStringLiteral("thumbs");
  }
  return {};
}

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& bind(int i, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, qint64 value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  bool step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  QString text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

QStringList toStringList(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& item : value.toArray()) out.append(item.toString());
  return out;
}

}  // namespace

QString versionName(const QString& path, int version) {
  return path + QStringLiteral("_KVVER%1").arg(version, 3, 10, QLatin1Char('0'));
}

QJsonObject Account::toJson() const {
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
  if (o.contains("created"))
    a.created = QDateTime::fromString(o.value("created").toString(), Qt::ISODate).toUTC();
  a.mainHost = o.value("mainHost").toString();
  a.quotaHost = o.value("quotaHost").toString();
  a.webdavHost = o.value("webdavHost").toString();
  a.transferHost = o.value("transferHost").toString();
  return a;
}

Store::Store(const QString& root) : root_(root) {
  QDir().mkpath(root_ + QStringLiteral("/accounts"));
  sqlite3_open((root_ + QStringLiteral("/index.sqlite")).toUtf8().constData(), &db_);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("CREATE TABLE IF NOT EXISTS entries(login TEXT, area TEXT, path TEXT, ver INTEGER,"
       " size INTEGER, mtime INTEGER, PRIMARY KEY(login, area, path, ver))");
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) const { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

bool Store::createAccount(const Account& account, QString* error) {
  if (account.login.isEmpty() || account.login.contains(u'/') || account.login.startsWith(u'.')) {
    *error = QStringLiteral("invalid login");
    return false;
  }
  if (this->account(account.login)) {
    *error = QStringLiteral("account exists");
    return false;
  }
  const QString folder = root_ + QStringLiteral("/accounts/") + account.login;
  for (const char* sub : {"files", "versions", "thumbs", "staging", "snapshots"})
    QDir().mkpath(folder + u'/' + QLatin1String(sub));
  return updateAccount(account);
}

bool Store::updateAccount(const Account& account) {
  QSaveFile file(root_ + QStringLiteral("/accounts/") + account.login + QStringLiteral("/account.json"));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(account.toJson()).toJson());
  return file.commit();
}

std::optional<Account> Store::account(const QString& login) const {
  if (login.isEmpty() || login.contains(u'/')) return std::nullopt;
  QFile file(root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/account.json"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return Account::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

std::optional<Account> Store::accountByTransferUser(const QString& user) const {
  for (const Account& a : accounts())
    if (a.effectiveTransferUser() == user) return a;
  return std::nullopt;
}

QList<Account> Store::accounts() const {
  QList<Account> out;
  const QStringList names =
      QDir(root_ + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names)
    if (auto a = account(name)) out.append(*a);
  return out;
}

bool Store::isSafePath(const QString& serverPath) {
  if (!serverPath.startsWith(u'/')) return false;
  for (const QString& part : serverPath.split(u'/', Qt::SkipEmptyParts))
    if (part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

QString Store::areaFolder(const QString& login, Area area) const {
  return root_ + QStringLiteral("/accounts/") + login + u'/' + areaName(area);
}

QString Store::localPath(const QString& login, Area area, const QString& serverPath) const {
  return serverPath == QLatin1String("/") ? areaFolder(login, area) : areaFolder(login, area) + serverPath;
}

QString Store::stagingPath(const QString& login, const QString& id) const {
  return root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/staging/") + id;
}

void Store::indexPut(const QString& login, Area area, const QString& path, int version, qint64 size,
                     qint64 mtime) {
  Statement(db_, "INSERT OR REPLACE INTO entries VALUES(?,?,?,?,?,?)")
      .bind(1, login).bind(2, areaName(area)).bind(3, path).bind(4, version).bind(5, size)
      .bind(6, mtime).step();
}

void Store::indexDrop(const QString& login, Area area, const QString& path, int version) {
  Statement(db_, "DELETE FROM entries WHERE login=? AND area=? AND path=? AND ver=?")
      .bind(1, login).bind(2, areaName(area)).bind(3, path).bind(4, version).step();
}

int Store::currentVersion(const QString& login, Area area, const QString& path) const {
  Statement s(db_, "SELECT ver FROM entries WHERE login=? AND area=? AND path=?");
  s.bind(1, login).bind(2, areaName(area)).bind(3, path);
  return s.step() ? int(s.integer(0)) : 0;
}

bool Store::commitFile(const QString& login, Area area, const QString& serverPath,
                       const QString& source, qint64 mtime, QString* error) {
  const QString target = localPath(login, area, serverPath);
  const QFileInfo existing(target);
  if (existing.isDir()) {
    *error = QStringLiteral("is a folder");
    return false;
  }
  if (!QDir().mkpath(existing.path())) {
    *error = QStringLiteral("cannot create folder");
    return false;
  }
  int version = 1;
  if (existing.exists() && area == Area::Files) {
    const int old = std::max(1, currentVersion(login, area, serverPath));
    const QString kept = localPath(login, Area::Versions, versionName(serverPath, old));
    QDir().mkpath(QFileInfo(kept).path());
    QFile::remove(kept);
    if (QFile::rename(target, kept)) {
      indexPut(login, Area::Versions, serverPath, old, existing.size(),
               existing.lastModified().toSecsSinceEpoch());
    }
    indexDrop(login, area, serverPath, old);
    version = old + 1;
  } else if (existing.exists()) {
    QFile::remove(target);
    indexDrop(login, area, serverPath, currentVersion(login, area, serverPath));
  }
  QFile file(source);
  if (!file.open(QIODevice::ReadWrite)) {
    *error = QStringLiteral("staging file missing");
    return false;
  }
  file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime);
  const qint64 size = file.size();
  file.close();
  if (!QFile::rename(source, target)) {
    *error = QStringLiteral("cannot store file");
    return false;
  }
  indexPut(login, area, serverPath, version, size, mtime);
  return true;
}

bool Store::makeFolder(const QString& login, const QString& serverPath) {
  if (!isSafePath(serverPath)) return false;
  const QString target = localPath(login, Area::Files, serverPath);
  return !QFileInfo(target).isFile() && QDir().mkpath(target);
}

bool Store::seedFile(const QString& login, const QString& serverPath, const QByteArray& content,
                     qint64 mtime, QString* error) {
  if (!isSafePath(serverPath) || serverPath == QLatin1String("/")) {
    *error = QStringLiteral("invalid path");
    return false;
  }
  const QString staging = stagingPath(login, QStringLiteral("seed"));
  QFile file(staging);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    *error = QStringLiteral("cannot write");
    return false;
  }
  file.close();
  return commitFile(login, Area::Files, serverPath, staging, mtime, error);
}

std::optional<StoredFile> Store::stat(const QString& login, Area area, const QString& serverPath) const {
  const QFileInfo info(localPath(login, area, serverPath));
  if (!info.exists()) return std::nullopt;
  StoredFile f;
  f.path = serverPath;
  f.folder = info.isDir();
  f.size = f.folder ? 0 : info.size();
  f.mtime = info.lastModified().toSecsSinceEpoch();
  f.version = f.folder ? 0 : currentVersion(login, area, serverPath);
  return f;
}

QList<StoredFile> Store::children(const QString& login, const QString& folder) const {
  QList<StoredFile> out;
  const QDir dir(localPath(login, Area::Files, folder));
  const QString prefix = folder == QLatin1String("/") ? QString() : folder;
  const QStringList names =
      dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names)
    if (auto f = stat(login, Area::Files, prefix + u'/' + name)) out.append(*f);
  return out;
}

QList<StoredFile> Store::versionsOf(const QString& login, const QString& serverPath) const {
  QList<StoredFile> out;
  Statement s(db_, "SELECT ver, size, mtime FROM entries WHERE login=? AND area='versions' AND path=?"
                   " ORDER BY ver DESC");
  s.bind(1, login).bind(2, serverPath);
  while (s.step()) out.append(StoredFile{serverPath, s.integer(1), s.integer(2), int(s.integer(0)), false});
  return out;
}

QList<StoredFile> Store::dump(const QString& login, Area area) const {
  QList<StoredFile> out;
  Statement s(db_, "SELECT path, ver, size, mtime FROM entries WHERE login=? AND area=? ORDER BY path, ver");
  s.bind(1, login).bind(2, areaName(area));
  while (s.step()) out.append(StoredFile{s.text(0), s.integer(2), s.integer(3), int(s.integer(1)), false});
  return out;
}

Store::RenameResult Store::rename(const QString& login, Area area, const QString& from, const QString& to) {
  const QString source = localPath(login, area, from), target = localPath(login, area, to);
  if (from == QLatin1String("/") || !QFileInfo::exists(source)) return RenameResult::Missing;
  if (QFileInfo::exists(target)) return RenameResult::TargetExists;
  if (to.startsWith(from + u'/') || !QDir().mkpath(QFileInfo(target).path()) ||
      !QDir().rename(source, target))
    return RenameResult::Failed;
  // Re-key the index rows of the item and everything below it, versions included. A folder's
  // thumbnails live in their own area under the same paths and move along.
  QList<Area> areas{area};
  if (area == Area::Files) {
    areas.append(Area::Versions);
    const QString thumbs = localPath(login, Area::Thumbs, from);
    if (QFileInfo(thumbs).isDir()) {
      const QString thumbsTarget = localPath(login, Area::Thumbs, to);
      QDir().mkpath(QFileInfo(thumbsTarget).path());
      if (QDir().rename(thumbs, thumbsTarget)) areas.append(Area::Thumbs);
    }
  }
  for (Area a : areas) {
    QList<StoredFile> moved;
    Statement s(db_, "SELECT path, ver, size, mtime FROM entries WHERE login=? AND area=? AND"
                     " (path=? OR substr(path, 1, ?)=?)");
    s.bind(1, login).bind(2, areaName(a)).bind(3, from).bind(4, qint64(from.size() + 1)).bind(5, from + u'/');
    while (s.step()) moved.append(StoredFile{s.text(0), s.integer(2), s.integer(3), int(s.integer(1)), false});
    for (const StoredFile& f : moved) {
      const QString newPath = to + f.path.mid(from.size());
      if (a == Area::Versions) {
        const QString oldFile = localPath(login, a, versionName(f.path, f.version));
        const QString newFile = localPath(login, a, versionName(newPath, f.version));
        QDir().mkpath(QFileInfo(newFile).path());
        QFile::rename(oldFile, newFile);
      }
      indexDrop(login, a, f.path, f.version);
      indexPut(login, a, newPath, f.version, f.size, f.mtime);
    }
  }
  return RenameResult::Done;
}

qint64 Store::usedBytes(const QString& login) const {
  Statement s(db_, "SELECT COALESCE(SUM(size),0) FROM entries WHERE login=? AND area IN ('files','versions')"
                   " AND path NOT IN ('/filelist.ldb','/filelist_final.ldb')");
  s.bind(1, login);
  return s.step() ? s.integer(0) : 0;
}

qint64 Store::fileCount(const QString& login) const {
  Statement s(db_, "SELECT COUNT(*) FROM entries WHERE login=? AND area='files'"
                   " AND path NOT IN ('/filelist.ldb','/filelist_final.ldb')");
  s.bind(1, login);
  return s.step() ? s.integer(0) : 0;
}

int Store::takeSnapshot(const QString& login) {
  const QString base = root_ + QStringLiteral("/accounts/") + login + QStringLiteral("/snapshots");
  int n = 1;
  while (QFileInfo::exists(base + u'/' + QString::number(n))) ++n;
  const QString source = areaFolder(login, Area::Files);
  const QString target = base + u'/' + QString::number(n);
  QDir().mkpath(target);
  QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString copy = target + path.mid(source.size());
    if (info.isDir()) {
      QDir().mkpath(copy);
    } else {
      QDir().mkpath(QFileInfo(copy).path());
      QFile::copy(path, copy);
      QFile f(copy);
      f.open(QIODevice::ReadWrite);
      f.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
      f.setPermissions(QFileDevice::ReadOwner);
    }
  }
  return n;
}

}  // namespace standin
