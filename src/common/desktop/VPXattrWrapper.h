#pragma once
// Extended attributes of files, in the "user." namespace of Linux: an attribute named "N" here
// is "user.N" on disk. Attributes of other namespaces (security, system, trusted) are neither
// listed nor written. With `traverseLink` NO a symbolic link's own attributes are meant, not its
// target's.
//
// An attribute set is a QVariantMap from name to value (QByteArray).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class VPXattrWrapper {
 public:
  // The names, in the order the file system lists them; empty when they cannot be read.
  static QStringList allKeysAtPath(const QString& path, bool traverseLink);
  // The value; a null QByteArray when it cannot be read (an empty value is empty, not null).
  static QByteArray dataForKey(const QString& key, const QString& path, bool traverseLink);
  // Creates or replaces one attribute: 0 on success, else -1 with errno set.
  static int setData(const QByteArray& data, const QString& key, const QString& path,
                     bool traverseLink);

  static QVariantMap allXattributes(const QString& path, bool traverseLink);
  // Writes every attribute of the set (attributes the item has and the set lacks stay). Names
  // the file system refuses (not supported there, not allowed on this kind of item, invalid or
  // too large) are skipped and appended to `refused`. True when every other attribute was
  // written; false when a write failed for another reason (missing item, no permission, no
  // space ...).
  static bool setAllXattributes(const QVariantMap& attributes, const QString& path,
                                bool traverseLink, QStringList* refused = nullptr);
};
