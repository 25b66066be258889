#include "platform/UserDefaults.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

UserDefaults::UserDefaults(QString domain) : domain_(std::move(domain)) { synchronize(); }

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(QCoreApplication::applicationName().isEmpty()
                                   ? QStringLiteral("Vudizuv")
                                   : QCoreApplication::applicationName());
  return defaults;
}

UserDefaults& UserDefaults::global() {
  static UserDefaults defaults(kGlobalDomain);
  return defaults;
}

QString UserDefaults::pathForDomain(const QString& domain) {
  return paths::applicationSupportFolder() + QStringLiteral("/Preferences/") + domain +
         QStringLiteral(".plist");
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
  QMutexLocker lock(&mutex_);
  return values_.value(key, fallback);
}

QString UserDefaults::stringValue(const QString& key) const { return value(key).toString(); }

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
  return values_.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
  QMutexLocker lock(&mutex_);
  return values_;
}

bool UserDefaults::setValue(const QString& key, const QVariant& value) {
  QMutexLocker lock(&mutex_);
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
  if (QFileInfo::exists(path())) {
    const QVariant root = plist::readFile(path());
    if (root.typeId() == QMetaType::QVariantMap) values_ = root.toMap();
  }
  return true;
}

bool UserDefaults::write() { return plist::writeFile(path(), values_); }

}  // namespace platform
