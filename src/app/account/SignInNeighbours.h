#pragma once
// What the login window hands on after an account check, to the parts that have been built:
// the key kind of a storage-service account goes into its file (application file 59), and the
// account's key check and the rest of its sign-in run in TavSignIn.
#include "app/account/LoginController.h"
#include "app/account/TavSignIn.h"

class SignInNeighbours : public LoginController::Neighbours {
 public:
  void validateTavUser(LoginController& login) override;
  void writeEncType(const QString& encType, const QString& accountName) override;
  bool calculateQuota(QString* fileCount, QString* error) override;
  void endSession() override;
  // The main window reads the account's exclusions again.
  void setExcludePref() override;

  TavSignIn& tavSignIn() { return tavSignIn_; }

 private:
  TavSignIn tavSignIn_;
};
