#pragma once
// The window that edits the proxy settings file (see common/network/ProxyController.h): use a proxy or
// not, its address and port, and whether it needs a user name and password. One window per
// process, made on first use for a settings path.
#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

class ProxySettingsDialog {
 public:
  static ProxySettingsDialog& sharedProxyControllerForPath(const QString& settingsPath);
  explicit ProxySettingsDialog(const QString& settingsPath);
  ~ProxySettingsDialog();

  // Builds the window once, brings it to the front and fills it from the file.
  void show();
  // Checks the fields and, when they pass, writes the file and closes the window. A failed check
  // shows its alert and writes nothing. Returns whether the file was written.
  bool saveSetting();
  void cancel();
  void enableProxy();
  void enableProxyAuth();
  // Copies the system's proxy (the desktop's proxy variables: https_proxy, then http_proxy).
  void getProxySetting();
  void launchProxyHelp();
  void loadProxySettings();

  // The window's parts, for the interface tests.
  QDialog* window() const { return proxySetting_; }
  QCheckBox* proxyEnableBox() const { return proxyEnable_; }
  QCheckBox* proxyAuthEnableBox() const { return proxyAuthEnable_; }
  QLineEdit* addressField() const { return proxyAddress_; }
  QLineEdit* portField() const { return proxyPort_; }
  QLineEdit* userNameField() const { return proxyUserName_; }
  QLineEdit* passwordField() const { return proxyPassword_; }

 private:
  void build();
  void alert(const QString& text) const;

  QCheckBox* proxyEnable_ = nullptr;
  QLineEdit* proxyAddress_ = nullptr;
  QLineEdit* proxyPort_ = nullptr;
  QCheckBox* proxyAuthEnable_ = nullptr;
  QLineEdit* proxyUserName_ = nullptr;
  QLineEdit* proxyPassword_ = nullptr;
  QPushButton* getProxySettingsButton_ = nullptr;
  QPointer<QDialog> proxySetting_;
  QString settingFilePath_;
};
