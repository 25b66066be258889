/*
 * Runs the sign-in, from the window and the remembered login to the stored details of the account.
 * performLogin, or onApplicationLaunch for an automatic connection, leads to validateUser, which
 * turns an e-mail address into an account name, has getDerivudDetailsForUser ask the account
 * service, and then either hands over to the neighbours or calls completeSignIn. The text fields
 * are working state as well as input: a look-up writes the account name into them and later steps
 * read it back. Host names and the e-mail flag wait in members until writeLoginDetails stores
 * them.
 */
#include "app/account/LoginController.h"

#include "app/account/LinkFormat.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/DirectoryCreation.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/KVXMLParserController.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/LocalServerSwitch.h"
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
// The trailing space belongs to the key; spelled without it, a stored request would not be found.
const QString kConnectAfterRebootKey = QStringLiteral("ConnectAfterRebootKey ");
const QString kInvalidLogin = QStringLiteral("Invalid username or password.");
// The whole of one sign-in request, however slowly its answer trickles in.
constexpr int kSignInDeadlineSeconds = 90;
const QString kNotFoundMessage = QStringLiteral(
    "Unable to connect to Vudizuv, make sure that you have an Diviviz era Zid account with the email address "
    "you have entered. Also, ensure that the same email address that you had used while you had "
    "registered/created your account with Diviviz era Zid is entered.");

// A missing attribute reads as an empty text, so comparisons with a given word simply fail for it.
QString attribute(const KVXMLParserController::Attributes& details, const char* name) {
  return details.value(QLatin1String(name));
}

// A quota number's text without an exponent.
QString quotaText(double value) {
  // Whole numbers below 9.0e18 fit a qint64 and are printed as integers: 5242880 gives "5242880",
  // where the default format for doubles would give "5.24288e+06". Anything else is printed with
  // decimals.
  if (std::floor(value) == value && std::fabs(value) < 9.0e18) return QString::number(qint64(value));
  return QString::number(value, 'f');
}

}  // namespace

// Takes ownership of the neighbours. They must not be null: later calls use them untested, and the
// assertion is compiled out of release builds.
LoginController::LoginController(std::unique_ptr<Neighbours> neighbours) : neighbours_(std::move(neighbours)) {
  Q_ASSERT(neighbours_);
}

// Both windows are created without a parent, so nothing else deletes them. Their fields and
// buttons are children and go with them.
LoginController::~LoginController() {
  delete usernameListWindow_.data();
  delete kvLoginWindow_.data();
}

session::Session* LoginController::controller() { return session::current(); }

// Dereferences the current session without a test, so it may be called while a session exists and
// not before.
SessionAccount& LoginController::account() { return controller()->account(); }

QWidget* LoginController::window() { return kvLoginWindow_.data(); }

bool LoginController::calculateQuota(QString* fileCount, QString* error) {
  return neighbours_->calculateQuota(fileCount, error);
}

// Without the resource the version is empty, and the window title then ends in "v".
QString LoginController::bundleVersion() {
  const QString path = platform::bundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
  if (path.isEmpty()) return {};
  return platform::plist::readDictionary(path).value(QStringLiteral("CFBundleVersion")).toString();
}

QString LoginController::typedUserName() const { return userName_ ? userName_->text() : QString(); }

QList<QPushButton*> LoginController::firstBrandLinkButtons() const {
  return {newUserSignupButton_, forgotPasswordButton_, upgradeAccountButton_, firewallGuidanceButton_};
}

QList<QPushButton*> LoginController::secondBrandLinkButtons() const {
  return {newUserSignupButtonForDerivud_, forgotPasswordButtonForDerivud_, firewallGuidanceButtonForDerivud_};
}

// ---- Window -----------------------------------------------------------------------------------

