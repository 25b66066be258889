#include "app/account/LoginController.h"

#include "app/account/LinkFormat.h"
#include "common/settings/LocalServerSwitch.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/DirectoryCreation.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/KVXMLParserController.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/KVHyperLinkButton.h"
#include "widgets/KVLoginWindow.h"
#include "widgets/NoodleZoomWindow.h"
#include "widgets/ProxySettingsDialog.h"
#include "widgets/VPSecureTextField.h"
#include "widgets/WindowFade.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kYes = QStringLiteral("YES");
const QString kNo = QStringLiteral("NO");
// The last account's details name the brand that signed it in, by its application name; the key
// is spelled so in the stored file.
const QString kBrandKey = QStringLiteral("ApplicationName");
const QString kApplicationNameKey = QStringLiteral("ApplicationName");
const QString kConnectAfterRebootKey = QStringLiteral("ConnectAfterRebootKey ");
const QString kInvalidLogin = QStringLiteral("Invalid username or password.");
// The whole of one sign-in request, however slowly its answer trickles in.
constexpr int kSignInDeadlineSeconds = 90;
const QString kNotFoundMessage = QStringLiteral(
    "Unable to connect to Vudizuv, make sure that you have an Diviviz era Zid account with the email address "
    "you have entered. Also, ensure that the same email address that you had used while you had "
    "registered/created your account with Diviviz era Zid is entered.");

void trace(const QString& line) { KVLogger::logInteractiveTrace(line); }

QString attribute(const KVXMLParserController::Attributes& details, const char* name) {
  return details.value(QLatin1String(name));
}

// A quota number's text without an exponent.
QString quotaText(double value) {
  if (std::floor(value) == value && std::fabs(value) < 9.0e18) return QString::number(qint64(value));
  return QString::number(value, 'f');
}

}  // namespace

LoginController::LoginController(std::unique_ptr<Neighbours> neighbours) : neighbours_(std::move(neighbours)) {
  Q_ASSERT(neighbours_);
}

LoginController::~LoginController() {
  delete mUsernameListWindow.data();
  delete mKVLoginWindow.data();
}

session::Session* LoginController::controller() { return session::current(); }

SessionAccount& LoginController::account() { return controller()->account(); }

QWidget* LoginController::window() { return mKVLoginWindow.data(); }

bool LoginController::calculateQuota(QString* fileCount, QString* error) {
  return neighbours_->calculateQuota(fileCount, error);
}

QString LoginController::bundleVersion() {
  const QString path = platform::bundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
  if (path.isEmpty()) return {};
  return platform::plist::readDictionary(path).value(QStringLiteral("CFBundleVersion")).toString();
}

QString LoginController::typedUserName() const { return mUserName ? mUserName->text() : QString(); }

QList<QPushButton*> LoginController::firstBrandLinkButtons() const {
  return {mNewUserSignupButton, mForgotPasswordButton, mUpgradeAccountButton, mFirewallGuidanceButton};
}

QList<QPushButton*> LoginController::secondBrandLinkButtons() const {
  return {mNewUserSignupButtonForDerivud, mForgotPasswordButtonForDerivud, mFirewallGuidanceButtonForDerivud};
}

// ---- Window -----------------------------------------------------------------------------------

