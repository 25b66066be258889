#include "StandinSetup.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace vztest {

StandinSetup::StandinSetup(const QString& brand) : service(brand) {
  if (!service.ok()) {
    error_ = service.error();
    return;
  }
  // The second brand's SSL tunnel leads to port 443 of the transfer host the sign-in names
  // (127.0.0.1) through the client's proxy: the proxy leads it to the service's transfer
  // listener, as no test may bind that privileged port.
  proxy = std::make_unique<StandinProxy>(
      QStringLiteral("open"), QStringList{QStringLiteral(".test:443=127.0.0.1:%1").arg(service.webTlsPort()),
                                          QStringLiteral(".test:80=127.0.0.1:%1").arg(service.webPlainPort()),
                                          QStringLiteral("127.0.0.1:443=127.0.0.1:%1").arg(service.transferPort())});
  if (!proxy->isRunning()) {
    error_ = QStringLiteral("the stand-in proxy did not start: ") + proxy->errorOutput();
    return;
  }
  const QVariantMap strings =
      platform::plist::readDictionary(service.resourceFolder() + QStringLiteral("/Localizable.plist"));
  proxySettings_ = strings.value(QStringLiteral("ProxySetting")).toString();
  proxySettings_.replace(QStringLiteral("@AppSupport@"), root.supportFolder());
  QDir().mkpath(QFileInfo(proxySettings_).path());
  // The keys of the client's proxy settings file; no authentication, so no password to scramble.
  const QVariantMap settings{
      {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("ProxyPort"), QString::number(proxy->port())},
      {QStringLiteral("ProxyUserName"), QString()},
      {QStringLiteral("ProxyPassword"), QString()},
      {QStringLiteral("ProxyEnable"), qint64(1)},
      {QStringLiteral("ProxyAuthEnable"), qint64(0)},
  };
  if (!platform::plist::writeFile(proxySettings_, settings)) error_ = QStringLiteral("cannot write ") + proxySettings_;
}

}  // namespace vztest
