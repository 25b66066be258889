#pragma once
// Record lines: the attribute form ("<name k="v"/>", with --xml-output) and the bracket form
// ("[v1][v2]"), and the progress records of transfers.
#include <QList>
#include <QString>

#include <utility>

namespace tool {

using Fields = QList<std::pair<QString, QString>>;

QString attributeRecord(const QString& element, const Fields& fields);
QString bracketRecord(const QStringList& values);
// The form the run asks for: attribute form with --xml-output, else bracket form.
QString record(bool xml, const QString& element, const Fields& fields);

struct Progress {
  qint64 offset = 0, size = 0, totalMoved = 0, totalSize = 0, skipped = 0;
  double bytesPerSecond = 0;
  QString type, fname;
};
QString progressRecord(bool xml, const Progress& p);

QString formatRate(double bytesPerSecond);  // "1.00MB/s" (kB/s, MB/s or GB/s)
QString formatTime(qint64 epochSeconds);    // "2024-05-01 10:20:30", local time

}  // namespace tool
