#include "common/network/OnlineLogController.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <utility>

#include "common/text/FilePath.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

QString stamp() { return platform::Clock::now().toLocalTime().toString(QStringLiteral("MMddyyyyHHmmss")); }
QString today() { return platform::Clock::now().toLocalTime().toString(QStringLiteral("MM-dd-yyyy")); }
QString lastComponent(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.last();
}
// The remote folder without its last component, ending in "/".
QString parentFolder(const QString& path) {
  QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!parts.isEmpty()) parts.removeLast();
  return parts.isEmpty() ? QStringLiteral("/")
                         : QString(QLatin1Char('/') + parts.join(QLatin1Char('/')) + QLatin1Char('/'));
}
bool moveFile(const QString& from, const QString& to) {
  if (QFile::rename(from, to)) return true;
  if (!QFile::copy(from, to)) return false;  // another file system
  return QFile::remove(from);
}
const QString kTempPrefix = QStringLiteral("TEMP");

}  // namespace

OnlineLogController& OnlineLogController::sharedOnlineLogController() {
  static OnlineLogController shared;
  return shared;
}

OnlineLogController::~OnlineLogController() { waitForUpload(); }

void OnlineLogController::waitForUpload() {
  const QMutexLocker lock(&uploadMutex_);
  joinUploader();
}

void OnlineLogController::joinUploader() {
  if (uploader_.joinable()) uploader_.join();
}

void OnlineLogController::startUpload(const UploadJob& job) {
  uploading_ = true;
  uploader_ = std::thread([this, job] {
    backupSessionFile(job);
    uploading_ = false;
  });
}

void OnlineLogController::appendOperationMessage(const QString& text) {
  const QByteArray line = (text + QStringLiteral("\r\n")).toUtf8();
  if (operationSessionFile_.isEmpty()) {
    if (sessionPath_.isEmpty() || !platform::makeDirectories(sessionPath_)) return;
    // The file goes up under its name into one folder of the account, where a name given twice
    // would replace the earlier operation's log: an operation that begins its messages in the
    // second the one before it began them (or in a second already taken that way) takes the next
    // free one. A clock set back further than a minute is followed as it is.
    QDateTime at = platform::Clock::now().toLocalTime();
    at.setTime(QTime(at.time().hour(), at.time().minute(), at.time().second()));
    if (lastMessageFileTime_.isValid() && at <= lastMessageFileTime_ && at.secsTo(lastMessageFileTime_) < 60)
      at = lastMessageFileTime_.addSecs(1);
    lastMessageFileTime_ = at;
    operationSessionFile_ = QStringLiteral("%1/%2_%3.txt")
                                .arg(QDir::cleanPath(sessionPath_), at.toString(QStringLiteral("MM-dd-yyyy")),
                                     at.toString(QStringLiteral("MMddyyyyHHmmss")));
  }
  platform::appendToFile(operationSessionFile_, line);
}

QString OnlineLogController::sessionFile(const QString& folder) {
  const QString date = today();
  QString dayFile;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& file : files) {
    if (file.fileName().contains(date)) {
      if (dayFile.isEmpty()) dayFile = file.fileName();
    } else if (file.fileName() != QLatin1String("BackupTime.txt")) {
      QFile::remove(file.filePath());
    }
  }
  return dayFile.isEmpty() ? QStringLiteral("%1_%2.xml").arg(date, stamp()) : dayFile;
}

namespace {
// Text for an XML element: markup characters escaped, and every character XML 1.0 cannot carry
// (control characters, U+FFFE, U+FFFF, a surrogate without its partner; a file or computer name
// may hold any of them) replaced by U+FFFD, so the day file stays well-formed.
QString xmlText(const QString& value) {
  QString text = value.toHtmlEscaped();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      ++i;  // a whole pair: a character above U+FFFF, which XML carries
      continue;
    }
    const char16_t u = c.unicode();
    const bool allowed =
        u == u'\t' || u == u'\n' || u == u'\r' || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
    if (!allowed) text[i] = QChar(0xFFFD);
  }
  return text;
}
}  // namespace

