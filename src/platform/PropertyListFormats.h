#pragma once
// The two property-list encodings behind platform/PropertyList.h. Internal to the platform layer.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace platform::plist::format {

// What a value is in a property list.
enum class Kind { Boolean, Integer, Unsigned, Real, String, Data, Date, Array, Dictionary, None };

// Integral values whose number fits a signed 64-bit integer are `Integer`; an unsigned 64-bit
// value above that is `Unsigned`. A value with no property-list form is `None`.
Kind kindOf(const QVariant& value);

// Containers nest at most this deep, both ways.
constexpr int kMaxDepth = 512;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// The dates every common reader and writer handles: years 1 to 9999.
bool dateInRange(const QDateTime& date);

// Errors for values that cannot be written; empty when the value can be.
QString unwritableReason(const QVariant& value, Kind kind);

// True when XML 1.0 can carry the whole tree exactly: every string and key holds only characters
// XML allows, and every date is a whole second.
bool xmlCarriesExactly(const QVariant& value);

QByteArray toXml(const QVariant& value, QString* error);
QVariant fromXml(const QByteArray& data, QString* error);
QByteArray toBinary(const QVariant& value, QString* error);
QVariant fromBinary(const QByteArray& data, QString* error);

}  // namespace platform::plist::format
