/*
 * Holds what the daemon knows about its current account and console user, and builds file paths,
 * log lines and server requests from it. Paths depend on the names given to setAccountNames, so
 * that call comes before any use of an account's files. The console user is asked for afresh
 * through the stored function, with remembered names as fallback.
 */
#include "daemon/system/DaemonContext.h"

#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/ApplicationDelegate.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/System.h"

#include <QUrl>

#include <utility>

// The function is kept and called later by several methods, so it must not be empty: calling an
// empty std::function throws.
DaemonContext::DaemonContext(std::function<QString()> consoleUser) : consoleUser_(std::move(consoleUser)) {}

void DaemonContext::setAccountNames(const QString& shownName, const QString& login) {
  shownName_ = shownName;
  login_ = login;
  // Every log line names the account as the user knows it; the program's delegate answers it.
  if (auto* names = dynamic_cast<platform::AccountNamesDelegate*>(platform::applicationDelegate())) {
    names->setCurrentVudizuvUserName(shownName);
    names->setCurrentTransferLogin(login);
  }
}

// Chooses which of the two names fills the account's paths, so both must be set together.
QString DaemonContext::accountName() const { return ::isVudizuvApplication() ? shownName_ : login_; }

QString DaemonContext::pathForApplicationFile(int id) { return applicationFile(id, accountName()); }

QString DaemonContext::applicationFile(int id, const QString& account) {
  // The console user is asked of logind only for the files named after it.
  const int needed = daemonfile::argumentsOf(id);
  // Values the id does not need stay empty.
  daemonfile::Arguments arguments;
  if (needed & daemonfile::NeedsConsoleUser) arguments.consoleUser = consoleUserName();
  if (needed & daemonfile::NeedsHome) arguments.home = consoleUserPath();
  if (needed & daemonfile::NeedsAccount) arguments.account = account;
  return daemonfile::pathForApplicationFile(id, arguments);
}

QString DaemonContext::consoleUserName() {
  QString user = consoleUser_();
  // The login window's own name means nobody is signed in, so it is treated like an empty name.
  if (user.isEmpty() || user == QLatin1String(platform::system::kLoginWindowUserName))
    user = KVUtility::lastConsoleUserName();
  // The daemon runs for the desktop user who started it: never without a name.
  return user.isEmpty() ? platform::system::effectiveUserName() : user;
}

QString DaemonContext::consoleUserPath() {
  // The daemon's files belong to the user it runs as; another user at the screen has a home of
  // their own the daemon does not write in.
  const QString home = platform::paths::homeFolder();
  if (!home.isEmpty()) return home;
  // Reached when the system gives no home; the path saved by writeUserHomePath is used, or empty
  // text if there is none.
  return userHomeDirectory().value_or(QString::fromLatin1(""));
}

// The path is stored without a line end, and userHomeDirectory reads it back untrimmed, so an
// added newline would become part of the path.
bool DaemonContext::writeUserHomePath(const QString& path) {
  return platform::writeFileAtomically(
      pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QStringLiteral("/userhomePath.txt"),
      path.toUtf8());
}

std::optional<QString> DaemonContext::userHomeDirectory() {
  // The root folder's id must need no arguments. If it needed the home folder, applicationFile
  // would call consoleUserPath, which can come back here without end.
  const QByteArray data = platform::readWholeFile(pathForApplicationFile(daemonfile::ApplicationRootFolderPath) +
                                                  QStringLiteral("/userhomePath.txt"));
  // Null data means no value, whereas empty but non-null data gives an empty path.
  if (data.isNull()) return std::nullopt;
  return QString::fromUtf8(data);
}

QString DaemonContext::consoleUserNameForLogoff() {
  const QString user = consoleUser_();
  if (!user.isEmpty() && user != QLatin1String(platform::system::kLoginWindowUserName)) {
    // Remembers real users alone, so currentUserName can still name the last one after sign-out.
    lastConsoleUser_ = user;
    return user;
  }
  return KVUtility::lastConsoleUserName();
}

QString DaemonContext::currentUserName() {
  const QString user = consoleUserNameForLogoff();
  // If "user1" was seen earlier and the lookup now gives "No_user", the answer is "user1"; it is
  // empty if nobody was seen.
  return user.isEmpty() || user == QLatin1String("No_user") ? lastConsoleUser_ : user;
}

// Uses no fallback names, as a remembered user would hide the absence.
bool DaemonContext::isConsoleUserAbsent() const {
  const QString user = consoleUser_();
  return user.isEmpty() || user == QLatin1String(platform::system::kLoginWindowUserName);
}

void DaemonContext::logSessionLine(const QString& line) {
  KVLogger::logDaemonSession(line);
  if (!sessionFile_.isEmpty()) KVLogger::writeSessionLog(line, sessionFile_);
}

void DaemonContext::trace(const QString& line) { KVLogger::logDaemonTrace(line); }

QByteArray DaemonContext::request(const URLRequest& request, platform::Error* error, int* statusCode) {
  // Reset first, so an empty address leaves 0 and not an old status.
  if (statusCode) *statusCode = 0;
  if (request.url.isEmpty()) return {};
  SynchronousWrapper wrapper;
  // The proxy settings are read for each request, so a change applies from the next one.
  // Credentials must be set before sending.
  const ProxyController proxy =
      ProxyController::initWithProxyDetailsFilePath(pathForApplicationFile(daemonfile::ProxySetting));
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.setUserName(proxy.proxyData().userName(), proxy.proxyData().password());
  const QByteArray reply = wrapper.sendSynchronousRequest(request, error);
  if (statusCode) *statusCode = wrapper.lastStatusCode();
  return reply;
}

QByteArray DaemonContext::script(const QString& url, platform::Error* error) {
  if (url.isEmpty()) return {};
  URLRequest request{QUrl(url)};
  // 900 seconds let a server script run for 15 minutes.
  request.timeoutSeconds = 900;
  // The local variable hides the method of the same name, hence "this->".
  return this->request(request, error);
}
