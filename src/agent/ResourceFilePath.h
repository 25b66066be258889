#pragma once
// The agent's resource file "Resource.plist" (in the resource folder beside the string table):
// the brand, the paths of the files the agent shares with the other programs, the notification
// name and the templates of the three web-management script URLs.
//
// Path values are templates like the string table's ("@AppSupport@/...", "~/..."). Beside the
// keys every agent reads ("WMAppRootLocation", "WMUserInfoFile", "WMLogFile", "WMMPCNameFile",
// "WMAppPrefFile", "WMSchedulerFile", "WMNotificationName", "WMConfFile", "WMConfFileTemp",
// "WMCheckCGI", "WMGETCGI", "WMPOSTCGI", "WMApp", "WMAppUserLocation"), the per-account files of
// the main application are named here too, each a template whose "%@" is the account name:
// "WMBackupSetFile", "WMCheckListFile", "WMTavUserFile", "WMJspServerFile"; and the session-log
// folder "WMSessionLogFolder". Which key names which shared file, and how its template is
// filled, is the agent's column of the application-file table
// (common/settings/ApplicationFileTable.h). A missing value is logged once and read as "".
//
// Threads: read once on the main thread at start-up, only read afterwards.
#include "common/settings/ApplicationFileTable.h"

#include <QString>
#include <QVariantMap>

class ResourceFilePath {
 public:
  static inline const QString kFirstBrandApp = QStringLiteral("ZedividIvoRid");

  static ResourceFilePath& sharedResourceFilePath();

  // Reads the dictionary at `path` (none when the file is missing).
  void loadInfoWithFile(const QString& path);
  const QVariantMap& fileInfo() const { return fileInfo_; }
  void setFileInfo(const QVariantMap& info) { fileInfo_ = info; }

  bool isVudizuv() const;
  QString appRootPath() const;
  QString appUserPath() const;
  QString userInfoFile() const;  // "%@" filled with the recent console user's home folder
  QString logFile() const;
  QString mpcNameFile() const;
  QString appPrefFile() const;  // "%@" filled like userInfoFile
  QString schedulerFile() const;
  QString notificationName() const;
  QString webManagementConfFile() const;
  QString webManagementConfFileTemp() const;
  QString backupSetFile(const QString& account) const;
  QString checkListFile(const QString& account) const;
  QString tavUserFile(const QString& account) const;
  QString jspServerFile(const QString& account) const;
  QString sessionLogFolder() const;

  // The script URLs. Account, password and host name are percent-escaped as keys; the first
  // brand's templates take them in that order, the second brand's the CGI host first.
  QString checkCgiurl(const QString& cgiHost, const QString& user, const QString& password,
                      const QString& hostName) const;
  QString getcgiurl(const QString& cgiHost, const QString& user, const QString& password,
                    const QString& hostName) const;
  QString postcgiurl(const QString& cgiHost) const;

 private:
  // The agent's path of a row of the application-file table, from this resource file's value
  // under the row's resource key, filled the agent's way: the recent console user's home folder
  // or `account`. "" when the value is missing, or the account cannot be a path component.
  QString file(settings::File row, const QString& account = QString()) const;
  QString value(const QString& key) const;
  QString path(const QString& key) const;
  QString scriptURL(const QString& key, const QString& cgiHost, const QString& user, const QString& password,
                    const QString& hostName) const;

  QVariantMap fileInfo_;
};
