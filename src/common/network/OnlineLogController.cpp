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
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "common/logs/KVLogger.h"
#include "common/text/FilePath.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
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

// A line of this program's trace log.
void trace(const QString& line) {
  const QString program = QCoreApplication::applicationName();
  if (program == QLatin1String("VudizuvDaemon"))
    KVLogger::logDaemonTrace(line);
  else if (program == QLatin1String("VudizuvMonitor"))
    KVLogger::logMonitorTrace(line);
  else
    KVLogger::logInteractiveTrace(line);
}

// Where the claim folder cannot be used, the two programs that begin logs (the daemon and the
// main application) take names in seconds of their own, odd and even, so their logs still never
// share a name; the names keep the one form the service's log folder knows.
constexpr int kNameSlots = 2;
int nameSlot() { return QCoreApplication::applicationName() == QLatin1String("VudizuvDaemon") ? 1 : 0; }

// How many times an upload sends the day file again because another program's records came
// into it meanwhile, before the next upload is left to send them.
constexpr int kResendRounds = 5;
// The pause before the account folder's lock is tried again, when another program kept it for a
// whole FileLock wait.
constexpr std::chrono::milliseconds kLockRetry{200};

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

OnlineLogController::~OnlineLogController() { finish(kFinishWait); }

bool OnlineLogController::isUploading() const {
  const std::lock_guard lock(queueMutex_);
  return busy_ || !queue_.empty();
}

void OnlineLogController::waitForUpload() {
  std::unique_lock lock(queueMutex_);
  queueChanged_.wait(lock, [this] { return !busy_ && queue_.empty(); });
}

void OnlineLogController::enqueue(Job job) {
  const std::lock_guard lock(queueMutex_);
  if (finished_) {
    trace(QStringLiteral("A session upload was asked for after the uploads ended: %1 stays for the next start")
              .arg(job.messageFile.isEmpty() ? job.listFile : job.messageFile));
    return;
  }
  queue_.push_back(std::move(job));
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  queueChanged_.notify_all();
}

void OnlineLogController::work() {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueChanged_.wait(lock, [this] { return !queue_.empty() || finished_; });
    if (queue_.empty()) return;
    const Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const bool transferIt = !finishing_;
    lock.unlock();
    runJob(job, transferIt);
    lock.lock();
    busy_ = false;
    queueChanged_.notify_all();
  }
}

void OnlineLogController::finish(std::chrono::milliseconds bound) {
  std::unique_lock lock(queueMutex_);
  if (finished_) return;
  const auto idle = [this] { return !busy_ && queue_.empty(); };
  if (!queueChanged_.wait_for(lock, bound, idle)) {
    // What is left is staged without its transfer; the running transfer is asked to stop (its
    // staging folder stays, so the next start's first upload carries its log). The cancel is
    // written again while the grace lasts: it may be written just before the tool's run writes
    // its own first value there.
    finishing_ = true;
    trace(QStringLiteral("The program ends with %1 session upload(s) unsent: they stay staged for its next start")
              .arg(queue_.size() + (busy_ ? 1 : 0)));
    const auto graceEnd = std::chrono::steady_clock::now() + kFinishGrace;
    while (!idle() && std::chrono::steady_clock::now() < graceEnd) {
      if (!runningCancelFile_.isEmpty()) platform::writeFileAtomically(runningCancelFile_, "3");
      queueChanged_.wait_for(lock, std::chrono::milliseconds(100), idle);
    }
    // A tool that does not obey its cancel (it waits on a request it cannot take back) is ended
    // for good. No transfer starts once the program ends, so what is left are local steps.
    if (!idle() && runningUpload_) {
      trace(QStringLiteral("The session upload did not end when asked: stopped"));
      runningUpload_->kill();
    }
    queueChanged_.wait(lock, idle);
  }
  finished_ = true;
  queueChanged_.notify_all();
  lock.unlock();
  if (worker_.joinable()) worker_.join();
}

void OnlineLogController::appendOperationMessage(const QString& text) { appendOperationMessage(current_, text); }

