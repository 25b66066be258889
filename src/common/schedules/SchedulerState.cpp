#include "common/schedules/SchedulerState.h"

#include "common/text/KVLocalizedString.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QStringDecoder>

QString SchedulerState::path() { return KVLocalizedPath(QStringLiteral("SchedulerState")); }

QString SchedulerState::lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

std::optional<QString> SchedulerState::read(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  const QByteArray data = platform::readWholeFile(path);
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(data);
  if (decoder.hasError()) return QString();
  return text;
}

bool SchedulerState::update(
    const std::function<std::optional<QString>(const std::optional<QString>&)>& change,
    const QString& path) {
  if (path.isEmpty()) return false;
  platform::FileLock lock(lockPath(path));
  if (!lock.isLocked()) return false;
  const std::optional<QString> next = change(read(path));
  if (!next) return true;
  return platform::writeFileAtomically(path, next->toUtf8());
}

namespace {

// Runs `change` under the lock and tells whether it chose to write.
bool writeWhen(const QString& path,
               const std::function<std::optional<QString>(const std::optional<QString>&)>& change) {
  bool wrote = false;
  const bool ok = SchedulerState::update(
      [&](const std::optional<QString>& current) {
        std::optional<QString> next = change(current);
        wrote = next.has_value();
        return next;
      },
      path);
  return ok && wrote;
}

}  // namespace

bool SchedulerState::requestRunNow(bool createWhenMissing, const QString& path) {
  return writeWhen(path, [createWhenMissing](const std::optional<QString>& current) -> std::optional<QString> {
    if (current ? *current == kIdle : createWhenMissing) return kRunNow;
    return std::nullopt;
  });
}

bool SchedulerState::requestStop(const QString& path) {
  return writeWhen(path, [](const std::optional<QString>&) -> std::optional<QString> { return kStop; });
}

bool SchedulerState::clearRunRequest(const QString& path) {
  return writeWhen(path, [](const std::optional<QString>& current) -> std::optional<QString> {
    if (!current || *current == kRunNow) return kIdle;
    return std::nullopt;
  });
}
