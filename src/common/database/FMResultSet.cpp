/*
 * Steps through the rows of a prepared SQLite statement and converts the columns of the current
 * row to Qt types. The statement is shared and the connection is a plain pointer that may be
 * cleared first, so both are checked before use. Readers by name find an index in a map built on
 * the first lookup and pass it to the readers by index. Once the statement is dropped, no reader
 * reaches SQLite again.
 */
#include "common/database/FMResultSet.h"

#include <QObject>

#include <sqlite3.h>

#include "common/database/FMBusyRule.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMStatement.h"

namespace {
constexpr qint64 kResultStepBusyWaitUs = 20;
}

FMResultSet::FMResultSet(std::shared_ptr<FMStatement> statement, FMDatabase* parentDatabase)
    : parentDB_(parentDatabase), statement_(std::move(statement)) {
  // Kept as a copy, so query() still answers after close() has dropped the statement.
  if (statement_) query_ = statement_->query();
}

std::unique_ptr<FMResultSet> FMResultSet::resultSetWithStatement(std::shared_ptr<FMStatement> statement,
                                                                 FMDatabase* parentDatabase) {
  std::unique_ptr<FMResultSet> resultSet(new FMResultSet(std::move(statement), parentDatabase));
  if (parentDatabase) parentDatabase->openResultSets_.insert(resultSet.get());
  return resultSet;
}

FMResultSet::~FMResultSet() { close(); }

void FMResultSet::close() {
  if (statement_) {
    // Another owner may keep the statement alive, so it is rewound and marked free before this
    // reference goes.
    statement_->reset();
    statement_->setInCursor(false);
    statement_.reset();
  }
  if (parentDB_) parentDB_->forgetResultSet(this);
  parentDB_ = nullptr;
}

bool FMResultSet::next() {
  sqlite3_stmt* handle = statement_ ? statement_->statement() : nullptr;
  if (!handle) return false;
  FMBusyRule busy(parentDB_ ? parentDB_->busyRetryTimeout() : 0, kResultStepBusyWaitUs);
  int rc = sqlite3_step(handle);
  while (rc == SQLITE_BUSY && busy.waitAndRetry()) rc = sqlite3_step(handle);
  if (rc != SQLITE_ROW) {
    // Closing makes later calls stop at the null handle; stepping a finished statement again would
    // restart it from its first row.
    close();
    return false;
  }
  return true;
}

int FMResultSet::numberOfColumns() const {
  sqlite3_stmt* handle = statement_ ? statement_->statement() : nullptr;
  return handle ? sqlite3_column_count(handle) : 0;
}

void FMResultSet::setupColumnNames() {
  sqlite3_stmt* handle = statement_ ? statement_->statement() : nullptr;
  if (!handle) return;
  const int count = sqlite3_column_count(handle);
  // Columns whose names differ only in case share one entry and the last one wins: with "id" and
  // "ID" both lookups give 1.
  for (int i = 0; i < count; ++i)
    columnNameToIndexMap_.insert(QString::fromUtf8(sqlite3_column_name(handle, i)).toLower(), i);
  columnNamesSetup_ = true;
}

int FMResultSet::columnIndexForName(const QString& columnName) {
  if (!columnNamesSetup_) setupColumnNames();
  return columnNameToIndexMap_.value(columnName.toLower(), -1);
}

#define FM_HANDLE_OR(fallback)                                           \
  sqlite3_stmt* handle = statement_ ? statement_->statement() : nullptr; \
  if (!handle || index < 0) return fallback

int FMResultSet::intForColumnIndex(int index) const {
  FM_HANDLE_OR(0);
  // Only the low 32 bits of a larger integer are kept: 4294967297 reads as 1.
  return sqlite3_column_int(handle, index);
}

qint64 FMResultSet::int64ForColumnIndex(int index) const {
  FM_HANDLE_OR(0);
  return sqlite3_column_int64(handle, index);
}

long FMResultSet::longForColumnIndex(int index) const {
  FM_HANDLE_OR(0);
  return static_cast<long>(sqlite3_column_int64(handle, index));
}

bool FMResultSet::boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }

double FMResultSet::doubleForColumnIndex(int index) const {
  FM_HANDLE_OR(0.0);
  return sqlite3_column_double(handle, index);
}

QString FMResultSet::stringForColumnIndex(int index) const {
  FM_HANDLE_OR(QString());
  // The text is fetched before its length because the fetch may convert the value to UTF-8, and
  // the byte count must belong to that form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
  if (!text) return QString();
  return QString::fromUtf8(text, sqlite3_column_bytes(handle, index));
}

QDateTime FMResultSet::dateForColumnIndex(int index) const {
  FM_HANDLE_OR(QDateTime());
  const double seconds = sqlite3_column_double(handle, index);
  // 1.5 seconds become 1500 ms. SQL NULL reads as 0.0 and so gives the start of 1970, not an
  // invalid date.
  return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0));
}

QByteArray FMResultSet::dataForColumnIndex(int index) const {
  FM_HANDLE_OR(QByteArray());
  const void* blob = sqlite3_column_blob(handle, index);
  const int length = sqlite3_column_bytes(handle, index);
  // SQLite gives a null pointer for a zero-length blob too, so it reads the same as SQL NULL.
  if (!blob) return QByteArray();
  return QByteArray(static_cast<const char*>(blob), length);
}

#undef FM_HANDLE_OR

// An unknown name arrives as index -1, which the index readers answer with their fallback.
int FMResultSet::intForColumn(const QString& name) { return intForColumnIndex(columnIndexForName(name)); }
qint64 FMResultSet::int64ForColumn(const QString& name) { return int64ForColumnIndex(columnIndexForName(name)); }
long FMResultSet::longForColumn(const QString& name) { return longForColumnIndex(columnIndexForName(name)); }
bool FMResultSet::boolForColumn(const QString& name) { return boolForColumnIndex(columnIndexForName(name)); }
double FMResultSet::doubleForColumn(const QString& name) { return doubleForColumnIndex(columnIndexForName(name)); }
QString FMResultSet::stringForColumn(const QString& name) { return stringForColumnIndex(columnIndexForName(name)); }
QDateTime FMResultSet::dateForColumn(const QString& name) { return dateForColumnIndex(columnIndexForName(name)); }
QByteArray FMResultSet::dataForColumn(const QString& name) { return dataForColumnIndex(columnIndexForName(name)); }

void FMResultSet::kvcMagic(QObject* object) {
  sqlite3_stmt* handle = statement_ ? statement_->statement() : nullptr;
  if (!handle || !object) return;
  const int count = sqlite3_column_count(handle);
  for (int i = 0; i < count; ++i) {
    const QString text = stringForColumnIndex(i);
    // A NULL column leaves the property as it was, while an empty text still overwrites it.
    if (text.isNull()) continue;
    object->setProperty(sqlite3_column_name(handle, i), text);
  }
}
