/*
 * Takes an account from its user name and password to a completed sign-in, asking for an
 * encryption key where none is known. validateTavUser() resets the attempt, shows a key window if
 * needed and repeats the account check while the key is rejected. The windows' OK buttons lead
 * through confirmPrivateKey(), which may configure the key at the service, to
 * onSuccessfulEncryption(), which sets keyChosen_ for the waiting displayEncryptionWindow().
 * runQuotaCheck() serves both the sign-in and later quota refreshes. isEncFileCreated_ tells it
 * whether to use the stored key or the plain file of a newly typed one.
 */
#include "app/account/TavSignIn.h"

#include "app/account/LoginController.h"
#include "app/account/TavAccountSetup.h"
#include "app/account/TavQuotaCheck.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/ServerNames.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "common/tool/TransferTool.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "widgets/VPSecureTextField.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Searched for in the service's reply with case counting, so it has to match the reply's wording
// exactly; it is not a text for the user.
const QString kConfigured = QStringLiteral("YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY");
const QString kKeepSafe = QStringLiteral("PrivateEncryptionKeyKeepSafe");

// These three helpers use the current session without a null test, so the methods that call them
// need a running session.
session::Session* controller() { return session::current(); }
SessionAccount& account() { return controller()->account(); }
QString fileOf(appfile::Id id) { return controller()->pathForApplicationFile(id); }

void setTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// Cancel and OK at the foot of a key window, OK the default. Cancel closes the window, which ends
// its modal session without a key: the sign-in attempt ends as when the window is closed.
QPushButton* addButtons(VPKeyHandlingWindow* window, QVBoxLayout* layout) {
  auto* cancel = new QPushButton(localizedString(QStringLiteral("Cancel")), window);
  cancel->setObjectName(QStringLiteral("cancelKeyWindow"));
  // QDialog makes an auto-default button the default when it gets the focus; with that off, Enter
  // still presses OK while Cancel has the focus.
  cancel->setAutoDefault(false);
  auto* ok = new QPushButton(localizedString(QStringLiteral("OK")), window);
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cancel);
  row->addWidget(ok);
  layout->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, window, &QDialog::reject);
  return ok;
}

}  // namespace

TavSignIn::TavSignIn() = default;

// Uses the remembered path, because plainKeyFilePath() would need the session controller, which
// may be gone by now. The windows have no parent and are deleted here; deleting a null pointer
// does nothing if they were never built.
TavSignIn::~TavSignIn() {
  // Quit: the typed key never outlives the program.
  if (!sessionPlainKeyFile_.isEmpty()) QFile::remove(sessionPlainKeyFile_);
  delete privateKeyWindow_.data();
  delete newEncWindow_.data();
}

// ---- Start ----------------------------------------------------------------------------------------

void TavSignIn::validateTavUser(LoginController& login) {
  // Kept after this call: the window handlers and later quota checks reach the login window
  // through it.
  login_ = &login;
  SessionAccount& a = account();
  // The object serves many attempts, so each starts from the same state: no key configured at the
  // service, no proof pending, and the stored key, not a typed one, as the key to check.
  isEncKeyConfigured_ = false;
  shouldVerifyKey_ = false;
  isEncFileCreated_ = true;
  webServerName_.clear();
  checkServer_.clear();
  // Remembered now so that removal still finds the file if the account, and with it the path,
  // changes later.
  sessionPlainKeyFile_ = plainKeyFilePath();
  login.setDefaultKeySet(a.isDefaultKey());
  platform::makeDirectories(fileOf(appfile::UserFolder));
  platform::makeDirectories(fileOf(appfile::RootUserFolder));
  buildWindows();
  // The windows are reused, so a key from an earlier attempt could still be in the fields. It
  // would be stored for this account after a successful check; an empty field stores nothing.
  privateKeyField_->clear();
  privateKeyConfirmField_->clear();

  // A key remembered from an earlier sign-in of this account comes back as its key file.
  const QString keyFile = fileOf(appfile::EncKeyPath);
  const QString preferenceFile = fileOf(appfile::EncPrefKeyPath);
  if (!QFileInfo::exists(keyFile) && !a.isDefaultKey() && QFileInfo::exists(preferenceFile)) {
    const QString remembered =
        platform::plist::readDictionary(preferenceFile).value(login.userNameField()->text()).toString();
    // The remembered text is already scrambled, the form TavAccountSetup gives both files, so it
    // is written unchanged. The entry is looked up by the user name field's text, the same name it
    // is stored under after a sign-in.
    if (!remembered.isEmpty()) platform::writeFileAtomically(keyFile, remembered.toUtf8());
  }

  // A missing or empty key file counts as no key. With a known key the first check runs without
  // showing a window.
  const bool keyKnown = login.isDefaultKeySet() || !platform::readWholeFile(keyFile).isEmpty();
  if (!keyKnown && !displayEncryptionWindow()) return endWithoutSuccess();
  // True means that the key was rejected and nothing else. With one wrong and then one right key,
  // the check returns true, the window opens, the second check returns false and the loop ends.
  // Closing the window ends the attempt.
  while (validateUserAfterGettingPrivateKey()) {
    if (!displayEncryptionWindow()) return endWithoutSuccess();
  }
}

