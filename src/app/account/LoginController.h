#pragma once
// The sign-in front of the main application: the login window, the remembered login details,
// the input checks and the classic account check against the service (account details, e-mail
// look-ups), the two login-details files, the password of the account's first scheduled job,
// and the links to the service's web pages.
//
// The main window controller owns it (session::Services::loginWindow) and calls it at start
// (displayLoginWindow, onApplicationLaunch), from Connect (performLogin) and from Disconnect
// (onDisconnect). A sign-in ends either with the main controller's onLoginSuccess after the
// login window was closed, or with an alert and the login window left in place.
//
// Requests are made on the main thread through SynchronousWrapper: the sign-in waits for them,
// but the wait runs the event loop, so the window stays painted; they go through the proxy of
// the proxy settings file (its stored credentials offered when the proxy asks) and verify the
// server's certificate.
#include "app/session/SessionServices.h"
#include "common/network/SynchronousWrapper.h"
#include "widgets/KVLoginWindow.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SessionAccount;
class VPSecureTextField;
namespace session {
class Session;
}  // namespace session

class LoginController : public QObject, public session::LoginWindow {
  Q_OBJECT

 public:
  // What the sign-in hands to parts that come with their own classes (SignInNeighbours).
  class Neighbours {
   public:
    virtual ~Neighbours() = default;
    // The storage-service (TAV) account's key check and the rest of its sign-in.
    virtual void validateTavUser(LoginController& login) = 0;
    // Stores the key type of a storage-service account.
    virtual void writeEncType(const QString& encType, const QString& accountName) = 0;
    // Hands the merged exclusion entries to the preferences after a sign-in.
    virtual void setExcludePref() = 0;
    // The storage-service account's quota check (see session::LoginWindow::calculateQuota).
    virtual bool calculateQuota(QString* fileCount, QString* error) = 0;
    // Log-out: what the sign-in keeps for the session ends with it.
    virtual void endSession() = 0;
  };

  explicit LoginController(std::unique_ptr<Neighbours> neighbours);
  ~LoginController() override;

  // ---- session::LoginWindow ----
  void displayLoginWindow() override;
  void onApplicationLaunch() override;
  void performLogin() override;
  void onDisconnect() override;
  bool isDefaultKeySet() override { return isDefaultKeySet_; }
  QWidget* window() override;
  bool calculateQuota(QString* fileCount, QString* error) override;

  // ---- Window ----
  void makeLoginWindowVisible();
  bool isLoginWindowVisible() const;
  void onLoginCancel();
  void proxySetting();
  // OK of the account list: the chosen account becomes the user name.
  void closeUsernameListWindow();
  // Stops the spinner; with `show`, the "Login failed!" alert with `message`, then the window.
  void displayLoginFailureAlert(bool show, const QString& message);
  void setSSLFlag();
  // The end of every successful sign-in: login details stored, the window closed and the main
  // window controller told. `emailAddress` is "" unless the sign-in was by e-mail.
  void completeSignIn(const QString& emailAddress);
  void setDefaultKeySet(bool set) { isDefaultKeySet_ = set; }

  // ---- Classic sign-in ----
  void validateUser();
  // The account-details request; true when the sign-in may go on.
  bool getDerivudDetailsForUser(const QString& userName, const QString& password);
  // The e-mail look-ups: the address typed ("" after a choice in the account list), or nullopt
  // when the sign-in must stop.
  // The account names the service gives for `address` (the cached answer when there is one);
  // nullopt, after `invalidText` was shown, when the address is not valid.
  std::optional<QString> lookUpEmailAddress(const QString& address, const QString& invalidText, const QString& script);
  std::optional<QString> validateEmailLoginForVudizuv();
  std::optional<QString> validateEmailLoginForDerivud();
  // Keeps the stored password of the account's first scheduled job current.
  void validatePasswordOfScheduledJobs();

  // ---- Links to the service's pages ----
  void newUserSignup();
  void forgotPassword();
  void upgradeAccount() override;
  void firewallGuidance();

