/*
 * Finds, reads and merges the quota file that belongs to the account in hand. Each access works
 * the path out again through path(), so it follows a change of account or of the pass without any
 * cached state. recordUsed reads through details() and writes back through update().
 */
#include "daemon/system/QuotaFile.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"

QString QuotaFile::path() const {
  // The "||" binds tighter than "?:", so either condition alone picks the shown name.
  const QString user =
      isVudizuvApplication() || state_.isContinuousPass() ? context_.shownAccountName() : context_.transferLogin();
  // The name becomes part of a path below, so an unfit one ends here with "".
  if (!settings::isSafeAccountName(user)) return QString();
  return daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::UserDetailsPath), {user});
}

QVariantMap QuotaFile::details() const {
  DaemonContext::trace(QStringLiteral("in getQuota guserName %1 - gVudizuvUserName:%2  ")
                           .arg(context_.transferLogin(), context_.shownAccountName()));
  const QString file = path();
  DaemonContext::trace(QStringLiteral("strPrefPath in getQuota details %1  ").arg(file));
  return settings::QuotaDetails::getQuotaDetails(file);
}

void QuotaFile::update(const QVariantMap& details) const {
  DaemonContext::trace(
      QStringLiteral("guserName:%1; gVudizuvUserName:%2").arg(context_.transferLogin(), context_.shownAccountName()));
  const QString file = path();
  if (file.isEmpty()) return;
  DaemonContext::trace(QStringLiteral("strPrefPath in updateQuotaDetails details %1  ").arg(file));
  settings::QuotaDetails::updateQuotaDetails(file, details, &DaemonContext::trace);
}

void QuotaFile::recordUsed(double usedMB) const {
  QVariantMap quota = details();
  // The number is kept as text with six decimals: 1536.5 becomes "1536.500000".
  quota.insert(QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", usedMB));
  update(quota);
}
