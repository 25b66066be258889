#pragma once
// What the daemon's parts read of an account and of this machine from the files the other
// programs write: the account's stored private key file, this computer's remote folder name, the
// upload guard file, whether an account's server is a W2 one, its kind of key and the proxy's
// credentials.
#include <QString>

class DaemonContext;

namespace daemonaccounts {

// The account's stored (scrambled) private key: the file the main application writes when the
// key is given at sign-in ("" for an account name that could leave the accounts' folder).
QString storedPrivateKeyFile(const QString& account);
// This computer's remote folder from its computer name: "John's Mac (2)" gives "JOHNSMAC2_MAC"
// (first brand) or "JOHN'SMAC2_MAC"; a name of removed characters only gives "". The daemon keeps
// a trailing "(n)" word and always gives the upper-case "_MAC" folder.
QString remoteFolderName(const QString& computerName);
// The guard file: nothing is uploaded while it exists.
bool isMagicFileExists();
// The account's server in the last log-in details starts with "www.".
bool isW2Account(DaemonContext& context, const QString& loginName);
// The account uses the service's default key (its entry in the default-key file is "DEFAULT"),
// not a private key of its own.
bool isDefaultKeySet(DaemonContext& context, const QString& account);
// The proxy's user and password when the proxy settings turn the proxy and its authentication on
// and hold a password; false otherwise.
bool proxyCredentials(DaemonContext& context, QString* userName, QString* password);

}  // namespace daemonaccounts
