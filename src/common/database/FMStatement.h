#pragma once
// One prepared SQLite statement with its query text and how often it was used. It finalizes its
// handle when closed or destroyed. Statements are shared between a connection's statement cache
// and the cursor that runs them, hence std::shared_ptr.
#include <QString>

struct sqlite3_stmt;

class FMStatement {
 public:
  FMStatement(sqlite3_stmt* statement, const QString& query);
  ~FMStatement();
  FMStatement(const FMStatement&) = delete;
  FMStatement& operator=(const FMStatement&) = delete;

  sqlite3_stmt* statement() const { return statement_; }
  const QString& query() const { return query_; }
  long useCount() const { return useCount_; }
  void setUseCount(long count) { useCount_ = count; }

  // Finalizes the handle; the statement can no longer run.
  void close();
  // Rewinds the statement so it can run again (bindings stay).
  void reset();

  // Set while a cursor steps through this statement, so a cached statement is never handed to
  // a second cursor at the same time.
  bool inCursor() const { return inCursor_; }
  void setInCursor(bool inCursor) { inCursor_ = inCursor; }

  // "<FMStatement: 0x...> 3 hit(s) for query select ..."
  QString description() const;

 private:
  sqlite3_stmt* statement_;
  QString query_;
  long useCount_ = 0;
  bool inCursor_ = false;
};
