/*
 * Fills one account record for run reports from the session's account, login window, file table
 * and multiple-computer service; its fields are set at the call, while the remote folder name is
 * looked up only when asked for.
 */
#include "app/runs/ReportsAccount.h"

#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"

namespace runs {

RunReports::Account reportsAccountFor(session::Session& signedIn) {
  const SessionAccount& session = signedIn.account();
  session::MultipleMac* multipleMac = signedIn.services().multipleMac.get();
  RunReports::Account a;
  a.userName = session.currentVudizuvUserName();
  a.loginName = session.currentTransferLogin();
  a.password = session.currentDerivudUserPassword();
  a.server = session.currentDerivudServer();
  a.executorPath = session.executerPath();
  a.tav = session.isTAVUser();
  a.defaultKey = signedIn.services().loginWindow->isDefaultKeySet();
  // A private-key account's records go up with its key, as the runs' records do.
  a.keyPath = signedIn.pathForApplicationFile(appfile::EncKeyPath);
  a.rootUserFolder = signedIn.pathForApplicationFile(appfile::RootUserFolder);
  a.userFolder = signedIn.pathForApplicationFile(appfile::UserFolder);
  // With the feature off, or no such service, the folder stays as the record was constructed.
  if (multipleMac && multipleMac->isMultiplePCEnabled()) a.multipleMacFolder = multipleMac->multiplePCFolderName();
  // Holds a bare pointer to an object the session's services own, so the record's function must
  // not be called after that object is gone.
  a.remoteFolderName = [multipleMac](const QString& computerName) {
    return multipleMac->getRemoteFolderName(computerName);
  };
  return a;
}

}  // namespace runs
