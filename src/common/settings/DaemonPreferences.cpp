/*
 * Reads and writes one dictionary of daemon settings, going back to the file at each call; a
 * change inserts its one key into the current contents, so the other keys stay.
 */
#include "common/settings/DaemonPreferences.h"

#include "common/settings/ApplicationFilePath.h"

namespace settings {

QString DaemonPreferences::path() {
  return applicationFilePath(QStringLiteral("DeamonPreferencePath"), path_form::kRaw);
}

QVariantMap DaemonPreferences::read() { return readSharedDictionary(path()); }

bool DaemonPreferences::setValue(const QString& key, const QVariant& value, const Trace& trace) {
  return updateSharedDictionary(
      path(),
      [&](QVariantMap& map) {
        map.insert(key, value);
        return true;
      },
      trace);
}

bool DaemonPreferences::setUseSSLTunnel(bool useTunnel, const Trace& trace) {
  return setValue(kUseSSLTunnelKey, useTunnel, trace);
}

// A missing key gives an invalid QVariant, whose toBool() is false.
bool DaemonPreferences::useSSLTunnel() { return read().value(kUseSSLTunnelKey).toBool(); }

}  // namespace settings
