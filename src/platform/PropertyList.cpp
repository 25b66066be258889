/*
 * Chooses between the XML and binary forms in both directions and adds file access and error
 * texts. On reading, the first bytes pick the parser; on writing, the whole tree is walked, and a
 * single value that XML would alter sends all of it to binary. Both the walk and the binary writer
 * go by the kind that kindOf gives a value. Failure shows as an invalid QVariant or an empty byte
 * array, with the reason in error when the caller passed one.
 */
#include "platform/PropertyList.h"

#include <QStringList>
#include <limits>

#include "platform/FileSystem.h"
#include "platform/PropertyListFormats.h"

namespace platform::plist {
namespace format {

// Goes by the type the variant holds, not by what it could be converted to, so the string "1"
// stays a string.
Kind kindOf(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return Kind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return Kind::Integer;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // 2^63-1 still counts as Integer, while 2^63 no longer fits a qint64 and is Unsigned.
      return value.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? Kind::Unsigned : Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
      return Kind::Real;
    case QMetaType::QString:
    case QMetaType::QChar:
      return Kind::String;
    case QMetaType::QByteArray:
      return Kind::Data;
    case QMetaType::QDateTime:
      return Kind::Date;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
      return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return Kind::Dictionary;
    // A null variant ends here too; unwritableReason turns this kind into an error text.
    default:
      return Kind::None;
  }
}

bool dateInRange(const QDateTime& date) {
  if (!date.isValid()) return false;
  // The year is taken in UTC, so a local evening of 31 December 9999 west of Greenwich can already
  // fall in the year 10000 and be refused.
  const int year = date.toUTC().date().year();
  return year >= 1 && year <= 9999;
}

// An empty result means that the value itself can be written; the children of a container are not
// looked at.
QString unwritableReason(const QVariant& value, Kind kind) {
  if (kind == Kind::None)
    return QStringLiteral("value of type %1 has no property-list form")
        .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null"));
  if (kind == Kind::Date && !dateInRange(value.toDateTime()))
    return QStringLiteral("date %1 lies outside the years 1 to 9999")
        .arg(value.toDateTime().toString(Qt::ISODateWithMs));
  return {};
}

namespace {

// XML 1.0 characters: tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and the
// supplementary planes (a surrogate pair).
bool xmlCarriesText(const QString& text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text.at(i).unicode();
    if (u >= 0x20 && u < 0xD800) continue;
    if (u == 0x9 || u == 0xA || u == 0xD) continue;
    if (u >= 0xE000 && u <= 0xFFFD) continue;
    // A high surrogate passes only with a low one right behind it, and the extra step skips that
    // second unit. D83D DE00 passes as a pair, but either half alone is refused.
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool xmlCarriesExactly(const QVariant& value) {
  switch (kindOf(value)) {
    case Kind::String:
      return xmlCarriesText(value.toString());
    case Kind::Date:
      // XML dates carry whole seconds: 2000 ms leaves 0 and passes, 1500 ms leaves 500. Before
      // 1970 the remainder is negative, which also differs from 0.
      return value.toDateTime().toMSecsSinceEpoch() % 1000 == 0;
    case Kind::Array:
      for (const QVariant& item : value.toList())
        if (!xmlCarriesExactly(item)) return false;
      return true;
    case Kind::Dictionary: {
      const QVariantMap map = value.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!xmlCarriesText(it.key()) || !xmlCarriesExactly(it.value())) return false;
      return true;
    }
    // A value with no property-list form passes as well, since the only question here is whether
    // XML would change something.
    default:
      return true;
  }
}

}  // namespace format

namespace {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

QVariant fromData(const QByteArray& data, QString* error) {
  if (data.isEmpty()) {
    setError(error, QStringLiteral("unreadable: empty"));
    return {};
  }
  QString reason;
  QVariant value;
  // The binary header is tested first, so a binary list that happens to contain the XML tag in a
  // string is not taken for XML.
  if (data.startsWith("bplist00")) {
    value = format::fromBinary(data, &reason);
  } else if (data.left(4096).contains("<plist")) {
    // The XML reader is only handed text that declares itself a property list.
    value = format::fromXml(data, &reason);
  } else {
    reason = QStringLiteral("not a property list");
  }
  if (!value.isValid()) setError(error, QStringLiteral("unreadable: ") + reason);
  return value;
}

QByteArray toData(const QVariant& value, QString* error) {
  return format::xmlCarriesExactly(value) ? format::toXml(value, error) : format::toBinary(value, error);
}

QByteArray toXml(const QVariant& value, QString* error) {
  if (!format::xmlCarriesExactly(value)) {
    setError(error, QStringLiteral("the XML form cannot carry every value exactly"));
    return {};
  }
  return format::toXml(value, error);
}

QByteArray toBinary(const QVariant& value, QString* error) { return format::toBinary(value, error); }

QVariant readFile(const QString& path, QString* error) {
  QString readError;
  const QByteArray data = readWholeFile(path, &readError);
  // Null data counts as a failed read with its own reason, whereas empty data goes on to fromData,
  // which reports it as empty.
  if (data.isNull()) {
    setError(error, QStringLiteral("unreadable: ") + readError);
    return {};
  }
  return fromData(data, error);
}

QVariantMap readDictionary(const QString& path, QString* error) {
  const QVariant v = readFile(path, error);
  if (v.typeId() != QMetaType::QVariantMap) {
    // For an invalid value readFile has already given the reason, which must not be overwritten.
    if (v.isValid()) setError(error, QStringLiteral("unreadable: root is not a dictionary"));
    return {};
  }
  return v.toMap();
}

bool writeFile(const QString& path, const QVariant& value, QString* error) {
  const QByteArray data = toData(value, error);
  // No property list has zero bytes, so empty data means that toData failed; the file at path is
  // then left as it was.
  if (data.isEmpty()) return false;
  return writeFileAtomically(path, data, error);
}

}  // namespace platform::plist
