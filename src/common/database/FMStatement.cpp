/*
 * Owns one SQLite statement handle; close() finalizes it and clears the pointer, so the destructor
 * can follow an explicit close() without finalizing twice, and a later reset() does nothing.
 */
#include "common/database/FMStatement.h"

#include <sqlite3.h>

FMStatement::FMStatement(sqlite3_stmt* statement, const QString& query) : statement_(statement), query_(query) {}

FMStatement::~FMStatement() { close(); }

void FMStatement::close() {
  if (statement_) sqlite3_finalize(statement_);
  statement_ = nullptr;
}

void FMStatement::reset() {
  if (statement_) sqlite3_reset(statement_);
}

QString FMStatement::description() const {
  return QStringLiteral("<FMStatement: 0x%1> %2 hit(s) for query %3")
      .arg(reinterpret_cast<quintptr>(this), 0, 16)
      .arg(useCount_)
      .arg(query_);
}
