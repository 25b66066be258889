/*
 * Builds the requests of the remote views and turns the raw replies into listing entries, sizes
 * and answers; apart from constants it keeps no state of its own. A path passes through scriptPath
 * into a URLRequest. A classic reply comes back through decodeListingReply, then
 * isClassicListingReply, then parseClassicListing; the check has to come before the parser, which
 * returns a plain list and so cannot report a malformed reply. Parsing a tool listing and
 * rewriting snapshot paths also write to KVUtility's directory cache, so the order of these calls
 * matters beyond their return values.
 */
#include "app/remote/tree/RemoteRequests.h"

#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/network/ServerNames.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>

namespace remoterequests {
namespace {

const QString kSnapshotPrefix = QStringLiteral("BackUp_nightly");
// The trailing dot separates numbered snapshot folders from names that merely share the prefix:
// "BackUp_nightly.3_ann" matches both constants, "BackUp_nightly_old" only the shorter one.
const QString kSnapshotComponent = QStringLiteral("BackUp_nightly.");
const QString kFilePath = QStringLiteral("filePath");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileModificationDate = QStringLiteral("fileModificationDate");
const QString kVersion = QStringLiteral("Version");
const QString kDirectory = QStringLiteral("directory");
const QString kNotDirectory = QStringLiteral("not directory");

// Mac OS Roman, bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Bytes below 0x80 stand for themselves; the others index the table less 0x80, so 0x80 takes entry
// 0 and 0xFF entry 127. No byte can fail, which makes this usable as the last resort of
// decodeListingReply.
QString fromMacRoman(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the test below as
    // ASCII, hence the cast before comparing.
    const auto byte = static_cast<unsigned char>(c);
    text.append(byte < 0x80 ? QChar(byte) : QChar(kMacRomanHigh[byte - 0x80]));
  }
  return text;
}

// In each "/"-component holding "BackUp_nightly.", `from` becomes `to`.
QString rewriteSnapshotComponents(const QString& path, const QString& from, const QString& to) {
  // QString::replace with an empty search text inserts the replacement around each character, so
  // an unset name must leave the path alone.
  if (from.isEmpty()) return path;
  QStringList components = path.split(u'/');
  // Only the snapshot folder's own component changes. With "ann" to "t42",
  // "/BackUp_nightly.3_ann/ann/a.txt" becomes "/BackUp_nightly.3_t42/ann/a.txt": the user's folder
  // "ann" inside keeps its name.
  for (QString& component : components)
    if (component.contains(kSnapshotComponent)) component.replace(from, to);
  return components.join(u'/');
}

// The trace callback is optional; calling an empty std::function would throw.
void report(const std::function<void(const QString&)>& trace, const QString& line) {
  if (trace) trace(line);
}

// The trace line names the parent folder and leaves out the bad name, which may hold characters
// unfit for a log.
bool keepEntry(const QString& name, const QString& parentPath, const std::function<void(const QString&)>& trace) {
  if (isSafeEntryName(name)) return true;
  report(trace, QStringLiteral("Listing of %1: entry with an unusable name dropped").arg(parentPath));
  return false;
}

}  // namespace

// A raw "+" or "&" has a meaning of its own in form data, and scriptPath's escaping leaves both as
// they are, so they must be gone before it runs. "a&b" becomes "aand_encode_macb".
QString encodeServicePath(const QString& path) {
  QString encoded = path;
  encoded.replace(u'+', QStringLiteral("plus_encode_mac"));
  encoded.replace(u'&', QStringLiteral("and_encode_mac"));
  encoded.replace(u'*', QStringLiteral("star_encode_mac"));
  return encoded;
}

// This prefix has no dot, so "/BackUp_nightly_old" gets as far as the rewriting, which then finds
// no matching component and returns it unchanged.
QString snapshotPathForTransferUser(const QString& path, const QString& loginName, const QString& transferUser) {
  if (!path.startsWith(u'/' + kSnapshotPrefix)) return path;
  return rewriteSnapshotComponents(path, loginName, transferUser);
}