void LoginController::build() {
  // Creates both windows and all their widgets. Callers test kvLoginWindow_ first, because a
  // second run would overwrite the pointers and leave the earlier windows behind. Which brand's
  // links are seen is not settled here but in displayLoginWindow.
  auto* window = new KVLoginWindow;
  kvLoginWindow_ = window;
  window->setObjectName(QStringLiteral("Login"));

  userName_ = new QLineEdit(window);
  userName_->setObjectName(QStringLiteral("mUserName"));
  password_ = new VPSecureTextField(window);
  password_->setObjectName(QStringLiteral("mPassword"));
  validationProgressIndicator_ = new QProgressBar(window);
  validationProgressIndicator_->setRange(0, 0);  // a spinner: no amount, only activity
  validationProgressIndicator_->setTextVisible(false);
  validationProgressIndicator_->setMaximumWidth(60);
  validationProgressIndicator_->hide();

  sslCheckbox_ = new QCheckBox(localizedString(QStringLiteral("Use SSL")), window);
  rememberPassWordCheckbox_ = new QCheckBox(localizedString(QStringLiteral("Remember login details")), window);
  connectOnLoginCheckbox_ = new QCheckBox(localizedString(QStringLiteral("Connect on launch")), window);

  loginButton_ = new QPushButton(localizedString(QStringLiteral("Login")), window);
  loginButton_->setDefault(true);
  loginButton_->setObjectName(QStringLiteral("mLoginButton"));
  cancelButton_ = new QPushButton(localizedString(QStringLiteral("Cancel")), window);
  proxySettingsButton_ = new QPushButton(localizedString(QStringLiteral("Proxy Settings")), window);
  // Stays hidden until displayLoginFailureAlert reports a failure while rsyncUser_ is set.
  proxySettingsButton_->hide();
  // Image over the title, with a white title while pressed.
  for (QPushButton* b : {loginButton_, cancelButton_, proxySettingsButton_})
    b->setStyleSheet(QStringLiteral("QPushButton:pressed { color: white; }"));

  // Gives back the base type so that the links fit the QPushButton lists of the two brands.
  auto link = [window](const char* text) {
    auto* b = new KVHyperLinkButton(localizedString(QLatin1String(text)), window);
    return static_cast<QPushButton*>(b);
  };
  newUserSignupButton_ = link("Sign up");
  forgotPasswordButton_ = link("Forgot password?");
  upgradeAccountButton_ = link("Upgrade account");
  firewallGuidanceButton_ = link("Firewall guidance");
  newUserSignupButtonForDerivud_ = link("Sign up");
  forgotPasswordButtonForDerivud_ = link("Forgot password?");
  firewallGuidanceButtonForDerivud_ = link("Firewall guidance");

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(localizedString(QStringLiteral("Username or email address")), window), 0, 0);
  form->addWidget(userName_, 0, 1);
  form->addWidget(new QLabel(localizedString(QStringLiteral("Password")), window), 1, 0);
  form->addWidget(password_, 1, 1);
  auto* boxes = new QVBoxLayout;
  for (QCheckBox* b : {sslCheckbox_, rememberPassWordCheckbox_, connectOnLoginCheckbox_}) boxes->addWidget(b);
  auto* links = new QHBoxLayout;
  // Both brands' links share one row; hidden ones take no space in the layout, so the visible set
  // closes up.
  for (QPushButton* b : firstBrandLinkButtons() + secondBrandLinkButtons()) links->addWidget(b);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(proxySettingsButton_);
  buttons->addWidget(validationProgressIndicator_);
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addWidget(loginButton_);
  auto* column = new QVBoxLayout(window);
  column->addLayout(form);
  column->addLayout(boxes);
  column->addLayout(links);
  column->addLayout(buttons);

  connect(loginButton_, &QPushButton::clicked, this, [this] { performLogin(); });
  // Return in either field presses the default button, as in any sign-in window (the window is
  // not a dialog, so Qt does not do it by itself).
  for (QLineEdit* field : {userName_, static_cast<QLineEdit*>(password_)})
    connect(field, &QLineEdit::returnPressed, loginButton_, [this] {
      // click() by itself ignores a disabled button but would still act on a hidden one, hence the
      // test for visibility too.
      if (loginButton_->isEnabled() && loginButton_->isVisible()) loginButton_->click();
    });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { onLoginCancel(); });
  connect(proxySettingsButton_, &QPushButton::clicked, this, [this] { proxySetting(); });
  for (QPushButton* b : {newUserSignupButton_, newUserSignupButtonForDerivud_})
    connect(b, &QPushButton::clicked, this, [this] { newUserSignup(); });
  for (QPushButton* b : {forgotPasswordButton_, forgotPasswordButtonForDerivud_})
    connect(b, &QPushButton::clicked, this, [this] { forgotPassword(); });
  connect(upgradeAccountButton_, &QPushButton::clicked, this, [this] { upgradeAccount(); });
  for (QPushButton* b : {firewallGuidanceButton_, firewallGuidanceButtonForDerivud_})
    connect(b, &QPushButton::clicked, this, [this] { firewallGuidance(); });

  // The account list of an e-mail address with several accounts.
  auto* list = new QDialog;
  usernameListWindow_ = list;
  list->setObjectName(QStringLiteral("mUsernameListWindow"));
  list->setWindowTitle(applicationName());
  userListButton_ = new QComboBox(list);
  auto* ok = new QPushButton(localizedString(QStringLiteral("OK")), list);
  ok->setDefault(true);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->addWidget(new QLabel(localizedString(QStringLiteral("Select the account")), list));
  listColumn->addWidget(userListButton_);
  listColumn->addWidget(ok);
  // OK is the one button that accepts the dialog. Closing it in another way rejects it, which
  // showAccountList reports as no choice.
  connect(ok, &QPushButton::clicked, list, &QDialog::accept);
}

// Prepares the window for a new sign-in without showing it; makeLoginWindowVisible does that.
// Resetting the retry count here gives the next account request its full number of attempts, and
// clearing rsyncUser_ forgets the kind of the previous account.
void LoginController::displayLoginWindow() {
  rsyncUser_ = false;
  loginRetryCount_ = 0;
  localserver_ = localserver::readSwitch().on;
  if (!kvLoginWindow_) build();
  isDefaultKeySet_ = false;

  const bool firstBrand = isVudizuvApplication();
  // Each link exists once for each brand, so one set is shown and the other hidden on every pass.
  for (QPushButton* b : firstBrandLinkButtons()) b->setVisible(firstBrand);
  for (QPushButton* b : secondBrandLinkButtons()) b->setVisible(!firstBrand);
  const QString title = firstBrand ? QStringLiteral("Diviviz era Zid v%1") : QStringLiteral("Darudor oru Var v%1");
  kvLoginWindow_->setWindowTitle(title.arg(bundleVersion()));
}

// The disconnect flag is cleared even when the window is already up, since that happens before the
// visibility test. A missing session is tolerated here.
void LoginController::makeLoginWindowVisible() {
  if (session::Session* c = controller()) c->setIsDisconnect(false);
  if (!kvLoginWindow_ || kvLoginWindow_->isVisible()) return;
  kvLoginWindow_->show();
  kvLoginWindow_->raise();
  kvLoginWindow_->activateWindow();
}

bool LoginController::isLoginWindowVisible() const { return kvLoginWindow_ && kvLoginWindow_->isVisible(); }

