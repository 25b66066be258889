#pragma once
// Finding and ending the user's own processes by the name of their executable, read from /proc.
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace platform {

// The /proc folders ("/proc/<pid>") of the processes that belong to user `uid`.
QList<QByteArray> processFoldersOfUser(uid_t uid);

// Ids of the processes of the effective user whose executable is `name`: the file name of
// /proc/<pid>/exe is exactly `name`, or the process name the kernel keeps (/proc/<pid>/comm, the
// file name it was started as, such as a link's name) is, when `name` fits its 15 bytes.
// Command lines are never read: a process's title, and a word in it, never match. Empty when
// none.
QList<qint64> getAllProcessIDsWithName(const QString& name);

// The same look-up among the processes of user `uid`.
QList<qint64> processIDsWithNameOfUser(const QString& name, uid_t uid);

// Sends SIGTERM to every process that getAllProcessIDsWithName finds.
void killAllProcessesWithName(const QString& name);

}  // namespace platform
