/*
 * Keeps one dictionary per account that says whether continuous backup is on, and reads it back as
 * "1" or "0".
 */
#include "common/settings/ContinuousBackupSettings.h"

#include "common/settings/ApplicationFilePath.h"

namespace settings {

QString ContinuousBackupSettings::pathForUser(const QString& user) {
  return applicationFilePath(QStringLiteral("CDPFilePath"), path_form::kUser, user);
}

bool ContinuousBackupSettings::update(const QString& user, bool enabled, const Trace& trace) {
  const QString path = pathForUser(user);
  if (path.isEmpty()) return false;
  return updateSharedDictionary(
      path,
      [&](QVariantMap& map) {
        // Only an empty dictionary gets the default, so a frequency already stored survives each
        // switch on or off.
        if (map.isEmpty()) map.insert(QStringLiteral("Frequency"), QStringLiteral("1"));
        map.insert(QStringLiteral("Enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
        map.insert(QStringLiteral("Username"), user);
        return true;
      },
      trace);
}

QString ContinuousBackupSettings::cdpState(const QString& user) {
  const QString path = pathForUser(user);
  if (path.isEmpty()) return QStringLiteral("0");
  const QVariantMap map = readSharedDictionary(path);
  // The name must match as well as the flag, and the flag is compared as text: a stored boolean
  // true would read as "true" and count as off.
  const bool on = map.contains(QStringLiteral("Username")) &&
                  map.value(QStringLiteral("Username")).toString() == user &&
                  map.value(QStringLiteral("Enabled")).toString() == QLatin1String("1");
  return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace settings
