/*
 * Passes the login window's requests on: the sign-in, the quota check and the end of the session
 * go to the one TavSignIn held here, the key kind to TavAccountSetup and the exclusions to the
 * current session.
 */
#include "app/account/SignInNeighbours.h"

#include "app/account/TavAccountSetup.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"

void SignInNeighbours::writeEncType(const QString& encType, const QString& accountName) {
  const QString file = appfile::pathForApplicationFile(appfile::DefaultKeyPath, accountName);
  // An empty path means there is no file to write to, and the key kind is then dropped silently.
  if (!file.isEmpty()) TavAccountSetup::writeEncType(encType, accountName, file);
}

void SignInNeighbours::setExcludePref() {
  if (session::Session* controller = session::current()) controller->setExcludePref();
}

void SignInNeighbours::validateTavUser(LoginController& login) { tavSignIn_.validateTavUser(login); }

bool SignInNeighbours::calculateQuota(QString* fileCount, QString* error) {
  return tavSignIn_.calculateQuota(fileCount, error);
}

void SignInNeighbours::endSession() { tavSignIn_.endSession(); }
