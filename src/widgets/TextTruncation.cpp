/*
 * Measures the whole string first, then tries ever shorter candidates, each cut afresh from the
 * original, until one fits or the run can grow no further.
 */
#include "widgets/TextTruncation.h"

#include <QFontMetricsF>

QString nsStringByTruncatingStringWithAttributesForWidth(const QString& string, const QFont& font, qreal width,
                                                         int mode) {
  const QFontMetricsF metrics(font);
  qreal measured = metrics.horizontalAdvance(string);
  if (measured <= width) return string;

  const QString ellipsis = QStringLiteral("...");
  const qsizetype length = string.size();
  const bool head = mode == widgets::TruncateHead;
  const bool tail = mode == widgets::TruncateTail;
  qsizetype runLength = 1;
  qsizetype runStart = tail ? length - 1 : head ? 0 : length / 2;
  QString candidate;
  while (measured > width) {
    if (!head && runStart <= 1) return ellipsis;
    candidate = string;
    candidate.replace(runStart, runLength, ellipsis);
    measured = metrics.horizontalAdvance(candidate);
    ++runLength;
    // The run start moves left for each tail step but only for every second middle step: with 10
    // characters the middle run covers 5, then 4-5, 4-6, 3-6.
    if (tail)
      --runStart;
    else if (!head && runLength % 2 == 0)
      --runStart;
    if (runLength + runStart > length) return ellipsis;
  }
  return candidate;
}
