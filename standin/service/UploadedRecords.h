#pragma once
// Session records and machine details the client uploads with the tool into
// "/backup_restore_logs_do_not_delete/<F>/": day files of records and "<F>.xml". They are read as
// decoded events for the control API. A file is read again when its size or time changes, and
// its new events replace the earlier ones (a day file grows by whole rewrites).
#include <QJsonArray>
#include <QMap>
#include <QString>

namespace standin {

class Store;

class UploadedRecords {
 public:
  explicit UploadedRecords(Store& store) : store_(store) {}

  // Events of every uploaded file now in the store: "session-record" (login, file, machineFolder,
  // DateTime, uname, status, content as a list, optype, lpath), "machine-details" (login, file,
  // machineFolder, QuotaSize, FileCount, LastBackup), "upload-unreadable" (login, file, error).
  QJsonArray events();

 private:
  struct Parsed {
    QString stamp;
    QJsonArray events;
  };
  Store& store_;
  QMap<QString, Parsed> files_;  // "<login>|<server path>"
};

}  // namespace standin
