// The daemon's SSL tunnel and the remote root folder of a scheduled job.
//
// The tunnel for a scheduled job of a classic account. It is apart from the main
// application's: its own accept port ("DSSLPort": 43721, 43719 under the second brand), its own
// configuration, pid and log files in the scheduler's tunnel folder. stunnel checks the transfer
// server's certificate against the system's authorities and those the string table adds.
//
// The configuration holds the proxy password in clear: it is written owner-only and removed as
// soon as stunnel has read it (its port is open) or has ended.
#include "common/KVUtility.h"
#include "common/network/ProxyController.h"
#include "common/network/StunnelTunnel.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/ComputerName.h"

#include <QFile>

#include <algorithm>

tunnel::Configuration VudizuvDaemonController::schedulerTunnelConfiguration() {
  tunnel::Configuration configuration = tunnel::Configuration::forBrand(
      isVudizuvApplication(), KVLocalizedString(QStringLiteral("DSSLPort")).toInt());
  configuration.pidFile = pathForApplicationFile(daemonfile::SchedulerSTunnelPIDName);
  configuration.server = job_.serverName;
  const ProxyController proxy =
      ProxyController::initWithProxyDetailsFilePath(pathForApplicationFile(daemonfile::ProxySetting));
  configuration.proxy = tunnel::ProxyLines::fromSettings(proxy.ProxySetting());
  configuration.caFile = schedulerTunnel().configPath() + QStringLiteral(".ca.pem");
  return configuration;
}

void VudizuvDaemonController::launchStunnel() {
  if (job_.tav) return;
  trace(QStringLiteral("Start of launchStunnel  "));
  tunnel::StunnelTunnel& stunnel = schedulerTunnel();
  const tunnel::Configuration configuration = schedulerTunnelConfiguration();
  QString error;
  bool started = false;
  if (configuration.acceptPort <= 0 || configuration.acceptPort > 65535)
    error = QStringLiteral("the string table names no tunnel port");
  else
    started = tunnel::writeAuthorityFile(configuration.caFile, tunnel::trustedAuthorityFile(), &error) &&
              stunnel.launch(configuration, &error);
  QFile::remove(stunnel.configPath());
  if (!started) trace(QStringLiteral("The SSL tunnel did not start: ") + error);
  trace(QStringLiteral("Exit of launchStunnel  "));
}

void VudizuvDaemonController::remoteListingRoot(const QByteArray& reply) {
  const QString text = QString::fromUtf8(reply);
  // Shorter replies are the service's answers for an empty or unknown root ("\n",
  // "Invalid path.", "Invalid account.").
  constexpr qsizetype kShortestListing = 21;
  QList<QVariantMap> entries;
  if (text.size() >= kShortestListing)
    entries = KVUtility::collectServerFiles(text, gVudizuvUserName);
  else
    trace(QStringLiteral("The root listing replied \"%1\": an empty root").arg(text.trimmed()));

  const bool multipleMac = entries.isEmpty() || std::any_of(entries.cbegin(), entries.cend(), [](const QVariantMap& e) {
                             return e.value(QStringLiteral("filePath")).toString().endsWith(QLatin1String("_MAC"));
                           });
  const QString folder = multipleMac ? getRemoteFolderName(platform::computerName()) : QString();
  const QString user = job_.item ? job_.item->vudizuvUserName() : QString();
  if (!user.isEmpty())
    settings::updateSharedDictionary(
        pathForApplicationFile(daemonfile::MultiplePCStateFilePath),
        [&](QVariantMap& map) {
          QVariantMap entry = map.value(user).toMap();
          entry.insert(settings::MultipleMacState::kEnableKey, multipleMac ? QStringLiteral("1") : QStringLiteral("2"));
          if (multipleMac) entry.insert(settings::MultipleMacState::kFolderNameKey, folder);
          map.insert(user, entry);
          return true;
        },
        &trace);
  job_.destination = multipleMac ? folder : QStringLiteral("/");
}
