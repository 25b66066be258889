#include "common/network/OnlineLogController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
// Beside the day file in an account's upload folder: the lock its uploads take in turn.
const QString kLockName = QStringLiteral(".upload-lock");
// Beside the session folders: a mark for each message-file name an operation has taken.
const QString kClaimFolder = QStringLiteral(".log-names");
// Marks older than this go: a name's second has long passed by then.
constexpr qint64 kClaimKeepSecs = 2 * 24 * 3600;
// How many seconds on from its own a name is looked for before the next one is taken unclaimed.
constexpr int kClaimTries = 3600;

QString messageFileName(const QDateTime& at) {
  return QStringLiteral("%1_%2.txt")
      .arg(at.toString(QStringLiteral("MM-dd-yyyy")), at.toString(QStringLiteral("MMddyyyyHHmmss")));
}

// This program's mark on the folders its uploads stage in: its name, ASCII letters and digits.
QString programTag() {
  QString tag;
  for (const QChar c : QCoreApplication::applicationName())
    if (c.unicode() < 128 && c.isLetterOrNumber()) tag += c;
  return tag.isEmpty() ? QStringLiteral("program") : tag;
}

// Whether `name` is the staging folder of one of this program's uploads ("TEMP_<tag>_<stamp>"),
// or an untagged one ("TEMP<stamp>") that an earlier version left, which no running upload uses.
bool isOwnStagingFolder(const QString& name, const QString& tag) {
  if (!name.startsWith(kTempPrefix)) return false;
  if (name.startsWith(kTempPrefix + u'_' + tag + u'_')) return true;
  return name.size() > kTempPrefix.size() && name.at(kTempPrefix.size()).isDigit();
}

// An exclusive lock of a file for the life of the object; the system releases it when the
// process ends, so a killed program leaves no lock behind. Without the file, nothing is locked.
class FileLock {
 public:
  explicit FileLock(const QString& path)
      : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Removes the marks of names taken more than two days ago.
void removeOldClaims(const QString& folder) {
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kClaimKeepSecs);
  for (const QFileInfo& mark : QDir(folder).entryInfoList(QDir::Files))
    if (mark.lastModified().toUTC() < before) QFile::remove(mark.filePath());
}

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

