#pragma once
// The account of the signed-in session: names, password, servers, quota, the SSL-tunnel choice,
// the account type and the key type. The login window fills it after a successful check; the
// runs, the remote views and the schedules window read it.
//
// Brand rules (asked at each use): under the second brand the transfer tool's user name and
// password are always the login name and password.
#include <QString>

class SessionAccount {
 public:
  // ---- Names and password ----
  QString currentVudizuvUserName() const { return gVudizuvUserName; }
  void setCurrentVudizuvUserName(const QString& name);
  QString currentVudizuvUserPassword() const { return gVudizuvPassword; }
  void setCurrentVudizuvPassword(const QString& password) { gVudizuvPassword = password; }
  // The transfer tool's account: first brand its own field, second brand the login name.
  QString currentDerivudUserName() const;
  void setCurrentDerivudUserName(const QString& name);
  QString currentDerivudUserPassword() const;
  void setCurrentDerivudUserPassword(const QString& password);
  // Hands both names to the program's delegate, whose copies logging threads read.
  void publishNames() const;
  // The name the application files of the session are formed with.
  QString userNameForApplicationFiles() const;

  // ---- Servers and quota ----
  QString currentVudizuvQuota() const { return gVudizuvQuota; }
  void setCurrentVudizuvQuota(const QString& quota) { gVudizuvQuota = quota; }
  QString currentQuotaServer() const { return gQuotaServerName; }
  void setCurrentQuotaServer(const QString& host) { gQuotaServerName = host; }
  QString currentDerivudServer() const { return gServerName; }
  void setCurrentDerivudServer(const QString& host) { gServerName = host; }
  QString currentMainServerName() const { return gMainServerName; }
  void setCurrentMainServerName(const QString& host) { gMainServerName = host; }
  QString webDAVServerName() const { return gWebDAVServerName; }
  void setWebDAVServerName(const QString& host) { gWebDAVServerName = host; }

  // ---- Transfer tool and tunnel ----
  QString executerPath() const { return mDerivudExecutorPath; }
  // The tool of the account type: "ExecuterPathTAV" for a storage-service account, else
  // "ExecuterPath" (string-table paths).
  void setExecuterPath();
  QString currentUseSSLState() const { return mIsSSL ? QStringLiteral("YES") : QStringLiteral("NO"); }
  bool isSSL() const { return mIsSSL; }
  void setSSLFlag(bool useTunnel);
  // "<user>@localhost::derivud" through the tunnel (classic account with the tunnel on), else
  // "<user>@<server>::derivud".
  QString currentDerivudUserAtServer() const;
  // Scheduled runs never go through this session's tunnel.
  QString currentDerivudUserAtServerForScheduler() const;

  // ---- Account type ----
  void setUserStatus(bool isNewUser, bool isError) {
    mIsNewUser = isNewUser;
    mIsNewUserError = isError;
  }
  bool isNewUser() const { return mIsNewUser; }
  bool isNewUserError() const { return mIsNewUserError; }
  // Only the flags; the controller follows up with the tool path and the menus.
  void setTavUserStatus(bool isTavUser, bool isError) {
    mIsTAVUser = isTavUser;
    mIsTAVUserError = isError;
  }
  bool isTAVUser() const { return mIsTAVUser; }
  bool isTAVUserError() const { return mIsTAVUserError; }
  // Log-out clears the account type.
  void clearAccountTypeFlags();

  void setKeysetStatus(const QString& status) { mIsKeySet = status == QLatin1String("SET"); }
  bool isKeySet() const { return mIsKeySet; }
  void setKeyType(const QString& type) { mKeyType = type; }
  QString keyType() const { return mKeyType; }
  bool isDefaultKey() const { return mKeyType == QLatin1String("DEFAULT"); }
  bool isPrivateKey() const { return mKeyType == QLatin1String("PRIVATE"); }
  void setIsBusinessUser(const QString& plan) { mIsBusinessUser = plan == QLatin1String("Business"); }
  bool isBusinessUser() const { return mIsBusinessUser; }
  void setMaintenanceFlag(bool flag) { mAccountUnderMaintananceErrFlag = flag; }
  bool isUnderMaintenance() const { return mAccountUnderMaintananceErrFlag; }
  void setIsRenameSelected(bool flag) { isRenameSelected = flag; }
  bool renameSelected() const { return isRenameSelected; }
  static QString fetchDecryptedPvtKeyFilePath() { return QStringLiteral("key"); }

 private:
  QString gVudizuvUserName, gVudizuvPassword, guserName, gPasswordString;
  QString gVudizuvQuota, gServerName, gQuotaServerName, gMainServerName, gWebDAVServerName;
  QString mDerivudExecutorPath, mKeyType;
  bool mIsSSL = false;
  bool mIsNewUser = false, mIsNewUserError = false;
  bool mIsTAVUser = false, mIsTAVUserError = false;
  bool mIsKeySet = false, mIsBusinessUser = false;
  bool mAccountUnderMaintananceErrFlag = false, isRenameSelected = false;
};
