/*
 * Formats values as single lines of text and keeps no state between calls. Both record forms are
 * built from the same ordered fields: the attribute form writes keys and escaped values, the
 * bracket form only the values, so there the order of the fields carries their meaning.
 */
#include "Records.h"

#include <QDateTime>
#include <QStringList>

namespace tool {
namespace {

// toHtmlEscaped leaves the apostrophe alone, so it is replaced here, and last: done first, the "&"
// of "&apos;" would itself be escaped.
QString escape(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;")); }

// Pads to at least 12 digits, so 1536 becomes "000000001536"; longer numbers are not cut.
QString padded(qint64 value) { return QStringLiteral("%1").arg(value, 12, 10, QLatin1Char('0')); }

}  // namespace

QString attributeRecord(const QString& element, const Fields& fields) {
  QString line = u'<' + element;
  for (const auto& [key, value] : fields) line += u' ' + key + QStringLiteral("=\"") + escape(value) + u'"';
  return line + QStringLiteral("/>");
}

// Values go in unescaped, and an empty one still yields "[]", so later positions do not shift.
QString bracketRecord(const QStringList& values) {
  QString line;
  for (const QString& v : values) line += u'[' + v + u']';
  return line;
}

QString record(bool xml, const QString& element, const Fields& fields) {
  if (xml) return attributeRecord(element, fields);
  QStringList values;
  for (const auto& field : fields) values.append(field.second);
  return bracketRecord(values);
}

// The unit is chosen before rounding: 1048576 gives "1.00MB/s", but one byte less gives
// "1024.00kB/s".
QString formatRate(double bytesPerSecond) {
  const double kb = bytesPerSecond / 1024.0;
  if (kb < 1024.0) return QString::number(kb, 'f', 2) + QStringLiteral("kB/s");
  if (kb < 1024.0 * 1024.0) return QString::number(kb / 1024.0, 'f', 2) + QStringLiteral("MB/s");
  return QString::number(kb / 1024.0 / 1024.0, 'f', 2) + QStringLiteral("GB/s");
}

QString formatTime(qint64 epochSeconds) {
  return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString progressRecord(bool xml, const Progress& p) {
  const double percent = p.size > 0 ? 100.0 * double(p.offset) / double(p.size) : 100.0;
  // The cap keeps "100.0" for finished files: 9999 of 10000 bytes is 99.99 %, which would round up
  // to "100.0" but prints as "99.9". An empty file counts as finished.
  const QString per = p.offset >= p.size ? QStringLiteral("100.0") : QString::number(std::min(percent, 99.9), 'f', 1);
  // An unknown rate (0) gives no estimate, shown as 00:00:00, and avoids a division by zero.
  const qint64 remainSeconds = p.bytesPerSecond > 0 ? qint64(double(p.size - p.offset) / p.bytesPerSecond) : 0;
  // 3725 seconds gives "01:02:05". Hours do not wrap into days, so they can grow past two digits.
  const QString remain = QStringLiteral("%1:%2:%3")
                             .arg(remainSeconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(remainSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(remainSeconds % 60, 2, 10, QLatin1Char('0'));
  const QString rate = formatRate(p.bytesPerSecond);
  if (!xml)
    return bracketRecord({padded(p.offset), padded(p.size), padded(p.totalMoved), padded(p.totalSize),
                          padded(p.skipped), per, rate, remain, p.type, p.fname});
  return attributeRecord(QStringLiteral("progress"), {{"offset", QString::number(p.offset)},
                                                      {"size", QString::number(p.size)},
                                                      {"tottrf_sz", QString::number(p.totalMoved)},
                                                      {"tot_sz", QString::number(p.totalSize)},
                                                      {"cum_size", QString::number(p.skipped)},
                                                      {"per", per},
                                                      {"rate_trf", rate},
                                                      {"remain_time", remain},
                                                      {"trf_type", p.type},
                                                      {"fname", p.fname}});
}

}  // namespace tool
