#include "app/runs/ReportsAccount.h"

#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"

namespace runs {

RunReports::Account reportsAccountFor(ZedividivoRidController& controller) {
  const SessionAccount& session = controller.account();
  session::MultipleMac* multipleMac = controller.services().multipleMac.get();
  RunReports::Account a;
  a.userName = session.currentVudizuvUserName();
  a.loginName = session.currentDerivudUserName();
  a.password = session.currentDerivudUserPassword();
  a.server = session.currentDerivudServer();
  a.executorPath = session.executerPath();
  a.tav = session.isTAVUser();
  a.defaultKey = controller.services().loginWindow->isDefaultKeySet();
  // A private-key account's records go up with its key, as the runs' records do.
  a.keyPath = controller.pathForApplicationFile(appfile::EncKeyPath);
  a.rootUserFolder = controller.pathForApplicationFile(appfile::RootUserFolder);
  a.userFolder = controller.pathForApplicationFile(appfile::UserFolder);
  if (controller.isMultiplePCEnabled()) a.multipleMacFolder = multipleMac->multiplePCFolderName();
  a.remoteFolderName = [multipleMac](const QString& computerName) { return multipleMac->getRemoteFolderName(computerName); };
  return a;
}

}  // namespace runs