// ---- Key windows ----------------------------------------------------------------------------------

void TavSignIn::buildWindows() {
  // Both windows are built together, so this one pointer stands for the pair.
  if (privateKeyWindow_) return;
  privateKeyWindow_ = new VPKeyHandlingWindow;
  privateKeyWindow_->setObjectName(QLatin1String(kKeyChoiceSession));
  privateKeyWindow_->setDelegate(this);
  privateKeyWindow_->setWindowTitle(localizedString(QStringLiteral("ApplicationName")));
  auto* layout = new QVBoxLayout(privateKeyWindow_);
  defaultEncryptionBtn_ =
      new QRadioButton(localizedString(QStringLiteral("Default encryption key")), privateKeyWindow_);
  encryptionTxtField1_ =
      new QLabel(localizedString(QStringLiteral("DefaultEncryptionKeyExplanation")), privateKeyWindow_);
  customEncryptionBtn_ = new QRadioButton(localizedString(QStringLiteral("Private encryption key")), privateKeyWindow_);
  encryptionTxtField2_ = new QLabel(localizedString(kKeepSafe), privateKeyWindow_);
  encryptionTxtField3_ = new QLabel(localizedString(QStringLiteral("Encryption key:")), privateKeyWindow_);
  encryptionTxtField4_ = new QLabel(localizedString(QStringLiteral("Confirm encryption key:")), privateKeyWindow_);
  encryptionTxtField5_ =
      new QLabel(localizedString(QStringLiteral("The key must contain 4 to 255 characters.")), privateKeyWindow_);
  for (QLabel* label : {encryptionTxtField1_, encryptionTxtField2_, encryptionTxtField5_}) label->setWordWrap(true);
  privateKeyField_ = new VPSecureTextField(privateKeyWindow_);
  privateKeyConfirmField_ = new VPSecureTextField(privateKeyWindow_);
  privateKeyField_->setPlaceholderText(localizedString(QStringLiteral("Encryption key")));
  privateKeyConfirmField_->setPlaceholderText(localizedString(QStringLiteral("Confirm encryption key")));
  encryptionTxtField3_->setBuddy(privateKeyField_);
  encryptionTxtField4_->setBuddy(privateKeyConfirmField_);
  layout->addWidget(defaultEncryptionBtn_);
  layout->addWidget(encryptionTxtField1_);
  layout->addWidget(customEncryptionBtn_);
  layout->addWidget(encryptionTxtField2_);
  layout->addWidget(encryptionTxtField3_);
  layout->addWidget(privateKeyField_);
  layout->addWidget(encryptionTxtField4_);
  layout->addWidget(privateKeyConfirmField_);
  layout->addWidget(encryptionTxtField5_);
  keyChoiceOK_ = addButtons(privateKeyWindow_, layout);
  // clicked() is not emitted by setChecked(), so showKeyChoice() can set the buttons without
  // calling itself again.
  QObject::connect(defaultEncryptionBtn_, &QRadioButton::clicked, [this] { defaultPrivateKeySelected(); });
  QObject::connect(customEncryptionBtn_, &QRadioButton::clicked, [this] { customPrivateKeySelected(); });
  // OK does not close the window by itself: confirmPrivateKey() closes it once the choice is
  // accepted, which leaves the window open after a rejected entry.
  QObject::connect(keyChoiceOK_, &QPushButton::clicked, [this] { confirmPrivateKey(); });

  newEncWindow_ = new VPKeyHandlingWindow;
  newEncWindow_->setObjectName(QLatin1String(kExistingKeySession));
  newEncWindow_->setDelegate(this);
  newEncWindow_->setWindowTitle(localizedString(QStringLiteral("ApplicationName")));
  auto* existingLayout = new QVBoxLayout(newEncWindow_);
  encryptionTxtField6_ = new QLabel(localizedString(kKeepSafe), newEncWindow_);
  encryptionTxtField6_->setWordWrap(true);
  newEncTextField_ = new VPSecureTextField(newEncWindow_);
  newEncTextField_->setPlaceholderText(localizedString(QStringLiteral("Encryption key")));
  // The field says what it asks for, as the key-choice window's fields do.
  auto* existingKeyLabel = new QLabel(localizedString(QStringLiteral("Encryption key:")), newEncWindow_);
  existingKeyLabel->setObjectName(QStringLiteral("existingKeyLabel"));
  existingKeyLabel->setBuddy(newEncTextField_);
  existingLayout->addWidget(encryptionTxtField6_);
  existingLayout->addWidget(existingKeyLabel);
  existingLayout->addWidget(newEncTextField_);
  existingKeyOK_ = addButtons(newEncWindow_, existingLayout);
  QObject::connect(existingKeyOK_, &QPushButton::clicked, [this] { newEncKeyClickedOKButton(); });
}

