#pragma once
// The record of the operation that is running, kept once per process, and the writer of its two
// kinds of files: the operation's plain-text message file, and the day's XML file of session
// records, which is uploaded whole to the account after each operation (into
// "backup_restore_logs_do_not_delete") so the service's web site can show the history.
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/network/Backup.h"

class OnlineLogController : public StateUpdater {
 public:
  // The account an upload goes to and the tool that sends it. Each upload keeps its own copy from
  // the moment it is queued.
  struct Account {
    QString executerPath, userName, password, serverIP;
    bool isTAVUser = false, isDefaultKey = true;
    QString privateKeyPath;  // the account's stored key, for a private-key account
  };
  // One operation's message file: the session folder it is begun in, and the file once its first
  // line is written. The controller keeps the current operation of the program (the setters and
  // the overloads without an Operation); work on another thread that writes a log of its own (the
  // daemon's automatic sync) keeps its Operation itself and passes it.
  struct Operation {
    QString sessionPath;
    QString file;
  };

  static OnlineLogController& sharedOnlineLogController();
  ~OnlineLogController() override;

  void setUserName(const QString& v) { userName_ = v; }
  void setPassword(const QString& v) { password_ = v; }
  void setServerIp(const QString& v) { serverIP_ = v; }
  void setPort(const QString& v) { port_ = v; }
  void setExecuterPath(const QString& v) { executerPath_ = v; }
  void setTavUser(bool v) { isTAVuser_ = v; }
  void setDefaultKeyFlag(bool v) { isDefaultKey_ = v; }
  void setPrivateKeyPath(const QString& v) { privateKeyPath_ = v; }
  void setSessionPath(const QString& v) { current_.sessionPath = v; }
  void setOperationStartTime(const QString& v) { operationStartTime_ = v; }
  void setOperationStatus(const QString& v) { operationStatus_ = v; }
  void setOperationSessionFile(const QString& v) { current_.file = v; }
  void setSingleSessionFilePerDay(bool v) { singleSessionLog_ = v; }

  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  const QString& serverIp() const { return serverIP_; }
  const QString& port() const { return port_; }
  const QString& executerPath() const { return executerPath_; }
  bool isTAVUser() const { return isTAVuser_; }
  bool isDefaultKey() const { return isDefaultKey_; }
  const QString& privateKeyPath() const { return privateKeyPath_; }
  const QString& sessionPath() const { return current_.sessionPath; }
  const QString& operationStartTime() const { return operationStartTime_; }
  const QString& operationStatus() const { return operationStatus_; }
  const QString& operationSessionFile() const { return current_.file; }
  bool isSingleSessionFilePerDay() const { return singleSessionLog_; }
  int state() const { return state_.load(); }

  // Appends one line ("\r\n"-ended) to the operation's message file, creating the file (in the
  // session folder, owner-only) on the first message. Without a session folder the message is
  // dropped. The file's name is the second its first line is written, claimed in a folder beside
  // the session folder that every program of the account uses (".log-names"), so no two
  // operations, of this program or another, upload a log of one name.
  void appendOperationMessage(const QString& text);
  // The same, to `operation`'s message file. Names are claimed under a lock, so threads that keep
  // operations of their own may begin their files at once.
  void appendOperationMessage(Operation& operation, const QString& text);

  // The name of the day's record file in `folder`. Record files of other days are deleted; the
  // folder's other files stay.
  static QString sessionFile(const QString& folder);

  // One session record, every value escaped for XML. `lpath` is the message file's name or
  // "No File"; `content` lines are joined with "!!!" by the caller.
  static QString sessionRecord(const QString& dateTime, const QString& userName, const QString& status,
                               const QString& content, const QString& operationType, const QString& lpath);

  // Hands `record` (when given) and the operation's message file, if one is set, to this
  // program's upload queue and returns at once; the next operation begins a message file of its
  // own. The queue's thread appends the record to the day's file in `localFolder` and uploads that
  // file whole, with the message file, to `remoteFolder`. The programs of an account share
  // `localFolder`: its lock file (".upload-lock", platform::FileLock) is held only for the local
  // steps (the append, reading the day file, staging), never for a transfer, so no program waits
  // on another's upload. Each upload stages its files in a folder of its own, named for this
  // program; when `localFolder` has no room they are put together in the system's temporary space
  // instead. A message file that cannot be staged anywhere stays where it is, is traced, and goes
  // with the next upload; a staged copy goes only once the service has it. The first upload of
  // `localFolder` in this process also carries every message file the session folder still holds
  // (an earlier start's logs that never reached the service), once; a file this process began is
  // never one of them, so an operation still open on another thread keeps its log.
  //
  // The upload goes to `account`. A program that queues from more than one thread (the daemon)
  // passes it here: the account setters above are shared by the whole process, and another
  // thread's values could stand in them between setting and queueing.
  void appendMessageSessionUpload(const Account& account, const QString& record, const QString& localFolder,
                                  const QString& remoteFolder);
  // The same, to the account the setters above hold.
  void appendMessageSessionUpload(const QString& record, const QString& localFolder, const QString& remoteFolder);
  // The same, with `operation`'s message file (taken from it) instead of the current operation's;
  // the earlier start's logs are looked for in its session folder.
  void appendMessageSessionUpload(const Account& account, Operation& operation, const QString& record,
                                  const QString& localFolder, const QString& remoteFolder);
  // Queues the upload of the files that the list file "Seesion file" names (lines relative to the
  // local folder "Relative Path") to the remote folder "Server Path" of `account`.
  void backupSessionFile(const Account& account, const QVariantMap& details);
  // The same, to the account the setters above hold.
  void backupSessionFile(const QVariantMap& details);
  // Waits until the queue is empty and no upload runs. It waits on the network: for tests and
  // worker threads, never for a program's main thread (which asks isUploading instead).
  void waitForUpload();
  // Whether an upload is queued or running. The service refuses deletions of an account while an
  // upload to it runs, so work that deletes waits for this to turn false.
  bool isUploading() const;
  // At a program's end: waits at most `bound` for the queue, then asks the running transfer to
  // stop (its cancel file), kills its tool when it has not ended `kFinishGrace` later, and
  // stages what is left (record appended, log moved into a staging folder of this program) for
  // the next start, whose first upload carries it. Later calls queue nothing more.
  void finish(std::chrono::milliseconds bound);
  // How long a program's end waits for its queue by default.
  static constexpr std::chrono::milliseconds kFinishWait{10000};
  // How long a transfer asked to stop at a program's end is given before its tool is killed.
  static constexpr std::chrono::milliseconds kFinishGrace{5000};

