#pragma once
// What the remote views ask of the backup-set sizes side: the 20-second look for a changed backup
// set (with the quota view's refresh) and the storage service's folder size through the tool.
// The remote service's own implementation forwards to the controller's backup set
// (session::BackupSet); tests install doubles.
#include <QString>

namespace session {

class BackupSetSizes {
 public:
  virtual ~BackupSetSizes() = default;
  virtual void pollBackupSetChange() = 0;
  // The size in bytes and the file count of a remote folder of a storage-service account, as
  // texts: "-2" as the size when the account is under maintenance, "-1" on any other failure.
  virtual void getRemoteFolderSize(const QString& folder, QString* size, QString* fileCount) = 0;
};

}  // namespace session
