#pragma once
// What the login window hands on after an account check, to the parts that have been built:
// the key kind of a storage-service account goes into its file (application file 59).
#include "app/account/LoginController.h"

class SignInNeighbours : public LoginController::Neighbours {
 public:
  void writeEncType(const QString& encType, const QString& accountName) override;
};
