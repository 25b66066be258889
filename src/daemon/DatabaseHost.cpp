/*
 * Answers the database upkeep's questions by forwarding them to the daemon controller, with no
 * state of its own beyond that reference. Only the file paths and the running account involve a
 * choice here.
 */
#include "daemon/DatabaseHost.h"

#include "daemon/VudizuvDaemonController.h"
#include "daemon/scheduling/DaemonFileTable.h"

// The id yields bit flags for the arguments its path needs, so the console user's name and home
// are looked up only when their flag is set. The account is passed along whatever the flags say.
QString DaemonDatabaseHost::applicationFile(int id, const QString& account) {
  const int needed = daemonfile::argumentsOf(id);
  daemonfile::Arguments arguments;
  if (needed & daemonfile::kConsoleUser) arguments.consoleUser = controller_.getConsoleUserName();
  if (needed & daemonfile::kHome) arguments.home = controller_.getConsoleUserPath();
  arguments.account = account;
  return daemonfile::pathForApplicationFile(id, arguments);
}

// The controller holds two account names, and the static application check picks the one to
// report.
QString DaemonDatabaseHost::runningAccount() {
  return VudizuvDaemonController::isVudizuvApplication() ? controller_.currentVudizuvUserName()
                                                         : controller_.currentDerivudUserName();
}

QByteArray DaemonDatabaseHost::request(const URLRequest& request, platform::Error* error) {
  return controller_.executeAsynchronousRequest(request, error);
}

QByteArray DaemonDatabaseHost::script(const QString& url, platform::Error* error) {
  return controller_.executeAsynchronousScript(url, error);
}

bool DaemonDatabaseHost::isW2Account(const QString& account) { return controller_.isW2Account(account); }
bool DaemonDatabaseHost::isMagicFileExists() { return controller_.isMagicFileExists(); }

QString DaemonDatabaseHost::remoteFolderName(const QString& computerName) {
  return controller_.getRemoteFolderName(computerName);
}

QString DaemonDatabaseHost::storedPrivateKeyFile(const QString& account) {
  return VudizuvDaemonController::storedPrivateKeyFile(account);
}

bool DaemonDatabaseHost::isContinuousPass() { return controller_.isCDPBackupRunning(); }
