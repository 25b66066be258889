/*
 * Runs SQL over one SQLite handle, with queries and updates both passing through prepare, which
 * claims the connection, takes an idle cached statement or compiles a new one, and binds the
 * values. An update then steps to its end and releases the connection, while a query hands its
 * unstepped statement to a result set and releases at once, so several cursors can be open
 * together. The connection tracks those cursors so that close can end them before it closes the
 * handle. The transaction calls and one-value queries are thin layers over these two paths.
 */
#include "common/database/FMDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QMetaType>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>

#include "common/database/FMBusyRule.h"

namespace {

// On the main thread a blocked prepare is tried three times: the waits add up to 2, 4 and then 6
// seconds, and the third passes the 5 second limit.
constexpr qint64 kPrepareBusyWaitUs = 2'000'000;
// With the default limit of 50000 further attempts, these waits add up to about one second.
constexpr qint64 kStepBusyWaitUs = 20;
constexpr qint64 kCloseBusyWaitUs = 10'000;
// Callers that build many different statement texts must not grow the cache without end.
constexpr qsizetype kMaxCachedStatements = 64;

// Binds a call's values to a statement. Text goes to UTF-8 in one buffer the connection reuses,
// so a bind costs no allocation per value. An update runs its statement to the end before the
// buffer is used again, so SQLite may point into it; a cursor keeps its values while it is read,
// so SQLite copies them.
class Binder {
 public:
  // SQLITE_STATIC makes SQLite keep the bare pointer, so the buffer must stay unchanged until the
  // statement has run; SQLITE_TRANSIENT makes it take its own copy during the bind call.
  Binder(sqlite3_stmt* statement, QByteArray& buffer, bool copy)
      : statement_(statement), buffer_(buffer), lifetime_(copy ? SQLITE_TRANSIENT : SQLITE_STATIC) {}

  void bindAll(const QVariantList& arguments) {
    const int count = sqlite3_bind_parameter_count(statement_);
    // The buffer takes its size once, before any value points into it.
    qsizetype room = 0;
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 bytes for its 2
    // units, so size * 3 is enough: a 10-unit text reserves 30 bytes.
    for (int i = 0; i < count && i < arguments.size(); ++i)
      if (const QString* text = textOf(arguments.at(i))) room += text->size() * 3;
    // The buffer only grows, and never between two binds, since a resize could move it away from
    // texts already bound by pointer.
    if (buffer_.size() < room) buffer_.resize(room);
    next_ = buffer_.data();
    for (int i = 0; i < count; ++i) {
      if (i < arguments.size())
        bindObject(i + 1, arguments.at(i));
      else
        sqlite3_bind_null(statement_, i + 1);
    }
  }

 private:
  // Points into the variant itself to spare a copy, so the result is valid only while the argument
  // list lives.
  static const QString* textOf(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? static_cast<const QString*>(value.constData()) : nullptr;
  }

  // Texts lie one after another in the buffer without terminators, because each is bound with its
  // exact byte length. An empty text still has a non-null pointer and is stored as empty text, not
  // NULL.
  void bindText(int index, const QString& text) {
    char* end = encoder_.appendToBuffer(next_, text);
    sqlite3_bind_text(statement_, index, next_, static_cast<int>(end - next_), lifetime_);
    next_ = end;
  }

  // Text the buffer has no room for (numbers and other values written as text): SQLite copies it.
  void bindOtherText(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }

  void bindObject(int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
      sqlite3_bind_null(statement_, index);
      return;
    }
    switch (value.typeId()) {
      case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        sqlite3_bind_blob(statement_, index, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        return;
      }
      case QMetaType::QDateTime:
        // Milliseconds survive as the fraction: 1500 ms after the epoch is bound as 1.5.
        sqlite3_bind_double(statement_, index, value.toDateTime().toMSecsSinceEpoch() / 1000.0);
        return;
      case QMetaType::Bool:
        sqlite3_bind_int(statement_, index, value.toBool() ? 1 : 0);
        return;
      case QMetaType::Char:
      case QMetaType::SChar:
      case QMetaType::UChar:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
        sqlite3_bind_int64(statement_, index, value.toLongLong());
        return;
      case QMetaType::ULong:
      case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // SQLite integers are signed 64-bit, so 9223372036854775807 still goes in as a number,
        // while the next value up would turn negative and is written as text.
        if (u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
          sqlite3_bind_int64(statement_, index, static_cast<qint64>(u));
        else
          bindOtherText(index, QString::number(u));
        return;
      }
      case QMetaType::Float:
      case QMetaType::Double:
        sqlite3_bind_double(statement_, index, value.toDouble());
        return;
      case QMetaType::QString: {
        const QString& text = *textOf(value);
        // In Qt 6 a variant holding a null QString is not itself null, so the check at the top
        // lets it through and it has to be caught here.
        if (text.isNull())
          sqlite3_bind_null(statement_, index);
        else
          bindText(index, text);
        return;
      }
      default:
        bindOtherText(index, value.toString());
        return;
    }
  }