  void operationState(int state) override;

 private:
  OnlineLogController() = default;
  // One queued upload: a run's record (with its message file) or a caller's list of files.
  struct Job {
    Account account;
    bool recordUpload = true;
    // A record's upload.
    QString record, localFolder, remoteFolder;
    QString messageFile;   // the operation's message file, or empty
    QStringList leftLogs;  // message files an earlier start of this program left unsent
    // A list upload.
    QString listFile, serverPath, relativePath;
  };
  // What one record upload has put together for its transfer.
  struct Staged {
    QString listFile, relativePath;  // the list of the staged files and the folder they are in
    QString removeAfter;             // the folder made for this upload
    bool scratch = false;            // staged in the system's temporary space: logs are copies there
    QStringList logs;                // the message files that go up with it (their places before staging)
    QStringList carried;             // earlier failed uploads' folders whose logs it carries
    QByteArray sentDayFile;          // the day file's text it sends
  };
  // What the queue keeps of an account folder's uploads between jobs: the records the day file
  // could not take, and the message files that could not be staged.
  struct Pending {
    QByteArray records;
    QStringList logs;
  };

  // The account the setters hold.
  Account accountOfSetters() const {
    return Account{executerPath_, userName_, password_, serverIP_, isTAVuser_, isDefaultKey_, privateKeyPath_};
  }
  void enqueue(Job job);
  void work();  // the queue's thread
  void runJob(const Job& job, bool transfer);
  enum class StageResult { Staged, Nothing, Failed };
  // Under the folder's lock: appends the record, reads the day file and stages the upload, with
  // the job's message file, the ones that could not be staged before and the logs of this
  // program's failed uploads. With `lastSent`, stages the day file alone, and only when it has
  // grown beyond that text. Failed when nothing could be staged: the record and the logs are then
  // kept for the next upload.
  StageResult stageRecord(const Job& job, Staged& staged, const QByteArray* lastSent);
  // Uploads the day file again while it holds records that the last transfer did not send.
  void sendWhileGrown(const Job& job, QByteArray sent);
  int transfer(const Account& account, const QString& listFile, const QString& serverPath, const QString& relativePath);
  // Writes an upload's files: the day's `records` as `name` under `temp`/`remoteLast`, the
  // message files `logs` moved (`copyLogs`: copied) into its "log" folder, and the list of them
  // in `listFile`. `unsent` are the logs of earlier uploads that failed, by their place below
  // `temp`, listed too. False, with `error`, when the day file or the list could not be written;
  // `placedLogs` gets the message files that were placed.
  static bool stageUpload(const QString& temp, const QString& remoteLast, const QString& name,
                          const QByteArray& records, const QString& listFile, const QStringList& logs, bool copyLogs,
                          const QMap<QString, QString>& unsent, QString* error, QStringList* placedLogs);
  // A free name for a message file begun at `at` in `folder`: the first second from `at` on that
  // no operation has claimed.
  QString claimMessageFileName(const QString& folder, QDateTime at);

  QString userName_, password_, serverIP_, executerPath_, port_;
  // The program's current operation.
  Operation current_;
  std::atomic<int> state_{0};
  bool isTAVuser_ = false, isDefaultKey_ = true;
  QString privateKeyPath_, operationStartTime_, operationStatus_;
  bool singleSessionLog_ = false;
  // Guards the naming of message files: the two below and the claims.
  std::mutex nameMutex_;
  // The time in the name of the last message file begun: no two get the same name.
  QDateTime lastMessageFileTime_;
  // The message files this process began: never an earlier start's leftover.
  QSet<QString> ownLogs_;

  // The queue. The daemon queues from two threads (a run's end on the main thread, the database
  // upkeep on its own); the queue's thread takes jobs in order.
  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<Job> queue_;
  bool busy_ = false;                // a job is being done
  bool finishing_ = false;           // the program ends: the queue's thread does the local steps only
  bool finished_ = false;            // finish has ended: nothing more is queued
  QString runningCancelFile_;        // the cancel file of the transfer that runs now
  Backup* runningUpload_ = nullptr;  // the transfer that runs now
  std::thread worker_;
  // The account folders whose first upload in this process has been queued (it carries the logs an
  // earlier start left in the session folder); guarded by queueMutex_.
  QStringList leftLogsTaken_;
  // Only the queue's thread reads and writes these.
  QMap<QString, Pending> pending_;  // by account folder
};
