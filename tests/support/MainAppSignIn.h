#pragma once
// A sign-in as the user makes it: the main application's controller and login window run in
// the test's process (offscreen), the name and password are typed and Connect clicked, and the
// application writes its sign-in files (the last user's and the account's login details, the
// account's markers, its database details for the daemon) with its own writers; the backup set
// is written by the application's writer too. The application is closed again before the call returns, so the programs
// started afterwards find what a real sign-in leaves behind.
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vztest {

struct SignedInAccount {
  QString vudizuvUserName, derivudUserName, encryptedPassword, userAtServer, server, quotaServer, ssl;
  QString backupSetFile;
  bool tav = false;
};

// Needs the state root and the resource folder in place (ProgramWorld). Nothing when the sign-in
// failed; `error` then holds the alerts it showed.
std::optional<SignedInAccount> signInThroughMainApplication(const QString& user, const QString& password,
                                                            const QStringList& backupSet, QString* error = nullptr);

// A backup item of the account as the schedules window makes it, at `time`.
VudizuvScheduleItem scheduleItemFor(const SignedInAccount& account, const QDateTime& time,
                                    int frequency = VudizuvScheduleItem::Daily);

}  // namespace vztest