void LoginController::build() {
  auto* window = new KVLoginWindow;
  mKVLoginWindow = window;
  window->setObjectName(QStringLiteral("Login"));

  mUserName = new QLineEdit(window);
  mUserName->setObjectName(QStringLiteral("mUserName"));
  mPassword = new VPSecureTextField(window);
  mPassword->setObjectName(QStringLiteral("mPassword"));
  mValidationProgressIndicator = new QProgressBar(window);
  mValidationProgressIndicator->setRange(0, 0);  // a spinner: no amount, only activity
  mValidationProgressIndicator->setTextVisible(false);
  mValidationProgressIndicator->setMaximumWidth(60);
  mValidationProgressIndicator->hide();

  mSSLCheckbox = new QCheckBox(KVLocalizedString(QStringLiteral("Use SSL")), window);
  mRememberPassWordCheckbox = new QCheckBox(KVLocalizedString(QStringLiteral("Remember login details")), window);
  mConnectOnLoginCheckbox = new QCheckBox(KVLocalizedString(QStringLiteral("Connect on launch")), window);

  mLoginButton = new QPushButton(KVLocalizedString(QStringLiteral("Login")), window);
  mLoginButton->setDefault(true);
  mLoginButton->setObjectName(QStringLiteral("mLoginButton"));
  mCancelButton = new QPushButton(KVLocalizedString(QStringLiteral("Cancel")), window);
  mProxySettingsButton = new QPushButton(KVLocalizedString(QStringLiteral("Proxy Settings")), window);
  mProxySettingsButton->hide();
  // Image over the title, with a white title while pressed.
  for (QPushButton* b : {mLoginButton, mCancelButton, mProxySettingsButton})
    b->setStyleSheet(QStringLiteral("QPushButton:pressed { color: white; }"));

  auto link = [window](const char* text) {
    auto* b = new KVHyperLinkButton(KVLocalizedString(QLatin1String(text)), window);
    return static_cast<QPushButton*>(b);
  };
  mNewUserSignupButton = link("Sign up");
  mForgotPasswordButton = link("Forgot password?");
  mUpgradeAccountButton = link("Upgrade account");
  mFirewallGuidanceButton = link("Firewall guidance");
  mNewUserSignupButtonForDerivud = link("Sign up");
  mForgotPasswordButtonForDerivud = link("Forgot password?");
  mFirewallGuidanceButtonForDerivud = link("Firewall guidance");

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(KVLocalizedString(QStringLiteral("Username or email address")), window), 0, 0);
  form->addWidget(mUserName, 0, 1);
  form->addWidget(new QLabel(KVLocalizedString(QStringLiteral("Password")), window), 1, 0);
  form->addWidget(mPassword, 1, 1);
  auto* boxes = new QVBoxLayout;
  for (QCheckBox* b : {mSSLCheckbox, mRememberPassWordCheckbox, mConnectOnLoginCheckbox}) boxes->addWidget(b);
  auto* links = new QHBoxLayout;
  for (QPushButton* b : firstBrandLinkButtons() + secondBrandLinkButtons()) links->addWidget(b);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mProxySettingsButton);
  buttons->addWidget(mValidationProgressIndicator);
  buttons->addStretch();
  buttons->addWidget(mCancelButton);
  buttons->addWidget(mLoginButton);
  auto* column = new QVBoxLayout(window);
  column->addLayout(form);
  column->addLayout(boxes);
  column->addLayout(links);
  column->addLayout(buttons);

  connect(mLoginButton, &QPushButton::clicked, this, [this] { performLogin(); });
  // Return in either field presses the default button, as in any sign-in window (the window is
  // not a dialog, so Qt does not do it by itself).
  for (QLineEdit* field : {mUserName, static_cast<QLineEdit*>(mPassword)})
    connect(field, &QLineEdit::returnPressed, mLoginButton, [this] {
      if (mLoginButton->isEnabled() && mLoginButton->isVisible()) mLoginButton->click();
    });
  connect(mCancelButton, &QPushButton::clicked, this, [this] { onLoginCancel(); });
  connect(mProxySettingsButton, &QPushButton::clicked, this, [this] { ProxySetting(); });
  for (QPushButton* b : {mNewUserSignupButton, mNewUserSignupButtonForDerivud})
    connect(b, &QPushButton::clicked, this, [this] { newUserSignup(); });
  for (QPushButton* b : {mForgotPasswordButton, mForgotPasswordButtonForDerivud})
    connect(b, &QPushButton::clicked, this, [this] { forgotPassword(); });
  connect(mUpgradeAccountButton, &QPushButton::clicked, this, [this] { upgradeAccount(); });
  for (QPushButton* b : {mFirewallGuidanceButton, mFirewallGuidanceButtonForDerivud})
    connect(b, &QPushButton::clicked, this, [this] { firewallGuidance(); });

  // The account list of an e-mail address with several accounts.
  auto* list = new QDialog;
  mUsernameListWindow = list;
  list->setObjectName(QStringLiteral("mUsernameListWindow"));
  list->setWindowTitle(applicationName());
  mUserListButton = new QComboBox(list);
  auto* ok = new QPushButton(KVLocalizedString(QStringLiteral("OK")), list);
  ok->setDefault(true);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->addWidget(new QLabel(KVLocalizedString(QStringLiteral("Select the account")), list));
  listColumn->addWidget(mUserListButton);
  listColumn->addWidget(ok);
  connect(ok, &QPushButton::clicked, list, &QDialog::accept);
}

void LoginController::displayLoginWindow() {
  rsyncUser = false;
  mLoginRetryCount = 0;
  LOCALSERVER = localserver::readSwitch().on;
  if (!mKVLoginWindow) build();
  isDefaultKeySet_ = false;

  const bool firstBrand = isVudizuvApplication();
  for (QPushButton* b : firstBrandLinkButtons()) b->setVisible(firstBrand);
  for (QPushButton* b : secondBrandLinkButtons()) b->setVisible(!firstBrand);
  const QString title = firstBrand ? QStringLiteral("Diviviz era Zid v%1") : QStringLiteral("Darudor oru Var v%1");
  mKVLoginWindow->setWindowTitle(title.arg(bundleVersion()));
}