// Cancelling the sign-in ends the whole program, not just the window.
void LoginController::onLoginCancel() {
  controller()->setIsDisconnect(false);
  controller()->exitProgram(session::kExitQuit);
}

// The dialog works on the same file from which fetch reads the proxy details before each request,
// so saved changes apply from the next request on.
void LoginController::proxySetting() {
  ProxySettingsDialog::sharedProxyControllerForPath(controller()->pathForApplicationFile(appfile::ProxySetting)).show();
}

void LoginController::startSpinner() { validationProgressIndicator_->show(); }

// With `show` false this just stops the spinner; callers use it so before an alert of their own or
// when the sign-in goes on. With `show` true it tells the user and brings the window up, which
// matters after an automatic connection, when it was not yet visible.
void LoginController::displayLoginFailureAlert(bool show, const QString& message) {
  validationProgressIndicator_->hide();
  if (!show) return;
  platform::runAlert(localizedString(QStringLiteral("Login failed!")), localizedString(message),
                     {localizedString(QStringLiteral("OK"))});
  if (rsyncUser_) proxySettingsButton_->show();
  makeLoginWindowVisible();
}

// `localize` is false for a text that is to be shown as it is instead of being looked up in the
// string table.
void LoginController::applicationAlert(const QString& message, bool localize) {
  platform::runAlert(localizedString(QStringLiteral("ApplicationName")), localize ? localizedString(message) : message,
                     {localizedString(QStringLiteral("OK"))});
}

void LoginController::setSSLFlag() { account().setSSLFlag(sslCheckbox_->isChecked()); }

// ---- Start-up and log-out ----------------------------------------------------------------------

void LoginController::onApplicationLaunch() {
  // Fills the form and the session account from the last login, then either connects at once or
  // shows the window. It runs at program start and again from onDisconnect, so the window may
  // exist already and the fields may hold an earlier account.
  if (!kvLoginWindow_) build();
  SessionAccount& a = account();
  const QString lastUserPath = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  const QVariantMap details =
      QFileInfo::exists(lastUserPath) ? platform::plist::readDictionary(lastUserPath) : QVariantMap();
  // Both brands keep their state in one folder: the last account is remembered for the brand that
  // signed it in, so the other brand neither fills in nor connects with it. Files of releases that
  // did not record the brand are taken as this brand's.
  const QVariant brand = details.value(kBrandKey);
  const bool rememberedHere =
      QFileInfo::exists(lastUserPath) && (!brand.isValid() || brand.toString() == localizedString(kApplicationNameKey));
  // The sign-in is filled in only from details remembered for this brand with their password.
  if (rememberedHere && details.value(QStringLiteral("RememberDetails")).toInt() != 0) {
    // The file holds two pairs: the login name and password the user types, and the tool's pair
    // used for transfers. Where the login pair is absent, the tool's pair stands in for it.
    const QString toolName = details.value(QStringLiteral("Username")).toString();
    const QString toolPassword = decryptedString(details.value(QStringLiteral("Password")).toString());
    const QString loginName = details.value(QStringLiteral("VudizuvUsername"), toolName).toString();
    const QString loginPassword = details.contains(QStringLiteral("VudizuvPassword"))
                                      ? decryptedString(details.value(QStringLiteral("VudizuvPassword")).toString())
                                      : toolPassword;
    a.setCurrentVudizuvUserName(loginName);
    a.setCurrentVudizuvPassword(loginPassword);
    a.setCurrentTransferLogin(toolName);
    a.setCurrentDerivudUserPassword(toolPassword);
    // After a sign-in by e-mail the field shows the address while the session account has the
    // login name. validateUser reads the field, so a new connection resolves the address again.
    const bool byEmail = details.value(QStringLiteral("isEmailID")).toString() == localizedString(kYes);
    userName_->setText(byEmail ? details.value(QStringLiteral("EmailID")).toString() : loginName);
    password_->setText(loginPassword);
    rememberPassWordCheckbox_->setChecked(true);
  } else {
    // The session account is emptied along with the fields, so that names and passwords set
    // earlier do not stay behind.
    a.setCurrentVudizuvUserName({});
    a.setCurrentVudizuvPassword({});
    a.setCurrentTransferLogin({});
    a.setCurrentDerivudUserPassword({});
    userName_->clear();
    password_->clear();
  }
  // Remembered details give the tunnel and connect-on-login boxes; without any, every box is ticked.
  if (rememberedHere) {
    sslCheckbox_->setChecked(true);
    // The remember box is not touched in this branch. With details stored as not to be remembered,
    // a freshly built box therefore stays unticked, and no automatic connection follows.
    connectOnLoginCheckbox_->setChecked(details.value(QStringLiteral("ConnectOnLogin")).toInt() == 1);
  } else {
    for (QCheckBox* b : {sslCheckbox_, rememberPassWordCheckbox_, connectOnLoginCheckbox_}) b->setChecked(true);
  }

  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  // Read before the key is reset below; afterwards the request could no longer be seen.
  const bool connectAfterReboot = defaults.boolValue(kConnectAfterRebootKey);
  bool connecting = false;
  // An automatic connection needs the remember box, a reason to connect (the reboot request or the
  // connect-on-launch box) and something in at least one field. isDisconnectSelected_ rules it out
  // after a log-out, when the user has just asked to leave the account.
  if (rememberPassWordCheckbox_->isChecked() && !isDisconnectSelected_ &&
      (connectAfterReboot || connectOnLoginCheckbox_->isChecked()) &&
      (!userName_->text().isEmpty() || !password_->text().isEmpty())) {
    connecting = true;
  }
  // The reboot request is used once, whether or not a connection is made.
  defaults.setValue(kConnectAfterRebootKey, false);
  defaults.synchronize();
  if (connecting) {
    // Goes straight to validateUser, past the input checks of performLogin. The window is not
    // shown on this path until a failure is reported.
    startSpinner();
    validateUser();
  } else {
    makeLoginWindowVisible();
  }
}

