/*
 * Holds the signed-in account's names, passwords and type flags, and derives from them the login
 * and server address used for transfers. Most getters and setters branch on
 * isVudizuvApplication(), which decides which of two stored names or passwords counts. Both name
 * setters end by publishing the names to the application delegate.
 */
#include "app/session/SessionAccount.h"

#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "platform/ApplicationDelegate.h"

QString SessionAccount::currentTransferLogin() const { return isVudizuvApplication() ? guserName_ : vudizuvUserName_; }

void SessionAccount::setCurrentTransferLogin(const QString& name) {
  // Outside the Vudizuv application `name` is ignored and the stored Vudizuv name is copied, so
  // setCurrentVudizuvUserName must run first; until this runs again, userNameForApplicationFiles
  // keeps answering the earlier name.
  guserName_ = isVudizuvApplication() ? name : vudizuvUserName_;
  publishNames();
}

void SessionAccount::setCurrentVudizuvUserName(const QString& name) {
  vudizuvUserName_ = name;
  publishNames();
}

void SessionAccount::publishNames() const {
  auto* names = dynamic_cast<platform::AccountNamesDelegate*>(platform::applicationDelegate());
  // The cast also gives null when there is no delegate, or one that does not take account names;
  // publishing is then skipped.
  if (!names) return;
  names->setCurrentVudizuvUserName(vudizuvUserName_);
  names->setCurrentTransferLogin(currentTransferLogin());
}

QString SessionAccount::currentDerivudUserPassword() const {
  return isVudizuvApplication() ? passwordString_ : vudizuvPassword_;
}

void SessionAccount::setCurrentDerivudUserPassword(const QString& password) {
  passwordString_ = isVudizuvApplication() ? password : vudizuvPassword_;
}

QString SessionAccount::userNameForApplicationFiles() const {
  return isVudizuvApplication() ? vudizuvUserName_ : guserName_;
}

void SessionAccount::setExecuterPath() {
  derivudExecutorPath_ = localizedPath(isTAVUser_ ? QStringLiteral("ExecuterPathTAV") : QStringLiteral("ExecuterPath"));
}

void SessionAccount::setSSLFlag(bool useTunnel) {
  // Systems of the 10.8 line could not run the tunnel; no Linux version string begins so.
  isSSL_ = useTunnel && !KVUtility::macOsVersionWithBugfix().startsWith(QLatin1String("10.8"));
}

QString SessionAccount::currentDerivudUserAtServer() const {
  // With the tunnel on, login "ann" gives "ann@localhost::derivud"; a TAV account, or no tunnel,
  // puts serverName_ in place of localhost.
  if (!isTAVUser_ && isSSL_)
    return QStringLiteral("%1@localhost::%2").arg(currentTransferLogin(), QStringLiteral("derivud"));
  return QStringLiteral("%1@%2::%3").arg(currentTransferLogin(), serverName_, QStringLiteral("derivud"));
}

QString SessionAccount::currentDerivudUserAtServerForScheduler() const {
  return QStringLiteral("%1@%2::derivud").arg(currentTransferLogin(), serverName_);
}

void SessionAccount::clearAccountTypeFlags() {
  isNewUser_ = isNewUserError_ = false;
  isTAVUser_ = isTAVUserError_ = false;
}