QString OnlineLogController::sessionRecord(const QString& dateTime, const QString& userName, const QString& status,
                                           const QString& content, const QString& operationType, const QString& lpath) {
  const QString blanks = QStringLiteral("        \n");
  return QStringLiteral("<record>") + QStringLiteral("<DateTime>") + xmlText(dateTime) +
         QStringLiteral("</DateTime><uname>") + xmlText(userName) + QStringLiteral("</uname><status>") +
         xmlText(status) + QStringLiteral("</status><content>") + xmlText(content) +
         QStringLiteral("</content><optype>") + xmlText(operationType) + QStringLiteral("</optype><lpath>") +
         xmlText(lpath) + QStringLiteral("</lpath>") + blanks + QStringLiteral("</record>") + blanks;
}

bool OnlineLogController::stageUpload(const QString& temp, const QString& remoteLast, const QString& name,
                                      const QByteArray& records, const QString& listFile,
                                      const QMap<QString, QString>& unsent) {
  const QString target = temp + remoteLast + QLatin1Char('/');
  if (!platform::makeDirectories(target) ||
      !platform::writeFileAtomically(target + name,
                                     "<?xml version=\"1.0\" encoding=\"utf-8\"?><records>" + records + "</records>"))
    return false;
  QStringList lines{QStringLiteral("/%1/%2").arg(remoteLast, name)};
  // Logs of earlier uploads that did not reach the service go up again: linked (else copied)
  // into this upload, so their first copies stay until an upload that carried them succeeds.
  for (auto it = unsent.begin(); it != unsent.end(); ++it) {
    const QString placed = temp + it.key();
    platform::makeDirectories(QFileInfo(placed).path());
    if (::link(QFile::encodeName(it.value()).constData(), QFile::encodeName(placed).constData()) == 0 ||
        QFile::copy(it.value(), placed))
      lines << QLatin1Char('/') + it.key();
  }
  if (operationSessionFile_.isEmpty()) return platform::writeFileAtomically(listFile, lines.join(u'\n').toUtf8());
  // The list names the message file before it is moved, so a failed stage never leaves the
  // message file in a folder that is then removed.
  const QString messageName = QFileInfo(operationSessionFile_).fileName();
  const QString messageLine = QStringLiteral("/%1/log/%2").arg(remoteLast, messageName);
  if (!platform::writeFileAtomically(listFile, (lines + QStringList{messageLine}).join(u'\n').toUtf8())) return false;
  platform::makeDirectories(target + QStringLiteral("log"));
  const bool moved = moveFile(operationSessionFile_, target + QStringLiteral("log/") + messageName);
  operationSessionFile_.clear();  // the next operation starts a message file of its own
  return moved || platform::writeFileAtomically(listFile, lines.join(u'\n').toUtf8());
}

