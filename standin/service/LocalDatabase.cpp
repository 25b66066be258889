// The server listing job of the local database rebuild: "filelist.ldb" is written at the account
// root in the "ls -lR" form the client reads, then renamed to "filelist_final.ldb"; the presence
// script reports the two files. The fault "not-ready:<n>" answers "no" to the next n polls.
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace standin {
namespace {

// Both are server paths inside the account's Files area, hence the leading slash.
const QString kWorkFile = QStringLiteral("/filelist.ldb");
const QString kFinalFile = QStringLiteral("/filelist_final.ldb");

// Keeps the whole stat result, because writeBlocks() needs mode, size, time and block count.
struct Item {
  QByteArray name;
  struct stat st {};
};

QList<Item> itemsOf(const QByteArray& local) {
  QList<Item> out;
  DIR* dir = ::opendir(local.constData());
  // An unreadable folder yields an empty list, so writeBlocks() still writes its heading with a
  // total of 0.
  if (!dir) return out;
  while (const dirent* d = ::readdir(dir)) {
    Item item{QByteArray(d->d_name)};
    if (item.name == "." || item.name == "..") continue;
    if (::fstatat(::dirfd(dir), d->d_name, &item.st, AT_SYMLINK_NOFOLLOW) == 0) out.append(item);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return out;
}

// One block per folder, the folder's own block before those of its sub-folders.
void writeBlocks(const QByteArray& local, const QByteArray& serverFolder, const QByteArray& root,
                 const QByteArray& owner, QByteArray* out) {
  QList<Item> items = itemsOf(local);
  // serverFolder is empty only in the call for the account root. The files left by an earlier
  // listing are hidden there, while a file of the same name in a sub-folder is still listed.
  if (serverFolder.isEmpty())
    items.removeIf([](const Item& i) { return i.name == "filelist.ldb" || i.name == "filelist_final.ldb"; });
  qint64 blocks = 0;
  // st_blocks counts units of 512 bytes; each item is rounded up to whole kilobytes: 8 units give
  // 4, 9 give 5.
  for (const Item& i : items) blocks += (qint64(i.st.st_blocks) + 1) / 2;
  // A blank line separates blocks; the output is empty only before the first one.
  if (!out->isEmpty()) *out += '\n';
  *out += root + serverFolder + ":\ntotal " + QByteArray::number(blocks) + '\n';
  for (const Item& i : items) {
    const bool folder = S_ISDIR(i.st.st_mode);
    // The time is formatted in UTC because the line below writes a fixed "+0000" offset after it.
    const QByteArray stamp = QDateTime::fromSecsSinceEpoch(i.st.st_mtim.tv_sec, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 .toLatin1();
    *out += (folder ? "drwxr-xr-x 2 " : "-rw-r--r-- 1 ") + owner + " users " +
            QByteArray::number(folder ? 4096 : qint64(i.st.st_size)) + ' ' + stamp + " +0000 " + i.name + '\n';
  }
  // A second pass, so that all lines of this folder are out before any sub-folder starts. With
  // folders a, a/c and b the blocks come as root, a, a/c, b.
  for (const Item& i : items)
    if (S_ISDIR(i.st.st_mode)) writeBlocks(local + '/' + i.name, serverFolder + '/' + i.name, root, owner, out);
}

// The whole job runs inside this one request: when "Listing started" is sent, the final file is
// already in place, and the polls that follow only look for it.
Reply startListing(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&passwd="});
  const auto account =
      f.isEmpty() ? std::nullopt : signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid account."));
  Store& store = service.store();
  QByteArray listing;
  // The text is built in memory first, so the old files are replaced only once the new listing is
  // complete. The empty server folder marks the account root.
  writeBlocks(QFile::encodeName(store.areaFolder(account->login, Area::Files)), QByteArray(), serverRoot(*account),
              account->effectiveTransferUser().toUtf8(), &listing);
  QStringList files, folders;
  // Both names are cleared before the new file is written and renamed. The two lists are only
  // there to satisfy the call and are not read afterwards.
  store.removePermanently(account->login, kWorkFile, &files, &folders);
  store.removePermanently(account->login, kFinalFile, &files, &folders);
  QString error;
  // The rename is tried only when the file was written; failure of either step answers 500.
  if (!store.seedFile(account->login, kWorkFile, listing, QDateTime::currentSecsSinceEpoch(), &error) ||
      store.rename(account->login, Area::Files, kWorkFile, kFinalFile) != Store::RenameResult::Done)
    return Reply::withStatus(500);
  return Reply::text(QStringLiteral("Listing started"));
}

// "num=2" asks for the final file, and any other number asks for the work file. The reply repeats
// the name asked about, followed by ":yes" or ":no".
Reply listingPresent(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&num="});
  const bool finished = !f.isEmpty() && f[1] == "2";
  const QString name = finished ? QStringLiteral("filelist_final") : QStringLiteral("filelist");
  const auto account = f.isEmpty() ? std::nullopt : accountNamed(service.store(), decodeCredential(f[0]));
  if (!account) return Reply::text(QStringLiteral("Invalid account."));
  bool present = false;
  // Service::dispatch() puts the action here after takeFault() has counted the use, so this code
  // only has to answer "no".
  if (r.fault != QLatin1String("not-ready")) {
    const Store& store = service.store();
    // The final file also satisfies a question about the work file, since startListing() has
    // renamed it before any poll can arrive. After a successful run both "filelist:yes" and
    // "filelist_final:yes" are given.
    present = store.stat(account->login, Area::Files, kFinalFile).has_value() ||
              (!finished && store.stat(account->login, Area::Files, kWorkFile).has_value());
  }
  return Reply::text(name + (present ? QStringLiteral(":yes") : QStringLiteral(":no")));
}

}  // namespace

void registerLocalDatabase(Service& service) {
  for (const char* path : {"/cgi-bin/localdb_list_files_server_long.cgi", "/cgi-bin/localdb_list_files_server.cgi"})
    service.routeWeb("GET", QString::fromLatin1(path),
                     [&service](const Request& r) { return startListing(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/ldb_file_present.cgi"),
                   [&service](const Request& r) { return listingPresent(service, r); });
}

}  // namespace standin
