/*
 * Shortens a remote listing's date by splitting it at blanks and reordering the parts.
 */
#include "app/views/OutlineValues.h"

#include <QStringList>

namespace outlinevalues {

QString remoteModifiedDate(const QString& modDate) {
  const QStringList parts = modDate.split(QLatin1Char(' '));
  if (parts.size() <= 5) return modDate;
  // Parts are counted from 1 in the formats below.
  auto part = [&](int n) { return parts.value(n - 1); };
  // The two blanks leave part 3 empty and shift the rest by one: "Tue Mar  5 10:20:30 2024" gives
  // "05/Mar/24 10:20:30".
  if (part(3).isEmpty()) {
    if (part(6).size() < 2) return modDate;
    return QStringLiteral("0%1/%2/%3 %4").arg(part(4), part(2), part(6).mid(2), part(5));
  }
  if (part(5).size() < 2) return modDate;
  return QStringLiteral("%1/%2/%3 %4").arg(part(3), part(2), part(5).mid(2), part(4));
}

}  // namespace outlinevalues
