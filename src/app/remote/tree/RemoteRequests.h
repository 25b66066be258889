#pragma once
// The requests and replies of the remote views, without any window or thread: the classic listing
// script and the tool's listing, the folder-size script, the snapshot switch, and the snapshot
// path rewriting of listings and restores. RemoteService sends them and shows their results.
//
// Paths are remote paths beginning with "/". Snapshot folders are top-level folders named
// "BackUp_nightly.<n>_<transfer user>"; the tree shows them with the login name in place of the
// transfer user's name.
#include "common/network/SynchronousWrapper.h"
#include "common/remote/DeletionRequests.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

class SessionAccount;

namespace remoterequests {

// ---- Values inside requests -----------------------------------------------------------------

// "+", "&" and "*" spelled the way the service's scripts read them back.
QString encodeServicePath(const QString& path);
// A path under "/BackUp_nightly": in each component holding "BackUp_nightly." the login name is
// replaced by the transfer user's name. Other paths are returned unchanged.
QString snapshotPathForTransferUser(const QString& path, const QString& loginName, const QString& transferUser);
// A user name or password as a query or form value: every character but letters, digits and
// "-._~" is percent-escaped, so "&", "=", "+", "%", "#" and blanks arrive whole.
QString formValue(const QString& value);
// The path as the listing and size scripts take it: snapshot components rewritten, the three
// characters spelled out, then percent-escaped as UTF-8 ("/" kept).
QString scriptPath(const QString& path, const SessionAccount& account);

// ---- Classic listing ------------------------------------------------------------------------

// True when the account's main web server name begins "www.".
bool isW2Account(const SessionAccount& account);
// The delete scripts' login of the account: its WebDAV host, transfer user and password.
deletionrequests::ScriptLogin deleteScriptLogin(const SessionAccount& account);
// The quota host, except that the second brand's first two numbered web hosts list through that
// brand's WebDAV host.
QString listingHost(const SessionAccount& account);
// The POST of the listing script for `path` ("/" is the root).
URLRequest classicListingRequest(const SessionAccount& account, const QString& path);
// The reply's text: UTF-8 when it is valid UTF-8, else Mac OS Roman (every byte has a meaning
// there, so nothing is lost).
QString decodeListingReply(const QByteArray& reply);
// The entries of a reply for the folder `parentPath`: none for 20 characters or fewer (an empty
// folder, "Invalid path.", "Invalid account."); the remote caches are filled for each entry kept.
// Unsafe names (isSafeEntryName) are dropped with a trace line through `trace`.
// The reply is one the listing script gives: an answer of 20 characters or fewer, or records
// "<prefix>//<name>|<size>|<date>|<mode>" joined by "||", each whole (a size of digits, a mode of
// five or six octal digits). A server's error page, a "temporarily unavailable" text or a reply
// cut short is none: the listing failed, and an empty tree would tell the wrong thing.
bool isClassicListingReply(const QString& reply);
QVariantList parseClassicListing(const QString& reply, const QString& parentPath,
                                 const std::function<void(const QString&)>& trace = {});

// ---- Tool listing ---------------------------------------------------------------------------

// The tool's listing arguments; `keyFile` is given only for private-key accounts.
QStringList tavListingArguments(const SessionAccount& account, const QString& proxyArgument, const QString& keyFile,
                                const QString& path);
// The tool's output: the first two lines skipped, then one item a line in either listing form.
// Unparsable lines, "*.vpxlist", hidden names (unless `showHidden`) and unsafe names are dropped.
QVariantList parseTAVListing(const QString& output, const QString& parentPath, bool showHidden,
                             const std::function<void(const QString&)>& trace = {});

// A name the tree may hold: not empty, ".", "..", and without "/" or NUL.
bool isSafeEntryName(const QString& name);

// ---- Folder size ----------------------------------------------------------------------------

URLRequest folderSizeRequest(const SessionAccount& account, const QString& path);
// Kilobytes from the size script's reply ("<KB> <files>"); -1.0 when it has fewer than two
// blank-separated words or the first is not a number.
double parseFolderSizeReply(const QByteArray& reply);

// ---- Snapshot switch ------------------------------------------------------------------------

URLRequest snapshotRequest(const SessionAccount& account, bool enable);
// The trace form of the script's address: after "//", "derivud" spelled "vudizuv" in any case;
// never the user name or the password.
QString snapshotTraceAddress(const SessionAccount& account, bool enable);
enum class SnapshotAnswer { Accepted, Refused, NotConfigured, Failed };
// A reply with an HTTP 2xx status: no "N" accepts, "N" refuses (fewer than 6 characters: not
// configured). Any other status, or a transport failure, failed.
SnapshotAnswer judgeSnapshotReply(const QString& reply, int statusCode, bool transportFailed);

// ---- Snapshot paths -------------------------------------------------------------------------

// The snapshot number of a path whose first component is "BackUp_nightly.<n>_<user>"; empty when
// the path holds no such component (no "_" after the number included).
QString snapshotNumber(const QString& path);

struct RestorePaths {
  QStringList paths;          // the restore list, snapshot paths replaced by "<n>/<rest>"
  QStringList snapshotPaths;  // the snapshot paths as selected
  QStringList numberedPaths;  // their rewritten forms
  bool hadSnapshotPath = false;
};
// The restore's rewriting: each snapshot path becomes "<n>" followed by its path inside the
// snapshot, appended after the other paths; the directory cache learns the new paths.
RestorePaths reConstructFilesForSnapshot(const QStringList& paths, const SessionAccount& account);
// Listing entries of snapshot folders (or every entry when `insideSnapshot`): the transfer user's
// name becomes the login name, the entry keeps only its name, size and date, and the directory
// cache follows the new name.
void replaceSnapshotFolderWithVudizuvUsername(QVariantList& entries, bool insideSnapshot,
                                              const SessionAccount& account);

}  // namespace remoterequests
