// The demo store: a classic account with a machine folder and nightly snapshots, a TAV account
// with the default key and one with a private key. Seeded once, into an empty store.
#include "Service.h"

#include <QDateTime>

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
  store.seedFile(classic.login, QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Documents/report.txt"),
                 "First draft.\n", base, &error);
  store.takeSnapshot(classic.login);
  store.seedFile(classic.login, QStringLiteral("/STUDIOSIMAC_MAC/Users/demo/Documents/report.txt"),
                 "Second draft, longer than the first.\n", base + day, &error);
  store.takeSnapshot(classic.login);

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

  Account keyed = tav;
  keyed.login = QStringLiteral("tav.private");
  keyed.emails = {QStringLiteral("private@demo.test")};
  keyed.enctype = QStringLiteral("PRIVATE");
  keyed.privateKey = QStringLiteral("demo-private-key");
  store.createAccount(keyed, &error);
  store.seedFile(keyed.login, QStringLiteral("/StudiosiMac/Private/secret.txt"), "Encrypted at rest.\n", base, &error);
}

}  // namespace standin
