/*
 * Keeps one domain's settings in a map in memory and mirrors that map to its property-list file.
 * Construction loads the file; each change updates the map and then writes the whole map out. The
 * load also decides whether writing is allowed: it fills leftAlone_ when the file must not be
 * replaced, and write refuses while that text is set. Methods that touch the map lock mutex_, and
 * the private helpers count on it being held.
 */
#include "platform/UserDefaults.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <atomic>

namespace platform {
namespace {

// The shared instances once made (null before their first use).
std::atomic<UserDefaults*> gStandard{nullptr};
std::atomic<UserDefaults*> gGlobal{nullptr};

}  // namespace

UserDefaults::UserDefaults(QString domain) : domain_(std::move(domain)) { synchronize(); }

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Vudizuv")
                                                                             : QCoreApplication::applicationName());
  // Noted so that reloadSharedForTesting can reach the instance without creating it.
  gStandard = &defaults;
  return defaults;
}

UserDefaults& UserDefaults::global() {
  static UserDefaults defaults(kGlobalDomain);
  gGlobal = &defaults;
  return defaults;
}

void UserDefaults::reloadSharedForTesting() {
  for (UserDefaults* shared : {gStandard.load(), gGlobal.load()}) {
    // An instance not made yet needs no mark, since its constructor reads the file anyway.
    if (!shared) continue;
    QMutexLocker lock(&shared->mutex_);
    shared->stale_ = true;
  }
}

// The caller must hold mutex_. The map is emptied first because synchronizeLocked leaves it
// untouched when the file is missing or unreadable, and the old settings would then survive the
// reload.
void UserDefaults::freshen() {
  if (!stale_) return;
  stale_ = false;
  values_.clear();
  leftAlone_.clear();
  lastError_.clear();
  synchronizeLocked();
}

QString UserDefaults::pathForDomain(const QString& domain) {
  return paths::applicationSupportFolder() + QStringLiteral("/Preferences/") + domain + QStringLiteral(".plist");
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
  QMutexLocker lock(&mutex_);
  const_cast<UserDefaults*>(this)->freshen();
  return values_.value(key, fallback);
}

QString UserDefaults::stringValue(const QString& key) const { return value(key).toString(); }

// Text is judged here because QVariant::toBool takes any string but "", "0" and "false" as true,
// "no" included. Here " YES " and "2" give true, while "no", "on" and "0" give false.
bool UserDefaults::boolValue(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("yes") || s == QLatin1String("true") || s.toInt() != 0;
  }
  return v.toBool();
}

bool UserDefaults::contains(const QString& key) const {
  QMutexLocker lock(&mutex_);
  const_cast<UserDefaults*>(this)->freshen();
  return values_.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
  QMutexLocker lock(&mutex_);
  const_cast<UserDefaults*>(this)->freshen();
  return values_;
}

// An invalid value removes the key. When the write fails the result is false, but the change stays
// in memory.
bool UserDefaults::setValue(const QString& key, const QVariant& value) {
  QMutexLocker lock(&mutex_);
  freshen();
  if (!value.isValid()) {
    values_.remove(key);
  } else {
    values_.insert(key, value);
  }
  return write();
}

bool UserDefaults::remove(const QString& key) { return setValue(key, QVariant()); }

bool UserDefaults::synchronize() {
  QMutexLocker lock(&mutex_);
  stale_ = false;
  return synchronizeLocked();
}

bool UserDefaults::synchronizeLocked() {
  const QString file = path();
  // Anything but a regular file stays as it is. A link is still read through, but never replaced.
  leftAlone_.clear();
  if (const QString other = nonRegularFileAt(file); !other.isEmpty()) {
    leftAlone_ = QStringLiteral("%1 is %2: left alone").arg(file, other);
    if (!QFileInfo(file).isSymLink()) {
      report(leftAlone_);
      return false;
    }
  } else if (!QFileInfo::exists(file)) {
    // A missing file is no error, and the map keeps what it held.
    return true;
  }
  QString error;
  const QByteArray data = readWholeFile(file, &error);
  if (data.isNull()) {
    if (leftAlone_.isEmpty()) leftAlone_ = error + QStringLiteral(": left alone");
    report(leftAlone_);
    return false;
  }
  const QVariant root = plist::fromData(data, &error);
  if (root.typeId() == QMetaType::QVariantMap) {
    values_ = root.toMap();
    // A dictionary read through a link still fills the map, but the call returns false and later
    // writes are refused.
    if (leftAlone_.isEmpty()) return true;
    report(leftAlone_);
    return false;
  }
  if (root.isValid()) error = QStringLiteral("unreadable: the root is not a dictionary");
  const QString aside = file + QStringLiteral(".corrupt");
  QString asideError;
  // Once a regular file's unreadable content is kept aside, leftAlone_ stays empty and the next
  // change may write a new file. If that fails, leftAlone_ blocks writing, so the only copy is not
  // overwritten.
  if (keepFileAside(file, aside, &asideError)) {
    report(QStringLiteral("%1 was %2; kept as %3").arg(file, error, aside));
  } else {
    leftAlone_ = QStringLiteral("%1 was %2; cannot keep it aside: %3").arg(file, error, asideError);
    report(leftAlone_);
  }
  return false;
}

QString UserDefaults::lastError() const {
  QMutexLocker lock(&mutex_);
  const_cast<UserDefaults*>(this)->freshen();
  return lastError_;
}

void UserDefaults::report(const QString& problem) {
  lastError_ = problem;
  qWarning().noquote() << "User defaults:" << problem;
}

bool UserDefaults::write() {
  if (!leftAlone_.isEmpty()) {
    report(QStringLiteral("not written, ") + leftAlone_);
    return false;
  }
  QString error;
  if (plist::writeFile(path(), values_, &error)) return true;
  report(error);
  return false;
}

}  // namespace platform
