/*
 * Edits one proxy settings file through a single reusable dialog. show() builds the widgets on
 * first use, loads the file's values into them and sets which fields can be typed in; the tick
 * boxes then keep those enabled states up to date. Saving checks the fields and hands them to
 * ProxyController::writeSettings, while the system-settings button fills address and port from
 * environment variables and writes nothing. The widget pointers are valid only while proxySetting_
 * is non-null, so methods that may run before show() either build the dialog first or do nothing.
 */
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

#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Opener.h"

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

// The path counts only on the first call, which creates the object; later calls return that same
// object and ignore their argument.
ProxySettingsDialog& ProxySettingsDialog::sharedProxyControllerForPath(const QString& settingsPath) {
  static std::unique_ptr<ProxySettingsDialog> shared;
  if (!shared) shared = std::make_unique<ProxySettingsDialog>(settingsPath);
  return *shared;
}

ProxySettingsDialog::ProxySettingsDialog(const QString& settingsPath) : settingFilePath_(settingsPath) {}

// proxySetting_ is a QPointer: it is null when no window was built or when Qt has already
// destroyed it, and deleting null does nothing.
ProxySettingsDialog::~ProxySettingsDialog() {
  // The shared window is destroyed when the program ends, after the application object: a window
  // still open then must be left alone, as deleting it without its application crashes.
  if (QCoreApplication::instance()) delete proxySetting_.data();
}