void OnlineLogController::startUpload(std::function<void()> work) {
  uploading_ = true;
  uploader_ = std::thread([this, work = std::move(work)] {
    work();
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
    operationSessionFile_ = claimMessageFileName(QDir::cleanPath(sessionPath_), at);
  }
  platform::appendToFile(operationSessionFile_, line);
}

QString OnlineLogController::claimMessageFileName(const QString& folder, QDateTime at) {
  // The session folders of an account's programs ("SessionUpload/Int" and "SessionUpload/Sch")
  // are siblings, and their logs go up into one folder of the account: a name is claimed by
  // creating its mark, exclusively, in a folder beside them, so another program that begins a
  // log in the same second takes the next free one. Where no mark can be made, the name follows
  // this process's own order only.
  const QString claims = QFileInfo(folder).path() + u'/' + kClaimFolder;
  if (platform::makeDirectories(claims)) {
    removeOldClaims(claims);
    for (int tries = 0; tries < kClaimTries; ++tries, at = at.addSecs(1)) {
      const QByteArray mark = QFile::encodeName(claims + u'/' + messageFileName(at));
      const int fd = ::open(mark.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  lastMessageFileTime_ = at;
  return folder + u'/' + messageFileName(at);
}

QString OnlineLogController::sessionFile(const QString& folder) {
  // Only the day files ("MM-dd-yyyy_MMddyyyyHHmmss.xml") are looked at: the folder also holds
  // other programs' files, some of them being written (an atomic write's temporary file).
  static const QRegularExpression dayFileName(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}_\\d{14}\\.xml$"));
  const QString date = today();
  QString dayFile;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& file : files) {
    if (!dayFileName.match(file.fileName()).hasMatch()) continue;
    if (file.fileName().startsWith(date)) {
      if (dayFile.isEmpty()) dayFile = file.fileName();
    } else {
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
                                      const QByteArray& records, const QString& listFile, const QString& messageFile,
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
  if (messageFile.isEmpty() || !QFileInfo::exists(messageFile))
    return platform::writeFileAtomically(listFile, lines.join(u'\n').toUtf8());
  // The list names the message file before it is moved, so a failed stage never leaves the
  // message file in a folder that is then removed.
  const QString messageName = QFileInfo(messageFile).fileName();
  const QString messageLine = QStringLiteral("/%1/log/%2").arg(remoteLast, messageName);
  if (!platform::writeFileAtomically(listFile, (lines + QStringList{messageLine}).join(u'\n').toUtf8())) return false;
  platform::makeDirectories(target + QStringLiteral("log"));
  return moveFile(messageFile, target + QStringLiteral("log/") + messageName) ||
         platform::writeFileAtomically(listFile, lines.join(u'\n').toUtf8());
}

void OnlineLogController::appendMessageSessionUpload(const QString& record, const QString& localFolder,
                                                     const QString& remoteFolder) {
  const QMutexLocker lock(&uploadMutex_);
  joinUploader();  // one upload at a time in this program
  platform::makeDirectories(localFolder);
  RecordUpload upload{localFolder, remoteFolder, sessionFile(localFolder), {}, {}};
  const QString dayFile = filepath::child(localFolder, upload.dayFileName);
  bool kept = record.isEmpty();
  if (!kept)
    kept = QFile::exists(dayFile) ? platform::appendToFile(dayFile, record.toUtf8())
                                  : platform::writeFileAtomically(dayFile, record.toUtf8());
  // A record the day file could not take (a full disk) goes up all the same, after the ones the
  // file holds.
  if (!kept) upload.unkeptRecord = record.toUtf8();
  // The operation's message file goes with this upload: the next operation begins one of its own.
  upload.messageFile = std::exchange(operationSessionFile_, {});
  const UploadJob job{{},        {},        {},         executerPath_, userName_,
                      password_, serverIP_, isTAVuser_, isDefaultKey_, privateKeyPath_};
  startUpload([this, upload, job] { uploadRecord(upload, job); });
}

void OnlineLogController::uploadRecord(const RecordUpload& upload, UploadJob job) {
  const QString& localFolder = upload.localFolder;
  // The programs of the account upload from this folder in turn, each until its upload has ended:
  // the day file an upload sends then holds every record an upload before it sent, and a staging
  // folder found here belongs to an upload that has ended.
  const FileLock folderLock(filepath::child(localFolder, kLockName));
  const QString tag = programTag();

  // Staging folders of this program's earlier uploads that failed. The day's records are uploaded
  // whole each time, but an operation's log goes up once, with its own record: a log such a folder
  // still holds goes up with this upload, and its folder goes once this upload has succeeded.
  // Another program's folders are its own to carry.
  QMap<QString, QString> unsent;  // its place in an upload ("<machine folder>/log/<name>") -> the file
  QStringList carried;
  for (const QFileInfo& stale : QDir(localFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!isOwnStagingFolder(stale.fileName(), tag)) continue;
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

  // The day's records as they are to go up now, read under the lock.
  const QString& name = upload.dayFileName;
  const QString dayFile = filepath::child(localFolder, name);
  const QByteArray records =
      (QFile::exists(dayFile) ? platform::readWholeFile(dayFile) : QByteArray()) + upload.unkeptRecord;
  if (records.isEmpty()) return;

  const QString remoteLast = lastComponent(upload.remoteFolder);
  // A folder of its own, also beside a failed upload's folder of the same second that stays.
  const QString base = kTempPrefix + u'_' + tag + u'_' + stamp();
  QString tempName = base;
  for (int n = 2; QFileInfo::exists(filepath::child(localFolder, tempName)); ++n)
    tempName = base + QStringLiteral("-%1").arg(n);
  QString temp = filepath::child(localFolder, tempName) + QLatin1Char('/');
  QString listFile = temp + QStringLiteral("BAckup_01.txt");
  bool scratch = false;
  if (!stageUpload(temp, remoteLast, name, records, listFile, upload.messageFile, unsent)) {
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
    if (!stageUpload(temp, remoteLast, name, records, listFile, upload.messageFile, unsent)) {
      QDir(spare.path()).removeRecursively();
      return;
    }
  }
  uploadFolder_ = scratch ? QFileInfo(listFile).path() : temp;
  scratchUpload_ = scratch;
  carriedFolders_ = carried;
  job.listFile = listFile;
  job.serverPath = parentFolder(upload.remoteFolder);
  job.relativePath = temp;
  backupSessionFile(job);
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
  startUpload([this, job] { backupSessionFile(job); });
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