void TavSignIn::defaultPrivateKeySelected() { showKeyChoice(false); }

void TavSignIn::customPrivateKeySelected() { showKeyChoice(true); }

// Checking one radio button unchecks the other, as both share a parent. confirmPrivateKey() later
// reads the choice from the buttons, so they hold the state and not merely show it.
void TavSignIn::showKeyChoice(bool privateChoice) {
  buildWindows();
  (privateChoice ? customEncryptionBtn_ : defaultEncryptionBtn_)->setChecked(true);
  privateKeyField_->setEnabled(privateChoice);
  privateKeyConfirmField_->setEnabled(privateChoice);
  // The texts of the chosen kind are black, those of the other grey.
  const QColor chosen(Qt::black), other(Qt::gray);
  // encryptionTxtField2_, the advice to keep the key, belongs to neither group and keeps its
  // colour.
  setTextColour(encryptionTxtField1_, privateChoice ? other : chosen);
  for (QLabel* label : {encryptionTxtField3_, encryptionTxtField4_, encryptionTxtField5_})
    setTextColour(label, privateChoice ? chosen : other);
}

// Blocks in a modal window and returns whether a key was accepted. A private-key account gets the
// window with a single field; other accounts get the choice window.
bool TavSignIn::displayEncryptionWindow() {
  login_->displayLoginFailureAlert(false, {});
  buildWindows();
  // Cleared before the window opens, so that Cancel or closing the window leaves it false.
  keyChosen_ = false;
  // The key to prove next is the one typed here.
  isEncFileCreated_ = false;
  const SessionAccount& a = account();
  for (VPSecureTextField* field : {privateKeyField_, privateKeyConfirmField_, newEncTextField_})
    field->setControllerDelegate(login_);
  // A default-key account is offered the default key only; a private-key account its own key.
  const bool privateAccount = a.isPrivateKey();
  // An account that is neither a default-key nor a private-key account has both buttons enabled
  // and can choose.
  defaultEncryptionBtn_->setEnabled(!privateAccount);
  customEncryptionBtn_->setEnabled(!a.isDefaultKey());
  // Needed even when the other window is shown: confirmPrivateKey() reads the choice window's
  // buttons for both windows, so the private choice has to be checked there.
  if (privateAccount)
    customPrivateKeySelected();
  else
    defaultPrivateKeySelected();

  VPKeyHandlingWindow* window = privateAccount ? newEncWindow_.data() : privateKeyWindow_.data();
  // Emptied before showing and again afterwards, so the typed key does not stay in this field; by
  // then OK has copied it to privateKeyField_, from where it is stored after the check.
  if (privateAccount) newEncTextField_->clear();
  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QLatin1String(privateAccount ? kExistingKeySession : kKeyChoiceSession);
  request.window = window;
  // The dialog's result code is not used; keyChosen_ tells an accepted key from a cancelled
  // window.
  platform::runModalSession(request, [window] { return window->exec(); });
  if (privateAccount) newEncTextField_->clear();
  return keyChosen_;
}

