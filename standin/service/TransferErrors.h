/*
 * Builds the texts of service-side errors as pure functions, with no state beyond one shared
 * suffix. Functions returning a QStringList give the complete line sequence, which a caller can
 * hand straight to fail(), as putBack does with quotaPutBack(). Those returning a QString give one
 * line for the caller to wrap, as versions does with pathNotFound(). Codes inside the texts are
 * fixed literals, separate from the exit code passed to fail().
 */
#pragma once
// Every error line the transfer tool prints that comes from the service side, composed in one
// place. `word` is the tool word of the run: "rsync" (classic) or "vptav".
#include <QString>
#include <QStringList>

namespace standin::errors {

// The leading space is part of the value, so it is appended directly after "main.c(...)".
inline const QString kSender = QStringLiteral(" [sender=2.6.9]");

// Any word other than exactly "vptav", even an empty one, gets the classic two-line form.
inline QStringList authFailed(const QString& word) {
  if (word == QLatin1String("vptav")) return {QStringLiteral("@ERROR: password mismatch")};
  return {QStringLiteral("@ERROR: auth failed on module derivud"),
          QStringLiteral("rsync error: error starting client-server protocol (code 5) at main.c(1534)") + kSender};
}
inline QStringList maintenance() { return {QStringLiteral("@ERROR: account is under maintenance")}; }
inline QStringList protocolMismatch() { return {QStringLiteral("@ERROR: protocol version mismatch")}; }
inline QStringList expired() { return {QStringLiteral("@ERROR: account has been expired")}; }
inline QStringList cancelled() { return {QStringLiteral("@ERROR: account has been cancelled")}; }
inline QStringList keyFailed() { return {QStringLiteral("@ERROR: encryption verification failed")}; }
inline QStringList unauthorized() { return {QStringLiteral("@ERROR: unauthorized user")}; }
inline QStringList outOfMemory() { return {QStringLiteral("@ERROR: out of memory")}; }
// The number is always printed: 3 gives 'derivud3', and 0 would give 'derivud0', not the bare
// module name.
inline QStringList unknownModule(int snapshot) {
  return {QStringLiteral("@ERROR: Unknown module 'derivud%1'").arg(snapshot)};
}
inline QStringList readOnlyModule(int snapshot) {
  return {QStringLiteral("@ERROR: module 'derivud%1' is read only").arg(snapshot)};
}
inline QString protocolData(const QString& word) {
  return word + QStringLiteral(" error: error in protocol data stream (code 12)");
}
inline QStringList quotaPutBack() {
  return {QStringLiteral("@ERROR: some files could not be copied due to quota over limit")};
}
inline QString tryLater() { return QStringLiteral("failed to retrieve the information. try later"); }

// The operation is inserted verbatim, so quotes are the caller's: deleteItems passes a bare
// delete, putBack passes 'Move to original' with its quotes.
inline QString uploadInProgress(const QString& operation) {
  return QStringLiteral("Unable to perform the %1 operation. Reason: Data upload is in progress for this "
                        "account. Try later")
      .arg(operation);
}
inline QString renameTargetExists(const QString& path) {
  return QStringLiteral("vptav: new path already exists: ") + path;
}
inline QString missingItem(const QString& path) {
  return QStringLiteral("IOERROR [") + path + QStringLiteral("] Reason: No such file or directory");
}
// versions passes the path as requested, not the normalised one, which is empty for a rejected
// path.
inline QString pathNotFound(const QString& word, const QString& path) {
  return word + QStringLiteral(": [") + path + QStringLiteral("] Path not Found");
}
// Quota over limit: the per-file line and the run's last line.
inline QString quotaSkipped(const QString& word, const QString& path) {
  // For /a/b this gives "[skipped-over limit] [/a/b]"; the classic form puts the path first, in
  // double quotes.
  if (word == QLatin1String("vptav")) return QStringLiteral("[skipped-over limit] [") + path + u']';
  return QStringLiteral("IOERROR:\"") + path + QStringLiteral("\",quota over limit [skipped-over limit]");
}
inline QString quotaSummary(const QString& word) {
  if (word == QLatin1String("vptav"))
    return QStringLiteral(
        "vptav error: some files could not be transferred due to quota over limit (code 23) at main.c(1040)");
  return QStringLiteral("rsync error: some files could not be transferred (code 23) at main.c(1040)") + kSender;
}

}  // namespace standin::errors
