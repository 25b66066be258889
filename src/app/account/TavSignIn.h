#pragma once
// The rest of a storage-service (TAV) account's sign-in after the account-details look-up: the
// encryption key is found in the account's key files or asked for in the key windows, configured
// on the service when the account has none yet, proven by the quota check, and stored; then the
// login window completes the sign-in.
//
// The key windows run as modal sessions of the platform family (tests answer them with the
// responder). Their fields never receive a lone blank nor an Alt-modified key.
//
// Files: 59 key kind per account, 60 the plain key as typed (owner-only; removed when the attempt
// ends without success), 66 the first scrambled key per account, 67 the account's scrambled key.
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

  VPKeyHandlingWindow* keyChoiceWindow();
  VPKeyHandlingWindow* existingKeyWindow();
  VPSecureTextField* privateKeyField();
  VPSecureTextField* privateKeyConfirmField();
  VPSecureTextField* existingKeyField();
  QRadioButton* defaultKeyButton();
  QRadioButton* privateKeyButton();
  QPushButton* keyChoiceOKButton();
  QPushButton* existingKeyOKButton();

 private:
  void buildWindows();
  // Runs the key windows until a key is chosen (true) or they are closed (false).
  bool displayEncryptionWindow();
  void configureTavAccount();
  void onSuccesfulEncryption();
  // The account check; answers whether the key windows must be shown again.
  bool validateUserAfterGettingPrivateKey();
  void closeKeyWindows();
  void endWithoutSuccess();
  void alert(const QString& message) const;
  bool writePlainKeyFile(const QString& key) const;
  QString plainKeyFilePath() const;

  LoginController* login_ = nullptr;
  bool isEncKeyConfigured = false;
  bool mShouldVerifyKey = false;
  bool keyChosen_ = false;
  QString mWebServerName;

  QPointer<VPKeyHandlingWindow> privateKeyWindow;
  QPointer<VPKeyHandlingWindow> mNewEncWindow;
  VPSecureTextField* privateKeyField_ = nullptr;
  VPSecureTextField* privateKeyCofirmField = nullptr;
  VPSecureTextField* mNewEncTextField = nullptr;
  QRadioButton* defaultEnryptionBtn = nullptr;
  QRadioButton* customEnryptionBtn = nullptr;
  QPushButton* keyChoiceOK_ = nullptr;
  QPushButton* existingKeyOK_ = nullptr;
};
