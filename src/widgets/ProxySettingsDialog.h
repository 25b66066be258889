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
  bool SaveSetting();
  void Cancel();
  void EnableProxy();
  void EnableProxyAuth();
  // Copies the system's proxy (the desktop's proxy variables: https_proxy, then http_proxy).
  void GetProxySetting();
  void launchProxyHelp();
  void loadProxySettings();

  // The window's parts, for the interface tests.
  QDialog* window() const { return mProxySetting; }
  QCheckBox* proxyEnableBox() const { return mProxyEnable; }
  QCheckBox* proxyAuthEnableBox() const { return mProxyAuthEnable; }
  QLineEdit* addressField() const { return mProxyAddress; }
  QLineEdit* portField() const { return mProxyPort; }
  QLineEdit* userNameField() const { return mProxyUserName; }
  QLineEdit* passwordField() const { return mProxyPassword; }

 private:
  void build();
  void alert(const QString& text) const;

  QCheckBox* mProxyEnable = nullptr;
  QLineEdit* mProxyAddress = nullptr;
  QLineEdit* mProxyPort = nullptr;
  QCheckBox* mProxyAuthEnable = nullptr;
  QLineEdit* mProxyUserName = nullptr;
  QLineEdit* mProxyPassword = nullptr;
  QPushButton* getProxySettingsButton = nullptr;
  QPointer<QDialog> mProxySetting;
  QString mSettingFilePath;
};
