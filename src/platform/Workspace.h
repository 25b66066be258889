#pragma once
// Finding and ending the user's own processes by the name of their executable, read from /proc.
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace platform {

// The /proc folders ("/proc/<pid>") of the processes that belong to user `uid`.
QList<QByteArray> processFoldersOfUser(uid_t uid);

// Ids of the processes of the effective user whose executable's file name is exactly `name`:
// the file name of /proc/<pid>/exe, or of the first command-line word (the name the process
// was started as). Substrings of other processes' command lines never match. Empty when none.
QList<qint64> getAllProcessIDsWithName(const QString& name);

// Sends SIGTERM to every process that getAllProcessIDsWithName finds.
void killAllProcessesWithName(const QString& name);

}  // namespace platform
