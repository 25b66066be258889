#include "RequestLog.h"

#include "platform/FileSystem.h"

namespace standin {

void RequestLog::record(const QByteArray& method, const QByteArray& target, bool authorised) const {
  if (path_.isEmpty()) return;
  // One O_APPEND write per line, so a reader never sees half a line.
  platform::appendToFile(path_, method + ' ' + target + ' ' + (authorised ? "yes" : "no") + '\n');
}

}  // namespace standin