void LoginController::makeLoginWindowVisible() {
  if (session::Session* c = controller()) c->setIsDisconnect(false);
  if (!mKVLoginWindow || mKVLoginWindow->isVisible()) return;
  mKVLoginWindow->show();
  mKVLoginWindow->raise();
  mKVLoginWindow->activateWindow();
}

bool LoginController::isLoginWindowVisible() const { return mKVLoginWindow && mKVLoginWindow->isVisible(); }

void LoginController::onLoginCancel() {
  controller()->setIsDisconnect(false);
  controller()->exitProgram(session::kExitQuit);
}

void LoginController::ProxySetting() {
  ProxySettingsDialog::sharedProxyControllerForPath(controller()->pathForApplicationFile(appfile::ProxySetting))
      .show();
}

void LoginController::startSpinner() {
  mValidationProgressIndicator->show();
}

void LoginController::displayLoginFailureAlert(bool show, const QString& message) {
  mValidationProgressIndicator->hide();
  if (!show) return;
  platform::runAlert(KVLocalizedString(QStringLiteral("Login failed!")), KVLocalizedString(message),
                     {KVLocalizedString(QStringLiteral("OK"))});
  if (rsyncUser) mProxySettingsButton->show();
  makeLoginWindowVisible();
}

void LoginController::applicationAlert(const QString& message, bool localize) {
  platform::runAlert(KVLocalizedString(QStringLiteral("ApplicationName")),
                     localize ? KVLocalizedString(message) : message, {KVLocalizedString(QStringLiteral("OK"))});
}

void LoginController::setSSLFlag() {
  account().setSSLFlag(mSSLCheckbox->isChecked());
}

// ---- Start-up and log-out ----------------------------------------------------------------------

void LoginController::onApplicationLaunch() {
  if (!mKVLoginWindow) build();
  SessionAccount& a = account();
  const QString lastUserPath = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  const QVariantMap details =
      QFileInfo::exists(lastUserPath) ? platform::plist::readDictionary(lastUserPath) : QVariantMap();
  // Both brands keep their state in one folder: the last account is remembered for the brand that
  // signed it in, so the other brand neither fills in nor connects with it. Files of releases that
  // did not record the brand are taken as this brand's.
  const QVariant brand = details.value(kBrandKey);
  const bool rememberedHere =
      QFileInfo::exists(lastUserPath) && (!brand.isValid() || brand.toString() == KVLocalizedString(kApplicationNameKey));
  if (rememberedHere) {
    if (details.value(QStringLiteral("RememberDetails")).toInt() != 0) {
      const QString toolName = details.value(QStringLiteral("Username")).toString();
      const QString toolPassword = decryptedString(details.value(QStringLiteral("Password")).toString());
      const QString loginName = details.value(QStringLiteral("VudizuvUsername"), toolName).toString();
      const QString loginPassword =
          details.contains(QStringLiteral("VudizuvPassword"))
              ? decryptedString(details.value(QStringLiteral("VudizuvPassword")).toString())
              : toolPassword;
      a.setCurrentVudizuvUserName(loginName);
      a.setCurrentVudizuvPassword(loginPassword);
      a.setCurrentDerivudUserName(toolName);
      a.setCurrentDerivudUserPassword(toolPassword);
      const bool byEmail = details.value(QStringLiteral("isEmailID")).toString() == KVLocalizedString(kYes);
      mUserName->setText(byEmail ? details.value(QStringLiteral("EmailID")).toString() : loginName);
      mPassword->setText(loginPassword);
      mRememberPassWordCheckbox->setChecked(true);
    } else {
      a.setCurrentVudizuvUserName({});
      a.setCurrentVudizuvPassword({});
      a.setCurrentDerivudUserName({});
      a.setCurrentDerivudUserPassword({});
      mUserName->clear();
      mPassword->clear();
    }
    mSSLCheckbox->setChecked(true);
    mConnectOnLoginCheckbox->setChecked(details.value(QStringLiteral("ConnectOnLogin")).toInt() == 1);
  } else {
    a.setCurrentVudizuvUserName({});
    a.setCurrentVudizuvPassword({});
    a.setCurrentDerivudUserName({});
    a.setCurrentDerivudUserPassword({});
    mUserName->clear();
    mPassword->clear();
    for (QCheckBox* b : {mSSLCheckbox, mRememberPassWordCheckbox, mConnectOnLoginCheckbox}) b->setChecked(true);
  }

  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const bool connectAfterReboot = defaults.boolValue(kConnectAfterRebootKey);
  bool connecting = false;
  if (mRememberPassWordCheckbox->isChecked() && !isDisconnectSelected_ &&
      (connectAfterReboot || mConnectOnLoginCheckbox->isChecked()) &&
      (!mUserName->text().isEmpty() || !mPassword->text().isEmpty())) {
    connecting = true;
  }
  // The reboot request is used once, whether or not a connection is made.
  defaults.setValue(kConnectAfterRebootKey, false);
  defaults.synchronize();
  if (connecting) {
    startSpinner();
    validateUser();
  } else {
    makeLoginWindowVisible();
  }
}

