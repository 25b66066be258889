/*
 * Moves chosen trash items back through one tool run at a time and also writes the session log of
 * a rename. executeMoveFromTrash opens the log, writes the list of paths and starts the tool with
 * two callbacks: one removes the run's files and picks up the error text, the other passes the
 * outcome to afterMoveCmdExecution, which logs, alerts, closes the sheet and uploads the record.
 * isMoveSelected_ spans the whole run and keeps a second one out. cancel() kills the tool and does
 * its own closing after a pause.
 */
#include "app/remote/deletion/PutBack.h"

#include "app/remote/deletion/DeletionSheets.h"
#include "app/remote/deletion/TavDeletion.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

// The record's message and status of a failed put back.
void recordFailure(const QString& message) {
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(message);
  OnlineLogController::sharedOnlineLogController().setOperationStatus(QStringLiteral("Failure"));
}

}  // namespace

PutBack::PutBack(remote::DeletionHost& host, QObject* parent) : QObject(parent), host_(host) {}

PutBack::~PutBack() = default;

// The account's rename flag decides which log this is, so a rename must set it before the call. A
// put back (code 7) gets only the login line here and its results later from
// afterMoveCmdExecution. A rename (code 9) is finished within this call: outcome, upload, flag
// cleared.
void PutBack::createLogForRenameAndPutBackOperations(const QString& newPath, const QString& error) {
  SessionAccount& account = host_.account();
  const bool rename = account.renameSelected();
  sessionFilePath_ = host_.pathForApplicationFile(appfile::ApplicationRootFolderPath) +
                     QStringLiteral("/SessionLogs/") + KVLogger::constructSessionFileNameForOperation(rename ? 9 : 7);
  const QString user = account.currentVudizuvUserName();
  KVBackupProgressLogger::progressLogger().writeSessionLog(
      QStringLiteral("Successfully logged on to '%1' account").arg(user), sessionFilePath_, true);
  if (!rename) return;
  if (!error.isEmpty()) {
    KVBackupProgressLogger::progressLogger().writeSessionLog(error, sessionFilePath_, true);
  } else {
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the old path is
    // not taken for a placeholder.
    const QString line = QStringLiteral("Renamed '%1' to '%2'").arg(host_.selectedRemotePath(), newPath);
    KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
    OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
  }
  host_.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), QStringLiteral("Rename")}});
  // Cleared last; the next call without a rename then counts as a put back again.
  account.setIsRenameSelected(false);
}

