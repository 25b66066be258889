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

  static ResourceFilePath& SharedResourceFilePath();

  // Reads the dictionary at `path` (none when the file is missing).
  void LoadInfoWithFile(const QString& path);
  const QVariantMap& FileInfo() const { return mFileInfo; }
  void SetFileInfo(const QVariantMap& info) { mFileInfo = info; }

  bool isVudizuv() const;
  QString AppRootPath() const;
  QString AppUserPath() const;
  QString UserInfoFile() const;  // "%@" filled with the recent console user's home folder
  QString LogFile() const;
  QString MPCNameFile() const;
  QString AppPrefFile() const;   // "%@" filled like UserInfoFile
  QString SchedulerFile() const;
  QString notificationName() const;
  QString WebManagementConfFile() const;
  QString WebManagementConfFileTemp() const;
  QString BackupSetFile(const QString& account) const;
  QString CheckListFile(const QString& account) const;
  QString TavUserFile(const QString& account) const;
  QString JspServerFile(const QString& account) const;
  QString SessionLogFolder() const;

  // The script URLs. Account, password and host name are percent-escaped as keys; the first
  // brand's templates take them in that order, the second brand's the CGI host first.
  QString CheckCGIURL(const QString& cgiHost, const QString& user, const QString& password,
                      const QString& hostName) const;
  QString GETCGIURL(const QString& cgiHost, const QString& user, const QString& password,
                    const QString& hostName) const;
  QString POSTCGIURL(const QString& cgiHost) const;

 private:
  // The agent's path of a row of the application-file table, from this resource file's value
  // under the row's resource key, filled the agent's way: the recent console user's home folder
  // or `account`. "" when the value is missing, or the account cannot be a path component.
  QString file(settings::File row, const QString& account = QString()) const;
  QString value(const QString& key) const;
  QString path(const QString& key) const;
  QString scriptURL(const QString& key, const QString& cgiHost, const QString& user,
                    const QString& password, const QString& hostName) const;

  QVariantMap mFileInfo;
};