void OnlineLogController::appendOperationMessage(Operation& operation, const QString& text) {
  const QByteArray line = (text + QStringLiteral("\r\n")).toUtf8();
  if (operation.file.isEmpty()) {
    if (operation.sessionPath.isEmpty() || !platform::makeDirectories(operation.sessionPath)) return;
    // The file goes up under its name into one folder of the account, where a name given twice
    // would replace the earlier operation's log: an operation that begins its messages in the
    // second the one before it began them (or in a second already taken that way) takes the next
    // free one. A clock set back further than a minute is followed as it is.
    QDateTime at = platform::Clock::now().toLocalTime();
    at.setTime(QTime(at.time().hour(), at.time().minute(), at.time().second()));
    const std::lock_guard lock(nameMutex_);
    if (lastMessageFileTime_.isValid() && at <= lastMessageFileTime_ && at.secsTo(lastMessageFileTime_) < 60)
      at = lastMessageFileTime_.addSecs(1);
    operation.file = claimMessageFileName(QDir::cleanPath(operation.sessionPath), at);
    ownLogs_.insert(QDir::cleanPath(operation.file));
  }
  platform::appendToFile(operation.file, line);
}

QString OnlineLogController::claimMessageFileName(const QString& folder, QDateTime at) {
  // The session folders of an account's programs ("SessionUpload/Int" and "SessionUpload/Sch")
  // are siblings, and their logs go up into one folder of the account: a name is claimed by
  // creating its mark, exclusively, in a folder beside them, so another program that begins a
  // log in the same second takes the next free one.
  const QString claims = QFileInfo(folder).path() + u'/' + kClaimFolder;
  QString unusable;
  if (!platform::makeDirectories(claims, &unusable)) {
    if (unusable.isEmpty()) unusable = QString::fromLocal8Bit(std::strerror(errno));
  } else {
    removeOldClaims(claims);
    for (int tries = 0; tries < kClaimTries; ++tries, at = at.addSecs(1)) {
      const QByteArray mark = QFile::encodeName(claims + u'/' + messageFileName(at));
      const int fd = ::open(mark.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (errno != EEXIST) {
        unusable = QString::fromLocal8Bit(std::strerror(errno));
        break;
      }
    }
  }
  if (!unusable.isEmpty()) {
    // No mark can be made (something else stands there, no permission, no room): the name is
    // taken in this program's own seconds, which the other program never takes.
    while (at.time().second() % kNameSlots != nameSlot()) at = at.addSecs(1);
    trace(QStringLiteral("Log names cannot be claimed in %1 (%2): this log takes a name in this program's own "
                         "seconds, %3")
              .arg(claims, unusable, messageFileName(at)));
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
                                      const QByteArray& records, const QString& listFile, const QStringList& logs,
                                      bool copyLogs, const QMap<QString, QString>& unsent, QString* error,
                                      QStringList* placedLogs) {
  const QString target = temp + remoteLast + QLatin1Char('/');
  if (!platform::makeDirectories(target, error) ||
      !platform::writeFileAtomically(
          target + name, "<?xml version=\"1.0\" encoding=\"utf-8\"?><records>" + records + "</records>", error))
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
  QStringList logLines;
  for (const QString& log : logs) logLines << QStringLiteral("/%1/log/%2").arg(remoteLast, QFileInfo(log).fileName());
  // The list names the message files before they are moved, so a failed stage never leaves a
  // message file in a folder that is then removed. From the first move on, the stage holds
  // logs and is kept: a log that did not move is left out of the list and stays where it was.
  if (!platform::writeFileAtomically(listFile, (lines + logLines).join(u'\n').toUtf8(), error)) return false;
  if (logs.isEmpty()) return true;
  platform::makeDirectories(target + QStringLiteral("log"));
  QStringList sent = lines;
  for (qsizetype i = 0; i < logs.size(); ++i) {
    const QString to = target + QStringLiteral("log/") + QFileInfo(logs[i]).fileName();
    if (copyLogs ? QFile::copy(logs[i], to) : moveFile(logs[i], to)) {
      sent << logLines[i];
      *placedLogs << logs[i];
    }
  }
  if (sent.size() != lines.size() + logLines.size()) platform::writeFileAtomically(listFile, sent.join(u'\n').toUtf8());
  return true;
}

void OnlineLogController::appendMessageSessionUpload(const QString& record, const QString& localFolder,
                                                     const QString& remoteFolder) {
  appendMessageSessionUpload(accountOfSetters(), record, localFolder, remoteFolder);
}

void OnlineLogController::appendMessageSessionUpload(const Account& account, const QString& record,
                                                     const QString& localFolder, const QString& remoteFolder) {
  appendMessageSessionUpload(account, current_, record, localFolder, remoteFolder);
}

void OnlineLogController::appendMessageSessionUpload(const Account& account, Operation& operation,
                                                     const QString& record, const QString& localFolder,
                                                     const QString& remoteFolder) {
  Job job;
  job.account = account;
  job.record = record;
  job.localFolder = localFolder;
  job.remoteFolder = remoteFolder;
  // The operation's message file goes with this upload: the next operation begins one of its own.
  job.messageFile = std::exchange(operation.file, {});
  bool firstOfFolder = false;
  {
    const std::lock_guard lock(queueMutex_);
    const QString key = QDir::cleanPath(localFolder);
    firstOfFolder = !leftLogsTaken_.contains(key);
    if (firstOfFolder) leftLogsTaken_ << key;
  }
  if (firstOfFolder && !operation.sessionPath.isEmpty()) {
    // The first upload of the folder in this process: the message files an earlier start of this
    // program left in its session folder (it ended before their upload reached the service) go
    // with it. The files this process began are left out: this upload's own, those queued before
    // it, and those of operations still open (the daemon's scheduled run and automatic sync share
    // a session folder). A file is claimed, and recorded, before it is created, so every file of
    // this process in the listing is already recorded.
    static const QRegularExpression logName(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}_\\d{14}\\.txt$"));
    QStringList found;
    for (const QFileInfo& file : QDir(operation.sessionPath).entryInfoList(QDir::Files, QDir::Name))
      if (logName.match(file.fileName()).hasMatch()) found << QDir::cleanPath(file.filePath());
    const std::lock_guard lock(nameMutex_);
    for (const QString& path : std::as_const(found))
      if (path != QDir::cleanPath(job.messageFile) && !ownLogs_.contains(path)) job.leftLogs << path;
    if (!job.leftLogs.isEmpty())
      trace(QStringLiteral("The session upload to %1 carries the logs an earlier start left unsent: %2")
                .arg(remoteFolder, job.leftLogs.join(QStringLiteral(", "))));
  }
  enqueue(std::move(job));
}

void OnlineLogController::backupSessionFile(const QVariantMap& details) {
  backupSessionFile(accountOfSetters(), details);
}

void OnlineLogController::backupSessionFile(const Account& account, const QVariantMap& details) {
  Job job;
  job.account = account;
  job.recordUpload = false;
  job.listFile = details.value(QStringLiteral("Seesion file")).toString();
  job.serverPath = details.value(QStringLiteral("Server Path")).toString();
  job.relativePath = details.value(QStringLiteral("Relative Path")).toString();
  enqueue(std::move(job));
}

void OnlineLogController::runJob(const Job& job, bool transferIt) {
  if (!job.recordUpload) {
    // The caller's folder stays: only an upload's own folder is removed after it.
    if (transferIt) state_ = transfer(job.account, job.listFile, job.serverPath, job.relativePath);
    return;
  }
  Staged staged;
  if (stageRecord(job, staged, nullptr) != StageResult::Staged) {
    state_ = 0;
    return;
  }
  // A program that ends leaves a stage in the account folder for its next start.
  const int state =
      transferIt ? transfer(job.account, staged.listFile, parentFolder(job.remoteFolder), staged.relativePath) : 0;
  state_ = state;
  Pending& pending = pending_[job.localFolder];
  if (state != 1) {
    // A stage in the account folder stays: the next upload carries its logs. One in the system's
    // temporary space holds copies: the logs stay where they were, for the next upload.
    if (staged.scratch) {
      QDir(staged.removeAfter).removeRecursively();
      for (const QString& log : staged.logs)
        if (!pending.logs.contains(log)) pending.logs << log;
    }
    trace(QStringLiteral("The session upload to %1 did not reach the service; its log goes with the next upload")
              .arg(job.remoteFolder));
    return;
  }
  QDir(staged.removeAfter).removeRecursively();
  for (const QString& log : staged.logs) {
    if (staged.scratch) QFile::remove(log);  // the service has it now
    pending.logs.removeAll(log);
  }
  for (const QString& folder : staged.carried) QDir(folder).removeRecursively();
  sendWhileGrown(job, staged.sentDayFile);
}

OnlineLogController::StageResult OnlineLogController::stageRecord(const Job& job, Staged& staged,
                                                                  const QByteArray* lastSent) {
  const QString& localFolder = job.localFolder;
  platform::makeDirectories(localFolder);
  Pending& pending = pending_[localFolder];
  for (const QString& log : job.leftLogs)
    if (!pending.logs.contains(log)) pending.logs << log;
  if (!job.messageFile.isEmpty() && !pending.logs.contains(job.messageFile)) pending.logs << job.messageFile;
  // The programs of the account take turns here for the local steps only: the day file's append
  // and read and the staging, so two records of one moment both reach the day file and each
  // upload's day file holds every record an upload before it staged. The transfer runs after.
  std::optional<platform::FileLock> folderLock;
  for (bool traced = false;; traced = true) {
    folderLock.emplace(filepath::child(localFolder, kLockName));
    if (folderLock->isLocked()) break;
    if (folderLock->failure() == platform::FileLock::Failure::Unusable) {
      trace(QStringLiteral("The session upload goes on without its lock: %1").arg(folderLock->error()));
      break;
    }
    bool ending = false;
    {
      const std::lock_guard lock(queueMutex_);
      ending = finishing_;
    }
    if (ending) {
      // The program ends: its end waits for this step, so another program's lock is waited for
      // one bound only; the record and the log are staged without it.
      trace(QStringLiteral("The session upload goes on without its lock as the program ends: %1")
                .arg(folderLock->error()));
      break;
    }
    if (!traced) trace(folderLock->error() + QStringLiteral("; trying again"));
    std::this_thread::sleep_for(kLockRetry);
  }
  const QString tag = programTag();

  const QString name = sessionFile(localFolder);
  const QString dayFile = filepath::child(localFolder, name);
  const QByteArray toAppend = pending.records + job.record.toUtf8();
  if (!toAppend.isEmpty()) {
    QString error;
    if (platform::appendToFile(dayFile, toAppend, &error)) {
      pending.records.clear();
    } else {
      // The day file cannot take them (a full disk): they go up after its records, with this
      // upload and the next ones, until it does.
      pending.records = toAppend;
      trace(QStringLiteral("The day's record file %1 cannot take a record (%2): it goes up beside the file")
                .arg(dayFile, error));
    }
  }
  // The day's records as they are to go up now, read under the lock.
  staged.sentDayFile = QFile::exists(dayFile) ? platform::readWholeFile(dayFile) : QByteArray();
  if (lastSent && !(staged.sentDayFile.size() > lastSent->size() && staged.sentDayFile.startsWith(*lastSent)))
    return StageResult::Nothing;
  const QByteArray records = staged.sentDayFile + pending.records;
  if (records.isEmpty()) return StageResult::Nothing;

  // Staging folders of this program's earlier uploads that failed. The day's records are uploaded
  // whole each time, but an operation's log goes up once: a log such a folder still holds goes up
  // with this upload, and its folder goes once this upload has succeeded. Another program's
  // folders are its own to carry.
  QMap<QString, QString> unsent;  // its place in an upload ("<machine folder>/log/<name>") -> the file
  const QStringList logs = lastSent ? QStringList() : pending.logs;
  if (!lastSent) {
    for (const QFileInfo& stale : QDir(localFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (!isOwnStagingFolder(stale.fileName(), tag)) continue;
      const QDir folder(stale.filePath());
      QDirIterator found(stale.filePath(), QDir::Files, QDirIterator::Subdirectories);
      bool holdsLogs = false;
      while (found.hasNext()) {
        const QString path = found.next();
        if (QFileInfo(path).dir().dirName() != QLatin1String("log")) continue;
        holdsLogs = true;
        const QString place = folder.relativeFilePath(path);
        if (!unsent.contains(place)) unsent.insert(place, path);
      }
      if (holdsLogs)
        staged.carried << stale.filePath();
      else
        QDir(stale.filePath()).removeRecursively();
    }
  }

  const QString remoteLast = lastComponent(job.remoteFolder);
  // A folder of its own, also beside a failed upload's folder of the same second that stays.
  const QString base = kTempPrefix + u'_' + tag + u'_' + stamp();
  QString tempName = base;
  for (int n = 2; QFileInfo::exists(filepath::child(localFolder, tempName)); ++n)
    tempName = base + QStringLiteral("-%1").arg(n);
  const QString temp = filepath::child(localFolder, tempName) + QLatin1Char('/');
  QString localError;
  QStringList placed;
  if (stageUpload(temp, remoteLast, name, records, temp + QStringLiteral("BAckup_01.txt"), logs, false, unsent,
                  &localError, &placed)) {
    staged.listFile = temp + QStringLiteral("BAckup_01.txt");
    staged.relativePath = staged.removeAfter = temp;
    staged.logs = placed;
    for (const QString& log : placed) pending.logs.removeAll(log);  // the stage holds it now
    return StageResult::Staged;
  }
  QDir(temp).removeRecursively();
  // The account's folder has no room for the upload's files: they are put together in an
  // owner-only folder of the system's temporary space instead, logs copied, so the run's record
  // still reaches the service and a log leaves its place only once the service has it.
  QString scratchError;
  QTemporaryDir spare(QDir::tempPath() + QStringLiteral("/session-upload-XXXXXX"));
  if (spare.isValid()) {
    spare.setAutoRemove(false);
    const QString scratchTemp = spare.path() + QStringLiteral("/upload/");
    const QString listFile = spare.path() + QStringLiteral("/BAckup_01.txt");
    if (stageUpload(scratchTemp, remoteLast, name, records, listFile, logs, true, unsent, &scratchError, &placed)) {
      staged.listFile = listFile;
      staged.relativePath = scratchTemp;
      staged.removeAfter = spare.path();
      staged.scratch = true;
      staged.logs = placed;
      return StageResult::Staged;
    }
    QDir(spare.path()).removeRecursively();
  } else {
    scratchError = spare.errorString();
  }
  trace(QStringLiteral("The session upload could not be staged in %1 (%2) nor in %3 (%4); the records and the "
                       "logs %5 stay for the next upload")
            .arg(localFolder, localError, QDir::tempPath(), scratchError,
                 logs.isEmpty() ? QStringLiteral("(none)") : logs.join(QStringLiteral(", "))));
  staged.carried.clear();
  return StageResult::Failed;
}

void OnlineLogController::sendWhileGrown(const Job& job, QByteArray sent) {
  // Two programs' transfers of the day file may overlap, and the older copy may land last: after
  // each transfer the day file is read again, and sent again while it holds records this
  // transfer did not carry, so the last copy on the service is whole.
  Job resend = job;
  resend.record.clear();
  resend.messageFile.clear();
  resend.leftLogs.clear();
  for (int round = 0; round < kResendRounds; ++round) {
    Staged staged;
    if (stageRecord(resend, staged, &sent) != StageResult::Staged) return;
    const int state = transfer(job.account, staged.listFile, parentFolder(job.remoteFolder), staged.relativePath);
    QDir(staged.removeAfter).removeRecursively();  // it holds no log: the next upload sends the day file
    if (state != 1) return;
    sent = staged.sentDayFile;
  }
}

int OnlineLogController::transfer(const Account& account, const QString& listFile, const QString& serverPath,
                                  const QString& relativePath) {
  const QString errorFile = relativePath + QStringLiteral("error.rtf");
  platform::writeFileAtomically(errorFile, QByteArray());
  Backup upload(account.executerPath, account.userName, account.password, QStringLiteral("--port=443"),
                account.serverIP, errorFile, relativePath, serverPath, false, account.isTAVUser, account.isDefaultKey);
  upload.usePrivateKeyFrom(account.privateKeyPath);
  {
    const std::lock_guard lock(queueMutex_);
    if (finishing_) return 0;
    runningCancelFile_ = upload.cancelFile();
    runningUpload_ = &upload;
  }
  const int state = upload.backupData(listFile) != -1 ? 1 : 0;
  const std::lock_guard lock(queueMutex_);
  runningCancelFile_.clear();
  runningUpload_ = nullptr;
  return state;
}

void OnlineLogController::operationState(int state) { state_ = state; }
