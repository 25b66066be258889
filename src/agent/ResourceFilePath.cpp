#include "agent/ResourceFilePath.h"

#include "agent/LogWritter.h"
#include "agent/SystemManger.h"
#include "common/text/UrlExtensions.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QMutex>
#include <QSet>

ResourceFilePath& ResourceFilePath::SharedResourceFilePath() {
  static ResourceFilePath* shared = [] {
    auto* r = new ResourceFilePath;
    r->LoadInfoWithFile(platform::bundle::pathForResource(QStringLiteral("Resource"), QStringLiteral("plist")));
    return r;
  }();
  return *shared;
}

void ResourceFilePath::LoadInfoWithFile(const QString& path) {
  mFileInfo = path.isEmpty() ? QVariantMap() : platform::plist::readDictionary(path);
}

QString ResourceFilePath::value(const QString& key) const {
  const QString v = mFileInfo.value(key).toString();
  if (v.isEmpty()) {
    // Reported once per key; the agent goes on waiting with the empty value.
    static QMutex mutex;
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (!reported.contains(key)) {
      reported.insert(key);
      lock.unlock();
      wmLog(QStringLiteral("Resource value missing: %1").arg(key));
    }
  }
  return v;
}

QString ResourceFilePath::path(const QString& key) const {
  const QString v = value(key);
  return v.isEmpty() ? v : platform::paths::expandTemplate(v);
}

QString ResourceFilePath::fill(const QString& pattern, const QStringList& values) {
  QString out;
  qsizetype next = 0, from = 0;
  for (qsizetype at = pattern.indexOf(QLatin1String("%@")); at >= 0; at = pattern.indexOf(QLatin1String("%@"), from)) {
    out += pattern.mid(from, at - from);
    if (next < values.size()) out += values.at(next);
    ++next;
    from = at + 2;
  }
  return out + pattern.mid(from);
}

bool ResourceFilePath::isVudizuv() const { return mFileInfo.value(QStringLiteral("WMApp")).toString() == kFirstBrandApp; }
QString ResourceFilePath::AppRootPath() const { return path(QStringLiteral("WMAppRootLocation")); }
QString ResourceFilePath::AppUserPath() const { return path(QStringLiteral("WMAppUserLocation")); }
QString ResourceFilePath::UserInfoFile() const {
  return fill(path(QStringLiteral("WMUserInfoFile")), {SystemManger::SharedSystemManger().RecentLogedInHomeDirectory()});
}
QString ResourceFilePath::LogFile() const { return path(QStringLiteral("WMLogFile")); }
QString ResourceFilePath::MPCNameFile() const { return path(QStringLiteral("WMMPCNameFile")); }
QString ResourceFilePath::AppPrefFile() const {
  return fill(path(QStringLiteral("WMAppPrefFile")), {SystemManger::SharedSystemManger().RecentLogedInHomeDirectory()});
}
QString ResourceFilePath::SchedulerFile() const { return value(QStringLiteral("WMSchedulerFile")); }
QString ResourceFilePath::notificationName() const { return value(QStringLiteral("WMNotificationName")); }
QString ResourceFilePath::WebManagementConfFile() const { return path(QStringLiteral("WMConfFile")); }
QString ResourceFilePath::WebManagementConfFileTemp() const { return path(QStringLiteral("WMConfFileTemp")); }
QString ResourceFilePath::BackupSetFile(const QString& account) const { return fill(path(QStringLiteral("WMBackupSetFile")), {account}); }
QString ResourceFilePath::CheckListFile(const QString& account) const { return fill(path(QStringLiteral("WMCheckListFile")), {account}); }
QString ResourceFilePath::TavUserFile(const QString& account) const { return fill(path(QStringLiteral("WMTavUserFile")), {account}); }
QString ResourceFilePath::JspServerFile(const QString& account) const { return fill(path(QStringLiteral("WMJspServerFile")), {account}); }
QString ResourceFilePath::SessionLogFolder() const { return path(QStringLiteral("WMSessionLogFolder")); }

QString ResourceFilePath::scriptURL(const QString& key, const QString& cgiHost, const QString& user,
                                    const QString& password, const QString& hostName) const {
  QStringList values = {stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(hostName)};
  if (!isVudizuv()) values.prepend(cgiHost);
  return fill(value(key), values);
}

QString ResourceFilePath::CheckCGIURL(const QString& cgiHost, const QString& user, const QString& password,
                                      const QString& hostName) const {
  return scriptURL(QStringLiteral("WMCheckCGI"), cgiHost, user, password, hostName);
}

QString ResourceFilePath::GETCGIURL(const QString& cgiHost, const QString& user, const QString& password,
                                    const QString& hostName) const {
  return scriptURL(QStringLiteral("WMGETCGI"), cgiHost, user, password, hostName);
}

QString ResourceFilePath::POSTCGIURL(const QString& cgiHost) const {
  const QString v = value(QStringLiteral("WMPOSTCGI"));
  return isVudizuv() ? v : fill(v, {cgiHost});
}