// Copies the one typed key into both fields of the choice window, so both windows share the same
// checks. The comparison then always holds, and an empty key is reported as missing before the
// confirmation is looked at.
void TavSignIn::newEncKeyClickedOKButton() {
  privateKeyField_->setText(newEncTextField_->text());
  privateKeyConfirmField_->setText(newEncTextField_->text());
  confirmPrivateKey();
}

// Gives back the event to be handled, or null for a key event with Alt held or one whose text is a
// single space. ShortcutOverride is included because Qt sends it ahead of the key press.
QEvent* TavSignIn::handleEvent(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
      event->type() != QEvent::ShortcutOverride)
    return event;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & Qt::AltModifier) return nullptr;
  if (key->text() == QLatin1String(" ")) return nullptr;
  return event;
}

// Closes both windows, as confirmPrivateKey() serves either one and does not know which is open.
// done() ends the exec() that displayEncryptionWindow() waits in.
void TavSignIn::closeKeyWindows() {
  for (VPKeyHandlingWindow* window : {privateKeyWindow_.data(), newEncWindow_.data()})
    if (window) window->done(platform::kModalResponseOK);
}

// ---- Key choice -----------------------------------------------------------------------------------

void TavSignIn::confirmPrivateKey() {
  // Asks the next runQuotaCheck() to prove the key before it reads the quota. It stays set if the
  // entry is rejected below, and is used up by that check.
  shouldVerifyKey_ = true;
  const bool privateChoice = customEncryptionBtn_->isChecked();
  const QString key = privateKeyField_->text();
  if (privateChoice) {
    const QString problem = TavAccountSetup::privateKeyProblem(key, privateKeyConfirmField_->text());
    // Returning without closing the window lets the user correct the entry.
    if (!problem.isEmpty()) return alert(problem);
    // The check reads the key from this file, since displayEncryptionWindow() has set
    // isEncFileCreated_ to false.
    writePlainKeyFile(key);
  }
  // The test server has no key configuration step, and configureTavAccount() returns at once for
  // it. Without this flag an account with no key would stop there and the window would never
  // close.
  if (localserver::isLocalServer()) isEncKeyConfigured_ = true;
  // An account without a key has to be configured at the service first; on success
  // configureTavAccount() goes on to onSuccessfulEncryption() itself.
  if (!isEncKeyConfigured_ && !account().isKeySet()) return configureTavAccount();

  if (!privateChoice) {
    // The default key was picked although a key has been configured and the login does not run on
    // the default one. The window stays open, switched to the private choice.
    if (isEncKeyConfigured_ && !login_->isDefaultKeySet()) {
      alert(
          QStringLiteral("Failed to proceed with the default encryption.\nYou have already set private encryption key "
                         "for this account. Enter appropriate private encryption key to proceed."));
      customPrivateKeySelected();
      return;
    }
    return onSuccessfulEncryption();
  }
  if (login_->isDefaultKeySet() && !isEncKeyConfigured_) {
    const QString toolName = account().currentTransferLogin();
    TavAccountSetup::writeEncType(QStringLiteral("DEFAULT"), toolName, fileOf(appfile::DefaultKeyPath));
    login_->setDefaultKeySet(true);
    closeKeyWindows();
    keyChosen_ = true;
    return;
  }
  // The checks above passed for this key already; what is left is the record of the choice.
  onSuccessfulEncryption();
}

