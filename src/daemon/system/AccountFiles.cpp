/*
 * Answers small questions about an account and this machine from stored files, keeping nothing
 * between calls. Most paths come from the DaemonContext passed in, so the answers depend on the
 * console user and account it currently has. A missing file or entry counts as "no" rather than as
 * an error.
 */
#include "daemon/system/AccountFiles.h"

#include "common/network/ProxyController.h"
#include "common/remote/MachineFolderNames.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace daemonaccounts {

QString storedPrivateKeyFile(const QString& account) {
  // The name becomes part of a path, so it is checked before the path is built.
  if (!settings::isSafeAccountName(account)) return QString();
  return settings::applicationFilePath(QStringLiteral("EncKeyPath"), settings::path_form::kUserStandardized, account);
}

QString remoteFolderName(const QString& computerName) {
  multiplemac::FolderNameContext context;
  context.firstBrand = ::isVudizuvApplication();
  context.dropNumberWord = false;
  return multiplemac::getRemoteFolderName(computerName, context);
}

bool isMagicFileExists() {
  const QString path = localizedPath(QStringLiteral("MagicFile"));
  // If no path is configured, the guard counts as absent.
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool isW2Account(DaemonContext& context, const QString& loginName) {
  const QString path = context.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath);
  if (!QFileInfo::exists(path)) return false;
  // An unknown login gives empty text and so false.
  return settings::readSharedDictionary(path).value(loginName).toString().startsWith(QLatin1String("www."));
}

bool isDefaultKeySet(DaemonContext& context, const QString& account) {
  // The path is filled from the context's current account, while the entry is looked up under the
  // account passed in. The context's names must therefore be set first; with an empty name the
  // path is empty and the answer false.
  const QString path = context.pathForApplicationFile(daemonfile::DefaultKeyPath);
  if (!QFileInfo::exists(path)) return false;
  return settings::readSharedDictionary(path).value(account).toString() == QLatin1String("DEFAULT");
}

bool proxyCredentials(DaemonContext& context, QString* userName, QString* password) {
  const QVariantMap settings =
      platform::plist::readFile(context.pathForApplicationFile(daemonfile::ProxySetting)).toMap();
  if (settings.isEmpty()) return false;
  // A missing switch reads as 0, and values other than 1 count as off.
  if (settings.value(QLatin1String(ProxyController::kEnableKey)).toLongLong() != 1) return false;
  if (settings.value(QLatin1String(ProxyController::kAuthEnableKey)).toLongLong() != 1) return false;
  // Tests presence, not content: an empty stored password still passes. Both outputs stay
  // untouched on a false return, and either pointer may be null.
  if (!settings.contains(QLatin1String(ProxyController::kPasswordKey))) return false;
  if (userName) *userName = settings.value(QLatin1String(ProxyController::kUserNameKey)).toString();
  if (password) *password = decryptedString(settings.value(QLatin1String(ProxyController::kPasswordKey)).toString());
  return true;
}

}  // namespace daemonaccounts
