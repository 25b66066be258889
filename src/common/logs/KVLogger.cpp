/*
 * Turns messages into dated log lines and passes them to the buffered logger's writeLine. Session
 * lines go through logMsg and levelledLine, trace lines through traceLine, and both have their
 * names replaced by substituteNames as the last step. The names are asked of the application
 * delegate for each line, so a line shows the account known when it was written. The error log is
 * appended to through logMsg too, but removed and read back directly on disk.
 */
#include "common/logs/KVLogger.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QFile>
#include <QLocale>

#include <array>

namespace {

// The index is the KVLogLevel value, so a new level needs its word at the same position and a
// higher bound in levelledLine.
const std::array<QString, 4>& levelWords() {
  static const std::array<QString, 4> words = {QStringLiteral("Information"), QStringLiteral("Success"),
                                               QStringLiteral("Error"), QStringLiteral("Warning")};
  return words;
}

// A null message is written the way the platform prints a missing object.
QString messageText(const QString& message) { return message.isNull() ? QStringLiteral("(null)") : message; }

}  // namespace

void writeToFile(const QString& path, const QString& text) {
  if (path.isEmpty() || text.isEmpty()) return;
  platform::appendToFile(path, text.toUtf8());
}

void flushFileData(const QString& path) {
  if (path.isEmpty()) return;
  platform::appendToFile(path, QByteArray());
}

char readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  char byte = 0;
  // An empty file and a first byte of zero also give 0, so the result does not tell them from an
  // unreadable file.
  return file.getChar(&byte) ? byte : 0;
}

QString KVLogger::logDate() {
  // The C locale keeps day and month names English whatever the user's language; AP makes hh a
  // 12-hour value, so 14:05 is written 02:05 PM.
  return QLocale::c().toString(platform::Clock::now(), QStringLiteral("ddd MMM dd yyyy hh:mm AP"));
}

QString KVLogger::mappedUserName() {
  const platform::ApplicationDelegate* delegate = platform::applicationDelegate();
  const QString name = delegate ? delegate->currentTransferLogin() : QString();
  return name.isNull() ? QStringLiteral("") : name;
}

QString KVLogger::actualUserName() {
  const platform::ApplicationDelegate* delegate = platform::applicationDelegate();
  const QString name = delegate ? delegate->currentVudizuvUserName() : QString();
  return name.isNull() ? QStringLiteral("") : name;
}

QString KVLogger::substituteNames(QString line) {
  const QString mapped = mappedUserName();
  // An empty search text would make replace insert the new name around each character, so without
  // a login nothing is replaced. When actualUserName is empty, the login is taken out of the line.
  if (!mapped.isEmpty()) line.replace(mapped, actualUserName(), Qt::CaseInsensitive);
  if (isVudizuvApplication())
    line.replace(QStringLiteral("::derivud"), QStringLiteral("::vudizuv"), Qt::CaseInsensitive);
  return line;
}

QString KVLogger::levelledLine(const QString& message, int level) {
  // A level outside 0 to 3 is written as "(null)" instead of reading past the array.
  const QString word = (level >= 0 && level < 4) ? levelWords()[static_cast<size_t>(level)] : QStringLiteral("(null)");
  return substituteNames(word + QStringLiteral(" : ") + logDate() + QStringLiteral(" : ") + messageText(message) +
                         QStringLiteral(" \n"));
}

QString KVLogger::traceLine(const QString& message) {
  return substituteNames(logDate() + QStringLiteral(" : ") + messageText(message) + QStringLiteral(" \n"));
}

// Lines go through the buffered logger, which writes what it holds for the file first: a line
// written here never lands before one written earlier with the next batch.
void KVLogger::logMsg(const QString& message, int level, const QString& path) {
  KVBackupProgressLogger::progressLogger().writeLine(path, levelledLine(message, level));
}

void KVLogger::logInfoToFile(const QString& path, const QString& message) { logMsg(message, KVLogInformation, path); }
void KVLogger::logSuccessToFile(const QString& path, const QString& message) { logMsg(message, KVLogSuccess, path); }
void KVLogger::logErrorToFile(const QString& path, const QString& message) { logMsg(message, KVLogError, path); }
void KVLogger::logWarningToFile(const QString& path, const QString& message) { logMsg(message, KVLogWarning, path); }

