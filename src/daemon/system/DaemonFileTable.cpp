/*
 * Binds the shared application-file table to the daemon's own column, so callers pass an id and,
 * for a path, the fill values.
 */
#include "daemon/system/DaemonFileTable.h"

namespace daemonfile {

QString pathForApplicationFile(int id, const Arguments& arguments) {
  return settings::applicationFilePath(settings::Program::Daemon, id, arguments);
}

int argumentsOf(int id) { return settings::applicationFileNeeds(settings::Program::Daemon, id); }

QString keyForApplicationFile(int id) { return settings::applicationFileKey(settings::Program::Daemon, id); }

}  // namespace daemonfile
