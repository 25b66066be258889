/*
 * Turns the transfer tool's error text into retry decisions, account clean-up and per-file
 * messages. Live text enters through getError and an ended engine's error file through
 * parseErrorFileForEngine; both look first for texts that end the run, then for maintenance, then
 * let applyRetryRule set the engine's retry flag. What they gather in errorTexts_ waits until
 * parseError takes it apart into counts and session lines. reportedFiles_ links the live and the
 * closing messages, so a file named by one is not named by the other. resetForRun has to come
 * before a run's first text, because flags, counts and gathered texts otherwise carry over.
 */
#include "common/run/EngineErrors.h"

#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/ToolErrorLines.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <algorithm>

namespace run {

namespace {

const QString kEncryption = QStringLiteral("encryption verification failed");
const QString kQuotaOverLimit = QStringLiteral("some files could not be transferred due to quota over limit");
const QString kSkippedOverLimit = QStringLiteral("[skipped-over limit]");
const QString kMaintenance = QStringLiteral("account is under maintenance");
// Shorter than the phrase updateVerificationFailed looks for: a line holding only this part is
// gathered, but yields no name and so is not counted as a verification failure.
const QString kVerification = QStringLiteral("failed verification -- update");
const QString kCutMarker = QStringLiteral("vptav error: some files could not be transferred");

bool containsAny(const QString& text, std::initializer_list<const char*> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return text.contains(QLatin1String(k)); });
}

bool containsAny(const QString& text, const QStringList& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return text.contains(k); });
}

