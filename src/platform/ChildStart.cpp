/*
 * Starts a child with posix_spawn from exact bytes, and gives a child the means to die with its
 * starter. startChild first builds the pointer arrays, then describes the child's descriptors and
 * signals, and spawns last. Nothing here waits for the child, so reaping the returned id is left
 * to the caller.
 */
#include "platform/ChildStart.h"

#include "platform/FileNames.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

namespace platform {

QList<QByteArray> byteArguments(const QStringList& arguments) {
  QList<QByteArray> bytes;
  bytes.reserve(arguments.size());
  for (const QString& argument : arguments) bytes << filenames::toBytes(argument);
  return bytes;
}

void endWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The starter may have ended before the signal was asked for: then nothing would send it.
  if (::getppid() != parent) ::_exit(127);
}

pid_t startChild(const QByteArray& program, const QList<QByteArray>& arguments, const QList<QByteArray>& environment,
                 int standardOutput) {
  if (program.isEmpty()) return -1;
  QList<QByteArray> argStorage{program};
  argStorage << arguments;
  std::vector<char*> argv;
  // argv holds bare pointers into argStorage, so that list must stay alive and unchanged until the
  // spawn; envp depends on envStorage in the same way.
  for (QByteArray& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  QList<QByteArray> envStorage = environment;
  std::vector<char*> envp;
  for (QByteArray& e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The set is still empty here, which leaves no signal blocked. The two signals added next go
  // only into the list of defaults, needed because an ignored signal stays ignored across exec.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself instead of setting errno, and pid means something
  // only when that number is 0.
  return error == 0 ? pid : -1;
}

}  // namespace platform
