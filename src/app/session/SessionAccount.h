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
  QString currentVudizuvUserName() const { return vudizuvUserName_; }
  void setCurrentVudizuvUserName(const QString& name);
  QString currentVudizuvUserPassword() const { return vudizuvPassword_; }
  void setCurrentVudizuvPassword(const QString& password) { vudizuvPassword_ = password; }
  // The transfer tool's account: first brand its own field, second brand the login name.
  QString currentTransferLogin() const;
  void setCurrentTransferLogin(const QString& name);
  QString currentDerivudUserPassword() const;
  void setCurrentDerivudUserPassword(const QString& password);
  // Hands both names to the program's delegate, whose copies logging threads read.
  void publishNames() const;
  // The name the application files of the session are formed with.
  QString userNameForApplicationFiles() const;

  // ---- Servers and quota ----
  QString currentVudizuvQuota() const { return vudizuvQuota_; }
  void setCurrentVudizuvQuota(const QString& quota) { vudizuvQuota_ = quota; }
  QString currentQuotaServer() const { return quotaServerName_; }
  void setCurrentQuotaServer(const QString& host) { quotaServerName_ = host; }
  QString currentDerivudServer() const { return serverName_; }
  void setCurrentDerivudServer(const QString& host) { serverName_ = host; }
  QString currentMainServerName() const { return mainServerName_; }
  void setCurrentMainServerName(const QString& host) { mainServerName_ = host; }
  QString webDAVServerName() const { return webDavServerName_; }
  void setWebDAVServerName(const QString& host) { webDavServerName_ = host; }

  // ---- Transfer tool and tunnel ----
  QString executerPath() const { return derivudExecutorPath_; }
  // The tool of the account type: "ExecuterPathTAV" for a storage-service account, else
  // "ExecuterPath" (string-table paths).
  void setExecuterPath();
  QString currentUseSSLState() const { return isSSL_ ? QStringLiteral("YES") : QStringLiteral("NO"); }
  bool isSSL() const { return isSSL_; }
  void setSSLFlag(bool useTunnel);
  // "<user>@localhost::derivud" through the tunnel (classic account with the tunnel on), else
  // "<user>@<server>::derivud".
  QString currentDerivudUserAtServer() const;
  // Scheduled runs never go through this session's tunnel.
  QString currentDerivudUserAtServerForScheduler() const;

  // ---- Account type ----
  void setUserStatus(bool isNewUser, bool isError) {
    isNewUser_ = isNewUser;
    isNewUserError_ = isError;
  }
  bool isNewUser() const { return isNewUser_; }
  bool isNewUserError() const { return isNewUserError_; }
  // Only the flags; the controller follows up with the tool path and the menus.
  void setTavUserStatus(bool isTavUser, bool isError) {
    isTAVUser_ = isTavUser;
    isTAVUserError_ = isError;
  }
  bool isTAVUser() const { return isTAVUser_; }
  bool isTAVUserError() const { return isTAVUserError_; }
  // Log-out clears the account type.
  void clearAccountTypeFlags();

  void setKeysetStatus(const QString& status) { isKeySet_ = status == QLatin1String("SET"); }
  bool isKeySet() const { return isKeySet_; }
  void setKeyType(const QString& type) { keyType_ = type; }
  QString keyType() const { return keyType_; }
  bool isDefaultKey() const { return keyType_ == QLatin1String("DEFAULT"); }
  bool isPrivateKey() const { return keyType_ == QLatin1String("PRIVATE"); }
  void setIsBusinessUser(const QString& plan) { isBusinessUser_ = plan == QLatin1String("Business"); }
  bool isBusinessUser() const { return isBusinessUser_; }
  void setMaintenanceFlag(bool flag) { accountUnderMaintenanceErrFlag_ = flag; }
  bool isUnderMaintenance() const { return accountUnderMaintenanceErrFlag_; }
  void setIsRenameSelected(bool flag) { isRenameSelected_ = flag; }
  bool renameSelected() const { return isRenameSelected_; }
  static QString fetchDecryptedPvtKeyFilePath() { return QStringLiteral("key"); }

 private:
  QString vudizuvUserName_, vudizuvPassword_, guserName_, passwordString_;
  QString vudizuvQuota_, serverName_, quotaServerName_, mainServerName_, webDavServerName_;
  QString derivudExecutorPath_, keyType_;
  bool isSSL_ = false;
  bool isNewUser_ = false, isNewUserError_ = false;
  bool isTAVUser_ = false, isTAVUserError_ = false;
  bool isKeySet_ = false, isBusinessUser_ = false;
  bool accountUnderMaintenanceErrFlag_ = false, isRenameSelected_ = false;
};