// Ends the session and returns to the login window. isDisconnectSelected_ must be set before
// onApplicationLaunch runs; otherwise remembered details with connect-on-launch ticked would sign
// the user in again at once. displayLoginWindow comes last and resets the retry state for the next
// attempt.
void LoginController::onDisconnect() {
  neighbours_->endSession();
  if (!kvLoginWindow_) build();
  widgets::fadeInWithDuration(kvLoginWindow_, 0.5);
  isDisconnectSelected_ = true;
  onApplicationLaunch();
  userName_->setFocus();
  displayLoginWindow();
}

// ---- Input checks -------------------------------------------------------------------------------

void LoginController::performLogin() {
  if (!kvLoginWindow_) build();
  controller()->setIsDisconnect(false);
  const QString user = userName_->text();
  // Holds at most one message, with the name checked before the password and the password before
  // the form of the address. An empty text means the input may be sent.
  QString refusal;
  if (user.isEmpty() || user == QLatin1String(" "))
    refusal = QStringLiteral("Enter your Diviviz era Zid Username or email address");
  else if (password_->text().isEmpty())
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
  // The switch has no default, so a compiler can warn when a new failure kind is not handled.
  // Other leaves it and takes the general text below.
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

// Tells a usable answer from an error of the service: an empty result means usable, otherwise it
// is the reason in words. `details` is written in the usable case and left alone in the others.
// The checks go from the cheapest to the most specific, so the parser sees just bodies that passed
// the earlier ones.
QString LoginController::serviceErrorOf(int status, const QByteArray& body, QMap<QString, QString>* details) {
  // Redirect codes that arrive here count as errors as well, since their bodies carry no account
  // details.
  if (status >= 300) return QStringLiteral("HTTP %1").arg(status);
  if (body.trimmed().isEmpty()) return QStringLiteral("an empty answer");
  // A web server's error page, however well formed.
  if (body.left(1024).toLower().contains("<html")) return QStringLiteral("an HTML page");
  KVXMLParserController parser(body);
  if (!parser.parseXML()) return QStringLiteral("an answer that is not well-formed XML");
  // The details name at least the outcome, the account's state or its kind.
  const QList<KVXMLParserController::Attributes>& items = parser.iTemArray();
  // The test for an empty list must come first, because first() needs an item. A FAILURE reply
  // passes here: it carries "message" and is judged by the caller.
  if (items.isEmpty() ||
      !(items.first().contains(QStringLiteral("message")) || items.first().contains(QStringLiteral("accstat")) ||
        items.first().contains(QStringLiteral("acctype"))))
    return QStringLiteral("an answer without the account's details");
  if (details) *details = items.first();
  return {};
}

// The reason goes in after the look-up in the string table, so one translated sentence serves for
// each reason.
QString LoginController::serviceErrorText(const QString& error) {
  return localizedString(QStringLiteral("SignInServiceError")).replace(QStringLiteral("%@"), error);
}

std::optional<QByteArray> LoginController::fetch(const QUrl& url, const char* what,
                                                 SynchronousWrapper::Failure* failure, int* status) {
  // Sends one request through a wrapper of its own, with the proxy details read afresh. Without a
  // value the request failed on the way; with a value the server answered, but the body may be
  // empty or an error page, which the caller has to judge from the status.
  SynchronousWrapper wrapper;
  const ProxyController proxy =
      ProxyController::initWithProxyDetailsFilePath(controller()->pathForApplicationFile(appfile::ProxySetting));
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.setUserName(proxy.proxyData().userName(), proxy.proxyData().password());
  platform::Error error;
  URLRequest request(url);
  request.deadlineSeconds = kSignInDeadlineSeconds;
  const QByteArray body = wrapper.sendSynchronousRequest(request, &error);
  // Both results are stored before the error is looked at, so the caller has them for a failed
  // request too.
  if (failure) *failure = SynchronousWrapper::failureOf(error);
  if (status) *status = wrapper.lastStatusCode();
  if (error.isError()) {
    // The user sees the sign-in's own message; the reason is kept for support.
    KVLogger::logInteractiveTrace(QStringLiteral("%1 request failed: %2 (%3 %4)")
                                      .arg(QLatin1String(what), error.description, error.domain)
                                      .arg(error.code));
    return std::nullopt;
  }
  return body;
}

// Asks the account service for the details and stores them in the session account. Each path that
// returns false has already stopped the spinner and told the user why, so validateUser can simply
// return. The replies come in three steps: no usable reply, a refusal by outcome or account state,
// and then the account's kind, which decides how servers and transfer login are taken.
bool LoginController::getDerivudDetailsForUser(const QString& userName, const QString& password) {
  const bool firstBrand = isVudizuvApplication();
  const QString script = firstBrand ? QStringLiteral("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi")
                                    : QStringLiteral("/cgi-bin/get_kvwin_tav_details_xml_ip.cgi");
  const QUrl url(localizedString(QStringLiteral("AccountServiceURL")) + script + QStringLiteral("?username=") +
                     userName + QStringLiteral("&password=") +
                     stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password),
                 QUrl::TolerantMode);

  std::optional<KVXMLParserController::Attributes> reply;
  // Overwritten by fetch in each round, so after the loop it describes the last request.
  SynchronousWrapper::Failure failure = SynchronousWrapper::Failure::None;
  QString serviceError;  // the last answer that was an error of the service, not the details
  do {
    int status = 0;
    // Cleared in each round, so that an error answer from one request does not outlive a following
    // request that failed on the way.
    serviceError.clear();
    const std::optional<QByteArray> body = fetch(url, "Account details", &failure, &status);
    if (body) {
      KVXMLParserController::Attributes details;
      serviceError = serviceErrorOf(status, *body, &details);
      if (serviceError.isEmpty()) {
        reply = details;
        // Four lies above the loop's limit, so until displayLoginWindow resets the count a later
        // call makes a single request.
        loginRetryCount_ = 4;
        break;
      }
      KVLogger::logInteractiveTrace(QStringLiteral("Account details reply is an error of the service: ") +
                                    serviceError);
    }
    // Starting from 0, the count becomes 1 and 2 after the first two failed rounds, which go on,
    // and 3 after the third, which ends the loop. The loop tests at its end, so at least one
    // request is made whatever the count was.
    ++loginRetryCount_;
    // A refused certificate, a deadline passed or an oversized reply would only come again.
    using F = SynchronousWrapper::Failure;
    if (failure == F::CertificateRefused || failure == F::TimedOut || failure == F::ReplyTooLarge) break;
  } while (loginRetryCount_ <= 2);

  // A failure on the way is handled before an error of the service, so each alert names what
  // happened to the last request.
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
    // Accounts of this kind are turned away under the first brand with an offer to sign up. Under
    // the other brand the same description falls through to the general refusal below.
    if (firstBrand && desc == QLatin1String("windows_user")) {
      KVLogger::logDerivudSession(
          QStringLiteral("Login failed. Error: '%1' account has been created prior to 11-23-2011. In order to "
                         "have inter-operable account between Windows and Mac, sign up for a new Vudizuv account.")
              .arg(typedUserName()));
      // Just stops the spinner; the alert that follows has two buttons, which
      // displayLoginFailureAlert cannot offer.
      displayLoginFailureAlert(false, {});
      const int answer = platform::runAlert(
          localizedString(QStringLiteral("Login failed!")),
          localizedString(QStringLiteral(
              "This account has been created prior to 11-23-2011. In order to have inter-operable account "
              "between Windows and Mac, sign up for a new Vudizuv account.")),
          {localizedString(QStringLiteral("Sign up")), localizedString(QStringLiteral("Cancel"))});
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
  // A state that is not in the table, including a missing one, goes on to the account's kind. Each
  // row pairs the text for the user with the line for the session log.
  for (const auto& r : refusals) {
    if (state != QLatin1String(r.state)) continue;
    displayLoginFailureAlert(true, QString::fromUtf8(r.alert));
    KVLogger::logDerivudSession(QString::fromUtf8(r.sessionLine));
    return false;
  }

  SessionAccount& a = account();
  const QString type = attribute(d, "acctype");
  // For this kind the typed name and password are also the transfer login, and the branch returns
  // by itself. The name is taken from the field, where an e-mail look-up has already put the
  // account name in place of the address.
  if (type == QLatin1String("KVSYNC")) {
    controller()->setTavUserStatus(true, false);
    a.setUserStatus(true, false);
    rsyncUser_ = false;
    a.setCurrentTransferLogin(userName_->text());
    a.setCurrentDerivudUserPassword(password_->text());
    a.setCurrentVudizuvQuota(attribute(d, "quota"));
    a.setKeysetStatus(attribute(d, "cnfgstat"));
    a.setKeyType(attribute(d, "enctype"));
    a.setCurrentDerivudServer(attribute(d, "tavsrvrip"));
    a.setCurrentQuotaServer(attribute(d, "tavwebsrvr"));
    a.setCurrentMainServerName(attribute(d, "jspsrvr"));
    // The plan is set just when the reply has one, so a reply without it leaves the account's
    // earlier value alone.
    if (d.contains(QStringLiteral("plan"))) a.setIsBusinessUser(attribute(d, "plan"));
    // The members repeat the hosts given to the session account, because writeLoginDetails builds
    // its host chain from them.
    mainServerName_ = attribute(d, "jspsrvr");
    serverName_ = attribute(d, "tavsrvrip");
    quotaServerName_ = attribute(d, "tavwebsrvr");
    createDirectoryHierarchyAtPath(controller()->pathForApplicationFile(appfile::UserFolder));
    const QString root = controller()->pathForApplicationFile(appfile::RootUserFolder);
    createDirectoryHierarchyAtPath(root);
    // With an empty root the path would become "/jspserver", at the top of the file system, so the
    // write is skipped.
    if (!root.isEmpty())
      platform::writeFileAtomically(root + QStringLiteral("/jspserver"), attribute(d, "jspsrvr").toUtf8());
    // Depends on the transfer login set at the start of this branch.
    neighbours_->writeEncType(attribute(d, "enctype"), a.currentTransferLogin());
    return true;
  }
  if (type == QLatin1String("KVWIN") || type == QLatin1String("VUDIZUV")) {
    // A mapped account gets a separate transfer name and password from the reply. Otherwise the
    // typed pair is used for transfers too, and the plan is left as it was.
    const bool mapped = type == QLatin1String("VUDIZUV");
    controller()->setTavUserStatus(false, false);
    rsyncUser_ = true;
    if (mapped) {
      a.setCurrentTransferLogin(attribute(d, "mappeduser"));
      a.setCurrentDerivudUserPassword(attribute(d, "mappedpassword"));
      a.setIsBusinessUser(attribute(d, "plan"));
    } else {
      a.setCurrentTransferLogin(userName_->text());
      a.setCurrentDerivudUserPassword(password_->text());
    }
    const double quota = attribute(d, "quota").toDouble();
    // The quota of a mapped account is taken as sent, the other kind's is multiplied by 1024:
    // "5120" stays "5120" for the first and becomes "5242880" for the second. A missing or
    // unreadable quota counts as 0.
    a.setCurrentVudizuvQuota(quotaText(mapped ? quota : quota * 1024));
    mainServerName_ = attribute(d, "server1");
    quotaServerName_ = attribute(d, "server5");
    // The second brand's WebDAV host answers no quota requests: its CGI host does.
    if (quotaServerName_ == localizedString(QStringLiteral("DerivudWebDAVHost")))
      quotaServerName_ = localizedString(QStringLiteral("DerivudCGIHost"));
    serverName_ = attribute(d, "server2");
    a.setCurrentDerivudServer(serverName_);
    a.setCurrentQuotaServer(quotaServerName_);
    // Keeps the host as the reply gave it, even where the quota host was just replaced by the CGI
    // host.
    a.setWebDAVServerName(attribute(d, "server5"));
    a.setCurrentMainServerName(mainServerName_);
  }
  return true;
}

// ---- Classic sign-in ------------------------------------------------------------------------------

void LoginController::validateUser() {
  // Carries one sign-in through all its requests. The callers have already started the spinner,
  // and each way out must stop it or hand the sign-in on.
  KVLogger::logInteractiveTrace(QStringLiteral("Start of validateUser  "));
  // An earlier attempt by e-mail may have left the flag set; a plain user name must not be stored
  // as an e-mail login.
  emailBasedLogin_ = false;
  QString emailAddress;
  if (KVUtility::isEmailID(userName_->text())) {
    const std::optional<QString> address =
        isVudizuvApplication() ? validateEmailLoginForVudizuv() : validateEmailLoginForDerivud();
    // No value means that the user has already had the reason, or closed the account list, so just
    // the spinner is left to stop.
    if (!address) {
      displayLoginFailureAlert(false, {});
      return;
    }
    // Empty when the account was picked from the list, which then counts as a sign-in by name.
    emailAddress = *address;
  }
  SessionAccount& a = account();
  // Must come after the look-up, which has replaced the address in the field by the account name.
  a.setCurrentVudizuvUserName(userName_->text());
  a.setCurrentVudizuvPassword(password_->text());
  if (!getDerivudDetailsForUser(userName_->text(), password_->text())) return;
  // For such an account the neighbours carry on with this controller; completeSignIn is not called
  // from here on that path.
  if (a.isTAVUser()) {
    neighbours_->validateTavUser(*this);
    return;
  }
  setSSLFlag();
  if (!isVudizuvApplication()) {
    // The second brand's transfer servers take 8 characters of the password on "www." hosts and
    // 16 elsewhere; under this brand the login password is also the tool's.
    const int length = a.currentDerivudServer().startsWith(QLatin1String("www.")) ? 8 : 16;
    // Must follow the details request, which needs the full password and sets the server tested
    // here. A password of 20 characters keeps its first 8 or 16; left() leaves a shorter one
    // whole. The text in the password field is not changed.
    a.setCurrentVudizuvPassword(a.currentVudizuvUserPassword().left(length));
  }
  // The session account keeps the tool password; every run and command the session starts hands
  // it to its own child's environment, never to this program's.
  completeSignIn(emailAddress);
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of validateUser  "));
}

// Ends a successful sign-in. The scheduled job's password and both details files are written
// before the window closes and before onLoginSuccess, so whatever starts from there finds them up
// to date.
void LoginController::completeSignIn(const QString& emailAddress) {
  const SessionAccount& a = account();
  displayLoginFailureAlert(false, {});
  validatePasswordOfScheduledJobs();
  writeLoginDetails(emailAddress);
  KVLogger::logDerivudSession(QStringLiteral("Successfully logged on to '%1' account").arg(a.currentVudizuvUserName()));

  kvLoginWindow_->close();
  controller()->setNewUserStatus(a.currentTransferLogin());
  controller()->onLoginSuccess();
  neighbours_->setExcludePref();
}

void LoginController::writeLoginDetails(const QString& emailAddress) {
  const SessionAccount& a = account();
  const QString perAccountPath = controller()->pathForApplicationFile(appfile::LoginDetailsFilePath);
  // Starts from the account's existing file, so entries that are not set below survive. The same
  // dictionary then goes to both the last user's file and the account's own file.
  QVariantMap d;
  if (!perAccountPath.isEmpty() && QFileInfo::exists(perAccountPath))
    d = platform::plist::readDictionary(perAccountPath);
  const QString toolName = a.currentTransferLogin();
  d.insert(QStringLiteral("VudizuvUsername"), a.currentVudizuvUserName());
  d.insert(QStringLiteral("Username"), toolName);
  if (emailBasedLogin_) {
    d.insert(QStringLiteral("EmailID"), emailAddress);
    d.insert(QStringLiteral("isEmailID"), kYes);
  } else {
    // An "EmailID" from an earlier sign-in can remain in the dictionary, so readers must look at
    // "isEmailID" before using it.
    d.insert(QStringLiteral("isEmailID"), kNo);
  }
  d.insert(QStringLiteral("DerivudUserName"), toolName);
  // The host chain: account -> main web host -> transfer host -> quota host.
  if (!mainServerName_.isEmpty()) d.insert(toolName, mainServerName_);
  // Each host is the key under which the next one is found, for example "ann" -> "main", "main" ->
  // "transfer", "transfer" -> "quota". An empty host leaves its links out instead of adding
  // entries with an empty key or value. WMUser::serverName relies on the first link when it looks
  // up the account's name.
  if (!mainServerName_.isEmpty() && !serverName_.isEmpty()) d.insert(mainServerName_, serverName_);
  if (!serverName_.isEmpty() && !quotaServerName_.isEmpty()) d.insert(serverName_, quotaServerName_);
  // Both passwords go in through encryptedString and must be read back through decryptedString, as
  // onApplicationLaunch does.
  d.insert(QStringLiteral("VudizuvPassword"), encryptedString(a.currentVudizuvUserPassword()));
  d.insert(QStringLiteral("serverName"), a.currentDerivudServer());
  d.insert(QStringLiteral("Password"), encryptedString(a.currentDerivudUserPassword()));
  d.insert(QStringLiteral("UserAtServer"), a.currentDerivudUserAtServer());
  d.insert(QStringLiteral("SSL"), a.currentUseSSLState());
  d.insert(QStringLiteral("RememberDetails"), rememberPassWordCheckbox_->isChecked() ? 1 : 0);
  d.insert(QStringLiteral("VudizuvQuota"), a.currentVudizuvQuota());
  d.insert(QStringLiteral("quotaServername"), a.currentQuotaServer());
  d.insert(QStringLiteral("ConnectOnLogin"), connectOnLoginCheckbox_->isChecked() ? 1 : 0);
  // onApplicationLaunch compares this value with its own application name to decide whether the
  // details belong to its brand.
  d.insert(kBrandKey, localizedString(kApplicationNameKey));

  QString error;
  const QString lastUserPath = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  // A failed write is traced and the sign-in goes on. The second file is tried whether or not the
  // first could be written.
  if (!platform::plist::writeFile(lastUserPath, d, &error))
    KVLogger::logInteractiveTrace(QStringLiteral("Cannot write the last user's login details: %1").arg(error));
  if (perAccountPath.isEmpty() || !platform::plist::writeFile(perAccountPath, d, &error))
    KVLogger::logInteractiveTrace(QStringLiteral("Cannot write the account's login details: %1").arg(error));
}

void LoginController::validatePasswordOfScheduledJobs() {
  // Brings the password stored in the account's scheduled job in line with the one that has just
  // worked, so that a changed password also reaches the job. Without an archive there is nothing
  // to update.
  const QString path = controller()->pathForApplicationFile(appfile::SchedulerSettingsFile);
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const QString toolName = account().currentTransferLogin();
  const QString password = account().currentDerivudUserPassword();
  updateArchivedFile(
      path, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        for (VudizuvScheduleItem& item : items) {
          if (item.username() != toolName) continue;
          // The stored text is decrypted for the comparison, and a job that already has the
          // current password keeps its entry unchanged.
          if (decryptedString(item.password()) != password) item.setPassword(encryptedString(password));
          return;  // only the account's first job
        }
      },
      [](const QString& line) { KVLogger::logInteractiveTrace(line); });
}

