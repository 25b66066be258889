#include "daemon/system/AccountFiles.h"

#include "common/remote/MachineFolderNames.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"

#include <QFileInfo>

namespace daemonaccounts {

QString storedPrivateKeyFile(const QString& account) {
  if (!settings::isSafeAccountName(account)) return QString();
  return settings::applicationFilePath(QStringLiteral("EncKeyPath"), settings::PathForm::UserStandardized, account);
}

QString remoteFolderName(const QString& computerName) {
  multiplemac::FolderNameContext context;
  context.firstBrand = ::isVudizuvApplication();
  context.dropNumberWord = false;
  return multiplemac::getRemoteFolderName(computerName, context);
}

bool isMagicFileExists() {
  const QString path = KVLocalizedPath(QStringLiteral("MagicFile"));
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool isW2Account(DaemonContext& context, const QString& loginName) {
  const QString path = context.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath);
  if (!QFileInfo::exists(path)) return false;
  return settings::readSharedDictionary(path).value(loginName).toString().startsWith(QLatin1String("www."));
}

}  // namespace daemonaccounts