  sqlite3_stmt* statement_;
  QByteArray& buffer_;
  sqlite3_destructor_type lifetime_;
  char* next_ = nullptr;
  // Stateless, so half a surrogate pair at the end of one text is not carried over into the next.
  QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

// SQLite takes an empty name or ":memory:" as a temporary or in-memory database and can read
// "file:" as a URI, so these must not be created as plain files.
bool isSpecialPath(const QString& path) {
  return path.isEmpty() || path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("file:"));
}

// Creates a missing database file empty and owner-only before SQLite opens it; SQLite would
// create it with the process umask, and its journals copy the database file's mode.
void createOwnerOnlyFile(const QString& path) {
  if (isSpecialPath(path)) return;
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL makes the call fail on an existing file, which keeps its content and mode. Other
  // failures are passed over here too, and the SQLite open that follows reports its own error.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

// `cached` is set only when the statement came from the cache. Otherwise the caller owns the raw
// statement and must wrap it in an FMStatement or finalize it.
struct FMDatabase::Prepared {
  sqlite3_stmt* statement = nullptr;
  std::shared_ptr<FMStatement> cached;
};

FMDatabase::FMDatabase(const QString& path) : databasePath_(path) {}

FMDatabase::~FMDatabase() {
  // This can give up under the busy rule and leave db_ set, which the next line deals with.
  close();
  if (db_) sqlite3_close_v2(db_);  // closes once statements held elsewhere are finalized
}

std::unique_ptr<FMDatabase> FMDatabase::databaseWithPath(const QString& path) {
  return std::make_unique<FMDatabase>(path);
}

QString FMDatabase::sqliteLibVersion() { return QString::fromUtf8(sqlite3_libversion()); }

bool FMDatabase::open() { return open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool FMDatabase::open(int sqliteOpenFlags) {
  if (db_) return true;
  if (sqliteOpenFlags & SQLITE_OPEN_CREATE) createOwnerOnlyFile(databasePath_);
  sqlite3* handle = nullptr;
  const QByteArray native = QFile::encodeName(databasePath_);
  const int rc = sqlite3_open_v2(native.constData(), &handle, sqliteOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails; the reason is read from it
    // before it is closed, as that handle is not kept.
    openErrorCode_ = handle ? sqlite3_errcode(handle) : rc;
    openErrorMessage_ = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (handle) sqlite3_close(handle);
    return false;
  }
  openErrorCode_ = 0;
  openErrorMessage_.clear();
  db_ = handle;
  return true;
}

bool FMDatabase::close() {
  // Our own statements go first, so sqlite3_close never waits for them.
  const std::unordered_set<FMResultSet*> open = openResultSets_;
  // Loops over a copy because forgetResultSet erases from openResultSets_, which would break an
  // iteration over the set itself.
  for (FMResultSet* resultSet : open) resultSet->close();
  clearCachedStatements();
  if (!db_) return true;

  FMBusyRule busy(busyRetryTimeout_, kCloseBusyWaitUs);
  int rc = sqlite3_close(db_);
  while (rc == SQLITE_BUSY && busy.waitAndRetry()) rc = sqlite3_close(db_);
  // db_ stays set, so the error can still be read and close can be called again.
  if (rc == SQLITE_BUSY) return false;
  db_ = nullptr;
  inTransaction_ = false;
  return rc == SQLITE_OK;
}

void FMDatabase::complainAboutInUse() {
  if (crashOnErrors_)
    qFatal("FMDatabase %s is in use: a statement was started while another one runs", qPrintable(databasePath_));
}

// On success inUse_ stays true, and the caller must clear it once its statement is run or handed
// over. On failure it is cleared here, unless another statement had already claimed the
// connection.
bool FMDatabase::prepare(const QString& sql, const QVariantList& arguments, bool copyBoundValues, Prepared& out) {
  if (!db_) return false;
  if (inUse_) {
    complainAboutInUse();
    return false;
  }
  inUse_ = true;

  if (shouldCacheStatements_) {
    std::shared_ptr<FMStatement> cached = cachedStatementForQuery(sql);
    // A statement that a cursor is reading is not reused, since the reset would rewind that
    // cursor; the same text is then compiled a second time.
    if (cached && cached->statement() && !cached->inCursor()) {
      out.cached = std::move(cached);
      out.statement = out.cached->statement();
      // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
      // comes first. Clearing also drops pointers that an earlier update left into bindBuffer_.
      sqlite3_reset(out.statement);
      sqlite3_clear_bindings(out.statement);
    }
  }

  if (!out.statement) {
    const QByteArray utf8 = sql.toUtf8();
    FMBusyRule busy(busyRetryTimeout_, kPrepareBusyWaitUs);
    int rc;
    for (;;) {
      rc = sqlite3_prepare_v2(db_, utf8.constData(), -1, &out.statement, nullptr);
      if (rc != SQLITE_BUSY || !busy.waitAndRetry()) break;
      // Finalizing a null statement does nothing, so this holds whether or not the failed prepare
      // produced one.
      sqlite3_finalize(out.statement);
      out.statement = nullptr;
    }
    if (rc != SQLITE_OK || !out.statement) {
      // An empty or comment-only text prepares to no statement; it is refused like an error.
      sqlite3_finalize(out.statement);
      out.statement = nullptr;
      inUse_ = false;
      return false;
    }
  }

  Binder(out.statement, bindBuffer_, copyBoundValues).bindAll(arguments);
  return true;
}

// Nothing is stepped here, so an error or a lock met while running the query shows up only when
// the result set is read.
std::unique_ptr<FMResultSet> FMDatabase::executeQuery(const QString& sql, const QVariantList& arguments) {
  Prepared prepared;
  if (!prepare(sql, arguments, true, prepared)) return nullptr;
  std::shared_ptr<FMStatement> statement = prepared.cached;
  if (!statement) {
    statement = std::make_shared<FMStatement>(prepared.statement, sql);
    if (shouldCacheStatements_) setCachedStatement(statement, sql);
  }
  statement->setUseCount(statement->useCount() + 1);
  // The mark keeps prepare from reusing the statement and setCachedStatement from evicting it.
  statement->setInCursor(true);
  std::unique_ptr<FMResultSet> resultSet(new FMResultSet(statement, this));
  openResultSets_.insert(resultSet.get());
  inUse_ = false;
  return resultSet;
}

bool FMDatabase::executeUpdate(const QString& sql, const QVariantList& arguments) {
  Prepared prepared;
  if (!prepare(sql, arguments, false, prepared)) return false;

  // One rule covers the whole run, so waits on different rows count toward the same limit.
  FMBusyRule busy(busyRetryTimeout_, kStepBusyWaitUs);
  int rc;
  do {
    rc = sqlite3_step(prepared.statement);
    while (rc == SQLITE_BUSY && busy.waitAndRetry()) rc = sqlite3_step(prepared.statement);
  } while (rc == SQLITE_ROW);  // a statement that yields rows runs to its end

  std::shared_ptr<FMStatement> cached = prepared.cached;
  if (shouldCacheStatements_ && !cached) {
    cached = std::make_shared<FMStatement>(prepared.statement, sql);
    setCachedStatement(cached, sql);
  }
  // reset and finalize hand back the step's own error (19 for a constraint) and leave it in
  // lastErrorCode.
  int result;
  // A cached statement is only reset, ready for its next use; an uncached one is used up here and
  // must be finalized, or it would keep the handle from closing.
  if (cached) {
    cached->setUseCount(cached->useCount() + 1);
    result = sqlite3_reset(prepared.statement);
  } else {
    result = sqlite3_finalize(prepared.statement);
  }
  inUse_ = false;
  return result == SQLITE_OK && (rc == SQLITE_DONE || rc == SQLITE_OK);
}

// EXCLUSIVE takes its locks at once, so a competing connection is met here, under the short step
// waits, and not midway through the transaction.
bool FMDatabase::beginTransaction() {
  const bool ok = executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
  if (ok) inTransaction_ = true;
  return ok;
}

// DEFERRED takes no lock until the first read or write, so this can succeed while a later
// statement still meets SQLITE_BUSY.
bool FMDatabase::beginDeferredTransaction() {
  const bool ok = executeUpdate(QStringLiteral("BEGIN DEFERRED TRANSACTION;"));
  if (ok) inTransaction_ = true;
  return ok;
}

// A COMMIT that fails with SQLITE_BUSY leaves the transaction open in SQLite, so the flag stays
// true and the caller can commit again or roll back.
bool FMDatabase::commit() {
  const bool ok = executeUpdate(QStringLiteral("COMMIT TRANSACTION;"));
  if (ok) inTransaction_ = false;
  return ok;
}

bool FMDatabase::rollback() {
  const bool ok = executeUpdate(QStringLiteral("ROLLBACK TRANSACTION;"));
  if (ok) inTransaction_ = false;
  return ok;
}

// Tests only that a query on the schema table can be prepared; no row is read, so a database
// without tables passes too.
bool FMDatabase::goodConnection() {
  if (!db_) return false;
  std::unique_ptr<FMResultSet> rs = executeQuery(QStringLiteral("select name from sqlite_master where type='table'"));
  if (!rs) return false;
  rs->close();
  return true;
}

QString FMDatabase::lastErrorMessage() const {
  if (!db_) return openErrorMessage_;
  return QString::fromUtf8(sqlite3_errmsg(db_));
}

int FMDatabase::lastErrorCode() const {
  if (!db_) return openErrorCode_;
  return sqlite3_errcode(db_);
}

int FMDatabase::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

// Answers 0 while a statement holds the connection, the same value SQLite gives before the first
// insert.
qint64 FMDatabase::lastInsertRowId() {
  if (inUse_ || !db_) return 0;
  inUse_ = true;
  const qint64 id = sqlite3_last_insert_rowid(db_);
  inUse_ = false;
  return id;
}

std::shared_ptr<FMStatement> FMDatabase::cachedStatementForQuery(const QString& query) const {
  return cachedStatements_.value(query);
}

void FMDatabase::setCachedStatement(std::shared_ptr<FMStatement> statement, const QString& query) {
  if (!shouldCacheStatements_) return;
  // A full cache loses all its idle statements at once: of 64 with 3 in cursors, 3 stay and a new
  // text makes 4.
  if (cachedStatements_.size() >= kMaxCachedStatements) {
    for (auto it = cachedStatements_.begin(); it != cachedStatements_.end();) {
      if (it.value()->inCursor()) {
        ++it;
      } else {
        it.value()->close();
        it = cachedStatements_.erase(it);
      }
    }
  }
  cachedStatements_.insert(QString(query), std::move(statement));
}

// Unlike the eviction above, this also closes statements that a cursor is reading, which is why
// close() ends the result sets first.
void FMDatabase::clearCachedStatements() {
  for (const std::shared_ptr<FMStatement>& statement : std::as_const(cachedStatements_)) statement->close();
  cachedStatements_.clear();
}

void FMDatabase::setShouldCacheStatements(bool value) {
  if (!value) clearCachedStatements();
  shouldCacheStatements_ = value;
}

// The result set comes back already on its first row. A failed query and one without rows both
// give nullptr, so the callers below return the same default for either.
std::unique_ptr<FMResultSet> FMDatabase::firstRow(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = executeQuery(sql, arguments);
  if (!rs || !rs->next()) return nullptr;
  return rs;
}

QString FMDatabase::stringForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->stringForColumnIndex(0) : QString();
}

// A 0 can be a stored zero, no row or a failed query.
int FMDatabase::intForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->intForColumnIndex(0) : 0;
}

long FMDatabase::longForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->longForColumnIndex(0) : 0;
}

bool FMDatabase::boolForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->boolForColumnIndex(0) : false;
}

double FMDatabase::doubleForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->doubleForColumnIndex(0) : 0.0;
}

// No row and a failed query both give a null array.
QByteArray FMDatabase::dataForQuery(const QString& sql, const QVariantList& arguments) {
  std::unique_ptr<FMResultSet> rs = firstRow(sql, arguments);
  return rs ? rs->dataForColumnIndex(0) : QByteArray();
}