void TavSignIn::configureTavAccount() {
  if (localserver::isLocalServer()) return;
  const SessionAccount& a = account();
  const bool privateChoice = customEncryptionBtn_->isChecked();
  // Both values go in through one arg() call, which replaces the markers in a single pass. Chained
  // calls would search the inserted text again, and a percent-escaped password can contain
  // sequences that look like markers.
  QString body = QStringLiteral("uid=%1&pwd=%2")
                     .arg(a.currentTransferLogin(),
                          stringByAddingRFC3875PercentEscapesUsingEncodingForKey(a.currentDerivudUserPassword()));
  // The key is percent-escaped like the password, so an & or = in it cannot split the form field.
  if (privateChoice)
    body += QStringLiteral("&enctype=private&pvtkey=") +
            stringByAddingRFC3875PercentEscapesUsingEncodingForKey(privateKeyField_->text());
  else
    body += QStringLiteral("&enctype=default");

  URLRequest request(QUrl(QStringLiteral("https://%1/tav/configureAccount").arg(a.currentQuotaServer())));
  request.method = "POST";
  // In seconds, so five minutes; the request is synchronous and holds up the caller meanwhile.
  request.timeoutSeconds = 300;
  request.setValue("User-Agent", "Diviviz Era Zid");
  request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  request.body = body.toUtf8();

  SynchronousWrapper wrapper;
  const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(fileOf(appfile::ProxySetting));
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.setUserName(proxy.proxyData().userName(), proxy.proxyData().password());
  platform::Error error;
  const QString reply = QString::fromUtf8(wrapper.sendSynchronousRequest(request, &error));
  // The reply text alone decides success, ahead of the error test.
  if (reply.contains(kConfigured)) {
    KVLogger::logInteractiveTrace(
        QStringLiteral("Account %1 is configured with a %2 key.")
            .arg(a.currentVudizuvUserName(), privateChoice ? QStringLiteral("private") : QStringLiteral("default")));
    isEncKeyConfigured_ = true;
    return onSuccessfulEncryption();
  }
  if (error.isError() || reply.isEmpty()) {
    if (error.isError())
      KVLogger::logInteractiveTrace(QStringLiteral("Key configuration request failed: %1").arg(error.description));
    // With the flag false, the next OK sends the request again as long as the account has no key
    // set.
    isEncKeyConfigured_ = false;
    return alert(QStringLiteral("Encryption could not be configured. Try again."));
  }
  // The service refused the configuration (an account configured with another key, say): the
  // window stays for another choice; the reply is kept for support.
  KVLogger::logInteractiveTrace(QStringLiteral("Key configuration answered: %1").arg(reply.left(200)));
}

// The common end of an accepted choice: records it, closes the windows and reports it through
// keyChosen_. Only the default choice is written to the key-kind file here; a private key reaches
// its stored files after the check has passed.
void TavSignIn::onSuccessfulEncryption() {
  const SessionAccount& a = account();
  if (customEncryptionBtn_->isChecked()) {
    closeKeyWindows();
    writePlainKeyFile(privateKeyField_->text());
    KVLogger::logInteractiveTrace(
        QStringLiteral("%1 has selected the private key option.").arg(a.currentVudizuvUserName()));
  } else {
    TavAccountSetup::writeEncType(QStringLiteral("DEFAULT"), a.currentTransferLogin(), fileOf(appfile::DefaultKeyPath));
    login_->setDefaultKeySet(true);
    closeKeyWindows();
    KVLogger::logInteractiveTrace(
        QStringLiteral("%1 has selected the default key option.").arg(a.currentVudizuvUserName()));
  }
  // Still in time although the windows are closed already: exec() returns only after the button's
  // handler has finished, so displayEncryptionWindow() reads true.
  keyChosen_ = true;
}

// ---- Account check --------------------------------------------------------------------------------

