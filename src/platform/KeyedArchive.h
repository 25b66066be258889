#pragma once
// Keyed archives: an object is stored as a property-list dictionary of its fields, keyed by the
// field names, plus its class name under kClassKey. Archived object graphs are plain property
// lists, so any program (or a person with a plist viewer) can read them.
#include <QString>
#include <QVariantMap>

namespace platform::archive {

inline const QString kClassKey = QStringLiteral("$classname");

// The dictionary for an object of class `className` with the given fields.
QVariantMap encode(const QString& className, QVariantMap fields);

// The fields of an archived object when `value` is a dictionary naming `className`; false (and
// `fields` untouched) for any other value.
bool decode(const QVariant& value, const QString& className, QVariantMap* fields);

// Reads the root dictionary of an archive file and returns the value under `rootKey`; invalid
// with `error` set when the file is unreadable or has no such key.
QVariant readRoot(const QString& path, const QString& rootKey, QString* error = nullptr);
// Writes {rootKey: value} atomically, owner-only.
bool writeRoot(const QString& path, const QString& rootKey, const QVariant& value, QString* error = nullptr);

}  // namespace platform::archive
