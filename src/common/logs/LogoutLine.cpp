/*
 * Writes a run's log-out line at most once between resets, by setting written_ before the lines go
 * out.
 */
#include "common/logs/LogoutLine.h"

#include "common/logs/KVBackupProgressLogger.h"

bool LogoutLine::write(const QString& userName, const QString& sessionFile) {
  if (written_) return false;
  written_ = true;
  const QString line = QStringLiteral("%1 has logged out").arg(userName);
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDerivudSession(line, true);
  // Without a session file the line goes to the interactive log alone.
  if (!sessionFile.isEmpty()) logger.writeSessionLog(line, sessionFile, true);
  return true;
}
