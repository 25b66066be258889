#include "common/tool/ToolErrorLines.h"

#include <QStringList>

namespace toolerrors {

QString PathInBack(const QString& line) {
  const qsizetype open = line.indexOf(QLatin1Char('['));
  const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
  if (open < 0 || close < 0 || close < open) return {};
  return line.mid(open + 1, close - open - 1);
}

namespace {

QString lineWithoutFileName(const QString& line) {
  for (const QLatin1String prefix : {QLatin1String("SFERROR:\""), QLatin1String("IOERROR:\"")}) {
    if (!line.startsWith(prefix)) continue;
    const qsizetype end = line.indexOf(QLatin1String("\","), prefix.size());
    if (end >= 0) return line.left(prefix.size()) + line.mid(end);
  }
  const qsizetype open = line.indexOf(QLatin1Char('['));
  const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
  if (open < 0 || close < open) return line;
  return line.left(open + 1) + line.mid(close);
}

}  // namespace

QString withoutFileNames(const QString& text) {
  if (!text.contains(QLatin1Char('[')) && !text.contains(QLatin1String("ERROR:\""))) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = lineWithoutFileName(line);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace toolerrors
