#include "widgets/ProxySettingsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "common/text/KVLocalizedString.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Opener.h"

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

ProxySettingsDialog& ProxySettingsDialog::sharedProxyControllerForPath(const QString& settingsPath) {
  static std::unique_ptr<ProxySettingsDialog> shared;
  if (!shared) shared = std::make_unique<ProxySettingsDialog>(settingsPath);
  return *shared;
}

ProxySettingsDialog::ProxySettingsDialog(const QString& settingsPath)
    : mSettingFilePath(settingsPath) {}

ProxySettingsDialog::~ProxySettingsDialog() {
  // The shared window is destroyed when the program ends, after the application object: a window
  // still open then must be left alone, as deleting it without its application crashes.
  if (QCoreApplication::instance()) delete mProxySetting.data();
}

void ProxySettingsDialog::build() {
  auto* dialog = new QDialog;
  dialog->setWindowTitle(QStringLiteral("Proxy Settings"));
  mProxyEnable = new QCheckBox(QStringLiteral("Use a proxy server"), dialog);
  mProxyAddress = new QLineEdit(dialog);
  mProxyPort = new QLineEdit(dialog);
  mProxyAuthEnable = new QCheckBox(QStringLiteral("Proxy server requires a password"), dialog);
  mProxyUserName = new QLineEdit(dialog);
  mProxyPassword = new QLineEdit(dialog);
  mProxyPassword->setEchoMode(QLineEdit::Password);
  getProxySettingsButton = new QPushButton(QStringLiteral("Get System Settings"), dialog);
  auto* help = new QPushButton(QStringLiteral("?"), dialog);

  auto* form = new QFormLayout;
  form->addRow(mProxyEnable);
  form->addRow(QStringLiteral("Address:"), mProxyAddress);
  form->addRow(QStringLiteral("Port:"), mProxyPort);
  form->addRow(mProxyAuthEnable);
  form->addRow(QStringLiteral("User name:"), mProxyUserName);
  form->addRow(QStringLiteral("Password:"), mProxyPassword);
  form->addRow(getProxySettingsButton);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
  buttons->addButton(help, QDialogButtonBox::HelpRole);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);

  QObject::connect(mProxyEnable, &QCheckBox::toggled, dialog, [this] { EnableProxy(); });
  QObject::connect(mProxyAuthEnable, &QCheckBox::toggled, dialog, [this] { EnableProxyAuth(); });
  QObject::connect(getProxySettingsButton, &QPushButton::clicked, dialog, [this] { GetProxySetting(); });
  QObject::connect(help, &QPushButton::clicked, dialog, [this] { launchProxyHelp(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { SaveSetting(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { Cancel(); });
  mProxySetting = dialog;
}

void ProxySettingsDialog::show() {
  if (!mProxySetting) build();
  loadProxySettings();
  EnableProxy();
  mProxySetting->show();
  mProxySetting->raise();
  mProxySetting->activateWindow();
}

void ProxySettingsDialog::loadProxySettings() {
  if (!mProxySetting) build();
  const QVariantMap settings = ProxyController::initWithProxyDetailsFilePath(mSettingFilePath).ProxySetting();
  if (settings.contains(key(ProxyController::kEnableKey)))
    mProxyEnable->setChecked(settings.value(key(ProxyController::kEnableKey)).toInt() == 1);
  if (settings.contains(key(ProxyController::kAuthEnableKey)))
    mProxyAuthEnable->setChecked(settings.value(key(ProxyController::kAuthEnableKey)).toInt() == 1);
  const bool enabled = mProxyEnable->isChecked();
  mProxyAddress->setEnabled(enabled);
  mProxyPort->setEnabled(enabled);
  getProxySettingsButton->setEnabled(enabled);
  mProxyUserName->setEnabled(enabled && mProxyAuthEnable->isChecked());
  mProxyPassword->setEnabled(enabled && mProxyAuthEnable->isChecked());
  if (settings.isEmpty()) return;
  const QString address = key(ProxyController::kAddressKey), port = key(ProxyController::kPortKey);
  if (settings.contains(address) && settings.contains(port)) {
    mProxyAddress->setText(settings.value(address).toString());
    mProxyPort->setText(settings.value(port).toString());
  }
  const QString user = key(ProxyController::kUserNameKey), password = key(ProxyController::kPasswordKey);
  if (settings.contains(user) && settings.contains(password)) {
    mProxyUserName->setText(settings.value(user).toString());
    mProxyPassword->setText(decryptedString(settings.value(password).toString()));
  }
}

void ProxySettingsDialog::EnableProxy() {
  if (!mProxySetting) return;
  const bool enabled = mProxyEnable->isChecked();
  mProxyAddress->setEnabled(enabled);
  mProxyPort->setEnabled(enabled);
  mProxyAuthEnable->setEnabled(enabled);
  getProxySettingsButton->setEnabled(enabled);
  mProxyUserName->setEnabled(enabled && mProxyAuthEnable->isChecked());
  mProxyPassword->setEnabled(enabled && mProxyAuthEnable->isChecked());
}

void ProxySettingsDialog::EnableProxyAuth() {
  if (!mProxySetting) return;
  mProxyUserName->setEnabled(mProxyAuthEnable->isChecked());
  mProxyPassword->setEnabled(mProxyAuthEnable->isChecked());
}

void ProxySettingsDialog::alert(const QString& text) const {
  platform::AlertRequest request;
  request.title = applicationName();
  request.text = text;
  request.buttons = {QStringLiteral("OK")};
  request.window = mProxySetting.data();
  platform::runAlert(request);
}

bool ProxySettingsDialog::SaveSetting() {
  if (!mProxySetting) build();
  const bool enabled = mProxyEnable->isChecked();
  const bool authEnabled = mProxyAuthEnable->isChecked();
  if (enabled) {
    if (mProxyAddress->text().isEmpty()) return alert(QStringLiteral("Enter the proxy address.")), false;
    if (mProxyPort->text().isEmpty()) return alert(QStringLiteral("Enter the proxy port.")), false;
    if (authEnabled) {
      if (mProxyUserName->text().isEmpty())
        return alert(QStringLiteral("Enter the user name for proxy authentication.")), false;
      if (mProxyPassword->text().isEmpty())
        return alert(QStringLiteral("Enter the proxy authentication password.")), false;
    }
  }
  QString error;
  if (!ProxyController::writeSettings(mSettingFilePath, enabled, mProxyAddress->text(),
                                      mProxyPort->text(), authEnabled, mProxyUserName->text(),
                                      mProxyPassword->text(), &error)) {
    KVLogger::logInteractiveTrace(QStringLiteral("Proxy settings could not be saved: ") + error);
    return false;
  }
  mProxySetting->close();
  return true;
}

void ProxySettingsDialog::Cancel() {
  if (mProxySetting) mProxySetting->close();
}

void ProxySettingsDialog::GetProxySetting() {
  if (!mProxySetting) build();
  // The desktop's proxy for secure web traffic first, then the one for plain web traffic.
  QUrl proxy;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) continue;
    proxy = QUrl::fromUserInput(value);
    if (!proxy.host().isEmpty()) break;
  }
  if (proxy.host().isEmpty()) {
    mProxyAddress->clear();
    mProxyPort->clear();
    mProxyEnable->setChecked(false);
    alert(QStringLiteral("Internet proxy settings are currently disabled."));
  } else {
    mProxyAddress->setText(proxy.host());
    mProxyPort->setText(QString::number(proxy.port(proxy.scheme() == QLatin1String("https") ? 443 : 80)));
    mProxyEnable->setChecked(true);
  }
  EnableProxy();
}

void ProxySettingsDialog::launchProxyHelp() {
  const QString page = isVudizuvApplication() ? QStringLiteral("VudizuvHelp/html/proxy.htm")
                                              : QStringLiteral("DerivudHelp/pages/proxy.htm");
  const QString path = platform::bundle::resourceFolder() + QLatin1Char('/') + page;
  if (!platform::openFile(path))
    KVLogger::logInteractiveTrace(QStringLiteral("Unable to register the help book"));
}
