#pragma once
// The user's HTTP proxy: the proxy settings file (a property list named by the string table's
// "ProxySetting"), the values read from it for one command, and the proxy option handed to the
// vptav tool. The window that edits the file lives in the interface layer
// (widgets/ProxySettingsDialog.h); the daemon and the monitor read the same file.
//
// Settings file keys: "ProxyAddress", "ProxyPort", "ProxyUserName" (strings), "ProxyPassword"
// (scrambled), "ProxyEnable" and "ProxyAuthEnable" (numbers, 1 = on).
#include <QNetworkProxy>
#include <QString>
#include <QVariantMap>

// One set of proxy values, in memory. The password is kept in clear.
class ProxyData {
 public:
  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  const QString& ipaddress() const { return ipaddress_; }
  const QString& port() const { return port_; }
  void setUserName(const QString& value) { userName_ = value; }
  void setPassword(const QString& value) { password_ = value; }
  void setIpaddress(const QString& value) { ipaddress_ = value; }
  void setPort(const QString& value) { port_ = value; }
  // All four values back to null.
  void clearProxyData();

 private:
  QString userName_, password_, ipaddress_, port_;
};

class ProxyController {
 public:
  static inline const char* const kAddressKey = "ProxyAddress";
  static inline const char* const kPortKey = "ProxyPort";
  static inline const char* const kUserNameKey = "ProxyUserName";
  static inline const char* const kPasswordKey = "ProxyPassword";
  static inline const char* const kEnableKey = "ProxyEnable";
  static inline const char* const kAuthEnableKey = "ProxyAuthEnable";

  // A controller whose values come from the settings file at `path`: address and port when the
  // proxy is enabled, user name and (unscrambled) password when authentication is enabled too;
  // empty strings otherwise, and for a missing or unreadable file. Each call reads afresh.
  static ProxyController initWithProxyDetailsFilePath(const QString& path);
  // The settings file path of the string table's "ProxySetting".
  static QString settingsFilePath();

  // The proxy option of the vptav tool: "--proxy=" without a proxy, "--proxy=:@host:port"
  // without authentication, "--proxy=user@host:port" with it; the password is remembered for
  // the child's environment (transfertool::addProxyPassword), never put on the command line.
  QString proxyArgument() const;

  // The settings file's dictionary; an invalid (null) map when it cannot be read.
  QVariantMap proxySetting() const;
  const QString& settingFilePath() const { return settingFilePath_; }

  void setUserName(const QString& value) { proxyData_.setUserName(value); }
  void setPassword(const QString& value) { proxyData_.setPassword(value); }
  void setIpaddress(const QString& value) { proxyData_.setIpaddress(value); }
  void setPort(const QString& value) { proxyData_.setPort(value); }
  const ProxyData& proxyData() const { return proxyData_; }

  // Writes the six keys (password scrambled, flags as numbers) atomically and owner-only.
  static bool writeSettings(const QString& path, bool enable, const QString& address, const QString& port,
                            bool authEnable, const QString& userName, const QString& password,
                            QString* error = nullptr);

  // The proxy that HTTP requests of the programs go through: the enabled proxy of the settings
  // file, without credentials (SynchronousWrapper offers those it is given), else no proxy.
  static QNetworkProxy networkProxyFromSettings();

 private:
  explicit ProxyController(const QString& path) : settingFilePath_(path) {}
  QString settingFilePath_;
  ProxyData proxyData_;
};
