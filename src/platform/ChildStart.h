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

}  // namespace platform
