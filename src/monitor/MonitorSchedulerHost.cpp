/*
 * Answers the schedules window's questions about the account from the last-login property list.
 * Each getter names its key and value reads the whole file again for it. Nothing is cached, so two
 * calls in a row may see two different sign-ins.
 */
#include "monitor/MonitorSchedulerHost.h"

#include "common/text/StringExtensions.h"
#include "monitor/MonitorFileTable.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

QVariantMap MonitorSchedulerHost::details() const {
  // If the file yields no dictionary, toMap gives an empty map, and value then returns an empty
  // string for whatever key is asked.
  return platform::plist::readFile(schedulerfile::pathForApplicationFile(schedulerfile::LastUserLoginDetailsFilePath))
      .toMap();
}

QString MonitorSchedulerHost::value(const char* key) const { return details().value(QLatin1String(key)).toString(); }

QString MonitorSchedulerHost::currentTransferLogin() const { return value("Username"); }

QString MonitorSchedulerHost::currentVudizuvUserName() const {
  return value(VudizuvScheduleItem::isVudizuvApplication() ? "VudizuvUsername" : "Username");
}

QString MonitorSchedulerHost::currentDerivudUserPassword() const { return decryptedString(value("Password")); }

QString MonitorSchedulerHost::currentDerivudUserAtServer() const { return value("UserAtServer"); }

QString MonitorSchedulerHost::currentDerivudUserAtServerForScheduler() const { return value("UserAtServer"); }

QString MonitorSchedulerHost::currentDerivudServer() const { return value("serverName"); }

QString MonitorSchedulerHost::currentDerivudProcessReferenceFile() {
  const QString account =
      VudizuvScheduleItem::isVudizuvApplication() ? currentVudizuvUserName() : currentTransferLogin();
  const QString path = schedulerfile::backupSetPath(account);
  return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

QString MonitorSchedulerHost::currentUseSSLState() const {
  const QString ssl = value("SSL");
  // Details without an SSL entry count as SSL off, so the caller gets a definite word instead of
  // an empty string.
  return ssl.isEmpty() ? QStringLiteral("NO") : ssl;
}

QString MonitorSchedulerHost::currentQuotaServer() const { return value("quotaServername"); }