QString formValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// The names are rewritten first, so special characters in the transfer user's name are spelled out
// too. Afterwards no "+", "&" or "*" is left, although the escaping would let them through; a "%"
// in the path still becomes "%25".
QString scriptPath(const QString& path, const SessionAccount& account) {
  const QString rewritten = encodeServicePath(
      snapshotPathForTransferUser(path, account.currentVudizuvUserName(), account.currentTransferLogin()));
  // The older escaping routine leaves these characters of a path alone.
  return QString::fromLatin1(QUrl::toPercentEncoding(rewritten, "/!$'()+,;=:@~&*"));
}

bool isW2Account(const SessionAccount& account) {
  return account.currentMainServerName().startsWith(QLatin1String("www."));
}

deletionrequests::ScriptLogin deleteScriptLogin(const SessionAccount& account) {
  return {account.webDAVServerName(), account.currentTransferLogin(), account.currentDerivudUserPassword(),
          isW2Account(account)};
}

QString listingHost(const SessionAccount& account) { return servernames::listingHost(account.currentQuotaServer()); }

URLRequest classicListingRequest(const SessionAccount& account, const QString& path) {
  const QString script =
      isW2Account(account) ? QStringLiteral("list_files_mac_new.cgi") : QStringLiteral("list_files_mac_new_long.cgi");
  URLRequest request(QUrl(QStringLiteral("https://%1/cgi-bin/%2").arg(listingHost(account), script)));
  request.method = "POST";
  request.timeoutSeconds = 300;
  request.setValue("User-Agent", "Diviviz Era Zid");
  request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  // The values go in through one arg() call, which fills the markers in a single pass. Chained
  // calls would take an escape such as "%20" inside an earlier value for another marker.
  const QString body = QStringLiteral("user=%1&passwd=%2&path=%3")
                           .arg(formValue(account.currentTransferLogin()),
                                formValue(account.currentDerivudUserPassword()), scriptPath(path, account));
  request.body = body.toUtf8();
  return request;
}

QString decodeListingReply(const QByteArray& reply) {
  // Stateless makes an incomplete sequence at the end of the reply an error instead of a remainder
  // kept for a next call, so a cut last character also leads to the fallback.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() returns a lazy object, and assigning it to a QString runs the conversion. With `auto`
  // here, hasError() below would be asked before anything was decoded.
  QString text = utf8.decode(reply);
  if (!utf8.hasError()) return text;
  return fromMacRoman(reply);
}

bool isClassicListingReply(const QString& reply) {
  // parseClassicListing uses the same limit to return no entries; the two must change together, or
  // a short answer would pass here and then be parsed as records.
  if (reply.size() <= 20) return true;
  const auto digits = [](QStringView text, char16_t highest) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [highest](QChar c) { return c.unicode() >= u'0' && c.unicode() <= highest; });
  };
  bool valid = true;
  KVUtility::forEachListingRecord(reply, [&](const QList<QStringView>& fields) {
    // The field count is tested first, which makes the indexes after it valid. A mode of "40755"
    // or "100644" passes, "0644" is too short and "100689" is not octal. `valid` is overwritten at
    // each record, so the verdict relies on the walk ending once false is returned.
    valid = fields.size() == 4 && digits(fields[1], u'9') && fields[3].size() >= 5 && fields[3].size() <= 6 &&
            digits(fields[3], u'7');
    return valid;
  });
  return valid;
}

QVariantList parseClassicListing(const QString& reply, const QString& parentPath,
                                 const std::function<void(const QString&)>& trace) {
  QVariantList entries;
  if (reply.size() <= 20) return entries;
  const ListingEntries listed = KVUtility::collectServerFiles(reply, QString());
  for (qsizetype i = 0; i < listed.size(); ++i) {
    if (!keepEntry(listed.field(i, ListingEntries::Name), parentPath, trace)) continue;
    entries.append(listed.at(i));
  }
  return entries;
}

// Only the exact names "." and ".." are refused, so "..notes" passes. A "/" inside a name would
// make the entry point into another folder once it is joined to its parent.
bool isSafeEntryName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

