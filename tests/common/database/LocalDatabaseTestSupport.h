#pragma once
// Small helpers shared by the local backup database tests.
#include <QDir>
#include <QStringList>
#include <QVariantList>

#include "common/database/FMDatabase.h"
#include "common/database/VPDatabaseWrapper.h"

namespace ldbtest {

// A master record: key, date, size, encryption method and password, folder flag, and the two
// trailing dates.
inline QVariantList record(const QString& key, qint64 size, const QString& lmd = QStringLiteral("lmd"),
                           bool folder = false, const QString& backupSetLmd = QStringLiteral("NA"),
                           const QString& syncDate = QStringLiteral("NA")) {
  return {key,          lmd,     QVariant::fromValue(size), QStringLiteral("NA"), QStringLiteral("NA"), folder,
          backupSetLmd, syncDate};
}

// A per-run row of any operation, as the table holds it.
inline QVariantList row(const QString& key, const QString& lmd, qint64 size, bool folder, const QString& operation) {
  return {key,    lmd,       QVariant::fromValue(size), QStringLiteral("NA"), QStringLiteral("NA"),
          folder, operation, QStringLiteral("NA"),      QStringLiteral("NA")};
}

// "key=size" for every master row, in key order.
inline QStringList masterRows(const QString& masterPath) {
  FMDatabase db(masterPath);
  QStringList rows;
  if (!db.open()) return rows;
  auto rs = db.executeQuery(QStringLiteral("select FILEPATH, FILE_SIZE from FILE_TABLE order by 1"));
  while (rs && rs->next()) rows << rs->stringForColumnIndex(0) + QLatin1Char('=') + rs->stringForColumnIndex(1);
  return rows;
}

// Names of the files in `folder` with the given name filter, sorted.
inline QStringList filesIn(const QString& folder, const QString& filter) {
  return QDir(folder).entryList({filter}, QDir::Files, QDir::Name);
}

}  // namespace ldbtest
