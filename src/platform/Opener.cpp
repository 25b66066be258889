#include "platform/Opener.h"

#include <QMutex>
#include <QProcess>

namespace platform {
namespace {

struct OpenerState {
  QMutex mutex;
  OpenHandler handler;
};

OpenerState& state() {
  static OpenerState s;
  return s;
}

}  // namespace

bool openUrl(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return false;
  OpenHandler handler;
  {
    QMutexLocker lock(&state().mutex);
    handler = state().handler;
  }
  if (handler) return handler(url);
  // One argument, so nothing in the address is ever read as an option or a command.
  const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
  if (target.startsWith(QLatin1Char('-'))) return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool openFile(const QString& path) {
  if (path.isEmpty()) return false;
  return openUrl(QUrl::fromLocalFile(path));
}

void setOpenHandler(OpenHandler handler) {
  QMutexLocker lock(&state().mutex);
  state().handler = std::move(handler);
}

}  // namespace platform
