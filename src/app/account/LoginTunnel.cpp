/*
 * Starts and stops the SSL tunnel for the current session. launchStunnel() gathers the accept
 * port, the server, the proxy lines and the authority file into one Configuration, then hands it
 * to the StunnelTunnel that tunnelFor() creates on first use and keeps in tunnel_.
 * cleanExecutables() stops that same object. Without a current session both do nothing.
 */
#include "app/account/LoginTunnel.h"

#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"

#include <QFileInfo>

tunnel::StunnelTunnel& LoginTunnel::tunnelFor(const session::Session& controller) {
  // The paths are looked up on the first call and kept in the tunnel object; later calls return it
  // without reading `controller` again.
  if (!tunnel_) {
    const QString config = controller.pathForApplicationFile(appfile::STunnelConfName);
    tunnel_ =
        std::make_unique<tunnel::StunnelTunnel>(controller.pathForApplicationFile(appfile::STunnelPath), config,
                                                controller.pathForApplicationFile(appfile::STunnelPIDName),
                                                QFileInfo(config).absolutePath() + QStringLiteral("/stunnel.log"));
    tunnel_->setTrace([](const QString& line) { interactiveTrace(line); });
  }
  return *tunnel_;
}

void LoginTunnel::launchStunnel() {
  session::Session* controller = session::current();
  if (!controller) return;
  interactiveTrace(QStringLiteral("Start of launchStunnel  "), false);
  tunnel::StunnelTunnel& stunnel = tunnelFor(*controller);
  tunnel::Configuration configuration =
      tunnel::Configuration::forBrand(::isVudizuvApplication(), localizedString(QStringLiteral("SSLPort")).toInt());
  configuration.server = controller->account().currentDerivudServer();
  const ProxyController proxy =
      ProxyController::initWithProxyDetailsFilePath(controller->pathForApplicationFile(appfile::ProxySetting));
  configuration.proxy = tunnel::ProxyLines::fromSettings(proxy.proxySetting());
  interactiveTrace(QStringLiteral("Pxy : %1").arg(configuration.proxy.enabled ? 1 : 0), false);
  configuration.caFile = stunnel.configPath() + QStringLiteral(".ca.pem");
  QString error;
  // The || keeps the order: launch() runs only once the authority file that the configuration
  // names has been written. Whichever step fails leaves its reason in `error`.
  if (!tunnel::writeAuthorityFile(configuration.caFile, tunnel::trustedAuthorityFile(), &error) ||
      !stunnel.launch(configuration, &error))
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(
        QStringLiteral("The SSL tunnel did not start: ") + error, true);
  interactiveTrace(QStringLiteral("Exit of launchStunnel  "), false);
}

void LoginTunnel::cleanExecutables() {
  // tunnelFor() builds the object if nothing was launched before, so stop() is called in that case
  // too.
  if (session::Session* controller = session::current()) tunnelFor(*controller).stop();
}
