#pragma once
// What the transfer tool reports as failures, for the engines of a run and the search runner.
//
// The tool writes errors on its standard error while it runs (getError) and into the error file of
// its command line, read when it has ended (parseErrorFileForEngine). From those texts this class
// decides whether an engine retries its chunk (its retry flag), recognises what ends a run (TAV:
// encryption key refused, storage quota reached, account cancelled or expired, wrong password;
// both kinds: maintenance), writes the per-file messages, and at the end of the run turns the
// gathered text into one session line per failed file (parseError).
//
// Every test is a case-sensitive substring test. Texts about the account or the run are looked for
// with the file names of per-file lines cut out (toolerrors::withoutFileNames), so a failing file
// whose name holds such a text is only a failed file.
//
// Engines are numbered 1 and 2; 0 is the search runner (its retry decisions set engine 2's flag).
// Main thread only.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

namespace run {

class EngineErrors {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void trace(const QString& line, bool flush) = 0;
    // The run's session log and its session file (written at once).
    virtual void sessionFileLine(const QString& line) = 0;
    // The online session record.
    virtual void operationMessage(const QString& line) = 0;
    // Closes the progress window and waits for it (the run ends).
    virtual void closeBackupProgressWindow() = 0;
    // Stops both engines' processes.
    virtual void stopEngines() = 0;
    // The end of a run under maintenance, or of a scheduled run refused for its protocol version.
    virtual void cleanUpSection() = 0;
    // The account ended the run: retry counts to 0, the run no longer running.
    virtual void accountEnded() = 0;
    // The account's message of a cancelled or expired account, before accountEnded (the daemon
    // reports it).
    virtual void accountClosed(const QString& message) = 0;
    // A network error of a TAV run (the daemon): the account's servers are looked up again;
    // `accountMoved` when the text says the account is no longer where it was.
    virtual void lookUpServers(bool accountMoved) = 0;
  };

  struct Settings {
    bool tav = false;
    // The word the tool's name is shown as in the error output's display copy.
    QString displayToolWord = QStringLiteral("Vudizuv_Int_001");
    // The tool's path, shown in the error file's text in place of the tool's name.
    QString executorPath;
    // The account name of the account messages and of the logged-in line it owns.
    QString accountName;
    // The login (transfer account) name: the schedule items it owns carry it as their user name.
    QString loginName;
    QString schedulesArchive;
    QString loggedInUsersList;
    // A gathered line holding none of these is no failure at the end of the run.
    QStringList reportLineFilter = applicationReportFilter();
    // The string-table form of the cut marker, for a tool that prints it translated.
    QString cutMarkerTranslation;
    // The daemon: a TAV network error looks the servers up (lookUpServers), only an engine that
    // has ended (a non-zero status) is retried, never on a line it prints while running, and a
    // protocol mismatch in an ended engine's error file closes the job (cleanUpSection).
    bool scheduledRun = false;
  };

  static QStringList applicationReportFilter();
  static QStringList daemonReportFilter();

  EngineErrors(Host& host, Settings settings) : host_(host), settings_(std::move(settings)) {}
  Settings& settings() { return settings_; }

  // A new run: texts, flags and counts back to their start.
  void resetForRun();

  void getError(const QString& text, int engine, int terminationStatus);
  void parseErrorFileForEngine(int engine, const QString& errorFile, int terminationStatus);
  // TAV per-file messages; true when a line was a per-file or disk failure (no retry).
  bool parsePerFileError(const QString& text);
  // Account cancelled, expired or wrong password: messages and clean-up; true when it acted.
  bool handleCancelAccount(const QString& text);
  // The run's failed files from the error texts read so far: counted, and each named once in
  // the session log (a file whose line was written while the tool ran is not named again). The
  // texts are used up: a later call counts only what was read since.
  void parseError();
  // The file a verification-failure line names; empty for any other line.
  static QString updateVerificationFailed(const QString& line);
  void writePermissionDeniedFoldersToLog();

  bool retryFlag(int engine) const { return retryFlags_[engine == 1 ? 0 : 1]; }
  void clearRetryFlag(int engine) { retryFlags_[engine == 1 ? 0 : 1] = false; }
  // The end of a run sets or clears a flag itself (a retry owed, the other engine stopped).
  void setRetryFlag(int engine, bool on) { retryFlags_[engine == 1 ? 0 : 1] = on; }
  const QString& errorText(int engine) const { return errorTexts_[textIndex(engine)]; }

  // Read by the run.
  bool mIsBackupCancel = false;
  bool mIsSearch = false;
  bool mIsApplicationDisconnected = false;
  bool mAccountUnderMaintenanceErrFlag = false;
  bool mTAVQuotaExceeded = false;
  bool mFilesEnumerationDone = false;
  int mISEncFailedCount = 0;
  bool mNOSpaceLeft = false;
  bool mIsErrorInTransferFlag = false;
  int mFailureCount = 0;
  int mVerificationFailedCount = 0;
  QStringList mPermissionDeniedFoldersArr;
  // Folders the list writer could not read: they go to the session log at the run's end, and the
  // run is not reported as completed successfully, since whatever they hold was left out.
  void setPermissionDeniedFolders(const QStringList& folders);
  bool mFoldersLeftOut = false;
  // No file failed and no folder was left out.
  bool nothingFailed() const { return mFailureCount == 0 && !mFoldersLeftOut; }

 private:
  static int textIndex(int engine) { return engine == 1 ? 0 : engine == 0 ? 2 : 1; }
  void applyRetryRule(QString text, int status, int engine, bool whileRunning);
  void setRetry(int engine) { retryFlags_[engine == 1 ? 0 : 1] = true; }
  void traceEngineLine(int engine, const QString& text);
  // TAV: the encryption and quota texts that end the run, then the account states. True when the
  // classification stops here.
  bool runEndingTexts(const QString& display, const QString& names);
  void report(const QString& message);
  void removeAccountSchedules();
  void removeLoggedInLine();

  Host& host_;
  Settings settings_;
  std::array<bool, 2> retryFlags_{false, false};
  std::array<QString, 3> errorTexts_;  // engine 1, engine 2, search
  // Files whose "Error:" line this run has written: the tool's live line, its error file and the
  // end's summary name the same failure, and the session log names it once.
  QSet<QString> reportedFiles_;
};

}  // namespace run