void LoginController::onDisconnect() {
  neighbours_->endSession();
  if (!mKVLoginWindow) build();
  widgets::fadeInWithDuration(mKVLoginWindow, 0.5);
  isDisconnectSelected_ = true;
  onApplicationLaunch();
  mUserName->setFocus();
  displayLoginWindow();
}

// ---- Input checks -------------------------------------------------------------------------------

void LoginController::performLogin() {
  if (!mKVLoginWindow) build();
  controller()->setIsDisconnect(false);
  const QString user = mUserName->text();
  QString refusal;
  if (user.isEmpty() || user == QLatin1String(" "))
    refusal = QStringLiteral("Enter your Diviviz era Zid Username or email address");
  else if (mPassword->text().isEmpty())
    refusal = QStringLiteral("Enter the Password");
  else if (user.contains(QLatin1String("@@")) || user == QLatin1String("@"))
    refusal = QStringLiteral("Enter a valid Diviviz era Zid Username or email address");
  if (!refusal.isEmpty()) {
    displayLoginFailureAlert(true, refusal);
    return;
  }
  startSpinner();
  validateUser();
}

// ---- Requests -----------------------------------------------------------------------------------

QString LoginController::failureText(SynchronousWrapper::Failure failure) {
  using F = SynchronousWrapper::Failure;
  switch (failure) {
    case F::None:
      return {};
    case F::NoConnection:
      return QStringLiteral("Unable to connect to the server. Check your Internet connection and try again.");
    case F::CertificateRefused:
      return QStringLiteral("Unable to connect to the server securely: its certificate was refused.");
    case F::TimedOut:
      return QStringLiteral("The server did not answer in time. Try later.");
    case F::ReplyTooLarge:
      return QStringLiteral("The server's answer could not be used. Try later.");
    case F::Authentication:
      return QStringLiteral("The proxy server refused the user name and password of the proxy settings.");
    case F::Other:
      break;
  }
  return QStringLiteral("Unable to connect to the server. Try later.");
}

QString LoginController::serviceErrorOf(int status, const QByteArray& body, QMap<QString, QString>* details) {
  if (status >= 300) return QStringLiteral("HTTP %1").arg(status);
  if (body.trimmed().isEmpty()) return QStringLiteral("an empty answer");
  // A web server's error page, however well formed.
  if (body.left(1024).toLower().contains("<html")) return QStringLiteral("an HTML page");
  KVXMLParserController parser(body);
  if (!parser.parseXML()) return QStringLiteral("an answer that is not well-formed XML");
  // The details name at least the outcome, the account's state or its kind.
  const QList<KVXMLParserController::Attributes>& items = parser.iTemArray();
  if (items.isEmpty() || !(items.first().contains(QStringLiteral("message")) || items.first().contains(QStringLiteral("accstat")) ||
                           items.first().contains(QStringLiteral("acctype"))))
    return QStringLiteral("an answer without the account's details");
  if (details) *details = items.first();
  return {};
}

QString LoginController::serviceErrorText(const QString& error) {
  return KVLocalizedString(QStringLiteral("SignInServiceError")).replace(QStringLiteral("%@"), error);
}

std::optional<QByteArray> LoginController::fetch(const QUrl& url, const char* what,
                                                 SynchronousWrapper::Failure* failure, int* status) {
  SynchronousWrapper wrapper;
  const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(
      controller()->pathForApplicationFile(appfile::ProxySetting));
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.SetUserName(proxy.proxyData().userName(), proxy.proxyData().password());
  platform::Error error;
  URLRequest request(url);
  request.deadlineSeconds = kSignInDeadlineSeconds;
  const QByteArray body = wrapper.sendSynchronousRequest(request, &error);
  if (failure) *failure = SynchronousWrapper::failureOf(error);
  if (status) *status = wrapper.lastStatusCode();
  if (error.isError()) {
    // The user sees the sign-in's own message; the reason is kept for support.
    trace(QStringLiteral("%1 request failed: %2 (%3 %4)")
              .arg(QLatin1String(what), error.description, error.domain)
              .arg(error.code));
    return std::nullopt;
  }
  return body;
}

