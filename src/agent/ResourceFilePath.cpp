/*
 * Answers where the agent's files lie and which script URLs it calls, from one dictionary read at
 * first use. A file path runs from the table row to its resource key, then through value() and
 * path() to the filled template; the script URLs take their template from value() directly. An
 * empty value passes through the path steps as "", so callers must be ready for an empty path. The
 * brand decides how the URL templates are filled.
 */
#include "agent/ResourceFilePath.h"

#include "agent/LogWriter.h"
#include "agent/SystemManager.h"
#include "common/settings/ApplicationFileTable.h"
#include "common/text/UrlExtensions.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QMutex>
#include <QSet>

ResourceFilePath& ResourceFilePath::sharedResourceFilePath() {
  // The static's initialiser runs once, even with several threads arriving together, and the
  // dictionary is loaded before anyone gets the reference. The object is not deleted, so it stays
  // usable while other statics are destroyed at exit.
  static ResourceFilePath* shared = [] {
    auto* r = new ResourceFilePath;
    r->loadInfoWithFile(platform::bundle::pathForResource(QStringLiteral("Resource"), QStringLiteral("plist")));
    return r;
  }();
  return *shared;
}

void ResourceFilePath::loadInfoWithFile(const QString& path) {
  // The dictionary is replaced as a whole; an empty path leaves no values from an earlier load.
  fileInfo_ = path.isEmpty() ? QVariantMap() : platform::plist::readDictionary(path);
}

QString ResourceFilePath::value(const QString& key) const {
  const QString v = fileInfo_.value(key).toString();
  if (v.isEmpty()) {
    // Reported once per key; the agent goes on waiting with the empty value.
    static QMutex mutex;
    // Shared by the whole process, so loading another dictionary does not bring a second report
    // for the same key.
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (!reported.contains(key)) {
      reported.insert(key);
      // Released before logging, so that the log's own mutex and the file write are not entered
      // with this one held.
      lock.unlock();
      wmLog(QStringLiteral("Resource value missing: %1").arg(key));
    }
  }
  return v;
}

QString ResourceFilePath::path(const QString& key) const {
  const QString v = value(key);
  // An empty value skips the expansion, which lets file() recognise a missing one.
  return v.isEmpty() ? v : platform::paths::expandTemplate(v);
}

QString ResourceFilePath::file(settings::File row, const QString& account) const {
  // Not every row need have an agent file; one without gives "" before any value is looked up, so
  // nothing is logged for it.
  const std::optional<settings::AgentFile> file = settings::agentFileOf(row);
  if (!file) return QString();
  const QString pathTemplate = path(file->resourceKey);
  if (pathTemplate.isEmpty()) return pathTemplate;
  settings::FillValues values;
  // The system manager is asked for the home folder only when this row's fill calls for it.
  if (settings::fillNeeds(file->fill) & settings::NeedsHome)
    values.home = SystemManager::sharedSystemManager().recentLoggedInHomeDirectory();
  values.account = account;
  return settings::fillApplicationFile(pathTemplate, file->fill, values);
}

bool ResourceFilePath::isVudizuv() const {
  // Read straight from the dictionary, not through value(): a missing "WMApp" is not logged and
  // counts as the second brand.
  return fileInfo_.value(QStringLiteral("WMApp")).toString() == kFirstBrandApp;
}
QString ResourceFilePath::appRootPath() const { return file(settings::File::ApplicationRootFolderPath); }
QString ResourceFilePath::appUserPath() const { return file(settings::File::ApplicationUserFolderPath); }
QString ResourceFilePath::userInfoFile() const { return file(settings::File::LastUserLoginDetailsFilePath); }
QString ResourceFilePath::logFile() const { return file(settings::File::WebManagementLogFilePath); }
QString ResourceFilePath::mpcNameFile() const { return file(settings::File::MultiplePCStateFilePath); }
QString ResourceFilePath::appPrefFile() const { return file(settings::File::ApplicationPreferenceFile); }
// This value and the notification name are returned as they stand, without the template expansion
// the paths get.
QString ResourceFilePath::schedulerFile() const { return value(QStringLiteral("WMSchedulerFile")); }
QString ResourceFilePath::notificationName() const { return value(QStringLiteral("WMNotificationName")); }
QString ResourceFilePath::webManagementConfFile() const { return file(settings::File::WebmanagementFilePath); }
QString ResourceFilePath::webManagementConfFileTemp() const { return file(settings::File::WebmanagementFilePathTemp); }
QString ResourceFilePath::backupSetFile(const QString& account) const {
  return file(settings::File::BackupsetPath, account);
}
QString ResourceFilePath::checkListFile(const QString& account) const {
  return file(settings::File::NodeChecklistPath, account);
}
QString ResourceFilePath::tavUserFile(const QString& account) const {
  return file(settings::File::TavUserDetails, account);
}
QString ResourceFilePath::jspServerFile(const QString& account) const {
  return file(settings::File::JspServerFile, account);
}
QString ResourceFilePath::sessionLogFolder() const { return file(settings::File::SessionLogsFolderPath); }

QString ResourceFilePath::scriptURL(const QString& key, const QString& cgiHost, const QString& user,
                                    const QString& password, const QString& hostName) const {
  // Escaped before filling, because in the finished URL the separators of the template could no
  // longer be told from the same characters in a password.
  QStringList values = {stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(hostName)};
  // The order must match the template's places: three values for the first brand, four with the
  // host in front for the second. For the first brand the host argument has no effect.
  if (!isVudizuv()) values.prepend(cgiHost);
  return settings::fillTemplate(value(key), values);
}

QString ResourceFilePath::checkCgiurl(const QString& cgiHost, const QString& user, const QString& password,
                                      const QString& hostName) const {
  return scriptURL(QStringLiteral("WMCheckCGI"), cgiHost, user, password, hostName);
}

QString ResourceFilePath::getcgiurl(const QString& cgiHost, const QString& user, const QString& password,
                                    const QString& hostName) const {
  return scriptURL(QStringLiteral("WMGETCGI"), cgiHost, user, password, hostName);
}

QString ResourceFilePath::postcgiurl(const QString& cgiHost) const {
  const QString v = value(QStringLiteral("WMPOSTCGI"));
  // This URL carries no account or password; the first brand's value is complete as it stands, the
  // second's takes the host.
  return isVudizuv() ? v : settings::fillTemplate(v, {cgiHost});
}
