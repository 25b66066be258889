#pragma once
// "GET_BACKUPSET" and "SET_BACKUPSET": the account's backup set (a property-list array of local
// paths) and its check list (local path -> "1" selected, "-1" partly selected, "0" not), the two
// files of the main application's local side. After a change the agent posts the distributed
// notification named by "WMNotificationName", on which the main application reloads them.
// SET_BACKUPSET answers "SUCCESS" or "FAILED", followed, when items were left out, by ":" and
// what was left out and why; a set of which every item was left out is not written (the
// account's set stays) and is answered "FAILED:" with the reason.
#include "agent/WMCommand.h"
#include "common/run/ExclusionRules.h"

#include <QHash>
#include <QStringList>

// What a backup set sent from the web site may hold: what the window lets the user choose. An
// entry is left out when it is a system item the window never shows, when the account's default,
// user or partial-name exclusions or the hidden-items switch (the main application's
// preferences, as the runs read them) leave it out, when this user cannot read it, or when it is
// a link that leads to any such place.
class BackupSetRules {
 public:
  BackupSetRules(run::ExclusionRules rules, QStringList volumes)
      : rules_(std::move(rules)), volumes_(std::move(volumes)) {}
  static BackupSetRules forAccount(const QString& preferencesFile, const QString& account);
  // Why `path` may not be in the set; empty when it may.
  QString refusal(const QString& path) const;

 private:
  QString refusalOf(const QString& path) const;
  run::ExclusionRules rules_;
  QStringList volumes_;
};

class WMBackupSet : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString postXmlData() override;

 private:
  QString backupSetList();
  QString writeBackupSetList();
};

class WMSessionList : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString postXmlData() override;

 private:
  QString xmlFormatForSessionList();
  QString xmlSessionFileData();
};

class WMCommandAlive : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString postXmlData() override;
};
