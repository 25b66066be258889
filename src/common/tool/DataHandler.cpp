#include "common/tool/DataHandler.h"

#include <QLocale>

namespace {

bool is(QStringView key, const char* name) { return key == QLatin1StringView(name); }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The number a text begins with, after leading blanks: "1234" 1234, "12.5kB" 12.5, "1e3" 1000;
// 0 when the text does not begin with a number.
double leadingDouble(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i].isSpace()) ++i;
  const qsizetype start = i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  const qsizetype digitsStart = i;
  while (i < n && isDigit(text[i])) ++i;
  bool any = i > digitsStart;
  if (i < n && text[i] == u'.') {
    const qsizetype fraction = ++i;
    while (i < n && isDigit(text[i])) ++i;
    any = any || i > fraction;
  }
  if (!any) return 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    const qsizetype exponent = j;
    while (j < n && isDigit(text[j])) ++j;
    if (j > exponent) i = j;
  }
  bool ok = false;
  const double value = QLocale::c().toDouble(QStringView(text).mid(start, i - start), &ok);
  return ok ? value : 0;
}

}  // namespace

void FileTransferData::ClearData() {
  mOffSet = mFileSize = mTotalTransfer = mTotalSize = mCumalativeSize = mPercentage =
      mTransferRate = mRemainingTime = mTransferType = mFile = QString();
}

void FileTransferData::Data(const QString& value, QStringView key) {
  if (is(key, "offset")) mOffSet = value;
  else if (is(key, "size")) mFileSize = value;
  else if (is(key, "tottrf_sz")) mTotalTransfer = value;
  else if (is(key, "tot_sz")) mTotalSize = value;
  else if (is(key, "cum_size")) mCumalativeSize = value;
  else if (is(key, "per")) mPercentage = value;
  else if (is(key, "rate_trf")) mTransferRate = value;
  else if (is(key, "remain_time")) mRemainingTime = value;
  else if (is(key, "trf_type")) mTransferType = value;
  else if (is(key, "fname")) mFile = value;
}

void SearchData::ClearData() {
  // The permissions are left as they were.
  mModifiedTime = mFileSize = mFileVersion = mInTrash = mFilePath = QString();
}

void SearchData::Data(const QString& value, QStringView key) {
  if (is(key, "perm")) mPremissions = value;
  else if (is(key, "mod_time")) mModifiedTime = value;
  else if (is(key, "size")) mFileSize = value;
  else if (is(key, "file_ver")) mFileVersion = value;
  else if (is(key, "in_trash")) mInTrash = value;
  else if (is(key, "fname")) mFilePath = value;
}

void RemoteListingData::ClearData() {
  mPremissions = mFileSize = mVersion = mModifiedDateTime = mFileName = QString();
}

void RemoteListingData::Data(const QString& value, QStringView key) {
  if (is(key, "perm") || is(key, "restype")) mPremissions = value;
  else if (is(key, "size")) mFileSize = value;
  else if (is(key, "file_ver") || is(key, "ver")) mVersion = value;
  else if (is(key, "mod_time") || is(key, "lmd")) mModifiedDateTime = value;
  else if (is(key, "fname") || is(key, "resname")) mFileName = value;
}

void VersionData::ClearData() {
  fileName_ = LMD_ = size_ = version_ = QString();
  versionID_ = 0;
  mSizeinBytes = 0;
}

void VersionData::Data(const QString& value, QStringView key) {
  if (is(key, "mod_time")) LMD_ = value;
  else if (is(key, "size")) mSizeinBytes = leadingDouble(value);
  else if (is(key, "ver")) version_ = value;
}

void DeleteHandlerData::ClearData() {
  mOperationStatus = mFileName = mTotalItemsDeleted = QString();
}

void DeleteHandlerData::Data(const QString& value, QStringView key) {
  if (is(key, "op")) mOperationStatus = value;
  else if (is(key, "fname")) mFileName = value;
  else if (is(key, "tot_items_deleted")) mTotalItemsDeleted = value;
}

void QuotaHandlerData::ClearData() { mUsedQuota = mTotalFilesCount = QString(); }

void QuotaHandlerData::Data(const QString& value, QStringView key) {
  if (is(key, "quota_used")) mUsedQuota = value;
  else if (is(key, "files_count")) mTotalFilesCount = value;
}

void FolderSizeData::ClearData() { mFolderSize = mTotalFilesCount = QString(); }

void FolderSizeData::Data(const QString& value, QStringView key) {
  if (is(key, "folder_size")) mFolderSize = value;
  else if (is(key, "files_count")) mTotalFilesCount = value;
}

void FileTransferRateData::ClearData() { mFileTransferType = mFileTransferRate = QString(); }

void FileTransferRateData::Data(const QString& value, QStringView key) {
  if (is(key, "trf_type")) mFileTransferType = value;
  else if (is(key, "trf_rate")) mFileTransferRate = value;
}