// ---- E-mail look-ups ----------------------------------------------------------------------------

QString LoginController::cachedEmailAnswer(const QString& address) {
  // Answers from the last user's details, and just when that sign-in was made by e-mail address.
  // An empty result sends lookUpEmailAddress to the service.
  const QString path = controller()->pathForApplicationFile(appfile::LastUserLoginDetailsFilePath);
  if (!QFileInfo::exists(path)) return {};
  const QVariantMap details = platform::plist::readDictionary(path);
  if (details.value(QStringLiteral("isEmailID")).toString() != kYes) return {};
  return details.value(address).toString();
}

// Shared by both brands, which differ in the script and in the text for a malformed address. No
// value means the address was refused before any request; an empty text means that the look-up
// brought no answer, which the callers handle in their own way.
std::optional<QString> LoginController::lookUpEmailAddress(const QString& address, const QString& invalidText,
                                                           const QString& script) {
  if (!KVUtility::isValidEmailID(address)) {
    applicationAlert(invalidText);
    return std::nullopt;
  }
  startSpinner();
  const QString cached = cachedEmailAnswer(address);
  // A cached answer saves the request; the callers treat it like one from the service.
  if (!cached.isEmpty()) return cached;
  const QUrl url(localizedString(QStringLiteral("EmailLookupURL")) + script + address, QUrl::TolerantMode);
  // A request that failed on the way becomes an empty answer here; fetch has already traced its
  // reason.
  return QString::fromUtf8(fetch(url, "E-mail look-up").value_or(QByteArray()));
}

