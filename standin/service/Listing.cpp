// Classic listings: the list script (records joined by "||", hidden and service names included,
// snapshot folders at the root while snapshots are on), the folder size script and the
// sub-account root. Names are listed as the bytes they are stored under.
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"
#include "WebState.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace standin {
namespace {

// One listed item. Folders keep size 0, and list() builds entries of the same shape for snapshots
// that have no folder read from disk.
struct Entry {
  QByteArray name;
  qint64 size = 0;
  qint64 mtime = 0;
  bool folder = false;
};

// The entries of a folder on disk, by name; false when it is not a folder.
bool readFolder(const QByteArray& local, QList<Entry>* out) {
  DIR* dir = ::opendir(local.constData());
  if (!dir) return false;
  const int fd = ::dirfd(dir);
  while (const dirent* d = ::readdir(dir)) {
    const QByteArray name(d->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The lookup is relative to the open directory, so no path has to be joined. Symbolic links
    // are described themselves rather than followed, and an entry that vanished since readdir() is
    // skipped.
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool folder = S_ISDIR(st.st_mode);
    out->append({name, folder ? 0 : qint64(st.st_size), qint64(st.st_mtim.tv_sec), folder});
  }
  ::closedir(dir);
  // readdir() promises no order, so the entries are sorted by byte value: "B" comes before "a".
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// Bytes and files below a folder (or of one file).
void measure(const QByteArray& local, qint64* bytes, qint64* files) {
  // The totals are added to, not set, so the caller must start them at 0. Links are not followed:
  // a link counts as one file with its own size, and a link back to a parent cannot make the
  // recursion endless. A path that cannot be read adds nothing.
  struct stat st {};
  if (::lstat(local.constData(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    *bytes += st.st_size;
    ++*files;
    return;
  }
  QList<Entry> entries;
  if (!readFolder(local, &entries)) return;
  for (const Entry& e : entries) {
    if (e.folder)
      measure(local + '/' + e.name, bytes, files);
    else {
      *bytes += e.size;
      ++*files;
    }
  }
}

// For relpath "docs/a.txt" and 12 bytes the result is root, then "//docs/a.txt|12|<time>|100644".
// The relpath must have no leading slash, as the two slashes are added here.
QByteArray record(const QByteArray& root, const QByteArray& relpath, const Entry& e) {
  return root + "//" + relpath + '|' + QByteArray::number(e.size) + '|' + scriptTime(e.mtime) + '|' +
         (e.folder ? "40755" : "100644");
}

Reply list(Service& service, const Request& r) {
  const auto f = splitByKeys(r.body, {"user=", "&passwd=", "&path="});
  if (f.isEmpty()) return Reply::text(QStringLiteral("Invalid account."));
  const auto account = signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid account."));
  const QString path = decodeServerPath(f[2]);
  const DiskPath disk = diskPathOf(service, *account, path);
  QList<Entry> entries;
  if (disk.local.isEmpty() || !readFolder(disk.local, &entries)) return Reply::text(QStringLiteral("Invalid path."));
  // Snapshots appear only in the root listing. They are appended behind entries that are already
  // sorted, hence the second sort below.
  if (path == QLatin1String("/") && service.web().snapshotsEnabled(account->login)) {
    for (const SnapshotInfo& s : snapshotsOf(service.store(), *account))
      entries.append({snapshotFolderName(*account, s.number).toUtf8(), 0, s.taken, true});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
  // An empty folder is answered with a lone line break, which keeps it apart from the two error
  // texts.
  if (entries.isEmpty()) return Reply::text(QStringLiteral("\n"));

  const QByteArray root = serverRoot(*account);
  // The path "/docs/a" becomes "docs/a/", ready to stand before each name; the root gives an empty
  // prefix.
  const QByteArray parent = path == QLatin1String("/") ? QByteArray() : path.mid(1).toUtf8() + '/';
  QByteArray body;
  // The 64 bytes are an allowance for name, size, time and mode. A longer record only makes the
  // buffer grow.
  body.reserve(entries.size() * (root.size() + parent.size() + 64));
  for (const Entry& e : entries) {
    if (e.name.contains('|')) continue;  // a record cannot carry it
    // Testing the body rather than the loop position keeps a separator from leading the reply when
    // the first entry was skipped.
    if (!body.isEmpty()) body += "||";
    body += record(root, parent + e.name, e);
  }
  return Reply{200, body};
}

// Answers "<KB> <files>". Each failure, whether of the fields, the sign-in or the path, gives the
// same "-1".
Reply folderSize(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&pass=", "&path="});
  if (f.isEmpty()) return Reply::text(QStringLiteral("-1"));
  const auto account = signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("-1"));
  const DiskPath disk = diskPathOf(service, *account, decodeServerPath(f[2]));
  struct stat st {};
  if (disk.local.isEmpty() || ::lstat(disk.local.constData(), &st) != 0) return Reply::text(QStringLiteral("-1"));
  qint64 bytes = 0, files = 0;
  measure(disk.local, &bytes, &files);
  // Kilobytes are rounded up: 1 byte gives 1, 1024 bytes give 1, 1025 bytes give 2, and an empty
  // folder gives 0.
  return Reply::text(QStringLiteral("%1 %2").arg((bytes + 1023) / 1024).arg(files));
}

Reply subaccountRoot(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user="});
  const auto account = f.isEmpty() ? std::nullopt : service.store().account(decodeCredential(f[0]));
  if (!account) return Reply::text(QStringLiteral("Invalid account."));
  const QString sub = service.web().subaccountRoot(account->login);
  // Without a configured sub-account root the account's own server root is returned, with no slash
  // added.
  return Reply{200, serverRoot(*account) + (sub.isEmpty() ? QByteArray() : '/' + sub.toUtf8())};
}

}  // namespace

// The handlers hold the service by reference; they are stored in its own route table.
void registerListing(Service& service) {
  for (const char* path : {"/cgi-bin/list_files_mac_new_long.cgi", "/cgi-bin/list_files_mac_new.cgi"})
    service.routeWeb("POST", QString::fromLatin1(path), [&service](const Request& r) { return list(service, r); });
  for (const char* path : {"/cgi-bin/compute_size_long.cgi", "/cgi-bin/compute_size.cgi"})
    service.routeWeb("GET", QString::fromLatin1(path), [&service](const Request& r) { return folderSize(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/get_subaccount_rootpath.cgi"),
                   [&service](const Request& r) { return subaccountRoot(service, r); });
}

}  // namespace standin
