/*
 * Lists a folder's session logs from their file names, newest first, and deletes chosen ones. Rows
 * given to remove index records_ in the order the last reload left it.
 */
#include "common/logs/SessionLogList.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>

QString SessionLogRecord::startTimeText() const {
  return startTime.isValid() ? QLocale::c().toString(startTime, QStringLiteral("MM/dd/yyyy hh:mm:ss AP")) : QString();
}

QDateTime SessionLogList::parseStartTime(const QString& text) {
  const QLocale c = QLocale::c();
  for (const char* format : {"MM-dd-yyyy-HH-mm-ss", "MM-dd-yyyy-HH-mm"}) {
    // Seconds are tried first; "12-09-2026-14-05" fits the second format.
    const QDateTime time = c.toDateTime(text.trimmed(), QLatin1String(format));
    if (time.isValid()) return time;
  }
  return QDateTime();
}

void SessionLogList::reload(const QString& folder) {
  records_.clear();
  const QString standardized = QDir::cleanPath(folder);
  const QStringList names = QDir(standardized).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    if (name.startsWith(u'.')) continue;
    const QStringList parts = name.split(u' ', Qt::SkipEmptyParts);
    SessionLogRecord record;
    record.filePath = standardized + u'/' + name;
    record.description = parts.value(0);
    if (parts.size() > 1) record.startTime = parseStartTime(parts.at(1));
    records_.append(record);
  }
  std::stable_sort(records_.begin(), records_.end(), [](const SessionLogRecord& a, const SessionLogRecord& b) {
    // Undated files go last; the stable sort keeps them in name order.
    if (a.startTime.isValid() != b.startTime.isValid()) return a.startTime.isValid();
    return a.startTime > b.startTime;
  });
}

int SessionLogList::remove(const QList<int>& rows) {
  QList<int> removed;
  for (int row : rows) {
    if (row < 0 || row >= records_.size() || removed.contains(row)) continue;
    // A file that cannot be deleted keeps its row.
    if (QFile::remove(records_.at(row).filePath)) removed.append(row);
  }
  // Highest row first, so earlier removals do not shift later ones: taking row 1 and then 3 would
  // remove what was row 4.
  std::sort(removed.begin(), removed.end(), std::greater<int>());
  for (int row : removed) records_.removeAt(row);
  return int(removed.size());
}