QStringList tavListingArguments(const SessionAccount& account, const QString& proxyArgument, const QString& keyFile,
                                const QString& path) {
  // Optional arguments are left out rather than passed empty, and the remote source comes last.
  // The password is not among the arguments; runListing hands it to runTool separately.
  QStringList arguments{QStringLiteral("--auth-list2"), QStringLiteral("--timeout=900")};
  if (!proxyArgument.isEmpty()) arguments << proxyArgument;
  arguments << QStringLiteral("--port=443") << QStringLiteral("--xml-output");
  if (!keyFile.isEmpty()) arguments << QStringLiteral("--pvt-key=%1").arg(keyFile);
  arguments
      << QStringLiteral("%1@%2::derivud/%3").arg(account.currentTransferLogin(), account.currentDerivudServer(), path);
  return arguments;
}

QVariantList parseTAVListing(const QString& output, const QString& parentPath, bool showHidden,
                             const std::function<void(const QString&)>& trace) {
  QVariantList entries;
  const QList<QStringView> lines = QStringView(output).split(u'\n');
  if (lines.size() <= 2) return entries;
  // One record serves all lines, so its values are read only after a parse that returned 0 and are
  // stored in the entry before the next line overwrites them.
  RemoteListingData record;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    if (KVSYNCParser::parseLineStr(lines[i].toString(), record, 2) != 0) continue;
    const QString& name = record.fileName();
    if (name.endsWith(QLatin1String(".vpxlist"))) continue;
    if (!showHidden && name.startsWith(u'.')) continue;
    if (!keepEntry(name, parentPath, trace)) continue;
    QVariantMap entry;
    entry.insert(kFilePath, name);
    entry.insert(kFileSize, record.fileSize());
    entry.insert(kFileModificationDate, record.modifiedDateTime());
    entry.insert(kVersion, record.version());
    // This comes after all the filters, so a dropped name is not handed to setDirNode.
    KVUtility::setDirNode(record.permissions(), record.fileSize(), name, parentPath);
    entries.append(entry);
  }
  return entries;
}

URLRequest folderSizeRequest(const SessionAccount& account, const QString& path) {
  const QString script =
      isW2Account(account) ? QStringLiteral("compute_size.cgi") : QStringLiteral("compute_size_long.cgi");
  const QString query = QStringLiteral("user=%1&pass=%2&path=%3")
                            .arg(formValue(account.currentTransferLogin()),
                                 formValue(account.currentDerivudUserPassword()), scriptPath(path, account));
  // The values are already percent-escaped. Strict parsing takes the address as written or makes
  // it invalid, instead of mending stray characters and so changing a value.
  return URLRequest(QUrl(QStringLiteral("https://%1/cgi-bin/%2?%3").arg(account.webDAVServerName(), script, query),
                         QUrl::StrictMode));
}

// "2048 17" gives 2048.0, while "2048" alone gives -1.0. A reply that starts with a blank has an
// empty first word, which is no number and also gives -1.0.
double parseFolderSizeReply(const QByteArray& reply) {
  const QStringList words = QString::fromUtf8(reply).split(u' ');
  if (words.size() < 2) return -1.0;
  QString first = words.first();
  first.remove(u'\n');
  bool ok = false;
  const double size = first.toDouble(&ok);
  return ok ? size : -1.0;
}

// The scripts differ in their parameter names: USER and PASSWORD here, user and passwd for the
// listing, user and pass for the folder size.
URLRequest snapshotRequest(const SessionAccount& account, bool enable) {
  const QString script = enable ? QStringLiteral("enable_snapshots") : QStringLiteral("disable_snapshots");
  return URLRequest(QUrl(QStringLiteral("https://%1/cgi-bin/%2?USER=%3&PASSWORD=%4")
                             .arg(account.currentQuotaServer(), script, formValue(account.currentTransferLogin()),
                                  formValue(account.currentDerivudUserPassword())),
                         QUrl::StrictMode));
}

// Built from the host and script name instead of being cut out of the request, so the login never
// enters this text.
QString snapshotTraceAddress(const SessionAccount& account, bool enable) {
  const QString script = enable ? QStringLiteral("enable_snapshots") : QStringLiteral("disable_snapshots");
  QString address = QStringLiteral("%1/cgi-bin/%2").arg(account.currentQuotaServer(), script);
  address.replace(QStringLiteral("derivud"), QStringLiteral("vudizuv"), Qt::CaseInsensitive);
  return address;
}