bool LoginController::getDerivudDetailsForUser(const QString& userName, const QString& password) {
  const bool firstBrand = isVudizuvApplication();
  const QString script = firstBrand ? QStringLiteral("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi")
                                    : QStringLiteral("/cgi-bin/get_kvwin_tav_details_xml_ip.cgi");
  const QUrl url(KVLocalizedString(QStringLiteral("AccountServiceURL")) + script + QStringLiteral("?username=") +
                     userName + QStringLiteral("&password=") +
                     stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password),
                 QUrl::TolerantMode);

  std::optional<KVXMLParserController::Attributes> reply;
  SynchronousWrapper::Failure failure = SynchronousWrapper::Failure::None;
  QString serviceError;  // the last answer that was an error of the service, not the details
  do {
    int status = 0;
    serviceError.clear();
    const std::optional<QByteArray> body = fetch(url, "Account details", &failure, &status);
    if (body) {
      KVXMLParserController::Attributes details;
      serviceError = serviceErrorOf(status, *body, &details);
      if (serviceError.isEmpty()) {
        reply = details;
        mLoginRetryCount = 4;
        break;
      }
      trace(QStringLiteral("Account details reply is an error of the service: ") + serviceError);
    }
    ++mLoginRetryCount;
    // A refused certificate, a deadline passed or an oversized reply would only come again.
    using F = SynchronousWrapper::Failure;
    if (failure == F::CertificateRefused || failure == F::TimedOut || failure == F::ReplyTooLarge) break;
  } while (mLoginRetryCount <= 2);

  if (!reply && failure != SynchronousWrapper::Failure::None) {
    // The request failed on the way: the user is told what failed, never that the password was wrong.
    const QString reason = failureText(failure);
    displayLoginFailureAlert(true, reason);
    KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: ") + reason);
    return false;
  }
  if (!reply && !serviceError.isEmpty()) {
    // The service answered, but with an error of its own: nothing was said of the password.
    const QString reason = serviceErrorText(serviceError);
    displayLoginFailureAlert(true, reason);
    KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: ") + reason);
    return false;
  }
  if (!reply) {
    displayLoginFailureAlert(true, kInvalidLogin);
    KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: Invalid username or password."));
    return false;
  }
  const KVXMLParserController::Attributes& d = *reply;

  if (attribute(d, "message") == QLatin1String("FAILURE")) {
    const QString desc = attribute(d, "desc");
    if (firstBrand && desc == QLatin1String("windows_user")) {
      KVLogger::logDerivudSession(
          QStringLiteral("Login failed. Error: '%1' account has been created prior to 11-23-2011. In order to "
                         "have inter-operable account between Windows and Mac, sign up for a new Vudizuv account.")
              .arg(typedUserName()));
      displayLoginFailureAlert(false, {});
      const int answer = platform::runAlert(
          KVLocalizedString(QStringLiteral("Login failed!")),
          KVLocalizedString(QStringLiteral(
              "This account has been created prior to 11-23-2011. In order to have inter-operable account "
              "between Windows and Mac, sign up for a new Vudizuv account.")),
          {KVLocalizedString(QStringLiteral("Sign up")), KVLocalizedString(QStringLiteral("Cancel"))});
      if (answer == platform::kAlertFirstButtonReturn) newUserSignup();
      return false;
    }
    displayLoginFailureAlert(true, desc == QLatin1String("passwords do not match")
                                       ? QStringLiteral("Password does not match.")
                                       : kInvalidLogin);
    KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: password does not match"));
    return false;
  }

  const QString state = attribute(d, "accstat");
  const struct {
    const char* state;
    const char* alert;
    const char* sessionLine;
  } refusals[] = {
      {"C", "Unable to connect to Diviviz era Zid. Reason: account has been canceled",
       "Login failed. Error: account has been canceled"},
      {"E", "Unable to connect to Diviviz era Zid.\nReason: Account has expired",
       "Login failed. Error: account has expired"},
      {"M", "Unable to connect to Darudor oru Var.\nReason: Your account is under maintenance. Try later.",
       "Your account is under maintenance."},
  };
  for (const auto& r : refusals) {
    if (state != QLatin1String(r.state)) continue;
    displayLoginFailureAlert(true, QString::fromUtf8(r.alert));
    KVLogger::logDerivudSession(QString::fromUtf8(r.sessionLine));
    return false;
  }

  SessionAccount& a = account();
  const QString type = attribute(d, "acctype");
  if (type == QLatin1String("KVSYNC")) {
    controller()->setTavUserStatus(true, false);
    a.setUserStatus(true, false);
    rsyncUser = false;
    a.setCurrentDerivudUserName(mUserName->text());
    a.setCurrentDerivudUserPassword(mPassword->text());
    a.setCurrentVudizuvQuota(attribute(d, "quota"));
    a.setKeysetStatus(attribute(d, "cnfgstat"));
    a.setKeyType(attribute(d, "enctype"));
    a.setCurrentDerivudServer(attribute(d, "tavsrvrip"));
    a.setCurrentQuotaServer(attribute(d, "tavwebsrvr"));
    a.setCurrentMainServerName(attribute(d, "jspsrvr"));
    if (d.contains(QStringLiteral("plan"))) a.setIsBusinessUser(attribute(d, "plan"));
    gMainServerName = attribute(d, "jspsrvr");
    gServerName = attribute(d, "tavsrvrip");
    gQuotaServerName = attribute(d, "tavwebsrvr");
    createDirectoryHierarchyAtPath(controller()->pathForApplicationFile(appfile::UserFolder));
    const QString root = controller()->pathForApplicationFile(appfile::RootUserFolder);
    createDirectoryHierarchyAtPath(root);
    if (!root.isEmpty())
      platform::writeFileAtomically(root + QStringLiteral("/jspserver"), attribute(d, "jspsrvr").toUtf8());
    neighbours_->writeEncType(attribute(d, "enctype"), a.currentDerivudUserName());
    return true;
  }
  if (type == QLatin1String("KVWIN") || type == QLatin1String("VUDIZUV")) {
    const bool mapped = type == QLatin1String("VUDIZUV");
    controller()->setTavUserStatus(false, false);
    rsyncUser = true;
    if (mapped) {
      a.setCurrentDerivudUserName(attribute(d, "mappeduser"));
      a.setCurrentDerivudUserPassword(attribute(d, "mappedpassword"));
      a.setIsBusinessUser(attribute(d, "plan"));
    } else {
      a.setCurrentDerivudUserName(mUserName->text());
      a.setCurrentDerivudUserPassword(mPassword->text());
    }
    const double quota = attribute(d, "quota").toDouble();
    a.setCurrentVudizuvQuota(quotaText(mapped ? quota : quota * 1024));
    gMainServerName = attribute(d, "server1");
    gQuotaServerName = attribute(d, "server5");
    // The second brand's WebDAV host answers no quota requests: its CGI host does.
    if (gQuotaServerName == KVLocalizedString(QStringLiteral("DerivudWebDAVHost")))
      gQuotaServerName = KVLocalizedString(QStringLiteral("DerivudCGIHost"));
    gServerName = attribute(d, "server2");
    a.setCurrentDerivudServer(gServerName);
    a.setCurrentQuotaServer(gQuotaServerName);
    a.setWebDAVServerName(attribute(d, "server5"));
    a.setCurrentMainServerName(gMainServerName);
  }
  return true;
}

