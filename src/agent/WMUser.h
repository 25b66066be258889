#pragma once
// The signed-in account as the agent uses it: names and password from the user-info file (the
// last login's details), the account's folder, and the host name the agent sends with every
// request ("<cleaned computer or machine-folder name>__MAC").
#include <QString>
#include <QVariantMap>

#include <functional>

class WMUser {
 public:
  // Reads the user-info file at `userInfoPath` and the multiple-Mac state file.
  explicit WMUser(const QString& userInfoPath);

  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  const QString& rootUserFolder() const { return rootUserFolder_; }
  const QString& userInfoFile() const { return userInfoFile_; }
  const QVariantMap& userInfo() const { return userInfo_; }
  const QString& mpcName() const { return mpcName_; }
  void setUserName(const QString& v) { userName_ = v; }
  void setPassword(const QString& v) { password_ = v; }
  void setMpcName(const QString& v) { mpcName_ = v; }

  void loadUserInfo();
  void loadConfigureMpc(const QString& account);

  // The account's main server: the user-info entry under the account name (or under its transfer
  // user name, "Username"); for an account of the storage service the text of its "jspserver"
  // file. Read afresh at each call.
  QString serverName() const;
  // The CGI host of serverName() (cgiScriptServer).
  QString cgiHost() const;
  // The CGI host of a server name: first label "web" (for "www" or a fourth character "1"/"2")
  // or "web" + the label without its first three characters, then the second brand's domain word
  // and the server name's third label. A name that is not of that shape comes back unchanged.
  static QString cgiScriptServer(const QString& serverName);

  // The host-name cleaning: a trailing "(n)" word dropped, 29 characters deleted, then the ends
  // trimmed of what is not a letter or digit. Null for a null name.
  static QString getRemoteFolderName(const QString& name);
  // The computer's name, for tests replaceable; an empty function restores the system's.
  static void setComputerNameForTesting(std::function<QString()> source);

 private:
  QString userName_, password_, rootUserFolder_, userInfoFile_, mpcName_;
  QVariantMap userInfo_;
};
