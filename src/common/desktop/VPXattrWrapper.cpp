/*
 * Reads and writes extended attributes through the Linux xattr calls, putting "user." before names
 * on the way in and cutting it off on the way out. The byte-level functions make the system calls;
 * the text functions convert names and delegate to them, and the whole-set functions loop over
 * those. No state is kept between calls. Failures travel as null values, empty lists or -1 with
 * errno, which must be read before another call can change it.
 */
#include "common/desktop/VPXattrWrapper.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace {

const QByteArray kNamespace = QByteArrayLiteral("user.");

// Returns an empty array for a name that cannot be used. A zero byte would end the C string early,
// so "a", zero, "b" would silently address "user.a".
QByteArray diskName(const QByteArray& name) {
  return name.isEmpty() || name.contains('\0') ? QByteArray() : kNamespace + name;
}

// The name as text when it is UTF-8 that comes back as the same bytes; a null string otherwise.
QString nameAsText(const QByteArray& name) {
  // Invalid bytes decode to the replacement character, which encodes differently: FF would come
  // back as EF BF BD, so the comparison fails.
  const QString text = QString::fromUtf8(name);
  return text.toUtf8() == name ? text : QString();
}

// Linux answers EPERM for "user." attributes on symbolic links, ERANGE for an overlong name and
// E2BIG for an oversized value. Errors such as EACCES or ENOSPC are left out, so they count as
// real failures.
bool refusedByFileSystem(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EINVAL || error == ERANGE ||
         error == E2BIG;
}

}  // namespace

QList<QByteArray> VPXattrWrapper::allNamesAtPath(const QString& path, bool traverseLink) {
  const QByteArray file = QFile::encodeName(path);
  QByteArray names;
  for (int attempt = 0; attempt < 4; ++attempt) {  // the list may grow between the two calls
    const ssize_t size =
        traverseLink ? ::listxattr(file.constData(), nullptr, 0) : ::llistxattr(file.constData(), nullptr, 0);
    // Zero means no attributes and a negative size an error; callers cannot tell them apart.
    if (size <= 0) return {};
    names.resize(size);
    const ssize_t got = traverseLink ? ::listxattr(file.constData(), names.data(), size)
                                     : ::llistxattr(file.constData(), names.data(), size);
    if (got >= 0) {
      // The list may also have shrunk since the size was asked, leaving unused bytes at the end.
      names.truncate(got);
      break;
    }
    if (errno != ERANGE) return {};
    // Without this, a fourth ERANGE would leave meaningless buffer content to be split below.
    names.clear();
  }
  // Each name ends in a zero byte: "user.a", zero, "security.b", zero splits into both names and
  // an empty piece, and only "a" is kept.
  QList<QByteArray> ours;
  for (const QByteArray& name : names.split('\0'))
    if (name.startsWith(kNamespace) && name.size() > kNamespace.size()) ours.append(name.mid(kNamespace.size()));
  return ours;
}

QByteArray VPXattrWrapper::dataForName(const QByteArray& name, const QString& path, bool traverseLink) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray attribute = diskName(name);
  if (attribute.isEmpty()) return {};
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = traverseLink ? ::getxattr(file.constData(), attribute.constData(), nullptr, 0)
                                      : ::lgetxattr(file.constData(), attribute.constData(), nullptr, 0);
    if (size < 0) return {};
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t got = traverseLink ? ::getxattr(file.constData(), attribute.constData(), value.data(), size)
                                     : ::lgetxattr(file.constData(), attribute.constData(), value.data(), size);
    if (got >= 0) {
      value.truncate(got);
      // Null is reserved for failure. An empty value returned as null would be dropped by
      // allXattributes.
      return value.isNull() ? QByteArray("") : value;
    }
    if (errno != ERANGE) return {};
  }
  return {};
}

int VPXattrWrapper::setDataForName(const QByteArray& data, const QByteArray& name, const QString& path,
                                   bool traverseLink) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray attribute = diskName(name);
  if (attribute.isEmpty()) {
    // No system call has run yet, so errno is set by hand for callers that inspect it after -1.
    errno = EINVAL;
    return -1;
  }
  return traverseLink ? ::setxattr(file.constData(), attribute.constData(), data.constData(), data.size(), 0)
                      : ::lsetxattr(file.constData(), attribute.constData(), data.constData(), data.size(), 0);
}

// Names are appended to `notText` without clearing it first.
QStringList VPXattrWrapper::allKeysAtPath(const QString& path, bool traverseLink, QList<QByteArray>* notText) {
  QStringList keys;
  for (const QByteArray& name : allNamesAtPath(path, traverseLink)) {
    const QString key = nameAsText(name);
    if (!key.isNull())
      keys.append(key);
    else if (notText)
      notText->append(name);
  }
  return keys;
}

QByteArray VPXattrWrapper::dataForKey(const QString& key, const QString& path, bool traverseLink) {
  return dataForName(key.toUtf8(), path, traverseLink);
}

int VPXattrWrapper::setData(const QByteArray& data, const QString& key, const QString& path, bool traverseLink) {
  return setDataForName(data, key.toUtf8(), path, traverseLink);
}

QVariantMap VPXattrWrapper::allXattributes(const QString& path, bool traverseLink, QList<QByteArray>* notText) {
  QVariantMap attributes;
  for (const QString& key : allKeysAtPath(path, traverseLink, notText)) {
    const QByteArray value = dataForKey(key, path, traverseLink);
    // An attribute removed between listing and reading gives null and is left out rather than
    // saved as empty.
    if (!value.isNull()) attributes.insert(key, value);
  }
  return attributes;
}

bool VPXattrWrapper::setAllXattributes(const QVariantMap& attributes, const QString& path, bool traverseLink,
                                       QStringList* refused) {
  bool ok = true;
  for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
    // A text value is written as its UTF-8 bytes, other values as their byte array form.
    const QByteArray value =
        it.value().typeId() == QMetaType::QString ? it.value().toString().toUtf8() : it.value().toByteArray();
    if (setData(value, it.key(), path, traverseLink) == 0) continue;
    if (refusedByFileSystem(errno)) {
      if (refused) refused->append(it.key());
    } else {
      // The loop goes on after a failure, so the remaining attributes are still written.
      ok = false;
    }
  }
  return ok;
}