// Has three outcomes: the address when it belongs to a single account, an empty text when the user
// picked one of several, and no value when the sign-in ends here. In the first two the name field
// holds the account name afterwards.
std::optional<QString> LoginController::validateEmailLoginForVudizuv() {
  const QString address = userName_->text();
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
  // Line feeds go first and carriage returns second, which strips a line ending: "ann\r\n" becomes
  // "ann\r" and then "ann".
  answer = trimmed(trimmed(answer, QLatin1Char('\n')), QLatin1Char('\r'));
  // Must be tested before the split, since the space in this answer would make it look like two
  // accounts.
  if (answer == QLatin1String("Not found")) {
    displayLoginFailureAlert(false, {});
    applicationAlert(kNotFoundMessage);
    return std::nullopt;
  }
  QStringList parts = answer.split(QLatin1Char(' '));
  // A trailing space leaves an empty last part: "ann " splits into "ann" and "". Dropping it keeps
  // a single account from being counted as two.
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  if (parts.size() > 1) {
    displayLoginFailureAlert(false, {});
    QStringList accounts;
    // Repeated spaces between names give empty parts, which must not become entries of the list.
    for (const QString& p : parts)
      if (!p.isEmpty()) accounts << p;
    // A list closed without a choice ends the sign-in.
    if (!showAccountList(accounts)) return std::nullopt;
    return QString();
  }
  if (parts.size() == 1 && !parts.first().isEmpty()) {
    emailBasedLogin_ = true;
    userName_->setText(parts.first());
    account().setCurrentTransferLogin(parts.first());
    return address;
  }
  // An empty answer ends here: its one empty part was removed above, so the list has no parts
  // left.
  displayLoginFailureAlert(true, QStringLiteral("Invalid email address or password."));
  return std::nullopt;
}

