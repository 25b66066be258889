#pragma once
// The account store, owned by the service alone. Per account: its settings (account.json) and
// four file areas below the account folder:
//   files/    current files, at their server paths, with their modification times
//   versions/ earlier versions, "<path>_KVVER<nnn>"
//   thumbs/   thumbnails ("<path>_THINT", "<path>_THSML"), never listed or counted
//   trash/, trash-versions/, trash-thumbs/  deleted TAV items under their original paths
//   snapshots/<n>/  read-only copies of files/ (classic)
//   staging/  uploads in progress; a file reaches files/ only by one rename at commit
// plus a SQLite index (index.sqlite) of every stored file's size, version and time, and running
// totals per area from which quota and file counts are read.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace standin {

struct Account {
  QString login, password;
  QString transferUser, transferPassword;     // classic "VUDIZUV" accounts map to other credentials
  QString brand = QStringLiteral("vudizuv");  // "vudizuv" or "derivud"
  QString type = QStringLiteral("KVSYNC");    // "KVWIN", "VUDIZUV" or "KVSYNC"
  QString plan = QStringLiteral("Personal");
  QString state = QStringLiteral("A");  // "A", "C", "E" or "M"
  qint64 quota = 10737418240;           // bytes
  QStringList emails, contacts;
  QString enctype = QStringLiteral("DEFAULT");  // "DEFAULT" or "PRIVATE"
  QString privateKey;
  bool configured = true;
  bool windowsUser = false;
  QDateTime created = QDateTime(QDate(2011, 3, 1), QTime(12, 0), Qt::UTC);
  // Hosts the sign-in reply names (empty: the service's defaults).
  QString mainHost, quotaHost, webdavHost, transferHost;

  bool isTav() const { return type == QLatin1String("KVSYNC"); }
  QString effectiveTransferUser() const { return transferUser.isEmpty() ? login : transferUser; }
  QString effectiveTransferPassword() const { return transferPassword.isEmpty() ? password : transferPassword; }
  QJsonObject toJson() const;
  static Account fromJson(const QJsonObject& object);
};

struct StoredFile {
  QString path;  // server path, "/Docs/a.txt"
  qint64 size = 0;
  qint64 mtime = 0;  // seconds since the epoch
  int version = 0;
  bool folder = false;
  int mode = -1;  // permission bits it was uploaded with; -1: not known (seeded)
};

// The file areas of an account. The trash (TAV accounts) mirrors the three live areas: a deleted
// file keeps its original path there, with its versions and thumbnails.
enum class Area { Files, Versions, Thumbs, Trash, TrashVersions, TrashThumbs };

// Where reads come from: an area, or (classic accounts) read-only snapshot n.
struct Source {
  Area area = Area::Files;
  int snapshot = 0;
};

// What a delete, purge or put back did, item by item, in the order of the request.
struct ItemOutcome {
  enum Kind { Deleted, Moved, Failed, Missing };
  Kind kind = Deleted;
  QString path;  // folders end in "/"
};

class Store {
 public:
  explicit Store(const QString& root);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  QString root() const { return root_; }
  // A server path the store accepts: absolute, without "." or ".." components and without a NUL.
  static bool isSafePath(const QString& serverPath);
  static bool isThumbnail(const QString& serverPath);
  // "files", "versions", "thumbs", "trash", "trash-versions", "trash-thumbs".
  static std::optional<Area> areaNamed(const QString& name);

  bool createAccount(const Account& account, QString* error);
  bool updateAccount(const Account& account);
  std::optional<Account> account(const QString& login) const;
  std::optional<Account> accountByTransferUser(const QString& user) const;
  QList<Account> accounts() const;

  // Folder of an area on disk; server paths are appended to it. Names are mapped byte names
  // (standin/common/RawNames.h): reach them with rawnames::, not with Qt's file classes.
  QString areaFolder(const QString& login, Area area) const;
  QString localPath(const QString& login, Area area, const QString& serverPath) const;
  QString sourceFolder(const QString& login, const Source& source) const;

