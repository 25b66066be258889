#pragma once
// The result records that the transfer tool's output lines are parsed into (see KVSYNCParser).
// One line fills one record through `Data(value, key)`; records hold the texts as the tool wrote
// them and callers convert numbers themselves. A key a record does not have is ignored.
#include <QString>
#include <QStringView>

class DataHandler {
 public:
  virtual ~DataHandler() = default;
  // Empties every field.
  virtual void clearData() = 0;
  // Stores `value` in the field that `key` names; unknown keys are ignored.
  virtual void data(const QString& value, QStringView key) = 0;
};

// One progress line of a backup or restore run (column options 0 and 7).
class FileTransferData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& offSet() const { return offSet_; }
  const QString& fileSize() const { return fileSize_; }
  const QString& totalTransfer() const { return totalTransfer_; }
  const QString& totalSize() const { return totalSize_; }
  const QString& cumulativeSize() const { return cumulativeSize_; }
  const QString& percentage() const { return percentage_; }
  const QString& transferRate() const { return transferRate_; }
  const QString& remainingTime() const { return remainingTime_; }
  const QString& transferType() const { return transferType_; }
  const QString& file() const { return file_; }
  void setOffSet(QString v) { offSet_ = std::move(v); }
  void setFileSize(QString v) { fileSize_ = std::move(v); }
  void setTotalTransfer(QString v) { totalTransfer_ = std::move(v); }
  void setTotalSize(QString v) { totalSize_ = std::move(v); }
  void setCumulativeSize(QString v) { cumulativeSize_ = std::move(v); }
  void setPercentage(QString v) { percentage_ = std::move(v); }
  void setTransferRate(QString v) { transferRate_ = std::move(v); }
  void setRemainingTime(QString v) { remainingTime_ = std::move(v); }
  void setTransferType(QString v) { transferType_ = std::move(v); }
  void setFile(QString v) { file_ = std::move(v); }

 private:
  QString offSet_, fileSize_, totalTransfer_, totalSize_, cumulativeSize_, percentage_, transferRate_, remainingTime_,
      transferType_, file_;
};

// One search result, restore enumeration or Sync search line (options 1 and 8).
// Clearing keeps the permissions: a caller that reuses one record across lines of a form without
// permissions still sees the last ones it read.
class SearchData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& modifiedTime() const { return modifiedTime_; }
  const QString& fileSize() const { return fileSize_; }
  const QString& fileVersion() const { return fileVersion_; }
  const QString& inTrash() const { return inTrash_; }
  const QString& filePath() const { return filePath_; }
  const QString& permissions() const { return permissions_; }
  void setModifiedTime(QString v) { modifiedTime_ = std::move(v); }
  void setFileSize(QString v) { fileSize_ = std::move(v); }
  void setFileVersion(QString v) { fileVersion_ = std::move(v); }
  void setInTrash(QString v) { inTrash_ = std::move(v); }
  void setFilePath(QString v) { filePath_ = std::move(v); }
  void setPermissions(QString v) { permissions_ = std::move(v); }

 private:
  QString modifiedTime_, fileSize_, fileVersion_, inTrash_, filePath_, permissions_;
};

// One entry of a TAV folder listing (option 2). The attribute form of the listing names its
// fields "restype", "lmd", "resname" and "ver"; the bracket form "perm", "mod_time", "fname" and
// "file_ver". Both fill the same fields.
class RemoteListingData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& permissions() const { return permissions_; }
  const QString& fileSize() const { return fileSize_; }
  const QString& version() const { return version_; }
  const QString& modifiedDateTime() const { return modifiedDateTime_; }
  const QString& fileName() const { return fileName_; }
  void setPermissions(QString v) { permissions_ = std::move(v); }
  void setFileSize(QString v) { fileSize_ = std::move(v); }
  void setVersion(QString v) { version_ = std::move(v); }
  void setModifiedDateTime(QString v) { modifiedDateTime_ = std::move(v); }
  void setFileName(QString v) { fileName_ = std::move(v); }

 private:
  QString permissions_, fileSize_, version_, modifiedDateTime_, fileName_;
};

// One stored version of a file (option 3). The parser fills LMD, version and the size in bytes;
// fileName, size (the display text) and versionID are the caller's.
class VersionData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& fileName() const { return fileName_; }
  const QString& lmd() const { return lmd_; }
  const QString& size() const { return size_; }
  const QString& version() const { return version_; }
  int versionID() const { return versionID_; }
  double sizeInBytes() const { return sizeInBytes_; }
  void setFileName(QString v) { fileName_ = std::move(v); }
  void setLMD(QString v) { lmd_ = std::move(v); }
  void setSize(QString v) { size_ = std::move(v); }
  void setVersion(QString v) { version_ = std::move(v); }
  void setVersionID(int v) { versionID_ = v; }
  void setSizeInBytes(double v) { sizeInBytes_ = v; }

 private:
  QString fileName_, lmd_, size_, version_;
  int versionID_ = 0;
  double sizeInBytes_ = 0;
};

// One result line of a deletion, empty-trash or put-back (option 4).
class DeleteHandlerData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& operationStatus() const { return operationStatus_; }
  const QString& fileName() const { return fileName_; }
  const QString& totalItemsDeleted() const { return totalItemsDeleted_; }
  void setOperationStatus(QString v) { operationStatus_ = std::move(v); }
  void setFileName(QString v) { fileName_ = std::move(v); }
  void setTotalItemsDeleted(QString v) { totalItemsDeleted_ = std::move(v); }

 private:
  QString operationStatus_, fileName_, totalItemsDeleted_;
};

// The account's used quota and file count (option 5).
class QuotaHandlerData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& usedQuota() const { return usedQuota_; }
  const QString& totalFilesCount() const { return totalFilesCount_; }
  void setUsedQuota(QString v) { usedQuota_ = std::move(v); }
  void setTotalFilesCount(QString v) { totalFilesCount_ = std::move(v); }

 private:
  QString usedQuota_, totalFilesCount_;
};

// The size and file count of a remote folder (option 6).
class FolderSizeData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& folderSize() const { return folderSize_; }
  const QString& totalFilesCount() const { return totalFilesCount_; }
  void setFolderSize(QString v) { folderSize_ = std::move(v); }
  void setTotalFilesCount(QString v) { totalFilesCount_ = std::move(v); }

 private:
  QString folderSize_, totalFilesCount_;
};

// The measured upload or download rate of the bandwidth test (attribute form only).
class FileTransferRateData : public DataHandler {
 public:
  void clearData() override;
  void data(const QString& value, QStringView key) override;

  const QString& fileTransferType() const { return fileTransferType_; }
  const QString& fileTransferRate() const { return fileTransferRate_; }
  void setFileTransferType(QString v) { fileTransferType_ = std::move(v); }
  void setFileTransferRate(QString v) { fileTransferRate_ = std::move(v); }

 private:
  QString fileTransferType_, fileTransferRate_;
};