void PutBack::executeMoveFromTrash(const QStringList& paths) {
  // A call during a running put back, or with nothing chosen, leaves no trace: no log, no sheet,
  // no flag.
  if (isMoveSelected_ || paths.isEmpty()) return;
  // Comes first because it sets sessionFilePath_, to which the later lines of this run are
  // written.
  createLogForRenameAndPutBackOperations(QString(), QString());
  host_.orderOutSearchWindow();
  host_.openProgressSheet(localizedString(QStringLiteral("Moving file(s) to original location")), QString());
  OnlineLogController::sharedOnlineLogController().setOperationStartTime(
      QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
  // The record starts as a success; recordFailure overwrites this once something goes wrong.
  OnlineLogController::sharedOnlineLogController().setOperationStatus(QStringLiteral("Success"));
  OnlineLogController::sharedOnlineLogController().setOperationSessionFile(QString());
  const QString userFolder = host_.pathForApplicationFile(appfile::UserFolder);
  OnlineLogController::sharedOnlineLogController().setSessionPath(
      QStringLiteral("%1/SessionUpload/Int").arg(host_.pathForApplicationFile(appfile::RootUserFolder)));

  // The flags are set here, before the worker exists, so Cancel always finds them.
  isMoveSelected_ = true;
  isDeleteFromSearchPanel_ = true;
  host_.createApplicationFolders();
  settings::CancelFile::startRSyncOperation();

  const tavdeletion::ToolSetup setup = remote::tavToolSetup(host_, userFolder + QStringLiteral("/MoveFiles.txt"));
  const QString errorFile = userFolder + QStringLiteral("/errorM.txt");
  QString writeError;
  // One path per line, in UTF-8. The list must be on disk before the tool starts, as the tool gets
  // only its path through the setup.
  if (!platform::writeFileAtomically(setup.listFile, paths.join(u'\n').toUtf8(), &writeError))
    interactiveTrace(QStringLiteral("Unable to write the put-back list %1: %2").arg(setup.listFile, writeError));

  // Kept by value for the judgement, which compares the number of items asked for with the number
  // reported.
  const int requested = int(paths.size());
  const QString keyFile = setup.keyFile, listFile = setup.listFile;
  // Shared by the two callbacks: the first fills it from the error file, the second reads it. A
  // local string would be gone by then, because this method returns while the tool is still
  // running.
  auto fileError = std::make_shared<QString>();
  // Turns null when this object is destroyed, so a late outcome is dropped instead of reaching a
  // dead object.
  QPointer<PutBack> self(this);
  const bool started = tool_.start(
      host_.transferToolPath(), tavdeletion::putBackArguments(setup, errorFile),
      host_.account().currentDerivudUserPassword(),
      [keyFile, listFile, errorFile, fileError] {
        // This callback holds only its own copies of the paths and the shared string, so it needs
        // nothing of this object. The error file is read before it is removed.
        accountfiles::deletePvtKeySessionFile(keyFile);
        QFile::remove(listFile);
        QFile file(errorFile);
        if (file.open(QIODevice::ReadOnly)) *fileError = QString::fromUtf8(file.readAll());
        file.close();
        QFile::remove(errorFile);
      },
      [self, fileError, requested](const RemoteToolRun::Outcome& outcome) {
        if (!self) return;
        // Standard error first; when the tool wrote nothing there, its error file.
        Result result{outcome.errorText.isEmpty() ? *fileError : outcome.errorText, outcome.output, requested};
        self->afterMoveCmdExecution(result);
      });
  if (!started) {
    interactiveTrace(QStringLiteral("A put back is running already"));
    // The key file was made for this attempt by tavToolSetup, so it is removed here.
    accountfiles::deletePvtKeySessionFile(keyFile);
    isMoveSelected_ = false;
  }
}

// Two values steer the ending: `ok` is false as soon as there is error text, and `allMoved` is
// true only when the parsed report is complete. Success is announced only when both hold. With 3
// items requested, no error and a report of 2 that is not complete, the record becomes a failure
// reading "2 of 3 item(s) moved to original location."
void PutBack::afterMoveCmdExecution(const Result& result) {
  using tavdeletion::ToolError;
  const ToolError error = tavdeletion::judgePutBackError(result.error);
  bool ok = true;
  if (!result.error.isEmpty()) {
    interactiveTrace(QStringLiteral("Unable to move the files Reason: %1").arg(result.error));
    ok = false;
    switch (error) {
      case ToolError::Maintenance:
        deletionAlert(QStringLiteral("Your account is under maintenance. Try later."));
        recordFailure(QStringLiteral("Your account is under maintenance."));
        break;
      case ToolError::UploadInProgress:
        deletionAlert(
            QStringLiteral("Unable to move the selected file(s).\nReason: Schedule backup operation is in progress "
                           "for this account. Try later"));
        recordFailure(QStringLiteral(
            "Unable to move the selected file(s).\nReason: Schedule backup operation is in progress for this account."));
        break;
      case ToolError::QuotaOverLimit: {
        const int answer = deletionAlert(
            QStringLiteral("You have utilized the allocated quota. For further backups, upgrade your account."),
            {QStringLiteral("Upgrade"), QStringLiteral("Cancel")});
        // Upgrade is the first button in the list above. The failure is recorded whichever button
        // was pressed.
        if (answer == platform::kAlertFirstButtonReturn) host_.upgradeAccount();
        const QString message = QStringLiteral(
            "You have exceeded the allocated quota limit. To continue the backup of your data you have to upgrade "
            "your account.");
        recordFailure(message);
        KVBackupProgressLogger::progressLogger().logDerivudSession(message, true);
        KVBackupProgressLogger::progressLogger().writeSessionLog(message, sessionFilePath_, true);
        break;
      }
      default:
        deletionAlert(QStringLiteral("Unable to move the selected file(s)."));
        recordFailure(QStringLiteral("Unable to move the selected file(s)."));
        break;
    }
  }

  bool allMoved = false;
  // The quota error is the one error after which the output is still read: the items it reports as
  // moved are logged one by one, while `ok` stays false and keeps the success alert away.
  if ((result.error.isEmpty() || error == ToolError::QuotaOverLimit) && !result.output.isEmpty()) {
    const tavdeletion::Report report = tavdeletion::parseMoveOperation(result.output, result.requested);
    for (const QString& item : report.items) {
      const QString line = QStringLiteral("Moved to original location: %1").arg(item);
      KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
      interactiveTrace(line);
      KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
      OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
    }
    if (!report.stopText.isEmpty()) {
      KVBackupProgressLogger::progressLogger().logDerivudSession(report.stopText, true);
      interactiveTrace(report.stopText);
    }
    allMoved = report.complete;
    // Not for a run with an error, which gets its own closing line further down.
    if (ok && !allMoved) {
      // Fewer items came back than were asked for: the record says so, with both counts.
      const QString line =
          QStringLiteral("%1 of %2 item(s) moved to original location.").arg(report.items.size()).arg(result.requested);
      KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
      KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
      interactiveTrace(line);
      recordFailure(line);
    }
  } else if (ok) {
    // Reached only when the tool gave neither error nor output. That counts as nothing moved, for
    // example "0 of 3".
    const QString line = QStringLiteral("0 of %1 item(s) moved to original location.").arg(result.requested);
    KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
    interactiveTrace(line);
    recordFailure(line);
  }

  // Adds the general failure line after the specific reason from the switch. recordFailure
  // appends, so the record holds both.
  if (!ok) {
    const QString line = error == ToolError::Maintenance
                             ? QStringLiteral("Error occurred while moving the file(s) to original location. Reason: "
                                              "Your account is under maintenance.")
                             : QStringLiteral("Error occurred while moving the file(s) to original location.");
    KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
    KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
    interactiveTrace(line);
    recordFailure(line);
    host_.reloadSessionLogs();
  }

  host_.closeProgressSheet();
  if (isDeleteFromSearchPanel_) {
    // The rows leave the search list only after a complete put back; with 2 of 3 items moved they
    // stay.
    if (ok && allMoved) host_.deleteFromDatasource();
    host_.showSearchWindow(QString());
    isDeleteFromSearchPanel_ = false;
  }
  if (ok && allMoved) {
    isAnyFileMoved_ = true;
    // The wording follows the number requested: 1 gives "Selected file", 2 or more "Selected
    // files".
    deletionAlert(result.requested < 2 ? QStringLiteral("Selected file have been moved to original location.")
                                       : QStringLiteral("Selected files have been moved to original location."));
  }
  // Success and failure both end up here, after the last message was appended, so the upload
  // carries the whole record.
  host_.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), QStringLiteral("Move to Original")}});
  if (host_.account().isTAVUser()) host_.calculateQuota();
  // Cleared at the very end, so that executeMoveFromTrash turns a new request away until this one
  // has been judged in full.
  isMoveSelected_ = false;
}

// Kills the tool at once but closes the sheet and clears the flags only after the pause (2000 ms
// unless setKillPause changed it), which gives the killed run time to end. The timer is bound to
// this object and does not fire after its destruction.
void PutBack::cancel() {
  tool_.kill();
  QTimer::singleShot(killPauseMs_, this, [this] {
    const QString line = QStringLiteral("'Move to original' operation canceled.");
    interactiveTrace(line);
    KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
    KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
    host_.closeProgressSheet();
    host_.showSearchWindow(QString());
    isDeleteFromSearchPanel_ = false;
    isMoveSelected_ = false;
  });
}
