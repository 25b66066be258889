/*
 * Fills each record one field at a time: data() compares the key with the names that record knows
 * and overwrites the matching field. Keys match exactly, letter case included, and a key given
 * twice leaves the later value. Since data() touches no other field, a reused record keeps values
 * from the line before unless clearData() runs first. Values are stored as text, except the
 * version size, which goes through leadingDouble().
 */
#include "common/tool/DataHandler.h"

#include <QLocale>

namespace {

bool is(QStringView key, const char* name) { return key == QLatin1StringView(name); }

// ASCII digits only; QChar::isDigit() would also accept digits of other scripts.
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
  // At least one digit is needed on either side of the point: "-.5" gives -0.5, while "." or "-"
  // alone gives 0.
  bool any = i > digitsStart;
  if (i < n && text[i] == u'.') {
    const qsizetype fraction = ++i;
    while (i < n && isDigit(text[i])) ++i;
    any = any || i > fraction;
  }
  if (!any) return 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    // The exponent is taken only when a digit follows it. For "5e+x", j stops at 3 with no digit
    // read, so i stays at 1 and the result is 5.
    qsizetype j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    const qsizetype exponent = j;
    while (j < n && isDigit(text[j])) ++j;
    if (j > exponent) i = j;
  }
  bool ok = false;
  // The C locale keeps "." as the decimal point whatever the user's settings. An overflowing
  // number such as "1e999" clears ok and so gives 0.
  const double value = QLocale::c().toDouble(QStringView(text).mid(start, i - start), &ok);
  return ok ? value : 0;
}

}  // namespace

// Leaves the fields null, not just empty, so isNull() holds for a field until something is stored
// in it.
void FileTransferData::clearData() {
  offSet_ = fileSize_ = totalTransfer_ = totalSize_ = cumulativeSize_ = percentage_ = transferRate_ = remainingTime_ =
      transferType_ = file_ = QString();
}

// The rate key here is "rate_trf"; FileTransferRateData reads "trf_rate" instead, and neither
// record accepts the other's spelling.
void FileTransferData::data(const QString& value, QStringView key) {
  if (is(key, "offset"))
    offSet_ = value;
  else if (is(key, "size"))
    fileSize_ = value;
  else if (is(key, "tottrf_sz"))
    totalTransfer_ = value;
  else if (is(key, "tot_sz"))
    totalSize_ = value;
  else if (is(key, "cum_size"))
    cumulativeSize_ = value;
  else if (is(key, "per"))
    percentage_ = value;
  else if (is(key, "rate_trf"))
    transferRate_ = value;
  else if (is(key, "remain_time"))
    remainingTime_ = value;
  else if (is(key, "trf_type"))
    transferType_ = value;
  else if (is(key, "fname"))
    file_ = value;
}

void SearchData::clearData() {
  // The permissions are left as they were.
  modifiedTime_ = fileSize_ = fileVersion_ = inTrash_ = filePath_ = QString();
}

void SearchData::data(const QString& value, QStringView key) {
  if (is(key, "perm"))
    permissions_ = value;
  else if (is(key, "mod_time"))
    modifiedTime_ = value;
  else if (is(key, "size"))
    fileSize_ = value;
  else if (is(key, "file_ver"))
    fileVersion_ = value;
  else if (is(key, "in_trash"))
    inTrash_ = value;
  else if (is(key, "fname"))
    filePath_ = value;
}

void RemoteListingData::clearData() { permissions_ = fileSize_ = version_ = modifiedDateTime_ = fileName_ = QString(); }

// Either spelling of a key writes the same field, so no record of which listing form was read is
// kept. "size" is spelled alike in both.
void RemoteListingData::data(const QString& value, QStringView key) {
  if (is(key, "perm") || is(key, "restype"))
    permissions_ = value;
  else if (is(key, "size"))
    fileSize_ = value;
  else if (is(key, "file_ver") || is(key, "ver"))
    version_ = value;
  else if (is(key, "mod_time") || is(key, "lmd"))
    modifiedDateTime_ = value;
  else if (is(key, "fname") || is(key, "resname"))
    fileName_ = value;
}

// Also wipes the name, display size and ID that the caller sets, so those must be set after the
// clear, not before.
void VersionData::clearData() {
  fileName_ = lmd_ = size_ = version_ = QString();
  versionID_ = 0;
  sizeInBytes_ = 0;
}

// "size" fills sizeInBytes_ and leaves size_ alone. A value of "2048" becomes 2048.0, and one that
// does not start with a number becomes 0, the same as a cleared record.
void VersionData::data(const QString& value, QStringView key) {
  if (is(key, "mod_time"))
    lmd_ = value;
  else if (is(key, "size"))
    sizeInBytes_ = leadingDouble(value);
  else if (is(key, "ver"))
    version_ = value;
}

void DeleteHandlerData::clearData() { operationStatus_ = fileName_ = totalItemsDeleted_ = QString(); }

void DeleteHandlerData::data(const QString& value, QStringView key) {
  if (is(key, "op"))
    operationStatus_ = value;
  else if (is(key, "fname"))
    fileName_ = value;
  else if (is(key, "tot_items_deleted"))
    totalItemsDeleted_ = value;
}

void QuotaHandlerData::clearData() { usedQuota_ = totalFilesCount_ = QString(); }

// "files_count" is also a key of FolderSizeData, so the key alone does not tell which record a
// line belongs to; the caller chooses by the record it passes.
void QuotaHandlerData::data(const QString& value, QStringView key) {
  if (is(key, "quota_used"))
    usedQuota_ = value;
  else if (is(key, "files_count"))
    totalFilesCount_ = value;
}

void FolderSizeData::clearData() { folderSize_ = totalFilesCount_ = QString(); }

void FolderSizeData::data(const QString& value, QStringView key) {
  if (is(key, "folder_size"))
    folderSize_ = value;
  else if (is(key, "files_count"))
    totalFilesCount_ = value;
}

void FileTransferRateData::clearData() { fileTransferType_ = fileTransferRate_ = QString(); }

void FileTransferRateData::data(const QString& value, QStringView key) {
  if (is(key, "trf_type"))
    fileTransferType_ = value;
  else if (is(key, "trf_rate"))
    fileTransferRate_ = value;
}
