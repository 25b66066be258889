/*
 * Builds the surroundings of an end-to-end test and creates accounts in them. The member
 * initializers bring up the buses and fakes in declaration order before the constructor's body
 * runs. The body records the first part that failed, then edits the service's resource files so
 * that programs started afterwards read them.
 */
#include "ProgramWorld.h"

#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

namespace vztest {

ProgramWorld::ProgramWorld() {
  // The order matters: the notification server registers only once the parts before it are up.
  if (sessionBus.address().isEmpty())
    error_ = QStringLiteral("no session bus of the test's own");
  else if (!logind.isRunning())
    error_ = QStringLiteral("the fake logind did not start");
  else if (!standin.ok())
    error_ = standin.error();
  else if (!notifications.registerOnBus())
    error_ = QStringLiteral("the notification server's name is taken");
  if (!ok()) return;
  // The programs trust the service's test authority through their string table; the sign-in in
  // the test's own process through the trust list.
  const QString table = standin.service.resourceFolder() + QStringLiteral("/Localizable.plist");
  // The whole table is read and written back, so its other strings stay.
  QVariantMap strings = platform::plist::readDictionary(table);
  strings.insert(QStringLiteral("TrustedAuthorityFile"), StandinInstance::caFile());
  // A failed write makes ok() false, but the steps below still run.
  if (!platform::plist::writeFile(table, strings)) error_ = QStringLiteral("cannot write ") + table;
  platform::plist::writeFile(standin.service.resourceFolder() + QStringLiteral("/Info.plist"),
                             QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("9.8.7")}});
  common::addTrustedAuthorities(StandinInstance::caFile());
  resetStringTableForTesting();
}

ProgramWorld::~ProgramWorld() { resetStringTableForTesting(); }

// Both hosts are on loopback but use different listeners: mainHost the plain port, quotaHost the
// TLS one.
bool ProgramWorld::createTavAccount(const QString& login, const QString& password) {
  return standin.service.createAccount(
      {{"login", login},
       {"password", password},
       {"brand", "vudizuv"},
       {"type", "KVSYNC"},
       {"enctype", "DEFAULT"},
       {"configured", true},
       {"mainHost", QStringLiteral("127.0.0.1:%1").arg(standin.service.webPlainPort())},
       {"quotaHost", QStringLiteral("127.0.0.1:%1").arg(standin.service.webTlsPort())}});
}

// Differs from createTavAccount only in its type and its fixed creation time in 2009.
bool ProgramWorld::createClassicAccount(const QString& login, const QString& password) {
  return standin.service.createAccount(
      {{"login", login},
       {"password", password},
       {"brand", "vudizuv"},
       {"type", "KVWIN"},
       {"enctype", "DEFAULT"},
       {"configured", true},
       {"created", "2009-11-02T09:00:00Z"},
       {"mainHost", QStringLiteral("127.0.0.1:%1").arg(standin.service.webPlainPort())},
       {"quotaHost", QStringLiteral("127.0.0.1:%1").arg(standin.service.webTlsPort())}});
}

}  // namespace vztest
