#pragma once
// The delete script requests of a classic account: the single-path request of the context menu
// and the numbered batches of a multiple deletion or an automatic sync. Nothing here sends
// anything; the application's ClassicDeletion and the daemon's automatic sync send the batches.
#include <QString>
#include <QStringList>

namespace deletionrequests {

// What the delete scripts need of an account: the WebDAV host, the transfer user's name and
// password, and whether the account's main server is a "www." one (it picks the script).
struct ScriptLogin {
  QString server;
  QString user;
  QString password;
  bool w2 = false;
};

// The most paths one batch request carries, and the length its escaped text stays below.
inline constexpr int kMaxPathsPerRequest = 25;
inline constexpr int kMaxRequestLength = 8000;

// False for a text the server must never be asked to delete: one holding ";", or exactly "",
// ".", "..", "./", "././" or "./.".
bool canDeleteFile(const QString& text);
// The path as the delete scripts read it back: "+" and "&" spelled out.
QString servicePathText(const QString& path);

// "https://<host>/cgi-bin/<batch script>?user=<u>&password=<p>": the W2 or the long script by
// the account, the user name and password escaped as query values.
QString batchBase(const ScriptLogin& login);

struct Batches {
  QStringList urls;     // the requests, each with its paths numbered from 1
  QStringList refused;  // paths canDeleteFile refused (skipped without using a number)
  QString tooLong;      // a path that fits in no request; the batching stopped there
};
// Splits `paths` into requests on `base`: at most kMaxPathsPerRequest paths each, a path moving
// to the next request when the escaped candidate would reach `limit` characters. A path too long
// even for an empty request ends the batching (it could never be sent).
Batches batchRequests(const QString& base, const QStringList& paths, int limit = kMaxRequestLength);

// Whether a selected path may be sent at all: the refusals of a multiple deletion (a path holding
// ";", "=", "..", "./") and canDeleteFile.
bool isDeletablePath(const QString& path);
// The single-path request: the W2 or the long single script, user name and password escaped as
// query values, the path with the standard URL escaping. Empty for a path isDeletablePath refuses.
QString singleRequest(const ScriptLogin& login, const QString& path);

}  // namespace deletionrequests
