#pragma once
// The session-log viewer's list: one record per log file in the session-log folder, as the
// programs name them ("<operation> MM-dd-yyyy-HH-mm-ss"), newest first.
#include <QDateTime>
#include <QList>
#include <QString>

struct SessionLogRecord {
  QString filePath;     // "Filepath": folder + "/" + file name
  QString description;  // "Description": the name up to its first blank
  QDateTime startTime;  // "StartTime": the date after the first blank; invalid when it reads as none
};

class SessionLogList {
 public:
  // Lists `folder` (hidden entries left out) and sorts the records by start time, newest first;
  // records without a start time go last, by name.
  void reload(const QString& folder);
  const QList<SessionLogRecord>& records() const { return records_; }

  // Removes the files of the records at `rows`; records whose file was removed leave the list.
  // Rows out of range are ignored. Answers how many files were removed.
  int remove(const QList<int>& rows);

  // The start time in a name's second part: "MM-dd-yyyy-HH-mm-ss", else "MM-dd-yyyy-HH-mm".
  static QDateTime parseStartTime(const QString& text);

 private:
  QList<SessionLogRecord> records_;
};
