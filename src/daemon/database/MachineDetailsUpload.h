#pragma once
// The machine details the daemon sends after each upkeep pass: which computer this is, how much
// of the account its backups take, how many files that is and when it last backed up. A small
// XML file and a list file naming it are written into the account's session-upload folder of
// the machine, and the list is handed to the session-log upload, which puts the XML file under
// "/backup_restore_logs_do_not_delete/<machine folder>" on the server.
#include "daemon/database/DaemonLocalDatabase.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace daemonldb {

struct MachineDetails {
  QString sizeText;  // the size as the size texts show it ("1.5 MB")
  qint64 fileCount = 0;
  QString lastBackup;  // the text of "BackupTime.txt"
};

// The XML text, blanks exactly as the service reads it.
QString machineDetailsXml(const MachineDetails& details);
// The machine folder: the multiple-Mac folder while that is on, else the computer's folder name;
// a trailing "_MAC" cut off.
QString machineFolderName(bool multipleMacOn, const QString& multipleMacFolder, const QString& computerFolder);
// The size in KB of the rows below folder key `key` in the account's master, and their number.
double getRemoteFolderSizeFromLDB(const QString& ldbFolder, const QString& key, qint64* count, const QString& account);

class MachineDetailsUpload {
 public:
  struct Services {
    // The account's folder name of a computer name ("John's Mac" gives "JOHNSMAC_MAC").
    std::function<QString(const QString& computerName)> getRemoteFolderName;
    std::function<QString()> computerName;
    // The guard file: files are written but nothing is uploaded while it exists.
    std::function<bool()> isMagicFileExists;
    std::function<bool(const QString& account)> isDefaultKey;
    // Hands the details ("Seesion file", "Server Path", "Relative Path") to the session-log
    // upload, the upload's fields set (`tav`: the account's kind).
    std::function<void(const QString& account, const QString& password, const QString& serverIP, bool tav,
                       bool defaultKey, const QVariantMap& details)>
        upload;
    // Only the second brand's accounts have a sub-account root in front of their keys.
    bool secondBrand = false;
  };

  MachineDetailsUpload(DaemonLocalDatabase& database, Services services, Trace trace = {});

  // The whole step for `account`; true when the files were written.
  bool systemInfoUpdate(const QString& account);

 private:
  DaemonLocalDatabase& database_;
  Services services_;
  Trace trace_;
};

}  // namespace daemonldb
