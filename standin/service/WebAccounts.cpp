/*
 * Resolves what a web script receives, credentials and server paths, to an account and a place on
 * disk. signIn() and accountNamed() look users up in the store, while diskPathOf() decides between
 * the current files and a numbered snapshot folder. snapshotsOf() and diskPathOf() share the
 * layout given by snapshotsFolder(), one subfolder per snapshot number.
 */
#include "WebAccounts.h"

#include "Escaping.h"
#include "Service.h"
#include "WebState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace standin {
namespace {

QString snapshotsFolder(const Store& store, const QString& login) {
  return store.root() + QStringLiteral("/accounts/") + login + QStringLiteral("/snapshots");
}

}  // namespace

QString decodeCredential(const QByteArray& field) { return decodeEscaped(field); }

// Undoes the sender's steps in reverse: the percent escapes come off first, then the character
// replacements. Normalising comes last so that it works on the real path.
QString decodeServerPath(const QByteArray& field) { return normalisePath(undoMac(decodeEscaped(field))); }

std::optional<Account> signIn(const Store& store, const QString& user, const QString& password) {
  if (auto a = store.account(user); a && a->password == password) return a;
  // Reached also when the login exists but its password differs, since the name may be a transfer
  // user too. Both values must come from the same account.
  for (const Account& a : store.accounts())
    if (a.effectiveTransferUser() == user && a.effectiveTransferPassword() == password) return a;
  return std::nullopt;
}

std::optional<Account> accountNamed(const Store& store, const QString& user) {
  if (auto a = store.account(user)) return a;
  return store.accountByTransferUser(user);
}

QByteArray serverRoot(const Account& account) {
  return "/srv/derivud/data/" + account.effectiveTransferUser().toUtf8();
}

// Snapshot 3 of transfer user "u1" gives "BackUp_nightly.3_u1". The pattern in diskPathOf() takes
// this name apart again, so the two must change together.
QString snapshotFolderName(const Account& account, int snapshot) {
  return QStringLiteral("BackUp_nightly.%1_%2").arg(snapshot).arg(account.effectiveTransferUser());
}

QList<SnapshotInfo> snapshotsOf(const Store& store, const Account& account) {
  QList<SnapshotInfo> out;
  const QDir dir(snapshotsFolder(store, account.login));
  for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int n = info.fileName().toInt(&ok);
    // Folders not named by a positive number are ignored; 0 stands for the current files in
    // DiskPath. The modification time serves where the file system records no creation time.
    if (ok && n > 0)
      out.append({n, info.birthTime().isValid() ? info.birthTime().toSecsSinceEpoch()
                                                : info.lastModified().toSecsSinceEpoch()});
  }
  // By number, because a listing by name would put "10" before "2".
  std::sort(out.begin(), out.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.number < b.number; });
  return out;
}

DiskPath diskPathOf(Service& service, const Account& account, const QString& serverPath) {
  // "/BackUp_nightly.3_u1/docs/a.txt" captures "3", "u1" and "/docs/a.txt"; the last part is empty
  // for the snapshot folder itself.
  static const QRegularExpression snapshot(QStringLiteral("^/BackUp_nightly\\.(\\d+)_([^/]+)(/.*)?$"));
  const auto m = snapshot.match(serverPath);
  if (!m.hasMatch()) {
    if (!Store::isSafePath(serverPath)) return {};
    return {QFile::encodeName(service.store().localPath(account.login, Area::Files, serverPath)), 0};
  }
  const int n = m.captured(1).toInt();
  const QString rest = m.captured(3);
  const QString folder = snapshotsFolder(service.store(), account.login) + u'/' + QString::number(n);
  // The name must carry this account's own transfer user. Just the snapshot folder has to exist
  // here; the path below it is checked for form, not presence.
  if (m.captured(2) != account.effectiveTransferUser() || !service.web().snapshotsEnabled(account.login) ||
      !QFileInfo(folder).isDir() || (!rest.isEmpty() && !Store::isSafePath(rest)))
    return {};
  return {QFile::encodeName(folder + rest), n};
}

QByteArray scriptTime(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

}  // namespace standin