// ---- Classic sign-in ------------------------------------------------------------------------------

void LoginController::validateUser() {
  trace(QStringLiteral("Start of validateUser  "));
  emailBasedLogin = false;
  QString emailAddress;
  if (KVUtility::isEmailID(mUserName->text())) {
    const std::optional<QString> address =
        isVudizuvApplication() ? validateEmailLoginForVudizuv() : validateEmailLoginForDerivud();
    if (!address) {
      displayLoginFailureAlert(false, {});
      return;
    }
    emailAddress = *address;
  }
  SessionAccount& a = account();
  a.setCurrentVudizuvUserName(mUserName->text());
  a.setCurrentVudizuvPassword(mPassword->text());
  if (!getDerivudDetailsForUser(mUserName->text(), mPassword->text())) return;
  if (a.isTAVUser()) {
    neighbours_->validateTavUser(*this);
    return;
  }
  setSSLFlag();
  if (!isVudizuvApplication()) {
    // The second brand's transfer servers take 8 characters of the password on "www." hosts and
    // 16 elsewhere; under this brand the login password is also the tool's.
    const int length = a.currentDerivudServer().startsWith(QLatin1String("www.")) ? 8 : 16;
    a.setCurrentVudizuvPassword(a.currentVudizuvUserPassword().left(length));
  }
  // The session account keeps the tool password; every run and command the session starts hands
  // it to its own child's environment, never to this program's.
  completeSignIn(emailAddress);
  trace(QStringLiteral("Exit of validateUser  "));
}

void LoginController::completeSignIn(const QString& emailAddress) {
  const SessionAccount& a = account();
  displayLoginFailureAlert(false, {});
  validatePasswordOfScheduledJobs();
  writeLoginDetails(emailAddress);
  KVLogger::logDerivudSession(
      QStringLiteral("Successfully logged on to '%1' account").arg(a.currentVudizuvUserName()));

  mKVLoginWindow->close();
  controller()->setNewUserStatus(a.currentDerivudUserName());
  controller()->onLoginSuccess();
  neighbours_->setExcludePref();
}

