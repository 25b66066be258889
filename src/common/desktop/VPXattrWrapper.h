#pragma once
// Extended attributes of files, in the "user." namespace of Linux: an attribute named "N" here
// is "user.N" on disk. Attributes of other namespaces (security, system, trusted) are neither
// listed nor written. With `traverseLink` NO a symbolic link's own attributes are meant, not its
// target's.
//
// An attribute set is a QVariantMap from name to value (QByteArray).
//
// Attribute names are bytes on disk and need not be UTF-8. The `...Name` functions take and give
// them byte for byte; the `...Key` functions and attribute sets hold text, so they leave out a
// name that is not UTF-8 (it would not come back as the same bytes) and say which they left out.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class VPXattrWrapper {
 public:
  // The names as the file system holds them (without "user."), in its order; empty when they
  // cannot be read.
  static QList<QByteArray> allNamesAtPath(const QString& path, bool traverseLink);
  // The value of the attribute with that name; a null QByteArray when it cannot be read (an
  // empty value is empty, not null).
  static QByteArray dataForName(const QByteArray& name, const QString& path, bool traverseLink);
  // Creates or replaces one attribute: 0 on success, else -1 with errno set.
  static int setDataForName(const QByteArray& data, const QByteArray& name, const QString& path, bool traverseLink);

  // The names that are UTF-8 text, in the order the file system lists them; empty when they
  // cannot be read. The others go to `notText` when it is given.
  static QStringList allKeysAtPath(const QString& path, bool traverseLink, QList<QByteArray>* notText = nullptr);
  // The value; a null QByteArray when it cannot be read (an empty value is empty, not null).
  static QByteArray dataForKey(const QString& key, const QString& path, bool traverseLink);
  // Creates or replaces one attribute: 0 on success, else -1 with errno set.
  static int setData(const QByteArray& data, const QString& key, const QString& path, bool traverseLink);

  // The attribute set of the item; names that are not UTF-8 go to `notText` when it is given.
  static QVariantMap allXattributes(const QString& path, bool traverseLink, QList<QByteArray>* notText = nullptr);
  // Writes every attribute of the set (attributes the item has and the set lacks stay). Names
  // the file system refuses (not supported there, not allowed on this kind of item, invalid or
  // too large) are skipped and appended to `refused`. True when every other attribute was
  // written; false when a write failed for another reason (missing item, no permission, no
  // space ...).
  static bool setAllXattributes(const QVariantMap& attributes, const QString& path, bool traverseLink,
                                QStringList* refused = nullptr);
};
