#pragma once
// A row cursor over one statement of a connection. It starts before the first row; `next` moves
// to the following row and answers false (closing the cursor) at the end, on an error or when the
// busy rule gives up. After it closed, every value reads as 0, 0.0 or a null string.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

class FMDatabase;
class FMStatement;
class QObject;

class FMResultSet {
 public:
  static std::unique_ptr<FMResultSet> resultSetWithStatement(std::shared_ptr<FMStatement> statement,
                                                             FMDatabase* parentDatabase);
  ~FMResultSet();
  FMResultSet(const FMResultSet&) = delete;
  FMResultSet& operator=(const FMResultSet&) = delete;

  bool next();
  // Rewinds and releases the statement and leaves the connection. Safe to call twice.
  void close();

  // Known before the first step.
  int numberOfColumns() const;
  // Index of a column by name, ignoring letter case; -1 for a name that is not a column.
  int columnIndexForName(const QString& columnName);

  int intForColumnIndex(int index) const;
  qint64 int64ForColumnIndex(int index) const;
  long longForColumnIndex(int index) const;
  bool boolForColumnIndex(int index) const;
  double doubleForColumnIndex(int index) const;
  QString stringForColumnIndex(int index) const;  // null string for SQL NULL
  QDateTime dateForColumnIndex(int index) const;  // seconds since 1970 (UTC)
  QByteArray dataForColumnIndex(int index) const;

  // The same by column name; a name that is not a column reads as 0, 0.0 or null.
  int intForColumn(const QString& columnName);
  qint64 int64ForColumn(const QString& columnName);
  long longForColumn(const QString& columnName);
  bool boolForColumn(const QString& columnName);
  double doubleForColumn(const QString& columnName);
  QString stringForColumn(const QString& columnName);
  QDateTime dateForColumn(const QString& columnName);
  QByteArray dataForColumn(const QString& columnName);

  // Sets the text of every non-NULL column of the current row as a property of `object`, named
  // like the column.
  void kvcMagic(QObject* object);

  const QString& query() const { return query_; }
  FMDatabase* parentDB() const { return parentDB_; }
  const std::shared_ptr<FMStatement>& statement() const { return statement_; }

 private:
  friend class FMDatabase;
  FMResultSet(std::shared_ptr<FMStatement> statement, FMDatabase* parentDatabase);
  void setupColumnNames();
  void detachFromDatabase() { parentDB_ = nullptr; }

  FMDatabase* parentDB_;
  std::shared_ptr<FMStatement> statement_;
  QString query_;
  QHash<QString, int> columnNameToIndexMap_;
  bool columnNamesSetup_ = false;
};
