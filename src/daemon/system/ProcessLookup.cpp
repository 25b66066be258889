/*
 * Turns process names into process ids, for the current user or for a named one. The
 * single-process lookup is built on the list lookup with room for one id.
 */
#include "daemon/system/ProcessLookup.h"

#include "platform/Workspace.h"

#include <pwd.h>
#include <unistd.h>

int getAllPidsForProcessName(const QString& name, QList<qint64>* pids, int capacity, int* count) {
  if (name.isEmpty() || !pids || !count || capacity < 1) return MissingArgument;
  pids->clear();
  *count = 0;
  const QList<qint64> found = platform::getAllProcessIDsWithName(name);
  if (found.isEmpty()) return NoProcessFound;
  *pids = found.mid(0, capacity);
  *count = int(pids->size());
  // With a capacity of 2 and five matches, `pids` and `count` give two ids and the status tells
  // that more exist.
  return found.size() > capacity ? TooManyProcesses : ProcessesFound;
}

qint64 getPidForProcessName(const QString& name) {
  QList<qint64> pids;
  int count = 0;
  // With room for one id, a second match gives TooManyProcesses, so an ambiguous name ends as -1
  // instead of an arbitrary id.
  if (getAllPidsForProcessName(name, &pids, 1, &count) != ProcessesFound || count != 1) return -1;
  return pids.first();
}

QList<qint64> processIDsForUserName(const QString& name, const QString& user) {
  struct passwd pw {};
  struct passwd* entry = nullptr;
  char buffer[4096];
  const QByteArray login = user.toLocal8Bit();
  // getpwnam_r returns 0 for an unknown user too and then leaves `entry` null, so both are
  // checked. An entry too large for the buffer counts as not found.
  if (login.isEmpty() || getpwnam_r(login.constData(), &pw, buffer, sizeof buffer, &entry) != 0 || entry == nullptr)
    return {};
  return platform::processIDsWithNameOfUser(name, entry->pw_uid);
}