// The dialog is created without a parent, so the destructor has to delete it; the child widgets
// belong to the dialog and go with it.
void ProxySettingsDialog::build() {
  auto* dialog = new QDialog;
  dialog->setWindowTitle(QStringLiteral("Proxy Settings"));
  proxyEnable_ = new QCheckBox(QStringLiteral("Use a proxy server"), dialog);
  proxyAddress_ = new QLineEdit(dialog);
  proxyPort_ = new QLineEdit(dialog);
  proxyAuthEnable_ = new QCheckBox(QStringLiteral("Proxy server requires a password"), dialog);
  proxyUserName_ = new QLineEdit(dialog);
  proxyPassword_ = new QLineEdit(dialog);
  proxyPassword_->setEchoMode(QLineEdit::Password);
  getProxySettingsButton_ = new QPushButton(QStringLiteral("Get System Settings"), dialog);
  auto* help = new QPushButton(QStringLiteral("?"), dialog);

  auto* form = new QFormLayout;
  form->addRow(proxyEnable_);
  form->addRow(QStringLiteral("Address:"), proxyAddress_);
  form->addRow(QStringLiteral("Port:"), proxyPort_);
  form->addRow(proxyAuthEnable_);
  form->addRow(QStringLiteral("User name:"), proxyUserName_);
  form->addRow(QStringLiteral("Password:"), proxyPassword_);
  form->addRow(getProxySettingsButton_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
  buttons->addButton(help, QDialogButtonBox::HelpRole);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // toggled also fires when code calls setChecked, so loading the file or copying the system proxy
  // runs these handlers too whenever a tick changes.
  QObject::connect(proxyEnable_, &QCheckBox::toggled, dialog, [this] { enableProxy(); });
  QObject::connect(proxyAuthEnable_, &QCheckBox::toggled, dialog, [this] { enableProxyAuth(); });
  QObject::connect(getProxySettingsButton_, &QPushButton::clicked, dialog, [this] { getProxySetting(); });
  QObject::connect(help, &QPushButton::clicked, dialog, [this] { launchProxyHelp(); });
  // The button box only emits these signals and closes nothing itself, which lets saveSetting keep
  // the window open after a failed check.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { saveSetting(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { cancel(); });
  // Set last, so that a non-null proxySetting_ means the widgets exist.
  proxySetting_ = dialog;
}

void ProxySettingsDialog::show() {
  if (!proxySetting_) build();
  loadProxySettings();
  // Loading leaves the enabled state of the password tick box alone; this call sets it.
  enableProxy();
  proxySetting_->show();
  proxySetting_->raise();
  proxySetting_->activateWindow();
}

// A key absent from the file leaves its control as it was. A stored flag ticks its box only when
// it equals 1.
void ProxySettingsDialog::loadProxySettings() {
  if (!proxySetting_) build();
  const QVariantMap settings = ProxyController::initWithProxyDetailsFilePath(settingFilePath_).proxySetting();
  if (settings.contains(key(ProxyController::kEnableKey)))
    proxyEnable_->setChecked(settings.value(key(ProxyController::kEnableKey)).toInt() == 1);
  if (settings.contains(key(ProxyController::kAuthEnableKey)))
    proxyAuthEnable_->setChecked(settings.value(key(ProxyController::kAuthEnableKey)).toInt() == 1);
  const bool enabled = proxyEnable_->isChecked();
  proxyAddress_->setEnabled(enabled);
  proxyPort_->setEnabled(enabled);
  getProxySettingsButton_->setEnabled(enabled);
  proxyUserName_->setEnabled(enabled && proxyAuthEnable_->isChecked());
  proxyPassword_->setEnabled(enabled && proxyAuthEnable_->isChecked());
  if (settings.isEmpty()) return;
  const QString address = key(ProxyController::kAddressKey), port = key(ProxyController::kPortKey);
  // Address and port are taken as a pair, as are user name and password below: if one half is
  // missing, neither field is touched.
  if (settings.contains(address) && settings.contains(port)) {
    proxyAddress_->setText(settings.value(address).toString());
    proxyPort_->setText(settings.value(port).toString());
  }
  const QString user = key(ProxyController::kUserNameKey), password = key(ProxyController::kPasswordKey);
  if (settings.contains(user) && settings.contains(password)) {
    proxyUserName_->setText(settings.value(user).toString());
    proxyPassword_->setText(decryptedString(settings.value(password).toString()));
  }
}

void ProxySettingsDialog::enableProxy() {
  if (!proxySetting_) return;
  const bool enabled = proxyEnable_->isChecked();
  proxyAddress_->setEnabled(enabled);
  proxyPort_->setEnabled(enabled);
  proxyAuthEnable_->setEnabled(enabled);
  getProxySettingsButton_->setEnabled(enabled);
  proxyUserName_->setEnabled(enabled && proxyAuthEnable_->isChecked());
  proxyPassword_->setEnabled(enabled && proxyAuthEnable_->isChecked());
}

// proxyEnable_ is not consulted here: while the proxy is off, enableProxy keeps this tick box
// disabled, so the user cannot click it.
void ProxySettingsDialog::enableProxyAuth() {
  if (!proxySetting_) return;
  proxyUserName_->setEnabled(proxyAuthEnable_->isChecked());
  proxyPassword_->setEnabled(proxyAuthEnable_->isChecked());
}

void ProxySettingsDialog::alert(const QString& text) const {
  platform::AlertRequest request;
  request.title = applicationName();
  request.text = text;
  request.buttons = {QStringLiteral("OK")};
  request.window = proxySetting_.data();
  platform::runAlert(request);
}

bool ProxySettingsDialog::saveSetting() {
  if (!proxySetting_) build();
  const bool enabled = proxyEnable_->isChecked();
  const bool authEnabled = proxyAuthEnable_->isChecked();
  // With the proxy off nothing is checked and the fields are written as they stand, empty or not.
  // With it on, the first empty field ends the save.
  if (enabled) {
    if (proxyAddress_->text().isEmpty()) return alert(QStringLiteral("Enter the proxy address.")), false;
    if (proxyPort_->text().isEmpty()) return alert(QStringLiteral("Enter the proxy port.")), false;
    if (authEnabled) {
      if (proxyUserName_->text().isEmpty())
        return alert(QStringLiteral("Enter the user name for proxy authentication.")), false;
      if (proxyPassword_->text().isEmpty())
        return alert(QStringLiteral("Enter the proxy authentication password.")), false;
    }
  }
  QString error;
  // A failed write is logged without an alert, and the window stays open with its entries.
  if (!ProxyController::writeSettings(settingFilePath_, enabled, proxyAddress_->text(), proxyPort_->text(), authEnabled,
                                      proxyUserName_->text(), proxyPassword_->text(), &error)) {
    KVLogger::logInteractiveTrace(QStringLiteral("Proxy settings could not be saved: ") + error);
    return false;
  }
  // Closing only hides the dialog, as WA_DeleteOnClose is not set, so the next show() reuses it.
  proxySetting_->close();
  return true;
}

void ProxySettingsDialog::cancel() {
  if (proxySetting_) proxySetting_->close();
}

void ProxySettingsDialog::getProxySetting() {
  if (!proxySetting_) build();
  // The desktop's proxy for secure web traffic first, then the one for plain web traffic.
  QUrl proxy;
  // The first variable that yields a host wins; an empty value, or one without a host, lets the
  // search go on.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) continue;
    proxy = QUrl::fromUserInput(value);
    if (!proxy.host().isEmpty()) break;
  }
  if (proxy.host().isEmpty()) {
    proxyAddress_->clear();
    proxyPort_->clear();
    proxyEnable_->setChecked(false);
    alert(QStringLiteral("Internet proxy settings are currently disabled."));
  } else {
    proxyAddress_->setText(proxy.host());
    // A port named in the value is kept, so 3128 stays 3128; without one, an https proxy gets 443
    // and any other scheme 80.
    proxyPort_->setText(QString::number(proxy.port(proxy.scheme() == QLatin1String("https") ? 443 : 80)));
    proxyEnable_->setChecked(true);
  }
  // setChecked emits toggled only on a change, so this call covers a tick that already had the
  // right state.
  enableProxy();
}

void ProxySettingsDialog::launchProxyHelp() {
  const QString page = isVudizuvApplication() ? QStringLiteral("VudizuvHelp/html/proxy.htm")
                                              : QStringLiteral("DerivudHelp/pages/proxy.htm");
  const QString path = platform::bundle::resourceFolder() + QLatin1Char('/') + page;
  if (!platform::openFile(path)) KVLogger::logInteractiveTrace(QStringLiteral("Unable to register the help book"));
}
