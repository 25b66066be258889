#pragma once
// Property lists to and from QVariant.
//   string <-> QString (every UTF-16 unit kept, U+0000 included), real <-> double,
//   integer <-> qint64, or quint64 for values above 2^63-1 (any integral QVariant on write),
//   true/false <-> bool, date <-> QDateTime (UTC, years 1 to 9999), data <-> QByteArray,
//   array <-> QVariantList (QStringList on write), dict <-> QVariantMap (QVariantHash on write).
// XML and binary are both read. A file is written as XML when XML carries every value exactly;
// a tree holding a string XML cannot carry (most C0 controls, U+FFFE, U+FFFF, a lone surrogate)
// or a date with a fraction of a second is written in the binary format instead, so any
// conforming reader gets back exactly what was stored. A file that is not a property list reads
// as an invalid QVariant with a reason, never as a crash.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform::plist {

QVariant fromData(const QByteArray& data, QString* error = nullptr);
// The form writeFile writes: XML when it carries every value exactly, else binary. Empty and
// `error` set when a value has no property-list form (or a date lies outside years 1 to 9999).
QByteArray toData(const QVariant& value, QString* error = nullptr);
// One form on request; toXml fails for a tree XML cannot carry exactly.
QByteArray toXml(const QVariant& value, QString* error = nullptr);
QByteArray toBinary(const QVariant& value, QString* error = nullptr);

// Reads an XML or binary property list. Invalid QVariant and `error` ("unreadable: ...") when
// the file is missing or holds no property list.
QVariant readFile(const QString& path, QString* error = nullptr);
// Convenience: the root as a dictionary, empty when the file is unreadable or not a dictionary.
QVariantMap readDictionary(const QString& path, QString* error = nullptr);

// Writes toData's form atomically, owner-only (0600 file, 0700 folders).
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

}  // namespace platform::plist
