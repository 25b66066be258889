// The demo store: a classic account with two machine folders and nightly snapshots, a
// second-brand classic account with a sub-account root, several machines, versions, snapshots
// switched on and a queued web-management request for this computer, a TAV account with the
// default key and one with a private key. Seeded once, into an empty store.
#include "Service.h"
#include "WebState.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSysInfo>

namespace standin {

void seedDemo(Service& service) {
  Store& store = service.store();
  if (!store.accounts().isEmpty()) return;
  const qint64 day = 86400;
  const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC).toSecsSinceEpoch();
  QString error;

  Account classic;
  classic.login = QStringLiteral("classic.demo");
  classic.password = QStringLiteral("classic123");
  classic.type = QStringLiteral("KVWIN");
  classic.quota = qint64(5) << 30;
  classic.emails = {QStringLiteral("classic@demo.test")};
  classic.contacts = {QStringLiteral("ann@x.test"), QStringLiteral("bob@y.test")};
  classic.created = QDateTime(QDate(2009, 11, 2), QTime(9, 0), Qt::UTC);
  store.createAccount(classic, &error);
  store.seedFile(classic.login, QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Documents/notes.txt"),
                 "Notes kept on the stand-in service.\n", base, &error);
  store.seedFile(classic.login, QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Documents/report.txt"), "First draft.\n",
                 base, &error);
  store.takeSnapshot(classic.login);
  store.seedFile(classic.login, QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Documents/report.txt"),
                 "Second draft, longer than the first.\n", base + day, &error);
  store.takeSnapshot(classic.login);
  store.seedFile(classic.login, QStringLiteral("/JOHNSMAC2_MAC/Users/john/Pictures/beach trip+friends.jpg"),
                 QByteArray(2048, 'j'), base, &error);

  Account second;
  second.login = QStringLiteral("derivud.demo");
  second.password = QStringLiteral("derivud123");
  second.brand = QStringLiteral("derivud");
  second.type = QStringLiteral("KVWIN");
  second.plan = QStringLiteral("Business");
  second.quota = qint64(2) << 30;
  second.emails = {QStringLiteral("derivud@demo.test")};
  // A classic account from the months when new classic accounts were opened: the client's
  // account-type test (the creation date the user-status script answers) takes an account
  // created from 25 October 2010 on for a storage account, which a classic account is not.
  second.created = QDateTime(QDate(2010, 8, 16), QTime(9, 0), Qt::UTC);
  store.createAccount(second, &error);
  // Older machines use the upper-case "_MAC" names, newer ones the cleaned name.
  const QString team = QStringLiteral("/team1");
  store.seedFile(second.login, team + QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Budget 2024.xls"), "v1\n", base,
                 &error);
  store.seedFile(second.login, team + QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Budget 2024.xls"), "v2, revised\n",
                 base + day, &error);
  store.seedFile(second.login, team + QStringLiteral("/OfficeMacBook/Documents/Minutes & Notes.txt"), "Minutes.\n",
                 base, &error);
  store.seedFile(second.login, team + QStringLiteral("/OfficeMacBook/Documents/.hidden-settings"), "x\n", base, &error);
  store.takeSnapshot(second.login);
  store.seedFile(second.login, team + QStringLiteral("/OfficeMacBook/Documents/Minutes & Notes.txt"),
                 "Minutes, amended.\n", base + 2 * day, &error);
  service.web().setSubaccountRoot(second.login, team.mid(1));
  service.web().setSnapshotsEnabled(second.login, true);
  // The agent names this computer "<letters and digits of its name>__MAC".
  const QString host =
      QSysInfo::machineHostName().remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]"))) + QStringLiteral("__MAC");
  service.web().queueRequest(second.login, host,
                             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST><COMMAND>GET_BACKUPSET"
                                            "</COMMAND></REQUEST>"));

  Account tav;
  tav.login = QStringLiteral("tav.demo");
  tav.password = QStringLiteral("tav123");
  tav.type = QStringLiteral("KVSYNC");
  tav.emails = {QStringLiteral("tav@demo.test")};
  tav.created = QDateTime(QDate(2012, 1, 10), QTime(8, 0), Qt::UTC);
  store.createAccount(tav, &error);
  store.seedFile(tav.login, QStringLiteral("/StudiosiMac/Documents/a.txt"), "Hello from the TAV demo.\n", base, &error);
  store.seedFile(tav.login, QStringLiteral("/StudiosiMac/Documents/a.txt"), "Hello again, second version.\n",
                 base + day, &error);
  // A file in the trash, to put back or purge.
  store.seedFile(tav.login, QStringLiteral("/StudiosiMac/Documents/old-notes.txt"), "Notes moved to the trash.\n", base,
                 &error);
  store.trashItems(tav.login, {QStringLiteral("/StudiosiMac/Documents/old-notes.txt")}, false);

  Account keyed = tav;
  keyed.login = QStringLiteral("tav.private");
  keyed.emails = {QStringLiteral("private@demo.test")};
  keyed.enctype = QStringLiteral("PRIVATE");
  keyed.privateKey = QStringLiteral("demo-private-key");
  store.createAccount(keyed, &error);
  store.seedFile(keyed.login, QStringLiteral("/StudiosiMac/Private/secret.txt"), "Encrypted at rest.\n", base, &error);
}

}  // namespace standin