bool TavSignIn::validateUserAfterGettingPrivateKey() {
  // Returns true in one case, a rejected key, which asks the caller to show the key window again.
  // False covers a completed sign-in as well as a failed attempt, and the failures have been
  // reported or ended by then.
  KVLogger::logInteractiveTrace(QStringLiteral("Start of validateUserAfterGettingPrivateKey  "));
  LoginController& login = *login_;
  SessionAccount& a = account();
  login.progressIndicator()->show();
  login.setSSLFlag();

  // Hosts remembered from the last sign-in: account -> main host -> transfer host.
  const QString toolName = a.currentTransferLogin();
  QString detailsPath = fileOf(appfile::LoginDetailsFilePath);
  // The last user's login details stand in when the account has no details file of its own.
  if (!QFileInfo::exists(detailsPath)) detailsPath = fileOf(appfile::LastUserLoginDetailsFilePath);
  QString mainHost, transferHost;
  if (QFileInfo::exists(detailsPath)) {
    const QVariantMap details = platform::plist::readDictionary(detailsPath);
    // Two look-ups in one dictionary: if "user1" maps to "www3.derivud.test" and that name maps to
    // "server003.derivud.test", the second is the transfer host. A missing entry gives an empty
    // string and falls back to the session's server below.
    mainHost = details.value(toolName).toString();
    if (!mainHost.isEmpty()) transferHost = details.value(mainHost).toString();
    webServerName_ = details.value(QStringLiteral("webServerName")).toString();
  }
  // The test server replaces both remembered hosts, so this has to follow the reading of the file.
  if (localserver::isLocalServer()) mainHost = transferHost = localserver::localServerAddress();
  if (mainHost.isEmpty()) mainHost = a.currentDerivudServer();
  if (transferHost.isEmpty()) transferHost = a.currentDerivudServer();
  // Reached when neither the login details nor the session names a server; there is nothing to run
  // the check against.
  if (transferHost.isEmpty()) {
    endWithoutSuccess();
    return false;
  }
  // The password stays in the session account: the tool gets it in its own environment only.
  checkServer_ = transferHost;
  // Read before the mapping below can replace the session's quota host.
  const QString lookedUpQuotaHost = a.currentQuotaServer();
  if (!isVudizuvApplication()) {
    // The second brand's main web host decides the session's WebDAV and quota hosts.
    const servernames::Hosts hosts = servernames::mappedHosts(mainHost);
    if (!hosts.webDAV.isEmpty()) {
      a.setWebDAVServerName(hosts.webDAV);
      a.setCurrentQuotaServer(hosts.quota);
    }
  }
  // A first sign-in names no web-API host in the login files: the account look-up's is kept.
  a.setCurrentQuotaServer(webServerName_.isEmpty() ? lookedUpQuotaHost : webServerName_);

  const TavQuotaCheck::Result result = runQuotaCheck();
  switch (result.outcome) {
    case TavQuotaCheck::Outcome::Success:
      break;
    case TavQuotaCheck::Outcome::Maintenance:
      alert(QStringLiteral("Your account is under maintenance. Try later."));
      KVLogger::logInteractiveTrace(QStringLiteral("account is under maintenance"));
      endWithoutSuccess();
      return false;
    case TavQuotaCheck::Outcome::EncryptionFailed:
      alert(QStringLiteral("Enter a valid encryption key"));
      // The attempt is not ended here: both fields are emptied and true sends the caller back to
      // the key window, where a new key overwrites the plain file.
      login.displayLoginFailureAlert(false, {});
      KVLogger::logInteractiveTrace(QStringLiteral("encryption verification failed"));
      privateKeyField_->clear();
      privateKeyConfirmField_->clear();
      return true;
    case TavQuotaCheck::Outcome::ProtocolMismatch:
      // The program has been told to end (runQuotaCheck); nothing of the attempt stays.
      endWithoutSuccess();
      return false;
    case TavQuotaCheck::Outcome::Failed: {
      // Runs before the alert, so the plain key file is gone while the message waits for the user.
      endWithoutSuccess();
      const QString reason = failureReason(result.failure);
      alert(QStringLiteral("Login failed. Reason: ") + reason);
      KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: ") + reason);
      KVLogger::logInteractiveTrace(QStringLiteral("End of validateUserAfterGettingPrivateKey  "));
      return false;
    }
  }

  // The key reaches its stored files before the main window controller starts using them.
  if (!login.isDefaultKeySet())
    TavAccountSetup::writeEncKeyValueToEncPrefFile(privateKeyField_->text(), login.userNameField()->text(),
                                                   fileOf(appfile::EncPrefKeyPath), fileOf(appfile::EncKeyPath));
  login.completeSignIn(QString());
  if (!a.currentQuotaServer().isEmpty()) {
    // The web-API host goes with the login details, so the next sign-in finds it there.
    for (const QString& path : {fileOf(appfile::LastUserLoginDetailsFilePath), fileOf(appfile::LoginDetailsFilePath)}) {
      QVariantMap details = platform::plist::readDictionary(path);
      // A missing or unreadable file reads as empty and is skipped; writing it would create login
      // details that hold nothing but the host.
      if (details.isEmpty()) continue;
      details.insert(QStringLiteral("webServerName"), a.currentQuotaServer());
      platform::plist::writeFile(path, details);
    }
  }
  KVLogger::logInteractiveTrace(QStringLiteral("End of validateUserAfterGettingPrivateKey  "));
  return false;
}

