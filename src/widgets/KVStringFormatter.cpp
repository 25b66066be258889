/*
 * Shortens a value's text for display only, while typed text is stored whole.
 */
#include "widgets/KVStringFormatter.h"

KVStringFormatter::KVStringFormatter(QObject* parent) : QStyledItemDelegate(parent) {}

QString KVStringFormatter::stringForObjectValue(const QVariant& value) {
  const QString string = value.toString();
  if (string.size() <= kShownLength) return string;
  // The length counts UTF-16 units, not characters: if the eighth unit is the first half of a
  // pair, seven units are shown.
  int length = kShownLength;
  // Never half a character: a surrogate pair stays whole or goes whole.
  if (string.at(length - 1).isHighSurrogate()) --length;
  return string.left(length);
}

bool KVStringFormatter::getObjectValue(QVariant* value, const QString& string, QString*) {
  if (value) *value = string;
  return true;
}

QString KVStringFormatter::displayText(const QVariant& value, const QLocale&) const {
  return stringForObjectValue(value);
}
