/*
 * Copies what a run's engines need out of the signed-in session into a struct of plain values, so
 * a later change in the session does not alter an account already taken.
 */
#include "app/runs/RunAccount.h"

#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"

namespace runs {

RunAccount signedInRunAccount(session::Session& signedIn) {
  const SessionAccount& session = signedIn.account();
  RunAccount a;
  a.accountName = session.currentVudizuvUserName();
  a.user = session.currentTransferLogin();
  a.server = session.currentDerivudServer();
  a.password = session.currentDerivudUserPassword();
  a.executerPath = session.executerPath();
  a.tav = session.isTAVUser();
  a.defaultKey = signedIn.services().loginWindow->isDefaultKeySet();
  a.tunnelPort = localizedString(QStringLiteral("SSLPort"));
  a.directPort = localizedString(QStringLiteral("NonSSLPort"));
  // For other accounts proxyArgument and privateKey stay empty.
  if (a.tav) {
    a.proxyArgument =
        ProxyController::initWithProxyDetailsFilePath(signedIn.pathForApplicationFile(appfile::ProxySetting))
            .proxyArgument();
    // The key file is read only when the login window reports no default key; otherwise privateKey
    // stays empty.
    if (!a.defaultKey)
      a.privateKey = accountfiles::privateKeyValue(signedIn.pathForApplicationFile(appfile::EncKeyPath));
  }
  return a;
}

}  // namespace runs