// Gathers the tool's input from the session, runs the check and brings the key state and the quota
// display up to date. It blocks until the tool ends. Everything about the result beyond that is
// left to the caller.
TavQuotaCheck::Result TavSignIn::runQuotaCheck() {
  const SessionAccount& a = account();
  session::Remote& remote = *controller()->services().remote;
  TavQuotaCheck::Account check;
  check.toolPath = transfertool::executerPathTAV();
  check.userName = a.currentTransferLogin();
  check.password = a.currentDerivudUserPassword();
  // checkServer_ is the host chosen at sign-in; after endSession() it is empty and the account's
  // current server is used.
  check.server = checkServer_.isEmpty() ? a.currentDerivudServer() : checkServer_;
  check.totalQuotaBytes = a.currentVudizuvQuota();
  check.quotaFile = fileOf(appfile::UserDetailsPath);
  check.proxySettingsFile = fileOf(appfile::ProxySetting);
  check.portArgument = localserver::portNumber();
  check.localServer = localserver::isLocalServer();
  // Without a login window, as before the first sign-in, the check runs with the default key and
  // needs no key file.
  check.defaultKey = !login_ || login_->isDefaultKeySet();
  if (!check.defaultKey) {
    // A key typed in the key windows is proven from its plain file; the stored key from a copy
    // made for this run alone.
    if (!isEncFileCreated_) {
      check.keyFile = plainKeyFilePath();
    } else {
      check.keyFile = controller()->pvtKeySessionFileForUser();
      // Makes calculateQuota() delete the copy when it returns. The plain key file above is not
      // marked, as a further check may need it.
      check.removeKeyFile = true;
    }
  }
  // A newly confirmed key is proven first, except during the remote view's Recalculate.
  const bool verify = shouldVerifyKey_ && !remote.isRecalculateClicked();
  // Used up even when Recalculate suppressed the proof, so one confirmation leads to at most one
  // proving run.
  shouldVerifyKey_ = false;
  const TavQuotaCheck::Result result = TavQuotaCheck::calculateQuota(check, verify);

  // A run that proved the key (or any answer of the local test server) hands the checks over to
  // the stored key: the typed one is not kept in plain text.
  if ((result.ok() && result.hadOutput) || (check.localServer && result.ok())) {
    // At sign-in this happens before the key is stored, which works because
    // validateUserAfterGettingPrivateKey() stores it from the text field and not from this file.
    removePlainKeyFile();
    isEncFileCreated_ = true;
  }
  if (result.ok() && result.hadOutput) remote.updateQuotaUIWithInfo();
  // Runs for each outcome, so a failed check does not leave the button disabled.
  remote.setRecalculateButtonEnable(true);
  if (result.outcome == TavQuotaCheck::Outcome::ProtocolMismatch)
    TavQuotaCheck::reportProtocolMismatch([](int status) { controller()->exitProgram(status); });
  // Still reached after a protocol mismatch if exitProgram() returns, which is why the sign-in
  // handles that outcome as well.
  return result;
}

// Either pointer may be null. A target is written only when the check gave a value, so the
// caller's earlier text stays otherwise.
bool TavSignIn::calculateQuota(QString* fileCount, QString* error) {
  const TavQuotaCheck::Result result = runQuotaCheck();
  if (fileCount && !result.fileCount.isNull()) *fileCount = result.fileCount;
  if (error && !result.error.isEmpty()) *error = result.error;
  return result.ok();
}

// Puts the key choice back to the stored key and forgets the sign-in's host and any pending proof,
// so nothing of them carries over to the next check.
void TavSignIn::endSession() {
  removePlainKeyFile();
  isEncFileCreated_ = true;
  shouldVerifyKey_ = false;
  checkServer_.clear();
}

// The common exit for a cancelled key window, a missing server and a failed check.
void TavSignIn::endWithoutSuccess() {
  // The typed key never outlives an attempt that did not sign in.
  removePlainKeyFile();
  if (login_) login_->displayLoginFailureAlert(false, {});
}

// ---- Helpers --------------------------------------------------------------------------------------

