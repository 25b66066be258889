// Classic deletion, permanent (no trash): the batch script (path1 ... pathN) and the single one.
// Every removed file gives "unlink <root>/<path>", every removed folder "Successfully deleted
// <root>/<path>", a missing item "Error: <path> No such file or directory".
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"

namespace standin {
namespace {

// Refuses the root, a path diskPathOf places in a snapshot and names starting with
// "/BackUp_nightly." before the store is touched. Otherwise removePermanently fills both lists,
// which become the answer's lines, files before folders. Failures come back as text too, so a
// batch carries on with its next path.
QByteArray deleteOne(Service& service, const Account& account, const QString& path) {
  const QByteArray root = serverRoot(account);
  if (path == QLatin1String("/") || diskPathOf(service, account, path).snapshot > 0 ||
      path.startsWith(QLatin1String("/BackUp_nightly.")))
    return "Error: " + path.toUtf8() + " Permission denied\n";
  QStringList files, folders;
  if (!service.store().removePermanently(account.login, path, &files, &folders))
    return "Error: " + path.toUtf8() + " No such file or directory\n";
  QByteArray out;
  for (const QString& f : files) out += "unlink " + root + '/' + f.toUtf8() + '\n';
  for (const QString& f : folders) out += "Successfully deleted " + root + '/' + f.toUtf8() + '\n';
  return out;
}

// "user=<u>&password=<pw>&path1=<p1>&path2=<p2>...": the paths are escaped, so "&path<k>="
// only ever separates them.
Reply deleteBatch(Service& service, const Request& r) {
  // The false takes the first "&path1=" after the password instead of the last; all later paths
  // stay in f[2].
  const auto f = splitByKeys(r.query, {"user=", "&password=", "&path1="}, false);
  if (f.isEmpty()) return Reply::text(QStringLiteral("Invalid account.\n"));
  const auto account = signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid account.\n"));
  QList<QByteArray> paths;
  QByteArray rest = f[2];
  // Cuts in number order and stops at the first number missing. With f[2] = "/a&path2=/b", k = 2
  // stores "/a" and leaves "/b"; k = 3 finds nothing, so "/b" is appended after the loop.
  for (int k = 2;; ++k) {
    const QByteArray marker = "&path" + QByteArray::number(k) + '=';
    const qsizetype at = rest.indexOf(marker);
    if (at < 0) break;
    paths.append(rest.left(at));
    rest = rest.mid(at + marker.size());
  }
  paths.append(rest);
  QByteArray out;
  for (const QByteArray& p : paths) out += deleteOne(service, *account, decodeServerPath(p));
  return Reply{200, out};
}

// Here the last "&path=" separates (the default of splitByKeys), so a password holding that text
// stays whole. The status is 200 even when the text reports an error.
Reply deleteSingle(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&password=", "&path="});
  if (f.isEmpty()) return Reply::text(QStringLiteral("Invalid account.\n"));
  const auto account = signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid account.\n"));
  return Reply{200, deleteOne(service, *account, decodeServerPath(f[2]))};
}

}  // namespace

// The handlers keep a reference to the service, so it must outlive its routes.
void registerDeletion(Service& service) {
  for (const char* path : {"/cgi-bin/delete_mac_long_1206.cgi", "/cgi-bin/delete_mac_1206.cgi"})
    service.routeWeb("GET", QString::fromLatin1(path),
                     [&service](const Request& r) { return deleteBatch(service, r); });
  for (const char* path : {"/cgi-bin/delete_long.cgi", "/cgi-bin/delete.cgi"})
    service.routeWeb("GET", QString::fromLatin1(path),
                     [&service](const Request& r) { return deleteSingle(service, r); });
}

}  // namespace standin
