/*
 * Tags field maps with a class name and stores values under one key of a property-list file.
 * Writing an object goes through encode() and writeRoot(), reading through readRoot() and
 * decode(), which checks the class name.
 */
#include "platform/KeyedArchive.h"

#include "platform/PropertyList.h"

namespace platform::archive {

QVariantMap encode(const QString& className, QVariantMap fields) {
  // Replaces a field that already uses this key, so the class name wins.
  fields.insert(kClassKey, className);
  return fields;
}

bool decode(const QVariant& value, const QString& className, QVariantMap* fields) {
  if (value.typeId() != QMetaType::QVariantMap) return false;
  QVariantMap map = value.toMap();
  if (map.value(kClassKey).toString() != className) return false;
  map.remove(kClassKey);
  // A null `fields` turns the call into a plain type check.
  if (fields) *fields = std::move(map);
  return true;
}

QVariant readRoot(const QString& path, const QString& rootKey, QString* error) {
  const QVariant root = plist::readFile(path, error);
  if (!root.isValid()) return {};
  if (root.typeId() != QMetaType::QVariantMap) {
    if (error) *error = QStringLiteral("unreadable: archive root is not a dictionary");
    return {};
  }
  const QVariantMap map = root.toMap();
  // Tells a missing key, which sets `error`, from a stored value.
  if (!map.contains(rootKey)) {
    if (error) *error = QStringLiteral("unreadable: archive has no \"%1\"").arg(rootKey);
    return {};
  }
  return map.value(rootKey);
}

bool writeRoot(const QString& path, const QString& rootKey, const QVariant& value, QString* error) {
  return plist::writeFile(path, QVariantMap{{rootKey, value}}, error);
}

}  // namespace platform::archive
