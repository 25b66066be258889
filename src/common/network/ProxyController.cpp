/*
 * Turns the stored proxy settings into what a transfer needs: a "--proxy=" argument for the
 * command-line tool or a QNetworkProxy for Qt's own connections. Both start from a controller
 * filled from a property list, whose fields stay empty while the proxy is switched off, so empty
 * fields are what later code takes as "no proxy". Saving goes the other way, with the password
 * encrypted on writing and decrypted on loading.
 */
#include "common/network/ProxyController.h"

#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "platform/PropertyList.h"

void ProxyData::clearProxyData() {
  userName_ = QString();
  password_ = QString();
  ipaddress_ = QString();
  port_ = QString();
}

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }

// Integers are stored as numbers; a text holding a number counts the same.
int intValue(const QVariantMap& settings, const char* name) { return settings.value(key(name)).toInt(); }
}  // namespace

QString ProxyController::settingsFilePath() { return localizedPath(QStringLiteral("ProxySetting")); }

ProxyController ProxyController::initWithProxyDetailsFilePath(const QString& path) {
  ProxyController controller(path);
  const QString empty = QStringLiteral("");
  controller.setIpaddress(empty);
  controller.setPort(empty);
  controller.setUserName(empty);
  controller.setPassword(empty);
  const QVariantMap settings = controller.proxySetting();
  // The login is read only inside this branch: with the proxy off, a stored user name and password
  // stay out of the controller even if authentication is on.
  if (intValue(settings, kEnableKey) == 1) {
    controller.setIpaddress(settings.value(key(kAddressKey)).toString());
    controller.setPort(settings.value(key(kPortKey)).toString());
    if (intValue(settings, kAuthEnableKey) == 1) {
      controller.setUserName(settings.value(key(kUserNameKey)).toString());
      controller.setPassword(decryptedString(settings.value(key(kPasswordKey)).toString()));
    }
  }
  return controller;
}

QString ProxyController::proxyArgument() const {
  const ProxyData& data = proxyData_;
  // With host "proxy" and port "8080", no user name gives "--proxy=:@proxy:8080" and user "ann"
  // gives "--proxy=ann@proxy:8080".
  if (data.userName().isEmpty() && data.ipaddress().isEmpty()) return QStringLiteral("--proxy=");
  if (data.userName().isEmpty()) return QStringLiteral("--proxy=:@%1:%2").arg(data.ipaddress(), data.port());
  // The password never goes on the command line, where every local user can read it: the tool
  // gets it in its own environment (transfertool::addProxyPassword).
  const QString proxy = QStringLiteral("%1@%2:%3").arg(data.userName(), data.ipaddress(), data.port());
  transfertool::rememberProxyPassword(proxy, data.password());
  return QStringLiteral("--proxy=") + proxy;
}

QVariantMap ProxyController::proxySetting() const {
  if (settingFilePath_.isEmpty()) return {};
  const QVariant root = platform::plist::readFile(settingFilePath_);
  // An empty path or a root that is not a dictionary gives an empty map, in which the enable flag
  // reads as 0, so the proxy counts as off.
  return root.typeId() == QMetaType::QVariantMap ? root.toMap() : QVariantMap();
}

bool ProxyController::writeSettings(const QString& path, bool enable, const QString& address, const QString& port,
                                    bool authEnable, const QString& userName, const QString& password, QString* error) {
  const QVariantMap settings{
      {key(kAddressKey), address},
      {key(kPortKey), port},
      {key(kUserNameKey), userName},
      {key(kPasswordKey), encryptedString(password)},
      {key(kEnableKey), qint64(enable ? 1 : 0)},
      {key(kAuthEnableKey), qint64(authEnable ? 1 : 0)},
  };
  return platform::plist::writeFile(path, settings, error);
}

QNetworkProxy ProxyController::networkProxyFromSettings() {
  const ProxyController controller = initWithProxyDetailsFilePath(settingsFilePath());
  const ProxyData& data = controller.proxyData();
  bool portOk = false;
  const int port = data.port().toInt(&portOk);
  // The range is checked before the cast to quint16, which would wrap 70000 to 4464. An empty port
  // fails toInt and also means a direct connection.
  if (data.ipaddress().isEmpty() || !portOk || port <= 0 || port > 65535) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(QNetworkProxy::HttpProxy, data.ipaddress(), quint16(port));
}