void LoginController::writeLoginDetails(const QString& emailAddress) {
  const SessionAccount& a = account();
  const QString perAccountPath = controller()->pathForApplicationFile(appfile::LoginDetailsFilePath);
  QVariantMap d;
  if (!perAccountPath.isEmpty() && QFileInfo::exists(perAccountPath))
    d = platform::plist::readDictionary(perAccountPath);
  const QString toolName = a.currentDerivudUserName();
  d.insert(QStringLiteral("VudizuvUsername"), a.currentVudizuvUserName());
  d.insert(QStringLiteral("Username"), toolName);
  if (emailBasedLogin) {
    d.insert(QStringLiteral("EmailID"), emailAddress);
    d.insert(QStringLiteral("isEmailID"), kYes);
  } else {
    d.insert(QStringLiteral("isEmailID"), kNo);
  }
  d.insert(QStringLiteral("DerivudUserName"), toolName);
  // The host chain: account -> main web host -> transfer host -> quota host.
  if (!gMainServerName.isEmpty()) d.insert(toolName, gMainServerName);
  if (!gMainServerName.isEmpty() && !gServerName.isEmpty()) d.insert(gMainServerName, gServerName);
  if (!gServerName.isEmpty() && !gQuotaServerName.isEmpty()) d.insert(gServerName, gQuotaServerName);
  d.insert(QStringLiteral("VudizuvPassword"), encryptedString(a.currentVudizuvUserPassword()));
  d.insert(QStringLiteral("serverName"), a.currentDerivudServer());
  d.insert(QStringLiteral("Password"), encryptedString(a.currentDerivudUserPassword()));
  d.insert(QStringLiteral("UserAtServer"), a.currentDerivudUserAtServer());
  d.insert(QStringLiteral("SSL"), a.currentUseSSLState());
  d.insert(QStringLiteral("RememberDetails"), mRememberPassWordCheckbox->isChecked() ? 1 : 0);
  d.insert(QStringLiteral("VudizuvQuota"), a.currentVudizuvQuota());
  d.insert(QStringLiteral("quotaServername"), a.currentQuotaServer());
  d.insert(QStringLiteral("ConnectOnLogin"), mConnectOnLoginCheckbox->isChecked() ? 1 : 0);
  d.insert(kBrandKey, KVLocalizedString(kApplicationNameKey));

  QString error;
  const QString lastUserPath = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  if (!platform::plist::writeFile(lastUserPath, d, &error))
    trace(QStringLiteral("Cannot write the last user's login details: %1").arg(error));
  if (perAccountPath.isEmpty() || !platform::plist::writeFile(perAccountPath, d, &error))
    trace(QStringLiteral("Cannot write the account's login details: %1").arg(error));
}

void LoginController::validatePasswordOfScheduledJobs() {
  const QString path = controller()->pathForApplicationFile(appfile::SchedulerSettingsFile);
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const QString toolName = account().currentDerivudUserName();
  const QString password = account().currentDerivudUserPassword();
  updateArchivedFile(
      path, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        for (VudizuvScheduleItem& item : items) {
          if (item.username() != toolName) continue;
          if (decryptedString(item.password()) != password) item.setPassword(encryptedString(password));
          return;  // only the account's first job
        }
      },
      [](const QString& line) { trace(line); });
}

// ---- E-mail look-ups ----------------------------------------------------------------------------

QString LoginController::cachedEmailAnswer(const QString& address) {
  const QString path = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  if (!QFileInfo::exists(path)) return {};
  const QVariantMap details = platform::plist::readDictionary(path);
  if (details.value(QStringLiteral("isEmailID")).toString() != kYes) return {};
  return details.value(address).toString();
}

std::optional<QString> LoginController::lookUpEmailAddress(const QString& address, const QString& invalidText,
                                                          const QString& script) {
  if (!KVUtility::isValidEmailID(address)) {
    applicationAlert(invalidText);
    return std::nullopt;
  }
  startSpinner();
  const QString cached = cachedEmailAnswer(address);
  if (!cached.isEmpty()) return cached;
  const QUrl url(KVLocalizedString(QStringLiteral("EmailLookupURL")) + script + address, QUrl::TolerantMode);
  return QString::fromUtf8(fetch(url, "E-mail look-up").value_or(QByteArray()));
}

