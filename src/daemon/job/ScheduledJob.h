#pragma once
// One job as the due check hands it on to the launch and the run: whose it is, how it signs in,
// what it backs up, where it goes and when it must stop. The due check makes a new one for each
// item it takes up (a continuous pass makes its own); what it learns while checking the account
// (the servers) goes into it, and once it is handed on the steps after only read it.
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct ScheduledJob {
  // The item taken up (status 1); none for a continuous pass.
  std::optional<VudizuvScheduleItem> item;
  QDateTime scheduledAt;  // the item's time and frequency as it was taken up
  QString frequency;

  // The first brand's account name and the transfer login.
  QString account, login;
  // The transfer server, "login@host::derivud" as the tool takes it, and the quota server.
  QString serverName, userAtServer, quotaServerName;
  // Unscrambled: it goes only into the children's environments and the service's requests.
  QString password;
  bool tav = false;  // the account uses the TAV tool

  // The backup-set file of the item (a continuous pass brings its paths to the run itself).
  QString backupSetFile;
  // The session log the job writes.
  QString sessionFile;
  // Where the files go on the account: this Mac's folder with multiple-Mac backup, else "/".
  QString destination = QStringLiteral("/");
  // The account's cut-off time, when it has one switched on.
  bool cutOffEnabled = false;
  QDateTime cutOff;
};
