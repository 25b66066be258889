#include "common/settings/MultipleMacState.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"

#include <QVariantMap>

namespace settings {
namespace {

std::optional<QVariantMap> enabledEntry(const QString& user) {
  if (user.isEmpty()) return std::nullopt;
  const QVariant entry = readSharedDictionary(MultipleMacState::path()).value(user);
  if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = entry.toMap();
  if (map.value(MultipleMacState::kEnableKey).toString() != QLatin1String("1")) return std::nullopt;
  return map;
}

}  // namespace

QString MultipleMacState::path() {
  return applicationFilePath(QStringLiteral("MultiplePCStateFilePath"), PathForm::Raw);
}

bool MultipleMacState::isMultipleMacEnabled(const QString& user) {
  return enabledEntry(user).has_value();
}

std::optional<QString> MultipleMacState::multipleMacFolderNameFromFile(const QString& user) {
  const std::optional<QVariantMap> entry = enabledEntry(user);
  if (!entry || !entry->contains(kFolderNameKey)) return std::nullopt;
  return entry->value(kFolderNameKey).toString();
}

}  // namespace settings