QString TavSignIn::failureReason(TavQuotaCheck::Failure failure) {
  using F = TavQuotaCheck::Failure;
  using W = SynchronousWrapper::Failure;
  // The cases have no default, so a compiler can warn about a new enumerator; the return after the
  // switch covers values outside the enumeration.
  switch (failure) {
    case F::None:
    case F::WrongPassword:
      return QStringLiteral("Invalid username or password.");
    // The run failed on the way: the user is told what failed, as the account look-up's
    // failures are told, never that the password was wrong.
    case F::NoConnection:
      return LoginController::failureText(W::NoConnection);
    case F::CertificateRefused:
      return LoginController::failureText(W::CertificateRefused);
    case F::TimedOut:
      return LoginController::failureText(W::TimedOut);
    case F::ProxyRefused:
      return LoginController::failureText(W::Authentication);
    case F::ToolNotStarted:
      return QStringLiteral("The transfer tool of the application could not be started. Reinstall the application.");
    case F::ToolCrashed:
      return QStringLiteral("The transfer tool of the application ended unexpectedly. Try again.");
    // Borrows the text of an oversized reply, as the tool's answer could not be used either.
    case F::Unreadable:
      return LoginController::failureText(W::ReplyTooLarge);
  }
  return LoginController::failureText(W::Other);
}

// `message` is the English text and also the string-table key, so changing a wording at a caller
// means changing the table too.
void TavSignIn::alert(const QString& message) const {
  platform::runAlert(localizedString(QStringLiteral("ApplicationName")), localizedString(message),
                     {localizedString(QStringLiteral("OK"))});
}

// Depends on the session's current account, so the result can differ from the path a key was
// written to earlier.
QString TavSignIn::plainKeyFilePath() const { return fileOf(appfile::TempEncryptionKeyPath); }

// Covers the remembered path as well as the current one, as they differ after a change of account.
// QFile::remove() just returns false for a missing file, so repeated calls do no harm.
void TavSignIn::removePlainKeyFile() {
  for (const QString& path : {sessionPlainKeyFile_, plainKeyFilePath()})
    if (!path.isEmpty()) QFile::remove(path);
}

// Returns false when there is no path or the write fails. The path is remembered before writing,
// so a later removal covers whatever was left behind.
bool TavSignIn::writePlainKeyFile(const QString& key) {
  const QString path = plainKeyFilePath();
  if (path.isEmpty()) return false;
  sessionPlainKeyFile_ = path;
  platform::makeDirectories(QFileInfo(path).absolutePath());
  // The folder is limited to its owner before the key is written into it; the other way round, the
  // file would lie for a moment in a folder with wider permissions.
  QFile::setPermissions(QFileInfo(path).absolutePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return platform::writeFileAtomically(path, key.toUtf8());
}

// This and the accessors below build the windows on demand, so they can be called before a sign-in
// has shown anything.
VPKeyHandlingWindow* TavSignIn::keyChoiceWindow() {
  buildWindows();
  return privateKeyWindow_;
}
VPKeyHandlingWindow* TavSignIn::existingKeyWindow() {
  buildWindows();
  return newEncWindow_;
}
VPSecureTextField* TavSignIn::privateKeyField() {
  buildWindows();
  return privateKeyField_;
}
VPSecureTextField* TavSignIn::privateKeyConfirmField() {
  buildWindows();
  return privateKeyConfirmField_;
}
VPSecureTextField* TavSignIn::existingKeyField() {
  buildWindows();
  return newEncTextField_;
}
QRadioButton* TavSignIn::defaultKeyButton() {
  buildWindows();
  return defaultEncryptionBtn_;
}
QRadioButton* TavSignIn::privateKeyButton() {
  buildWindows();
  return customEncryptionBtn_;
}
QPushButton* TavSignIn::keyChoiceOKButton() {
  buildWindows();
  return keyChoiceOK_;
}
QPushButton* TavSignIn::existingKeyOKButton() {
  buildWindows();
  return existingKeyOK_;
}
// `number` counts from 1 to 6, as in the field names. Other numbers give null, because
// QList::value() returns a default value outside the list.
QLabel* TavSignIn::encryptionText(int number) {
  buildWindows();
  const QList<QLabel*> texts{encryptionTxtField1_, encryptionTxtField2_, encryptionTxtField3_,
                             encryptionTxtField4_, encryptionTxtField5_, encryptionTxtField6_};
  return texts.value(number - 1);
}