// Same result as logInfoToFile with the arguments in the opposite order; both are QString, so the
// compiler does not catch a swap.
void KVLogger::writeSessionLog(const QString& message, const QString& path) { logMsg(message, KVLogInformation, path); }

void KVLogger::logDerivudSession(const QString& message) {
  // A null message is dropped here, while logMsg would write it as "(null)"; an empty one still
  // gives a dated line.
  if (message.isNull()) return;
  logMsg(message, KVLogInformation, localizedPath(QStringLiteral("InteractiveSessionLog")));
}

void KVLogger::logDaemonSession(const QString& message) {
  if (message.isNull()) return;
  logMsg(message, KVLogInformation, localizedPath(QStringLiteral("ScheduledBackupLog")));
}

void KVLogger::logDaemonTrace(const QString& message) {
  if (message.isNull()) return;
  KVBackupProgressLogger::progressLogger().writeLine(localizedPath(QStringLiteral("DaemonTraceFilePath")),
                                                     traceLine(message));
}

void KVLogger::logMonitorTrace(const QString& message) {
  if (message.isNull()) return;
  KVBackupProgressLogger::progressLogger().writeLine(localizedPath(QStringLiteral("MonitorTraceFilePath")),
                                                     traceLine(message));
}

void KVLogger::logInteractiveTrace(const QString& message) {
  if (message.isNull()) return;
  KVBackupProgressLogger::progressLogger().writeLine(localizedPath(QStringLiteral("InteractiveTraceFilePath")),
                                                     traceLine(message));
}

QString KVLogger::constructSessionFileNameForOperation(int operation) {
  // Indexed by the operation code; entry 0 pads the table and the range check below keeps it from
  // being used. Words are joined by underscores because SessionLogList splits the name at blanks
  // and takes the second part as the time. Code 6 gives "Sync 12-09-2026-14-05-09".
  static const char* const kPatterns[] = {nullptr,       "Backup",         "Restore",        "Schedule",
                                          "Delete",      "Automatic_Sync", "Sync",           "Put_Back",
                                          "Empty_Trash", "Rename",         "Delete_Forever", "Continuous_Backup"};
  if (operation < 1 || operation > 11) return QStringLiteral("");
  return QLatin1String(kPatterns[operation]) +
         QLocale::c().toString(platform::Clock::now(), QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
}

QString KVLogger::getUTT8StringFromFile(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QStringLiteral("");
  // A UTF-16 unit takes at most three bytes of UTF-8, so the last 3 * kTailLength bytes hold the
  // tail; three more cover a character cut by the start of the read, which is skipped.
  constexpr qint64 kTailBytes = 3 * qint64(kTailLength) + 3;
  QByteArray bytes;
  // A sequential file cannot be positioned, so it is read whole. For others the limit is 3 * 20480
  // + 3 = 61443 bytes: a file of 100000 bytes is read from offset 38557.
  if (!file.isSequential() && file.size() > kTailBytes) {
    if (!file.seek(file.size() - kTailBytes)) return QStringLiteral("");
    bytes = file.read(kTailBytes);
    qsizetype start = 0;
    while (start < 3 && start < bytes.size() && (uchar(bytes[start]) & 0xC0) == 0x80) ++start;
    bytes.remove(0, start);
  } else {
    bytes = file.readAll();
  }
  const QString text = QString::fromUtf8(bytes);
  // One-byte characters decode to more text than wanted: 61443 ASCII bytes give 61443 characters,
  // of which the last 20480 are returned.
  if (text.size() > kTailLength) return text.right(kTailLength);
  return text;
}

QString KVLogger::errorLogPath() {
  return platform::paths::applicationSupportFolder() + QStringLiteral("/Logs/ErrorLog.txt");
}

void KVLogger::clearErrorLogForScheduledBackup() { QFile::remove(errorLogPath()); }

void KVLogger::writeErrorMessageForScheduledBackup(const QString& message) {
  logMsg(message, KVLogError, errorLogPath());
}

QString KVLogger::getErrorLogContentForScheduledBackup() { return getUTT8StringFromFile(errorLogPath()); }