// "\n" and "\r" trimmed from both ends.
QString trimmedOfLineEnds(const QString& text) {
  // begin and end bound a half-open range, and the second loop stops at begin, so text made only
  // of line ends gives an empty string. For "\r\nabc\n" begin becomes 2 and end 5, leaving "abc".
  qsizetype begin = 0, end = text.size();
  const auto lineEnd = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
  while (begin < end && lineEnd(text[begin])) ++begin;
  while (end > begin && lineEnd(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

// Wider than the daemon's list: a line with "failed: Permission denied" counts here through
// "failed:", while the daemon's list takes "failed:" only when "No such file or directory"
// follows.
QStringList EngineErrors::applicationReportFilter() {
  return {QStringLiteral("error"),
          kSkippedOverLimit,
          QStringLiteral("SFERROR"),
          QStringLiteral("IOERROR"),
          QStringLiteral("mkstemp"),
          QStringLiteral("failed:"),
          QStringLiteral("File name too long")};
}

QStringList EngineErrors::daemonReportFilter() {
  return {QStringLiteral("SFERROR"),
          kSkippedOverLimit,
          QStringLiteral("IOERROR"),
          QStringLiteral("mkstemp"),
          QStringLiteral("failed: No such file or directory"),
          QStringLiteral("File name too long")};
}

// mIsApplicationDisconnected is left as it is, so getError keeps dropping text in the next run
// until the flag's owner clears it. Emptying reportedFiles_ lets a file that failed in the last
// run be named again.
void EngineErrors::resetForRun() {
  mIsBackupCancel = mIsSearch = mAccountUnderMaintenanceErrFlag = mTAVQuotaExceeded = false;
  mFilesEnumerationDone = mNOSpaceLeft = mIsErrorInTransferFlag = false;
  mISEncFailedCount = mFailureCount = mVerificationFailedCount = 0;
  mPermissionDeniedFoldersArr.clear();
  mFoldersLeftOut = false;
  retryFlags_ = {false, false};
  for (QString& t : errorTexts_) t.clear();
  reportedFiles_.clear();
}

void EngineErrors::traceEngineLine(int engine, const QString& text) {
  host_.trace(engine == 1 ? QStringLiteral("Mac: Engine one encountered an error  - (%1) ").arg(text)
                          : QStringLiteral("Mac: Engine two encountered an error  - (%1) ").arg(text),
              false);
}

// The encryption text stops the classification at once, but the quota text does not: the result
// then still depends on handleCancelAccount. The caller usually goes on to the retry rule, where
// parsePerFileError returns true because mTAVQuotaExceeded is set, and so no retry is flagged.
bool EngineErrors::runEndingTexts(const QString& display, const QString& names) {
  if (!settings_.tav) return false;
  if (names.contains(kEncryption)) {
    mISEncFailedCount = 1;
    host_.closeBackupProgressWindow();
    return true;
  }
  if (display.contains(kQuotaOverLimit) || display.contains(kSkippedOverLimit)) {
    mTAVQuotaExceeded = true;
    // A scheduled run only takes note: its engines' ends stop the run (no retry follows).
    if (!settings_.scheduledRun) {
      mFilesEnumerationDone = true;
      host_.stopEngines();
    }
  }
  return handleCancelAccount(display);
}

void EngineErrors::getError(const QString& text, int engine, int status) {
  if (mIsApplicationDisconnected) return;
  host_.trace(QStringLiteral("Start of getError"), false);
  host_.trace(QStringLiteral("ERROR : %1").arg(text), false);
  // The tool's name is replaced for display; the file names the lines hold are kept as they are.
  const QString display =
      toolerrors::replacedOutsideFileNames(text, QStringLiteral("rsync"), settings_.displayToolWord);
  // The retry rule gets the tool's own wording, not the display copy: there "rsync" has been
  // replaced, and the test for "rsync error:" would no longer match.
  const QString test = trimmedOfLineEnds(text);
  if (runEndingTexts(display, toolerrors::withoutFileNames(display))) return;
  if (!test.isEmpty() && !mIsBackupCancel) {
    // An engine's text stops here, before the retry rule can set a flag. A search goes on so that
    // its text is still gathered; the rule then sees the maintenance flag and sets no retry.
    if (toolerrors::withoutFileNames(test).contains(kMaintenance)) {
      mAccountUnderMaintenanceErrFlag = true;
      if (!mIsSearch) {
        host_.cleanUpSection();
        return;
      }
    }
    applyRetryRule(test, status, engine, true);
    // Search output is kept whole, in its own slot. Of an engine's live text only pieces with a
    // verification failure are kept, since parseErrorFileForEngine later adds the engine's
    // complete error file.
    if (engine == 0) {
      errorTexts_[2] += display + QLatin1Char('\n');
      traceEngineLine(2, display);
    } else {
      if (display.contains(kVerification)) errorTexts_[textIndex(engine)] += display;
      traceEngineLine(engine, display);
    }
  }
  host_.trace(QStringLiteral("End of getError  "), true);
}

// An error file that cannot be opened or is empty changes nothing: the retry flag stays as the
// live text left it, whatever the status.
void EngineErrors::parseErrorFileForEngine(int engine, const QString& errorFile, int status) {
  QFile file(errorFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return;
  // Decoded like the tool's output: a file name that is not UTF-8 keeps its bytes, and the rest
  // of the file is still read.
  const QString text = platform::filenames::toText(bytes);
  host_.trace(QStringLiteral("Start of parseErrorFileforEngine  "), false);
  const QString test = trimmedOfLineEnds(text);
  if (settings_.tav && toolerrors::withoutFileNames(test).contains(kEncryption)) {
    mISEncFailedCount = 1;
    host_.closeBackupProgressWindow();
    return;
  }
  if (runEndingTexts(text, toolerrors::withoutFileNames(text))) return;
  // The replacement comes after the account tests and feeds only the gathered text and the trace.
  // The retry rule below still works on the unreplaced words, which it needs to find "vptav
  // error:" or "rsync error:".
  const QString display = toolerrors::replacedOutsideFileNames(
      text, settings_.tav ? QStringLiteral("vptav") : QStringLiteral("rsync"), settings_.executorPath);
  if (!test.isEmpty() && !mIsBackupCancel) {
    if (toolerrors::withoutFileNames(test).contains(kMaintenance)) {
      mAccountUnderMaintenanceErrFlag = true;
      retryFlags_ = {false, false};
    }
    applyRetryRule(test, status, engine, false);
    errorTexts_[textIndex(engine)] += display + QLatin1Char('\n');
    traceEngineLine(engine == 1 ? 1 : 2, display);
  }
  host_.trace(QStringLiteral("End of parseErrorFileforEngine  "), true);
}

// Sets the engine's flag only when none of the returns applies, and never clears one. The text is
// taken by value because the TAV branch cuts it. The whole text is judged at once, so one per-file
// failure in it rules out the retry even beside a connection error.
void EngineErrors::applyRetryRule(QString text, int status, int engine, bool whileRunning) {
  if (settings_.tav) {
    if (text.contains(QLatin1String("some files could not be transferred"))) {
      // The closing summary itself holds "vptav error:", which would pass the status 0 test below.
      // Cutting from the marker leaves what came before: "Connection refused\nvptav error: some
      // files could not be transferred" is cut at 19 and keeps the refusal. A summary standing
      // alone leaves empty text, which gives no retry. The translation is searched for only when
      // set, because an empty string is found at 0 and everything would be cut.
      qsizetype cut = text.indexOf(kCutMarker);
      if (cut < 0 && !settings_.cutMarkerTranslation.isEmpty()) cut = text.indexOf(settings_.cutMarkerTranslation);
      if (cut >= 0) text.truncate(cut);
    }
    // This has to run before the other returns, since it also writes the per-file messages.
    if (parsePerFileError(text)) return;
    const QString names = toolerrors::withoutFileNames(text);
    // The tool and the service speak different protocol versions: a retry meets the same refusal.
    // A scheduled run whose engine ended on it closes the job.
    if (names.contains(QLatin1String("@ERROR: protocol version mismatch"))) {
      if (settings_.scheduledRun && !whileRunning) host_.cleanUpSection();
      return;
    }
    // With status 0 only these texts can lead on to a server lookup or a retry; with a non-zero
    // status the text need not hold one of them.
    if (status == 0 &&
        !containsAny(names, {"vptav error:", "Operation timed out", "nodename nor servname provided, or not known",
                             "failed to connect", "Connection refused"}))
      return;
    if (containsAny(names,
                    {"failed: No such file or directory", "File name too long", "SFERROR", "IOERROR", "mkstemp"}))
      return;
    // The lookup comes before the remaining returns, so it is asked for even when no retry
    // follows, as with status 0 in a scheduled run.
    if (settings_.scheduledRun)
      host_.lookUpServers(containsAny(names, {"unauthorized user", "nodename nor servname provided, or not known",
                                              "hostname nor servname provided, or not known"}));
    if (names.contains(QLatin1String("failed verification -- update")) || text.isEmpty() || mIsSearch ||
        mAccountUnderMaintenanceErrFlag)
      return;
    if (settings_.scheduledRun && status == 0) return;
    setRetry(engine);
    return;
  }
  const QString names = toolerrors::withoutFileNames(text);
  if (status == 0 && !names.contains(QLatin1String("rsync error:"))) return;
  if (containsAny(names, {"failed: No such file or directory", "File name too long", "SFERROR", "IOERROR",
                          "some files could not be transferred", "mkstemp"}))
    return;
  // Known maintenance holds back a classic retry only for live text; when an ended engine's error
  // file is read, the flag can still be set.
  if (whileRunning && mAccountUnderMaintenanceErrFlag) return;
  setRetry(engine);
}

void EngineErrors::report(const QString& message) {
  host_.sessionFileLine(message);
  host_.trace(message, true);
  host_.operationMessage(message);
}

// Each line takes the first branch that fits, so the narrower tests stand before the general ones.
// A line counts as matched even if it names no path or its file was already reported: the message
// is skipped, but the retry is still ruled out.
bool EngineErrors::parsePerFileError(const QString& text) {
  host_.trace(QStringLiteral("In ParseERROR %1").arg(text), false);
  bool matched = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString path = toolerrors::pathInBack(line);
    const QString names = toolerrors::withoutFileNames(line);
    const auto messageWith = [&](const QString& format) {
      // The path is recorded before the message goes out, which also keeps parseError from naming
      // the file again at the end of the run.
      if (path.isNull() || reportedFiles_.contains(path)) return;
      reportedFiles_.insert(path);
      report(format.arg(path));
    };
    if (names.contains(QLatin1String("No space left on device"))) {
      mNOSpaceLeft = true;
      messageWith(QStringLiteral("Unable to continue restore [%1], Reason: Insufficient disk space"));
    } else if ((names.contains(QLatin1String("write failed on")) && names.contains(QLatin1String("vptav"))) ||
               (names.contains(QLatin1String("vptav error")) && names.contains(QLatin1String("error in file IO"))) ||
               (names.contains(QLatin1String("mkdir")) &&
                names.contains(QLatin1String("failed: No such file or directory")))) {
      // Write failures and a failed mkdir set the same flag as a full disk. The mkdir case has to
      // be tested before the plain "No such file or directory" branch, which would take the line
      // and leave the flag unset.
      mNOSpaceLeft = true;
      if (names.contains(QLatin1String(" No such file or directory")))
        messageWith(QStringLiteral("No such file or directory [%1]"));
    } else if (names.contains(QLatin1String("Permission denied")) && names.contains(QLatin1String("vptav")) &&
               (names.contains(QLatin1String("failed to stat")) || names.contains(QLatin1String("failed:")))) {
      messageWith(QStringLiteral("Error: %1 Reason: Permission denied"));
    } else if (names.contains(QLatin1String("No such file or directory"))) {
      messageWith(QStringLiteral("Error: %1 Reason: No such file or directory"));
    } else if (names.contains(QLatin1String("Path not Found"))) {
      messageWith(QStringLiteral("Error: %1 Reason: Path not Found"));
    } else if (names.contains(QLatin1String("Permission denied"))) {
      messageWith(QStringLiteral("Error: %1 Reason: Permission denied"));
    } else if (names.contains(QLatin1String("ERROR:")) && names.contains(QLatin1String("out of memory"))) {
      host_.trace(QStringLiteral("ERROR: out of memory from server"), true);
    } else if (!line.startsWith(kSkippedOverLimit) && !names.contains(kSkippedOverLimit)) {
      // Skips the assignment below, so an unrecognised line does not count. A skipped-over-limit
      // line falls through instead: it rules out a retry without a message of its own.
      continue;
    }
    matched = true;
  }
  return mTAVQuotaExceeded || matched;
}

bool EngineErrors::handleCancelAccount(const QString& text) {
  const QString names = toolerrors::withoutFileNames(text);
  struct State {
    const char* text;
    const char* message;
    bool removeSchedules;
  };
  // The first entry found in the text wins. A wrong password leaves the schedules alone and does
  // not call accountClosed; the two closed states do both.
  static const State kStates[] = {
      {"@ERROR: account has been cancelled", "Unable to connect to the server.\nReason: account '%@' has been canceled",
       true},
      {"@ERROR: account has been expired", "Unable to connect to the server.\nReason: account '%@' has been expired",
       true},
      {"password mismatch", "Unable to login to account '%@'.\nReason: password mismatch", false},
  };
  const State* found = nullptr;
  for (const State& s : kStates)
    if (names.contains(QLatin1String(s.text))) {
      found = &s;
      break;
    }
  if (!found) return false;
  // The account name is put in after the lookup, so localizedString sees the fixed text with its
  // placeholder.
  QString message = localizedString(QString::fromUtf8(found->message));
  message.replace(QLatin1String("%@"), settings_.accountName);
  host_.trace(message, true);
  host_.sessionFileLine(message);
  if (found->removeSchedules) removeAccountSchedules();
  removeLoggedInLine();
  host_.closeBackupProgressWindow();
  // The account's end is not reported as a transfer error, and both flags are cleared because the
  // two engines share the account.
  mIsErrorInTransferFlag = false;
  retryFlags_ = {false, false};
  if (found->removeSchedules) host_.accountClosed(message);
  host_.accountEnded();
  return true;
}

void EngineErrors::removeAccountSchedules() {
  // An empty login name must stop here, or the comparison below would remove every item whose user
  // name is empty.
  if (settings_.schedulesArchive.isEmpty() || settings_.loginName.isEmpty()) return;
  if (!QFile::exists(settings_.schedulesArchive)) return;
  // Every schedule of the account goes, matched by the whole login name, in one locked change.
  updateArchivedFile(
      settings_.schedulesArchive, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        items.removeIf([&](const VudizuvScheduleItem& item) { return item.username() == settings_.loginName; });
      },
      [&](const QString& line) { host_.trace(line, true); });
}

void EngineErrors::removeLoggedInLine() {
  const QString& path = settings_.loggedInUsersList;
  if (path.isEmpty() || settings_.accountName.isEmpty() || !QFile::exists(path)) return;
  QStringList lines = QString::fromUtf8(platform::readWholeFile(path)).split(QLatin1Char('\n'));
  // Whole lines are compared, so removing "acc1" from "acc1\nacc10\n" leaves "acc10\n". When
  // nothing matched, the file is not rewritten.
  if (lines.removeAll(settings_.accountName) == 0) return;
  platform::writeFileAtomically(path, lines.join(QLatin1Char('\n')).toUtf8());
}

// "WARNING: docs/a.txt failed verification -- update retained (will try again)." loses the phrase,
// then the 8 characters of "WARNING:", and gives "docs/a.txt".
QString EngineErrors::updateVerificationFailed(const QString& line) {
  static const QString kText = QStringLiteral("failed verification -- update retained (will try again).");
  const qsizetype at = line.indexOf(kText);
  if (at < 0) return {};
  // Only the phrase itself and a leading "WARNING:" are taken away: a name ending in letters of
  // the phrase keeps them.
  QString name = line.left(at) + line.mid(at + kText.size());
  name = name.trimmed();
  if (name.startsWith(QLatin1String("WARNING:"))) name = name.mid(8).trimmed();
  return name;
}

void EngineErrors::parseError() {
  host_.trace(QStringLiteral("Start of parseError  "), false);
  QString text = errorTexts_[0];
  if (!errorTexts_[1].isEmpty()) text += QLatin1Char('\n') + errorTexts_[1];
  if (!errorTexts_[2].isEmpty()) text += QLatin1Char('\n') + errorTexts_[2];
  for (QString& t : errorTexts_) t.clear();
  host_.trace(QStringLiteral("In parseError %1").arg(text), false);
  QStringList files;
  QHash<QString, QString> reasons;
  if (!text.isEmpty()) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (toolerrors::withoutFileNames(line).contains(kMaintenance)) mAccountUnderMaintenanceErrFlag = true;
      if (line.contains(kVerification)) {
        const QString name = updateVerificationFailed(line);
        if (!name.isEmpty()) {
          ++mVerificationFailedCount;
          const QString m = QStringLiteral("Error:%1 Reason: failed verification -- update retained").arg(name);
          host_.sessionFileLine(m);
        }
      }
      if (!containsAny(line, settings_.reportLineFilter)) continue;
      // The maintenance flag may be raised by an earlier line of this same loop; from then on
      // failures are still counted but no longer mark the transfer as faulty.
      if (!mAccountUnderMaintenanceErrFlag) mIsErrorInTransferFlag = true;
      // The count is of files: the tool's closing summary of a partial transfer names none.
      if (toolerrors::isPartialTransferSummary(line)) continue;
      // Counted before the line is taken apart, so a failure whose file cannot be read from the
      // line still makes nothingFailed false.
      ++mFailureCount;
      QString file, reason;
      if (settings_.tav) {
        if (!line.startsWith(QLatin1String("IOERROR"))) continue;
        // The part after ", :" keeps its leading space, which is why "Reason:" is joined without
        // one: ", : Permission denied" becomes "Reason: Permission denied".
        const QStringList fields = line.split(QStringLiteral(", :"));
        if (fields.size() < 2) continue;
        file = toolerrors::pathInBack(fields[0]);
        if (file.isNull()) continue;
        reason = QStringLiteral("Reason:") + fields[1];
      } else {
        if ((line.contains(QLatin1String("rsync: link_stat")) && line.contains(QLatin1String("vptav: link_stat"))) ||
            line.size() <= 9)
          continue;
        // A file that vanished after the list was written: the tool names it in its link_stat
        // line, which has no `",` to split at. Its line is worded as the TAV reasons are.
        const QString vanished = toolerrors::linkStatFile(line);
        const QString why = toolerrors::linkStatReason(line);
        if (!vanished.isEmpty() && !why.isEmpty()) {
          file = vanished;
          reason = QStringLiteral("Reason: ") + why;
        } else {
          // The first nine characters are dropped, and the rest is split at the closing quote and
          // comma. In IOERROR "a.txt", denied they are the word, the space and the opening quote,
          // leaving a.txt as the file.
          const QStringList parts = line.mid(9).split(QStringLiteral("\","));
          if (parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty()) continue;
          file = parts[0];
          reason = parts[1];
        }
      }
      // Files keep the order in which they first appeared, while a later line for the same file
      // replaces its reason.
      if (!reasons.contains(file)) files << file;
      reasons.insert(file, reason);
    }
  }
  for (const QString& file : files) {
    if (reportedFiles_.contains(file)) continue;
    reportedFiles_.insert(file);
    const QString m = QStringLiteral("Error: %1 %2").arg(file, reasons.value(file));
    host_.operationMessage(m);
    host_.sessionFileLine(m);
  }
  writePermissionDeniedFoldersToLog();
  host_.trace(QStringLiteral("End of parseError  "), true);
}

// Raises mIsErrorInTransferFlag but never lowers it, since a file failure may have set it already.
// mFoldersLeftOut is kept apart from the list, so nothingFailed stays false after the list has
// been written out and cleared.
void EngineErrors::setPermissionDeniedFolders(const QStringList& folders) {
  mPermissionDeniedFoldersArr = folders;
  mFoldersLeftOut = !folders.isEmpty();
  if (mFoldersLeftOut) mIsErrorInTransferFlag = true;
}

// These lines go to the session file only, not to the online record, and do not add to
// mFailureCount. Clearing the list keeps a second parseError from writing them again.
void EngineErrors::writePermissionDeniedFoldersToLog() {
  for (const QString& folder : mPermissionDeniedFoldersArr) {
    const QString m = QStringLiteral("Error: %1 Reason: Permission denied").arg(folder);
    host_.sessionFileLine(m);
  }
  mPermissionDeniedFoldersArr.clear();
}

}  // namespace run