bool LoginController::showAccountList(const QStringList& accounts) {
  // The box is reused for each sign-in, so names from an earlier address must go first.
  userListButton_->clear();
  for (int i = 0; i < accounts.size(); ++i) userListButton_->insertItem(i, accounts[i]);
  userListButton_->setCurrentIndex(0);

  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("mUsernameListWindow");
  request.window = kvLoginWindow_.data();
  // Global coordinates are needed because the list is a window of its own; the zoom starts at the
  // login button.
  const QRect from(loginButton_->mapToGlobal(QPoint(0, 0)), loginButton_->size());
  const int answer = platform::runModalSession(request, [this, from] {
    // The zoom and the dialog's own loop run inside the modal session, whose result decides below
    // whether a choice was made.
    widgets::zoomOnFromRect(usernameListWindow_, from);
    return usernameListWindow_->exec();
  });
  if (answer != platform::kModalResponseOK) {
    usernameListWindow_->hide();
    return false;
  }
  closeUsernameListWindow();
  return true;
}

// Takes over the chosen account as if its name had been typed: the e-mail flag is off, and the
// name goes into the field that validateUser reads next.
void LoginController::closeUsernameListWindow() {
  emailBasedLogin_ = false;
  const QString chosen = userListButton_->currentText();
  account().setCurrentTransferLogin(chosen);
  userName_->setText(chosen);
  const QRect to(loginButton_->mapToGlobal(QPoint(0, 0)), loginButton_->size());
  widgets::zoomOffToRect(usernameListWindow_, to);
  kvLoginWindow_->raise();
}

