#pragma once
// Automatic sync: what the user deleted on this computer is deleted on the account too.
//
// After the per-run files were merged, the upkeep looks at the rows of the account's database
// that the last scheduled backup did not write. A row whose file is missing gets the day it was
// first found missing (SYNC_DATE, "NA" while present); once it has been missing for more than 29
// whole days it becomes a candidate. Rows of local snapshot folders ("Backups.backupdb") become
// candidates as soon as they are missing. Candidates are deleted on the server only while they
// are a small share of the rows (5 %, snapshot data 50 %); otherwise the session log lists them
// for the user. Deletion goes through the transfer tool for TAV accounts and through the delete
// script for classic ones; the rows the server confirmed are removed through a per-run file and
// the next merge.
//
// A row's key is read back as the records were keyed: without the sub-account root, and while
// multiple-Mac backup is on, only rows under this computer's machine folder stand for files here
// (others are never found missing).
//
// A file's presence is tested on its name's bytes (platform/FileNames.h): only "nothing there"
// counts as missing. A folder's rows are chosen by exact key prefix, never by a pattern, so no row
// outside a backup-set folder is ever examined for it.
//
// Everything runs on the upkeep thread; the deletions block it.
#include "common/network/OnlineLogController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBPaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class VPDatabaseWrapper;

namespace daemonldb {

class AutomaticSync {
 public:
  enum class Variant { Classic, Tav, TimeMachine, TavTimeMachine };

  struct ToolAnswer {
    QString output;
    QString error;
  };

  // What automatic sync needs of the daemon.
  struct Services {
    // A blocking GET of the delete script; its body, a null array when the request failed.
    std::function<QByteArray(const QString& url)> script;
    // Runs the TAV transfer tool with `arguments`, the password only in its environment.
    std::function<ToolAnswer(const QStringList& arguments, const QString& password)> runTool;
    std::function<bool(const QString& account)> isW2Account;
    std::function<bool(const QString& account)> isDefaultKey;
    // A plain copy of the account's private key (owner-only), removed by the caller; "" when none.
    std::function<QString(const QString& account)> privateKeyCopy;
    // The storage server the last log-in of the account named.
    std::function<QString(const QString& account)> lastLoginServer;
    std::function<QString()> proxyArgument;
    // Uploads the record of an operation ("Automatic Sync") of the account, with its status
    // ("Success", "Failure"), start time and message file (taken from `operation`).
    std::function<void(const QString& account, const QString& opType, const QString& status, const QString& startTime,
                       OnlineLogController::Operation& operation)>
        uploadOperationRecord;
    // The account's backup set as stored, and the filter that drops removable and network media.
    std::function<QStringList(const QString& account)> backupSet;
    std::function<void(QStringList& paths)> filterRemovable;
    bool secondBrand = false;
  };

  AutomaticSync(DaemonLocalDatabase& database, Services services, Trace trace = {});

  // The pass for `account` of the scheduled-backup data (classic or TAV by the account) and of the
  // snapshot folders.
  void performAutosync(const QString& account);
  void performAutosyncForTimeMachine(const QString& account);
  // One variant, whatever the account's kind.
  void run(const QString& account, Variant variant);

  // Deletes `paths` on the server and removes the rows of what the server confirmed.
  void deleteFiles(const QStringList& paths);
  // The tool's error text: paths an "IOERROR [<path>] Reason: No such file or directory" line
  // names are gone from the server. False for a null text.
  static bool parseDeleteErrorOperation(const QString& text, QStringList* deletedFiles);
  // The tool's output: "deleted" records, up to the first line that is not one. True when every
  // line was one; false for a null text or an early stop.
  bool parseDeleteOperation(const QString& text, QStringList* deletedFiles);
  // Removes the rows of the paths in the deleted list through a per-run file and logs them.
  void deleteFilesFromLDB();

  // The "DeleteFiles.txt" lines of a TAV deletion: the paths, then both thumbnails of each image.
  static QStringList tavDeleteList(const QStringList& paths);
  // The tool's arguments for a TAV deletion; `keyFile` empty with the default key.
  static QStringList tavDeleteArguments(const QString& listFile, const QString& keyFile, const QString& proxyArgument,
                                        const QString& account, const QString& server);

  // The session record of an operation of the account (opType "Automatic Sync"); `sessionFile`
  // is the operation's message file, empty for none.
  static QString operationRecordText(const QString& login, const QString& machineName, const QString& status,
                                     const QString& opType, const QString& startTime, const QDateTime& now,
                                     const QString& sessionFile);

  // State of the last pass (for the upkeep's trace and the tests).
  const QStringList& autosyncDeleteSet() const { return deleteSet_; }
  const QString& autosyncSessionLogPath() const { return sessionLogPath_; }

 private:
  struct Row {
    QString key, syncDate;
  };
  void examine(Variant variant, const QStringList& backupSet);
  QList<Row> rows(VPDatabaseWrapper& db, Variant variant, const QString& folderKey) const;
  void startSessionLog(const QStringList& backupSet);
  void sessionLine(const QString& line, bool flush = false);
  void addCandidate(const QString& path);
  bool isTav() const;
  QString detail(const QString& key) const;
  QString path(int id) const;
  void trace(const QString& line) const;

  DaemonLocalDatabase& database_;
  Services services_;
  Trace trace_;
  std::optional<LDBPaths> paths_;
  QStringList deleteSet_;
  QStringList deletedFolders_;  // what the server reported deleted, one path a line
  QString sessionLogPath_;
  // The status and start time of the pass's deletion, for its record. The pass keeps them itself:
  // the upload controller's shared ones belong to the run on the main thread.
  QString operationStatus_, operationStartTime_;
  // The deletion's message file. It is the pass's own: the upload controller's current operation
  // is the scheduled run's on the main thread, which may be open while the pass runs.
  OnlineLogController::Operation operation_;
  int candidates_ = 0;
};

}  // namespace daemonldb
