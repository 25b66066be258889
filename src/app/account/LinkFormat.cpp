/*
 * Copies the pattern character by character and puts the next value wherever a known placeholder
 * stands; a "%" before another character, or at the end, is copied as it is.
 */
#include "app/account/LinkFormat.h"

namespace linkformat {

QString format(const QString& pattern, const QVariantList& values) {
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    const QChar kind = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
    if (c != QLatin1Char('%') || (kind != QLatin1Char('@') && kind != QLatin1Char('f') && kind != QLatin1Char('%'))) {
      out += c;
      continue;
    }
    ++i;
    if (kind == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    const QVariant value = values.value(next++);
    // An invalid value still uses up its place in the list.
    if (!value.isValid()) continue;
    out += kind == QLatin1Char('f') ? QString::asprintf("%f", value.toDouble()) : value.toString();
  }
  return out;
}

}  // namespace linkformat