  // Stores `source` (a finished staging file, moved) as the current file at `serverPath`; an
  // existing current file becomes a version. Returns false when nothing changed.
  // `mode`: the permission bits the file was uploaded with (-1: not known); they go with it into
  // the index, and with it to a version, the trash, a rename.
  bool commitFile(const QString& login, Area area, const QString& serverPath, const QString& source, qint64 mtime,
                  QString* error, int mode);
  // The permission bits of a stored file (a version by its number); -1 when not known.
  int modeOf(const QString& login, Area area, const QString& path, int version) const;
  bool makeFolder(const QString& login, const QString& serverPath);
  // Stores every file below the local folder `local` at `remote` followed by its local path, as
  // a finished upload of it with the tool's relative paths would leave it (same size and time),
  // each a hard link to the local file where the file system allows (else a copy), the index in
  // one transaction. Returns the files stored, or -1 for an unsafe path or an unreadable folder.
  qint64 seedTree(const QString& login, const QString& local, const QString& remote);
  // Writes a file directly (seeding).
  bool seedFile(const QString& login, const QString& serverPath, const QByteArray& content, qint64 mtime,
                QString* error);

  std::optional<StoredFile> stat(const QString& login, Area area, const QString& serverPath) const;
  std::optional<StoredFile> stat(const QString& login, const Source& source, const QString& serverPath) const;
  QList<StoredFile> children(const QString& login, const QString& folder) const;
  // Everything below `folder` (not the folder itself), parents before their contents, names in
  // byte order.
  QList<StoredFile> tree(const QString& login, const Source& source, const QString& folder) const;
  QList<StoredFile> versionsOf(const QString& login, const QString& serverPath) const;
  QList<StoredFile> dump(const QString& login, Area area) const;

  // Moves a file or folder with its versions and thumbnails.
  enum class RenameResult { Done, Missing, TargetExists, Failed };
  RenameResult rename(const QString& login, Area area, const QString& from, const QString& to);

  // Deletion (TAV): each item, with its versions and thumbnails, goes to the trash under its own
  // path (`purge`: from the trash, for good). A folder gives each file below it, then each
  // removed folder. A thumbnail name is passed over when its thumbnail went with its file in the
  // same call; one that never existed is Missing. Thumbnails yield no Deleted outcome.
  QList<ItemOutcome> trashItems(const QString& login, const QStringList& paths, bool purge);
  // Put back: each trash file returns to its original path (parents recreated); an occupied or
  // unknown original gives Failed.
  QList<ItemOutcome> putBack(const QString& login, const QStringList& paths);

  // Bytes of current files and versions, and for TAV accounts the trash too; current files.
  // Kept as running totals, so neither grows with the files an account holds. The server
  // listing files never count.
  qint64 usedBytes(const QString& login) const;
  qint64 fileCount(const QString& login) const;

  // A read-only copy of the current files, numbered from 1.
  int takeSnapshot(const QString& login);
  bool hasSnapshot(const QString& login, int n) const;

  QString stagingPath(const QString& login, const QString& id) const;

 private:
  void exec(const char* sql) const;
  void indexPut(const QString& login, Area area, const QString& path, int version, qint64 size, qint64 mtime, int mode);
  void indexDrop(const QString& login, Area area, const QString& path, int version);
  int currentVersion(const QString& login, Area area, const QString& path) const;
  void addUsage(const QString& login, Area area, const QString& path, qint64 bytes, int files);
  // Moves one file with its versions and thumbnails between the live areas and the trash.
  bool moveWithCompanions(const QString& login, const QString& path, bool toTrash, QStringList* thumbsMoved);
  void purgeWithCompanions(const QString& login, const QString& path, QStringList* thumbsMoved);
  void moveIndexed(const QString& login, Area from, Area to, const QString& path, int version);
  void removeEmptyParents(const QString& login, Area area, const QString& serverPath);

  QString root_;
  sqlite3* db_ = nullptr;

  // --- Queries of the classic web scripts and the control API (StoreQueries.cpp) ---
 public:
  // Removes a current file or folder for good, with its versions and thumbnails. `files` gets
  // every file removed, `folders` every folder removed (the deepest first), as server paths.
  // False when nothing is at the path.
  bool removePermanently(const QString& login, const QString& serverPath, QStringList* files, QStringList* folders);
  // Writes `count` generated files of `size` bytes into `folder` at once (one transaction for
  // the index). Names hold blanks, "+", "&", "*", apostrophes and non-ASCII letters, and are
  // numbered so that each is unique. Returns how many were written.
  int bulkInsert(const QString& login, const QString& folder, int count, qint64 size, qint64 mtime);
  static QString bulkName(int index);
};

QString versionName(const QString& path, int version);

}  // namespace standin