  // ---- State read by the other sign-in parts and by tests ----
  bool isEmailBasedLogin() const { return emailBasedLogin_; }
  bool isRsyncUser() const { return rsyncUser_; }
  int loginRetryCount() const { return loginRetryCount_; }
  bool isDisconnectSelected() const { return isDisconnectSelected_; }
  bool isLocalServer() const { return localserver_; }
  QString mainServerName() const { return mainServerName_; }
  QLineEdit* userNameField() const { return userName_; }
  VPSecureTextField* passwordField() const { return password_; }
  QProgressBar* progressIndicator() const { return validationProgressIndicator_; }
  QPushButton* loginButton() const { return loginButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* proxySettingsButton() const { return proxySettingsButton_; }
  QCheckBox* sslCheckbox() const { return sslCheckbox_; }
  QCheckBox* rememberCheckbox() const { return rememberPassWordCheckbox_; }
  QCheckBox* connectOnLoginCheckbox() const { return connectOnLoginCheckbox_; }
  QDialog* usernameListWindow() const { return usernameListWindow_; }
  QComboBox* userListButton() const { return userListButton_; }
  // The link buttons of each brand: sign-up, forgotten password, upgrade (first brand only),
  // firewall guidance.
  QList<QPushButton*> firstBrandLinkButtons() const;
  QList<QPushButton*> secondBrandLinkButtons() const;

  // The bundle's version ("CFBundleVersion" of the resource folder's Info.plist).
  static QString bundleVersion();

  // What the user is told of a sign-in request that failed on the way (empty for None); the
  // storage-service sign-in tells its tool's failures the same way.
  static QString failureText(SynchronousWrapper::Failure failure);
  // Why an answer to the account-details request is an error of the service rather than the
  // account's details ("HTTP 500", "an HTML page", ...); empty when it holds the details, which
  // then go to `details` (the first element's attributes).
  static QString serviceErrorOf(int status, const QByteArray& body, QMap<QString, QString>* details);
  // What the user is told of such an answer.
  static QString serviceErrorText(const QString& error);

 private:
  void build();
  static session::Session* controller();
  static SessionAccount& account();
  void startSpinner();
  // An alert titled with the application's name.
  static void applicationAlert(const QString& message, bool localize = true);
  // One GET, within the sign-in's deadline; the body, or nullopt after a failure (whose reason
  // goes to the trace and, when asked, to `failure`). `status` gets the reply's HTTP status.
  static std::optional<QByteArray> fetch(const QUrl& url, const char* what,
                                         SynchronousWrapper::Failure* failure = nullptr, int* status = nullptr);
  // The look-up's cached answer for `address` in the last-user details, or "".
  static QString cachedEmailAnswer(const QString& address);
  // Runs the account list; true when an account was chosen.
  bool showAccountList(const QStringList& accounts);
  void writeLoginDetails(const QString& emailAddress);
  QString typedUserName() const;

  std::unique_ptr<Neighbours> neighbours_;

  QPointer<KVLoginWindow> kvLoginWindow_;
  QLineEdit* userName_ = nullptr;
  VPSecureTextField* password_ = nullptr;
  QProgressBar* validationProgressIndicator_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* proxySettingsButton_ = nullptr;
  QCheckBox* sslCheckbox_ = nullptr;
  QCheckBox* rememberPassWordCheckbox_ = nullptr;
  QCheckBox* connectOnLoginCheckbox_ = nullptr;
  QPushButton* forgotPasswordButton_ = nullptr;
  QPushButton* newUserSignupButton_ = nullptr;
  QPushButton* upgradeAccountButton_ = nullptr;
  QPushButton* firewallGuidanceButton_ = nullptr;
  QPushButton* forgotPasswordButtonForDerivud_ = nullptr;
  QPushButton* newUserSignupButtonForDerivud_ = nullptr;
  QPushButton* firewallGuidanceButtonForDerivud_ = nullptr;
  QPointer<QDialog> usernameListWindow_;
  QComboBox* userListButton_ = nullptr;

  QString mainServerName_, quotaServerName_, serverName_;
  int loginRetryCount_ = 0;
  bool emailBasedLogin_ = false;
  bool rsyncUser_ = false;
  bool localserver_ = false;
  bool isDisconnectSelected_ = false;
  bool isDefaultKeySet_ = false;
};
