#pragma once
// One SQLite connection over the SQLite 3 C API: queries and updates with bound values, the
// transaction statements, the busy rule, an optional statement cache and one-value queries.
//
// Values are bound from QVariant:
//   invalid / null variant, null QString  NULL
//   QByteArray                            blob
//   QDateTime                             double, seconds since 1970
//   bool                                  integer 0 or 1
//   integral numbers                      64-bit integer (unsigned ones above the signed range: text)
//   float, double                         double
//   QString and anything else             UTF-8 text of the value
// A statement with more markers than values gets NULL for the rest; surplus values are ignored.
// SQLite copies every bound text and blob, so the caller's values need not outlive the call.
//
// Busy rule: a step of a query or update, a prepare and a close that meet SQLITE_BUSY wait and
// retry, 20 microseconds for steps, 2 seconds for prepares, 10 milliseconds for a close, until
// `busyRetryTimeout` further attempts failed (0: no limit). On the main thread of a program the
// waits of one loop stop after 5 seconds, so a lock held elsewhere never freezes an event loop;
// the call then fails with SQLITE_BUSY in `lastErrorCode`. Waits go through platform::Clock.
//
// Nothing raises and nothing is logged: failures answer false, nullptr, 0 or a null string and
// leave the reason in `lastErrorMessage` / `lastErrorCode`. A connection serves one thread.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <type_traits>
#include <unordered_set>

#include "common/database/FMResultSet.h"
#include "common/database/FMStatement.h"

struct sqlite3;

class FMDatabase {
 public:
  explicit FMDatabase(const QString& path);
  ~FMDatabase();
  FMDatabase(const FMDatabase&) = delete;
  FMDatabase& operator=(const FMDatabase&) = delete;

  static std::unique_ptr<FMDatabase> databaseWithPath(const QString& path);
  static QString sqliteLibVersion();

  // Opens the file, creating a missing one owner-only (0600). True when already open.
  bool open();
  // Opens with explicit SQLite open flags (SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE
  // opens an existing file only).
  bool open(int sqliteOpenFlags);
  // Closes every cursor still open on the connection and the cached statements, then the
  // connection. False when the close gave up under the busy rule (the handle stays open).
  bool close();

  std::unique_ptr<FMResultSet> executeQuery(const QString& sql, const QVariantList& arguments = {});
  template <typename... A>
  std::unique_ptr<FMResultSet> executeQuery(const QString& sql, const A&... arguments) {
    return executeQuery(sql, bindArguments(arguments...));
  }
  // For statements that return no rows; runs the statement to its end.
  bool executeUpdate(const QString& sql, const QVariantList& arguments = {});
  template <typename... A>
  bool executeUpdate(const QString& sql, const A&... arguments) {
    return executeUpdate(sql, bindArguments(arguments...));
  }

  bool beginTransaction();          // BEGIN EXCLUSIVE TRANSACTION;
  bool beginDeferredTransaction();  // BEGIN DEFERRED TRANSACTION;
  bool commit();
  bool rollback();
  bool goodConnection();

  QString lastErrorMessage() const;
  int lastErrorCode() const;
  bool hadError() const { return lastErrorCode() != 0; }
  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  int changes() const;
  qint64 lastInsertRowId();

  bool inUse() const { return inUse_ || inTransaction_; }
  void setInUse(bool inUse) { inUse_ = inUse; }
  bool inTransaction() const { return inTransaction_; }
  void setInTransaction(bool inTransaction) { inTransaction_ = inTransaction; }

  // Encrypted databases are not supported.
  bool setKey(const QString&) { return false; }
  bool rekey(const QString&) { return false; }

  // Called when a statement is started while another one is still being prepared or run.
  void complainAboutInUse();

  // The statement cache, keyed by the exact query text. It holds at most 64 statements: a full
  // cache drops those no cursor is running before it takes a new one.
  std::shared_ptr<FMStatement> cachedStatementForQuery(const QString& query) const;
  void setCachedStatement(std::shared_ptr<FMStatement> statement, const QString& query);
  void clearCachedStatements();
  bool shouldCacheStatements() const { return shouldCacheStatements_; }
  void setShouldCacheStatements(bool value);