void OnlineLogController::appendMessageSessionUpload(const QString& record, const QString& localFolder,
                                                     const QString& remoteFolder) {
  const QMutexLocker lock(&uploadMutex_);
  joinUploader();  // one upload at a time; its temporary folder is settled after this
  platform::makeDirectories(localFolder);

  // Temporary folders of earlier uploads that failed. The day's records are uploaded whole each
  // time, but an operation's log goes up once, with its own record: a log such a folder still
  // holds goes up with this upload, and its folder goes once this upload has succeeded.
  QMap<QString, QString> unsent;  // its place in an upload ("<machine folder>/log/<name>") -> the file
  QStringList carried;
  for (const QFileInfo& stale : QDir(localFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!stale.fileName().startsWith(kTempPrefix)) continue;
    const QDir folder(stale.filePath());
    QDirIterator logs(stale.filePath(), QDir::Files, QDirIterator::Subdirectories);
    bool holdsLogs = false;
    while (logs.hasNext()) {
      const QString path = logs.next();
      if (QFileInfo(path).dir().dirName() != QLatin1String("log")) continue;
      holdsLogs = true;
      const QString place = folder.relativeFilePath(path);
      if (!unsent.contains(place)) unsent.insert(place, path);
    }
    if (holdsLogs)
      carried << stale.filePath();
    else
      QDir(stale.filePath()).removeRecursively();
  }

  const QString name = sessionFile(localFolder);
  const QString dayFile = filepath::child(localFolder, name);
  bool kept = record.isEmpty();
  if (!kept)
    kept = QFile::exists(dayFile) ? platform::appendToFile(dayFile, record.toUtf8())
                                  : platform::writeFileAtomically(dayFile, record.toUtf8());
  // The day's records as they are to go up: a record the day file could not take (a full disk)
  // goes up all the same, after the ones the file holds.
  QByteArray records = QFile::exists(dayFile) ? platform::readWholeFile(dayFile) : QByteArray();
  if (!kept) records += record.toUtf8();
  if (records.isEmpty()) return;

  const QString remoteLast = lastComponent(remoteFolder);
  // A folder of its own, also beside a failed upload's folder of the same second that stays.
  QString tempName = kTempPrefix + stamp();
  for (int n = 2; QFileInfo::exists(filepath::child(localFolder, tempName)); ++n)
    tempName = kTempPrefix + stamp() + QStringLiteral("-%1").arg(n);
  QString temp = filepath::child(localFolder, tempName) + QLatin1Char('/');
  QString listFile = filepath::child(localFolder, QStringLiteral("BAckup_01.txt"));
  bool scratch = false;
  if (!stageUpload(temp, remoteLast, name, records, listFile, unsent)) {
    // The account's folder has no room for the upload's files: they are put together in an
    // owner-only folder of the system's temporary space instead, removed after the upload, so
    // the run's record still reaches the service.
    QDir(temp).removeRecursively();
    QTemporaryDir spare(QDir::tempPath() + QStringLiteral("/session-upload-XXXXXX"));
    if (!spare.isValid()) return;
    spare.setAutoRemove(false);
    temp = spare.path() + QStringLiteral("/upload/");
    listFile = spare.path() + QStringLiteral("/BAckup_01.txt");
    scratch = true;
    if (!stageUpload(temp, remoteLast, name, records, listFile, unsent)) {
      QDir(spare.path()).removeRecursively();
      return;
    }
  }
  counter_ = 0;
  backupFileLocation_ = listFile;
  tempSessionFilelocation_ = temp;
  serverPath_ = parentFolder(remoteFolder);
  uploadFolder_ = scratch ? QFileInfo(listFile).path() : temp;
  scratchUpload_ = scratch;
  carriedFolders_ = carried;

  const UploadJob job{listFile,  serverPath_, temp,       executerPath_, userName_,
                      password_, serverIP_,   isTAVuser_, isDefaultKey_, privateKeyPath_};
  startUpload(job);
}

void OnlineLogController::backupSessionFile(const QVariantMap& details) {
  const QMutexLocker lock(&uploadMutex_);
  joinUploader();
  const UploadJob job{details.value(QStringLiteral("Seesion file")).toString(),
                      details.value(QStringLiteral("Server Path")).toString(),
                      details.value(QStringLiteral("Relative Path")).toString(),
                      executerPath_,
                      userName_,
                      password_,
                      serverIP_,
                      isTAVuser_,
                      isDefaultKey_,
                      privateKeyPath_};
  // The caller's folder stays: only an upload's own temporary folder is removed after it.
  uploadFolder_.clear();
  scratchUpload_ = false;
  carriedFolders_.clear();
  startUpload(job);
}

void OnlineLogController::backupSessionFile(const UploadJob& job) {
  int state = 0;
  counter_ = 0;
  do {
    ++counter_;
    const QString errorFile = job.relativePath + QStringLiteral("error.rtf");
    platform::writeFileAtomically(errorFile, QByteArray());
    Backup upload(job.executerPath, job.userName, job.password, QStringLiteral("--port=443"), job.serverIP, errorFile,
                  job.relativePath, job.serverPath, false, job.isTAVUser, job.isDefaultKey);
    upload.usePrivateKeyFrom(job.privateKeyPath);
    upload.setDelegate(this);
    state = upload.backupData(job.listFile) != -1 ? 1 : 0;
  } while (state != 1 && counter_ < 1);
  operationState(state);
}

void OnlineLogController::operationState(int state) {
  state_ = state;
  // A folder in the system's temporary space goes whatever the outcome: the logs it carried
  // still have their first copies, which the next upload carries again.
  if ((state == 1 || scratchUpload_) && !uploadFolder_.isEmpty()) QDir(uploadFolder_).removeRecursively();
  if (state != 1) return;
  for (const QString& folder : std::exchange(carriedFolders_, {})) QDir(folder).removeRecursively();
}
