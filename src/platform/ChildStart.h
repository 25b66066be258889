#pragma once
// Starting a child process whose arguments are bytes. QProcess hands its arguments to the system
// through the locale's encoding, which cannot carry a file name that is not UTF-8; here every
// argument is given as the exact bytes the child receives. Text arguments (paths among them) go
// through the file-name codec (platform/FileNames.h), so a name keeps its bytes.
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <sys/types.h>

namespace platform {

// The arguments' bytes: each through the file-name codec.
QList<QByteArray> byteArguments(const QStringList& arguments);

// Starts `program` (a path) with `arguments` (argv[1...]) and exactly the environment
// `environment` ("NAME=value" entries). Standard input and error read from and write to
// /dev/null, standard output goes to `standardOutput`. Signals are unblocked and SIGPIPE and
// SIGTERM back at their defaults in the child. Answers the child's id, or -1 when it could not
// be started. No shell is involved.
pid_t startChild(const QByteArray& program, const QList<QByteArray>& arguments, const QList<QByteArray>& environment,
                 int standardOutput);

// Called in a child after its start and before its program runs (only async-signal-safe calls):
// the child is killed when the thread that started it ends, which for a child started on the
// main thread is when the program that started it ends, killed or not; a child whose starter has
// ended already (`parent`, the starter's process id, is no longer its parent) ends at once. For
// children that must not outlive their program (a restore's tools write into a folder only that
// program places and clears).
void endWithParent(pid_t parent);

}  // namespace platform
