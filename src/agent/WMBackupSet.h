#pragma once
// "GET_BACKUPSET" and "SET_BACKUPSET": the account's backup set (a property-list array of local
// paths) and its check list (local path -> "1" selected, "-1" partly selected, "0" not), the two
// files of the main application's local side. After a change the agent posts the distributed
// notification named by "WMNotificationName", on which the main application reloads them.
#include "agent/WMCommand.h"

#include <QHash>
#include <QStringList>

class WMBackupSet : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString PostXMLData() override;

  // The check list after the backup set became `set`, as the local side would have ticked it;
  // may take entries out of `set` (a folder whose ticked entries were all left out).
  static void updateCheckList(QHash<QString, QString>& checkList, QStringList& set);

 private:
  QString BackupSetList();
  QString WriteBackupSetList();
};

class WMSessionList : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString PostXMLData() override;

 private:
  QString XMLFormateForSessionList();
  QString XMLSessionFileData();
};

class WMCommandAlive : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString PostXMLData() override;
};