std::optional<QString> LoginController::validateEmailLoginForVudizuv() {
  const QString address = mUserName->text();
  const std::optional<QString> looked =
      lookUpEmailAddress(address, QStringLiteral("Enter a valid Diviviz era Zid Username or email address"),
                         QStringLiteral("/cgi-bin/vudizuve_get_email_kvsync_user.cgi?email="));
  if (!looked) return std::nullopt;
  QString answer = *looked;
  auto trimmed = [](QString text, QChar c) {
    while (text.startsWith(c)) text.remove(0, 1);
    while (text.endsWith(c)) text.chop(1);
    return text;
  };
  answer = trimmed(trimmed(answer, QLatin1Char('\n')), QLatin1Char('\r'));
  if (answer == QLatin1String("Not found")) {
    displayLoginFailureAlert(false, {});
    applicationAlert(kNotFoundMessage);
    return std::nullopt;
  }
  QStringList parts = answer.split(QLatin1Char(' '));
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  if (parts.size() > 1) {
    displayLoginFailureAlert(false, {});
    QStringList accounts;
    for (const QString& p : parts)
      if (!p.isEmpty()) accounts << p;
    // A list closed without a choice ends the sign-in.
    if (!showAccountList(accounts)) return std::nullopt;
    return QString();
  }
  if (parts.size() == 1 && !parts.first().isEmpty()) {
    emailBasedLogin = true;
    mUserName->setText(parts.first());
    account().setCurrentDerivudUserName(parts.first());
    return address;
  }
  displayLoginFailureAlert(true, QStringLiteral("Invalid email address or password."));
  return std::nullopt;
}

bool LoginController::showAccountList(const QStringList& accounts) {
  mUserListButton->clear();
  for (int i = 0; i < accounts.size(); ++i) mUserListButton->insertItem(i, accounts[i]);
  mUserListButton->setCurrentIndex(0);

  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("mUsernameListWindow");
  request.window = mKVLoginWindow.data();
  const QRect from(mLoginButton->mapToGlobal(QPoint(0, 0)), mLoginButton->size());
  const int answer = platform::runModalSession(request, [this, from] {
    widgets::zoomOnFromRect(mUsernameListWindow, from);
    return mUsernameListWindow->exec();
  });
  if (answer != platform::kModalResponseOK) {
    mUsernameListWindow->hide();
    return false;
  }
  closeUsernameListWindow();
  return true;
}

void LoginController::closeUsernameListWindow() {
  emailBasedLogin = false;
  const QString chosen = mUserListButton->currentText();
  account().setCurrentDerivudUserName(chosen);
  mUserName->setText(chosen);
  const QRect to(mLoginButton->mapToGlobal(QPoint(0, 0)), mLoginButton->size());
  widgets::zoomOffToRect(mUsernameListWindow, to);
  mKVLoginWindow->raise();
}

std::optional<QString> LoginController::validateEmailLoginForDerivud() {
  const QString address = mUserName->text();
  const std::optional<QString> looked = lookUpEmailAddress(
      address, QStringLiteral("Enter a valid Derivud Username or email address"), QStringLiteral("/cgi-bin/get_email_user?email="));
  if (!looked) return std::nullopt;
  const QString answer = *looked;
  displayLoginFailureAlert(false, {});
  if (answer.isEmpty()) {
    applicationAlert(kNotFoundMessage);
    return std::nullopt;
  }
  if (answer.contains(QLatin1String("too many rows"))) {
    applicationAlert(QStringLiteral("There are multiple accounts associated with this email address. To uniquely "
                                    "identify the account associated with this email address, enter a specific "
                                    "username to login"),
                     false);
    return std::nullopt;
  }
  emailBasedLogin = true;
  mUserName->setText(answer);
  account().setCurrentDerivudUserName(answer);
  return address;
}

// ---- Links ----------------------------------------------------------------------------------------

void LoginController::newUserSignup() {
  platform::openUrl(QUrl(KVLocalizedString(QStringLiteral("NewUserSignupLink"))));
}

void LoginController::forgotPassword() {
  platform::openUrl(QUrl(KVLocalizedString(QStringLiteral("ForgotPasswordLink"))));
}

void LoginController::upgradeAccount() {
  const QString user = typedUserName();
  if (user.isEmpty()) {
    applicationAlert(QStringLiteral("Enter the Vudizuv username. If you do not have an Vudizuv account, visit ") +
                     KVLocalizedString(QStringLiteral("VudizuvWebSiteHost")) + QStringLiteral(" to subscribe."));
    return;
  }
  const QString link = KVLocalizedString(QStringLiteral("UpgradeAccountLink"));
  if (isVudizuvApplication()) {
    const double usedBytes =
        settings::QuotaDetails::getQuotaDetails(controller()->pathForApplicationFile(appfile::UserDetailsPath))
            .value(settings::QuotaDetails::kUsedKey)
            .toDouble() *
        1048576.0;
    platform::openUrl(QUrl(linkformat::format(link, {user, usedBytes})));
  } else {
    platform::openUrl(QUrl(linkformat::format(link, {user})));
  }
}

void LoginController::firewallGuidance() {
  const QString key = isVudizuvApplication() ? QStringLiteral("FirewallGuidanceLink")
                                             : QStringLiteral("UpgradeAccountLink");
  platform::openUrl(QUrl(linkformat::format(KVLocalizedString(key), {typedUserName()})));
}