// Unlike the first brand's look-up, this one takes the answer as it comes, without trimming or
// splitting it, and offers no list for several accounts.
std::optional<QString> LoginController::validateEmailLoginForDerivud() {
  const QString address = userName_->text();
  const std::optional<QString> looked =
      lookUpEmailAddress(address, QStringLiteral("Enter a valid Derivud Username or email address"),
                         QStringLiteral("/cgi-bin/get_email_user?email="));
  if (!looked) return std::nullopt;
  const QString answer = *looked;
  displayLoginFailureAlert(false, {});
  if (answer.isEmpty()) {
    applicationAlert(kNotFoundMessage);
    return std::nullopt;
  }
  // The service marks an address with several accounts by these words. They have to be caught
  // before the answer is taken for an account name.
  if (answer.contains(QLatin1String("too many rows"))) {
    applicationAlert(QStringLiteral("There are multiple accounts associated with this email address. To uniquely "
                                    "identify the account associated with this email address, enter a specific "
                                    "username to login"),
                     false);
    return std::nullopt;
  }
  emailBasedLogin_ = true;
  userName_->setText(answer);
  account().setCurrentTransferLogin(answer);
  return address;
}

// ---- Links ----------------------------------------------------------------------------------------

void LoginController::newUserSignup() { platform::openUrl(QUrl(localizedString(QStringLiteral("NewUserSignupLink")))); }

void LoginController::forgotPassword() {
  platform::openUrl(QUrl(localizedString(QStringLiteral("ForgotPasswordLink"))));
}

void LoginController::upgradeAccount() {
  const QString user = typedUserName();
  // The link is made for one account, so without a name the user is asked for it and nothing is
  // opened.
  if (user.isEmpty()) {
    applicationAlert(QStringLiteral("Enter the Vudizuv username. If you do not have an Vudizuv account, visit ") +
                     localizedString(QStringLiteral("VudizuvWebSiteHost")) + QStringLiteral(" to subscribe."));
    return;
  }
  const QString link = localizedString(QStringLiteral("UpgradeAccountLink"));
  if (isVudizuvApplication()) {
    // The stored amount is multiplied by 1024 * 1024, so 2.5 becomes 2621440, which a "%f" in the
    // link shows as "2621440.000000".
    const double usedBytes =
        settings::QuotaDetails::getQuotaDetails(controller()->pathForApplicationFile(appfile::UserDetailsPath))
            .value(settings::QuotaDetails::kUsedKey)
            .toDouble() *
        1048576.0;
    // linkformat hands out values in order, so the template has to name the user first and the
    // used amount second.
    platform::openUrl(QUrl(linkformat::format(link, {user, usedBytes})));
  } else {
    platform::openUrl(QUrl(linkformat::format(link, {user})));
  }
}

void LoginController::firewallGuidance() {
  const QString key =
      isVudizuvApplication() ? QStringLiteral("FirewallGuidanceLink") : QStringLiteral("UpgradeAccountLink");
  // No name is required here, unlike in upgradeAccount: an empty field just fills its placeholder
  // with nothing.
  platform::openUrl(QUrl(linkformat::format(localizedString(key), {typedUserName()})));
}
