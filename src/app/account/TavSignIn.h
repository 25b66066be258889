#pragma once
// The rest of a storage-service (TAV) account's sign-in after the account-details look-up: the
// encryption key is found in the account's key files or asked for in the key windows, configured
// on the service when the account has none yet, proven by the quota check, and stored; then the
// login window completes the sign-in.
//
// The key windows run as modal sessions of the platform family (tests answer them with the
// responder). Their fields never receive a lone blank nor an Alt-modified key.
//
// Files: 59 key kind per account, 60 the plain key as typed (owner-only; removed once the quota
// check has proven it, when the attempt ends without success, at log-out and at quit), 66 the
// first scrambled key per account, 67 the account's scrambled key.
#include "app/account/TavQuotaCheck.h"
#include "widgets/VPKeyHandlingWindow.h"

#include <QPointer>
#include <QString>

class LoginController;
class QLabel;
class QPushButton;
class QRadioButton;
class VPSecureTextField;

class TavSignIn : public VPKeyHandlingWindow::Delegate {
 public:
  // Names of the two modal sessions, as the responder sees them.
  static constexpr const char* kKeyChoiceSession = "privateKeyWindow";
  static constexpr const char* kExistingKeySession = "mNewEncWindow";

  TavSignIn();
  ~TavSignIn() override;

  // Start of the sign-in for the account the login window has just looked up.
  void validateTavUser(LoginController& login);

  // ---- Key windows (built on first use) ----
  void defaultPrivateKeySelected();
  void customPrivateKeySelected();
  // OK of the key-choice window.
  void confirmPrivateKey();
  // OK of the existing-key window: the typed key goes into both fields of the key choice.
  void newEncKeyClickedOKButton();

  // Drops a lone blank and any Alt-modified key event before it reaches a key field.
  QEvent* handleEvent(QEvent* event) override;

  // The quota check of the signed-in account (the sign-in's, the remote view's Recalculate, the
  // refresh after deletions): true when the tool accepted password and key. The file count is
  // written when the output carries one; the error only with "account is under maintenance" or
  // "encryption verification failed". A tool newer than this program ends the program.
  bool calculateQuota(QString* fileCount, QString* error);

  // What the user is told of a check that failed: a refused password, or what failed on the way.
  static QString failureReason(TavQuotaCheck::Failure failure);

  // Log-out: the plain key file of the session goes.
  void endSession();

  VPKeyHandlingWindow* keyChoiceWindow();
  VPKeyHandlingWindow* existingKeyWindow();
  VPSecureTextField* privateKeyField();
  VPSecureTextField* privateKeyConfirmField();
  VPSecureTextField* existingKeyField();
  QRadioButton* defaultKeyButton();
  QRadioButton* privateKeyButton();
  QPushButton* keyChoiceOKButton();
  QPushButton* existingKeyOKButton();
  // The texts of the key-choice window: 1 the default key's, 2 the private key's note, 3 to 5
  // the private key's field labels and rule.
  QLabel* encryptionText(int number);

 private:
  void buildWindows();
  // Runs the key windows until a key is chosen (true) or they are closed (false).
  bool displayEncryptionWindow();
  void configureTavAccount();
  void onSuccessfulEncryption();
  // The account check; answers whether the key windows must be shown again.
  bool validateUserAfterGettingPrivateKey();
  // One run of the quota check with the session's key (see calculateQuota).
  TavQuotaCheck::Result runQuotaCheck();
  // The radios, key fields and text colours of the chosen key kind.
  void showKeyChoice(bool privateChoice);
  void closeKeyWindows();
  void endWithoutSuccess();
  void alert(const QString& message) const;
  bool writePlainKeyFile(const QString& key);
  void removePlainKeyFile();
  QString plainKeyFilePath() const;

  LoginController* login_ = nullptr;
  bool isEncKeyConfigured_ = false;
  // Set by a key confirmation: the next quota check proves the key with the authorization list.
  bool shouldVerifyKey_ = false;
  // False while the key to prove is the one typed in the key windows (file 60); true once it is
  // the stored key, of which each check makes a plain copy of its own.
  bool isEncFileCreated_ = true;
  bool keyChosen_ = false;
  QString webServerName_;
  // The transfer host the sign-in resolved; the checks address the tool to it.
  QString checkServer_;
  // The plain key file of the last sign-in (removed at quit, and even when the session's user
  // changed since).
  QString sessionPlainKeyFile_;

  QPointer<VPKeyHandlingWindow> privateKeyWindow_;
  QPointer<VPKeyHandlingWindow> newEncWindow_;
  VPSecureTextField* privateKeyField_ = nullptr;
  VPSecureTextField* privateKeyConfirmField_ = nullptr;
  VPSecureTextField* newEncTextField_ = nullptr;
  QRadioButton* defaultEncryptionBtn_ = nullptr;
  QRadioButton* customEncryptionBtn_ = nullptr;
  QPushButton* keyChoiceOK_ = nullptr;
  QPushButton* existingKeyOK_ = nullptr;
  QLabel* encryptionTxtField1_ = nullptr;
  QLabel* encryptionTxtField2_ = nullptr;
  QLabel* encryptionTxtField3_ = nullptr;
  QLabel* encryptionTxtField4_ = nullptr;
  QLabel* encryptionTxtField5_ = nullptr;
  QLabel* encryptionTxtField6_ = nullptr;
};