  const QString& databasePath() const { return databasePath_; }
  sqlite3* sqliteHandle() const { return db_; }
  bool logsErrors() const { return logsErrors_; }
  void setLogsErrors(bool value) { logsErrors_ = value; }
  bool crashOnErrors() const { return crashOnErrors_; }
  void setCrashOnErrors(bool value) { crashOnErrors_ = value; }
  bool traceExecution() const { return traceExecution_; }
  void setTraceExecution(bool value) { traceExecution_ = value; }
  bool checkedOut() const { return checkedOut_; }
  void setCheckedOut(bool value) { checkedOut_ = value; }
  int busyRetryTimeout() const { return busyRetryTimeout_; }
  void setBusyRetryTimeout(int limit) { busyRetryTimeout_ = limit; }

  // One-value queries: column 0 of the first row; no row gives a null value, 0 or 0.0.
  QString stringForQuery(const QString& sql, const QVariantList& arguments = {});
  int intForQuery(const QString& sql, const QVariantList& arguments = {});
  long longForQuery(const QString& sql, const QVariantList& arguments = {});
  bool boolForQuery(const QString& sql, const QVariantList& arguments = {});
  double doubleForQuery(const QString& sql, const QVariantList& arguments = {});
  QByteArray dataForQuery(const QString& sql, const QVariantList& arguments = {});
  template <typename... A>
  QString stringForQuery(const QString& sql, const A&... a) {
    return stringForQuery(sql, bindArguments(a...));
  }
  template <typename... A>
  int intForQuery(const QString& sql, const A&... a) {
    return intForQuery(sql, bindArguments(a...));
  }
  template <typename... A>
  long longForQuery(const QString& sql, const A&... a) {
    return longForQuery(sql, bindArguments(a...));
  }
  template <typename... A>
  bool boolForQuery(const QString& sql, const A&... a) {
    return boolForQuery(sql, bindArguments(a...));
  }
  template <typename... A>
  double doubleForQuery(const QString& sql, const A&... a) {
    return doubleForQuery(sql, bindArguments(a...));
  }
  template <typename... A>
  QByteArray dataForQuery(const QString& sql, const A&... a) {
    return dataForQuery(sql, bindArguments(a...));
  }

  template <typename T>
  static QVariant bindValue(const T& value) {
    if constexpr (std::is_same_v<T, QVariant>)
      return value;
    else if constexpr (std::is_same_v<T, std::nullptr_t>)
      return QVariant();
    else if constexpr (std::is_convertible_v<const T&, const char*>)
      return QString::fromUtf8(value);
    // Text views are not QVariant text: as variants they would bind as empty text.
    else if constexpr (std::is_same_v<T, QLatin1String> || std::is_same_v<T, QStringView> ||
                       std::is_same_v<T, QUtf8StringView> || std::is_same_v<T, QAnyStringView>)
      return value.toString();
    else
      return QVariant::fromValue(value);
  }
  template <typename... A>
  static QVariantList bindArguments(const A&... arguments) {
    return QVariantList{bindValue(arguments)...};
  }

 private:
  friend class FMResultSet;
  struct Prepared;
  // `copyBoundValues`: SQLite copies the values (a cursor), or points into bindBuffer_ until the
  // statement has run (an update).
  bool prepare(const QString& sql, const QVariantList& arguments, bool copyBoundValues, Prepared& out);
  std::unique_ptr<FMResultSet> firstRow(const QString& sql, const QVariantList& arguments);
  void forgetResultSet(FMResultSet* resultSet) { openResultSets_.erase(resultSet); }

  QString databasePath_;
  sqlite3* db_ = nullptr;
  // Why the last open failed, kept because a failed open leaves no handle to ask.
  QString openErrorMessage_;
  int openErrorCode_ = 0;
  bool logsErrors_ = false;
  bool crashOnErrors_ = false;
  bool traceExecution_ = false;
  bool checkedOut_ = false;
  bool inUse_ = false;
  bool inTransaction_ = false;
  int busyRetryTimeout_ = 50000;
  bool shouldCacheStatements_ = false;
  QHash<QString, std::shared_ptr<FMStatement>> cachedStatements_;
  QByteArray bindBuffer_;
  std::unordered_set<FMResultSet*> openResultSets_;
};
