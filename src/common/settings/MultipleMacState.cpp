/*
 * Looks up and changes one account's entry in the shared multiple-Mac property list, keeping no
 * copy of its own between calls. The questions about whether the feature is on go through
 * enabledEntry, which is strict about the entry's form, while accountEntry and the typed name are
 * answered whether it is on or off.
 */
#include "common/settings/MultipleMacState.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"

#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QVariantMap>

namespace settings {
namespace {

// The enable value is compared as text, so a stored number 1 passes like the text "1"; "2", a
// boolean or an absent key gives nullopt.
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
  return applicationFilePath(QStringLiteral("MultiplePCStateFilePath"), path_form::kRaw);
}

bool MultipleMacState::isMultipleMacEnabled(const QString& user) { return enabledEntry(user).has_value(); }

std::optional<QString> MultipleMacState::multipleMacFolderNameFromFile(const QString& user) {
  const std::optional<QVariantMap> entry = enabledEntry(user);
  // An entry can be on without a folder name, as writeUserEnteredFolderName leaves a new one; that
  // answers nullopt, not an empty name.
  if (!entry || !entry->contains(kFolderNameKey)) return std::nullopt;
  return entry->value(kFolderNameKey).toString();
}

QVariantMap MultipleMacState::accountEntry(const QString& user) {
  if (user.isEmpty()) return {};
  return readSharedDictionary(path()).value(user).toMap();
}

QString MultipleMacState::userEnteredNameForMultipleMac(const QString& user) {
  return accountEntry(user).value(kUserEnteredKey).toString();
}

void MultipleMacState::createIfMissing() {
  const QString file = path();
  if (file.isEmpty() || QFileInfo::exists(file)) return;
  // An empty dictionary, written whole: an empty file would read as no property list to the
  // programs that read it plainly, and on a full disk the write leaves no file at all.
  platform::plist::writeFile(file, QVariantMap());
}

bool MultipleMacState::writeUserEnteredFolderName(const QString& user, const QString& folderName,
                                                  const std::function<void(const QString&)>& trace) {
  if (user.isEmpty()) return false;
  return updateSharedDictionary(
      path(),
      [&](QVariantMap& map) {
        // Starts from the stored entry so that a machine folder name already in it is kept; a
        // missing entry starts empty.
        QVariantMap entry = map.value(user).toMap();
        entry.insert(kEnableKey, QStringLiteral("1"));
        entry.insert(kUserEnteredKey, folderName);
        map.insert(user, entry);
        return true;
      },
      trace);
}

}  // namespace settings