// The status is judged before the text. With a 2xx status "Y" is Accepted, "NO" with its 2
// characters is NotConfigured and "NOT ALLOWED" with 11 is Refused. The "N" is case-sensitive and
// may stand anywhere; an empty body holds none and is Accepted.
SnapshotAnswer judgeSnapshotReply(const QString& reply, int statusCode, bool transportFailed) {
  if (transportFailed || statusCode < 200 || statusCode > 299) return SnapshotAnswer::Failed;
  if (!reply.contains(u'N')) return SnapshotAnswer::Accepted;
  return reply.size() < 6 ? SnapshotAnswer::NotConfigured : SnapshotAnswer::Refused;
}

// For "/BackUp_nightly.3_t42/docs" the rest after the dot is "3_t42", the underscore is at 1 and
// the result is "3". The text is not checked to be digits.
QString snapshotNumber(const QString& path) {
  const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
  if (components.isEmpty() || !components.first().startsWith(kSnapshotComponent)) return {};
  const QString rest = components.first().mid(kSnapshotComponent.size());
  const qsizetype underscore = rest.indexOf(u'_');
  // Covers both a missing underscore (-1) and an empty number (0), as in "BackUp_nightly._t42".
  if (underscore <= 0) return {};
  return rest.left(underscore);
}

RestorePaths reConstructFilesForSnapshot(const QStringList& paths, const SessionAccount& account) {
  RestorePaths result;
  QStringList appended;
  for (const QString& path : paths) {
    // A snapshot component further down the path yields no number, so such a path stays in the
    // list as an ordinary one.
    const QString number = path.contains(kSnapshotComponent) ? snapshotNumber(path) : QString();
    if (number.isEmpty()) {
      result.paths << path;
      continue;
    }
    result.hadSnapshotPath = true;
    // The two side lists hold each path once, while `paths` keeps repeated selections.
    if (!result.snapshotPaths.contains(path)) result.snapshotPaths << path;
    QStringList components = path.split(u'/');
    // Index 0 is the empty text before the leading "/", so index 1 is the snapshot folder.
    // "/BackUp_nightly.3_ann/docs/a.txt" leaves "/docs/a.txt" and becomes "3/docs/a.txt".
    components.removeAt(1);
    const QString numbered = number + components.join(u'/');
    if (!result.numberedPaths.contains(numbered)) result.numberedPaths << numbered;
    const QString transferPath =
        rewriteSnapshotComponents(path, account.currentVudizuvUserName(), account.currentTransferLogin());
    // The lookup needs the transfer user's spelling, not the login name the tree shows. Only
    // directories are recorded under the new path.
    if (KVUtility::isRemoteDirectory(transferPath)) KVUtility::setRemoteDirectoryState(kDirectory, numbered);
    appended << numbered;
  }
  result.paths << appended;
  return result;
}

void replaceSnapshotFolderWithVudizuvUsername(QVariantList& entries, bool insideSnapshot,
                                              const SessionAccount& account) {
  const QString transferUser = account.currentTransferLogin();
  const QString loginName = account.currentVudizuvUserName();
  for (QVariant& value : entries) {
    const QVariantMap entry = value.toMap();
    const QString oldName = entry.value(kFilePath).toString();
    // In a root listing ordinary entries are passed over and keep all their fields, "Version"
    // included.
    if (!insideSnapshot && !oldName.startsWith(kSnapshotPrefix)) continue;
    QString newName = oldName;
    // The guard matters for the same reason as in rewriteSnapshotComponents: an empty search text
    // would match everywhere.
    if (!transferUser.isEmpty()) newName.replace(transferUser, loginName);
    QVariantMap rewritten;
    rewritten.insert(kFilePath, newName);
    rewritten.insert(kFileSize, entry.value(kFileSize));
    rewritten.insert(kFileModificationDate, entry.value(kFileModificationDate));
    value = rewritten;
    // The state is read under the old name before it is written under the new one, so a folder
    // stays a folder after its renaming.
    const bool folder = KVUtility::isRemoteDirectory(u'/' + oldName);
    KVUtility::setRemoteDirectoryState(folder ? kDirectory : kNotDirectory, u'/' + newName);
  }
}

}  // namespace remoterequests
