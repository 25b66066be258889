#pragma once
// The daemon's preferences file (string-table key "DeamonPreferencePath"): whether the account
// goes through the SSL tunnel ("SKeyL", set by the main application each time its main window
// opens) and the bandwidth-throttle settings the daemon applies to its own runs.
#include "common/settings/SharedPropertyList.h"

#include <QString>
#include <QVariant>

namespace settings {

class DaemonPreferences {
 public:
  static inline const QString kUseSSLTunnelKey = QStringLiteral("SKeyL");
  static inline const QString kEnableThrottleKey = QStringLiteral("EnableBandwidthThrottleKey");
  static inline const QString kThrottleKey = QStringLiteral("BandwidthThrottleKey");
  static inline const QString kThrottleForIdleKey = QStringLiteral("BandwidthThrottleForIdleKey");

  static QString path();
  static QVariantMap read();
  // Sets one key in the shared file (locked read-modify-write).
  static bool setValue(const QString& key, const QVariant& value, const Trace& trace = {});
  static bool setUseSSLTunnel(bool useTunnel, const Trace& trace = {});
  static bool useSSLTunnel();
};

}  // namespace settings
