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
  virtual void ClearData() = 0;
  // Stores `value` in the field that `key` names; unknown keys are ignored.
  virtual void Data(const QString& value, QStringView key) = 0;
};

// One progress line of a backup or restore run (column options 0 and 7).
class FileTransferData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& OffSet() const { return mOffSet; }
  const QString& FileSize() const { return mFileSize; }
  const QString& TotalTransfer() const { return mTotalTransfer; }
  const QString& TotalSize() const { return mTotalSize; }
  const QString& CumalativeSize() const { return mCumalativeSize; }
  const QString& Percentage() const { return mPercentage; }
  const QString& TransferRate() const { return mTransferRate; }
  const QString& RemainingTime() const { return mRemainingTime; }
  const QString& TransferType() const { return mTransferType; }
  const QString& File() const { return mFile; }
  void setOffSet(QString v) { mOffSet = std::move(v); }
  void setFileSize(QString v) { mFileSize = std::move(v); }
  void setTotalTransfer(QString v) { mTotalTransfer = std::move(v); }
  void setTotalSize(QString v) { mTotalSize = std::move(v); }
  void setCumalativeSize(QString v) { mCumalativeSize = std::move(v); }
  void setPercentage(QString v) { mPercentage = std::move(v); }
  void setTransferRate(QString v) { mTransferRate = std::move(v); }
  void setRemainingTime(QString v) { mRemainingTime = std::move(v); }
  void setTransferType(QString v) { mTransferType = std::move(v); }
  void setFile(QString v) { mFile = std::move(v); }

 private:
  QString mOffSet, mFileSize, mTotalTransfer, mTotalSize, mCumalativeSize, mPercentage,
      mTransferRate, mRemainingTime, mTransferType, mFile;
};

// One search result, restore enumeration or Sync search line (options 1 and 8).
// Clearing keeps the permissions: a caller that reuses one record across lines of a form without
// permissions still sees the last ones it read.
class SearchData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& ModifiedTime() const { return mModifiedTime; }
  const QString& FileSize() const { return mFileSize; }
  const QString& FileVersion() const { return mFileVersion; }
  const QString& InTrash() const { return mInTrash; }
  const QString& FilePath() const { return mFilePath; }
  const QString& Permissions() const { return mPremissions; }
  void setModifiedTime(QString v) { mModifiedTime = std::move(v); }
  void setFileSize(QString v) { mFileSize = std::move(v); }
  void setFileVersion(QString v) { mFileVersion = std::move(v); }
  void setInTrash(QString v) { mInTrash = std::move(v); }
  void setFilePath(QString v) { mFilePath = std::move(v); }
  void setPermissions(QString v) { mPremissions = std::move(v); }

 private:
  QString mModifiedTime, mFileSize, mFileVersion, mInTrash, mFilePath, mPremissions;
};

// One entry of a TAV folder listing (option 2). The attribute form of the listing names its
// fields "restype", "lmd", "resname" and "ver"; the bracket form "perm", "mod_time", "fname" and
// "file_ver". Both fill the same fields.
class RemoteListingData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& Permissions() const { return mPremissions; }
  const QString& FileSize() const { return mFileSize; }
  const QString& Version() const { return mVersion; }
  const QString& ModifiedDateTime() const { return mModifiedDateTime; }
  const QString& FileName() const { return mFileName; }
  void setPermissions(QString v) { mPremissions = std::move(v); }
  void setFileSize(QString v) { mFileSize = std::move(v); }
  void setVersion(QString v) { mVersion = std::move(v); }
  void setModifiedDateTime(QString v) { mModifiedDateTime = std::move(v); }
  void setFileName(QString v) { mFileName = std::move(v); }

 private:
  QString mPremissions, mFileSize, mVersion, mModifiedDateTime, mFileName;
};

// One stored version of a file (option 3). The parser fills LMD, version and the size in bytes;
// fileName, size (the display text) and versionID are the caller's.
class VersionData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& fileName() const { return fileName_; }
  const QString& LMD() const { return LMD_; }
  const QString& size() const { return size_; }
  const QString& version() const { return version_; }
  int versionID() const { return versionID_; }
  double SizeinBytes() const { return mSizeinBytes; }
  void setFileName(QString v) { fileName_ = std::move(v); }
  void setLMD(QString v) { LMD_ = std::move(v); }
  void setSize(QString v) { size_ = std::move(v); }
  void setVersion(QString v) { version_ = std::move(v); }
  void setVersionID(int v) { versionID_ = v; }
  void setSizeinBytes(double v) { mSizeinBytes = v; }

 private:
  QString fileName_, LMD_, size_, version_;
  int versionID_ = 0;
  double mSizeinBytes = 0;
};

// One result line of a deletion, empty-trash or put-back (option 4).
class DeleteHandlerData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& operationStatus() const { return mOperationStatus; }
  const QString& fileName() const { return mFileName; }
  const QString& totalItemsDeleted() const { return mTotalItemsDeleted; }
  void setOperationStatus(QString v) { mOperationStatus = std::move(v); }
  void setFileName(QString v) { mFileName = std::move(v); }
  void setTotalItemsDeleted(QString v) { mTotalItemsDeleted = std::move(v); }

 private:
  QString mOperationStatus, mFileName, mTotalItemsDeleted;
};

// The account's used quota and file count (option 5).
class QuotaHandlerData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& usedQuota() const { return mUsedQuota; }
  const QString& totalFilesCount() const { return mTotalFilesCount; }
  void setUsedQuota(QString v) { mUsedQuota = std::move(v); }
  void setTotalFilesCount(QString v) { mTotalFilesCount = std::move(v); }

 private:
  QString mUsedQuota, mTotalFilesCount;
};

// The size and file count of a remote folder (option 6).
class FolderSizeData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& folderSize() const { return mFolderSize; }
  const QString& totalFilesCount() const { return mTotalFilesCount; }
  void setFolderSize(QString v) { mFolderSize = std::move(v); }
  void setTotalFilesCount(QString v) { mTotalFilesCount = std::move(v); }

 private:
  QString mFolderSize, mTotalFilesCount;
};

// The measured upload or download rate of the bandwidth test (attribute form only).
class FileTransferRateData : public DataHandler {
 public:
  void ClearData() override;
  void Data(const QString& value, QStringView key) override;

  const QString& FileTransferType() const { return mFileTransferType; }
  const QString& FileTransferRate() const { return mFileTransferRate; }
  void setFileTransferType(QString v) { mFileTransferType = std::move(v); }
  void setFileTransferRate(QString v) { mFileTransferRate = std::move(v); }

 private:
  QString mFileTransferType, mFileTransferRate;
};
