/*
 * Runs stunnel for a scheduled job, with paths the host supplies. launch() builds the settings
 * from the string table, the proxy file and the server, writes the authority file, starts the
 * tunnel and then deletes the configuration. The tunnel object is made on first need and kept, so
 * stop() acts on the same one that launch() started.
 */
#include "daemon/launch/SchedulerTunnel.h"

#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonFileTable.h"

#include <QFile>
#include <QFileInfo>

namespace launch {

SchedulerTunnel::SchedulerTunnel(Host& host) : host_(host) {}

SchedulerTunnel::~SchedulerTunnel() = default;

tunnel::StunnelTunnel& SchedulerTunnel::stunnel() {
  // The paths are asked for once, at this first use; the object keeps them even if the host later
  // answers others.
  if (!stunnel_) {
    const QString config = host_.pathForApplicationFile(daemonfile::SchedulerSTunnelConfName);
    stunnel_ =
        std::make_unique<tunnel::StunnelTunnel>(host_.pathForApplicationFile(daemonfile::SchedulerSTunnelPath), config,
                                                host_.pathForApplicationFile(daemonfile::SchedulerSTunnelPIDName),
                                                QFileInfo(config).absolutePath() + QStringLiteral("/stunnel.log"));
    stunnel_->setTrace([](const QString& line) { KVLogger::logDaemonTrace(line); });
  }
  return *stunnel_;
}

tunnel::Configuration SchedulerTunnel::configuration(const QString& server) {
  tunnel::Configuration configuration =
      tunnel::Configuration::forBrand(isVudizuvApplication(), localizedString(QStringLiteral("DSSLPort")).toInt());
  configuration.pidFile = host_.pathForApplicationFile(daemonfile::SchedulerSTunnelPIDName);
  configuration.server = server;
  const ProxyController proxy =
      ProxyController::initWithProxyDetailsFilePath(host_.pathForApplicationFile(daemonfile::ProxySetting));
  configuration.proxy = tunnel::ProxyLines::fromSettings(proxy.proxySetting());
  // Going through stunnel() makes the tunnel object if there is none yet, so even a bare
  // configuration() call creates it.
  configuration.caFile = stunnel().configPath() + QStringLiteral(".ca.pem");
  return configuration;
}

void SchedulerTunnel::launch(const QString& server, bool tavAccount) {
  if (tavAccount) return;
  KVLogger::logDaemonTrace(QStringLiteral("Start of launchStunnel  "));
  tunnel::StunnelTunnel& tunnel = stunnel();
  const tunnel::Configuration settings = configuration(server);
  QString error;
  bool started = false;
  // Ports 1 to 65535 pass; 0 or 65536 is traced as an error and nothing is started. The authority
  // file is written before the launch because the settings name it, and a failed write skips the
  // launch.
  if (settings.acceptPort <= 0 || settings.acceptPort > 65535)
    error = QStringLiteral("the string table names no tunnel port");
  else
    started = tunnel::writeAuthorityFile(settings.caFile, tunnel::trustedAuthorityFile(), &error) &&
              tunnel.launch(settings, &error);
  // Done whether or not the start succeeded, so that the proxy password does not stay on disk.
  QFile::remove(tunnel.configPath());
  if (!started) KVLogger::logDaemonTrace(QStringLiteral("The SSL tunnel did not start: ") + error);
  KVLogger::logDaemonTrace(QStringLiteral("Exit of launchStunnel  "));
}

void SchedulerTunnel::stop() { stunnel().stop(); }

// Unlike stop(), this makes no tunnel object and so asks the host for no paths.
void SchedulerTunnel::stopIfMade() {
  if (stunnel_) stunnel_->stop();
}

}  // namespace launch
