#pragma once
// Property lists to and from QVariant.
//   string <-> QString, integer <-> qint64 (any integral QVariant on write), real <-> double,
//   true/false <-> bool, date <-> QDateTime (UTC), data <-> QByteArray,
//   array <-> QVariantList (QStringList on write), dict <-> QVariantMap (QVariantHash on write).
// XML is written; XML and binary are read. A file that is not a property list reads as an
// invalid QVariant with a reason, never as a crash.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform::plist {

QVariant fromData(const QByteArray& data, QString* error = nullptr);
QByteArray toXml(const QVariant& value, QString* error = nullptr);

// Reads an XML or binary property list. Invalid QVariant and `error` ("unreadable: ...") when
// the file is missing or holds no property list.
QVariant readFile(const QString& path, QString* error = nullptr);
// Convenience: the root as a dictionary, empty when the file is unreadable or not a dictionary.
QVariantMap readDictionary(const QString& path, QString* error = nullptr);

// Writes XML atomically, owner-only (0600 file, 0700 folders).
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

}  // namespace platform::plist
