#include "app/session/SessionAccount.h"

#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "platform/ApplicationDelegate.h"

QString SessionAccount::currentDerivudUserName() const {
  return isVudizuvApplication() ? guserName : gVudizuvUserName;
}

void SessionAccount::setCurrentDerivudUserName(const QString& name) {
  guserName = isVudizuvApplication() ? name : gVudizuvUserName;
  publishNames();
}

void SessionAccount::setCurrentVudizuvUserName(const QString& name) {
  gVudizuvUserName = name;
  publishNames();
}

void SessionAccount::publishNames() const {
  auto* names = dynamic_cast<platform::AccountNamesDelegate*>(platform::applicationDelegate());
  if (!names) return;
  names->setCurrentVudizuvUserName(gVudizuvUserName);
  names->setCurrentDerivudUserName(currentDerivudUserName());
}

QString SessionAccount::currentDerivudUserPassword() const {
  return isVudizuvApplication() ? gPasswordString : gVudizuvPassword;
}

void SessionAccount::setCurrentDerivudUserPassword(const QString& password) {
  gPasswordString = isVudizuvApplication() ? password : gVudizuvPassword;
}

QString SessionAccount::userNameForApplicationFiles() const {
  return isVudizuvApplication() ? gVudizuvUserName : guserName;
}

void SessionAccount::setExecuterPath() {
  mDerivudExecutorPath =
      KVLocalizedPath(mIsTAVUser ? QStringLiteral("ExecuterPathTAV") : QStringLiteral("ExecuterPath"));
}

void SessionAccount::setSSLFlag(bool useTunnel) {
  // Systems of the 10.8 line could not run the tunnel; no Linux version string begins so.
  mIsSSL = useTunnel && !KVUtility::MacOSVersionWithBugfix().startsWith(QLatin1String("10.8"));
}

QString SessionAccount::currentDerivudUserAtServer() const {
  if (!mIsTAVUser && mIsSSL)
    return QStringLiteral("%1@localhost::%2").arg(currentDerivudUserName(), QStringLiteral("derivud"));
  return QStringLiteral("%1@%2::%3").arg(currentDerivudUserName(), gServerName, QStringLiteral("derivud"));
}

QString SessionAccount::currentDerivudUserAtServerForScheduler() const {
  return QStringLiteral("%1@%2::derivud").arg(currentDerivudUserName(), gServerName);
}

void SessionAccount::clearAccountTypeFlags() {
  mIsNewUser = mIsNewUserError = false;
  mIsTAVUser = mIsTAVUserError = false;
}
