#pragma once
// Process look-up by the name of a process's executable (platform/Workspace.h: the executable's
// file name, or the name the kernel keeps for it; never a command line, which any process may
// rewrite). Only the processes of one user are looked at.
#include <QList>
#include <QString>

enum ProcessLookupStatus : int {
  ProcessesFound = 0,
  NoProcessFound = -1,
  MissingArgument = -2,
  TooManyProcesses = -5,
};

// The ids of this user's processes named `name`, at most `capacity` of them, into `pids` (cleared
// first) and `count`. Status: ProcessesFound with count >= 1; NoProcessFound;
// MissingArgument for an empty name, a missing output or a capacity below 1;
// TooManyProcesses when more processes match than `capacity` holds (`pids` then holds the
// first `capacity`).
int getAllPidsForProcessName(const QString& name, QList<qint64>* pids, int capacity, int* count);

// The id of the one process named `name`; -1 when there is none or more than one.
qint64 getPidForProcessName(const QString& name);

// The ids of the processes named `name` of the user whose login name is `user`; empty for a user
// without a login entry.
QList<qint64> processIDsForUserName(const QString& name, const QString& user);
