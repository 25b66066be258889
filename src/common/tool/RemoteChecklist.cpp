#include "common/tool/RemoteChecklist.h"

QString RemoteChecklist::value(const QString& path) const {
  std::shared_lock lock(lock_);
  return map_.value(path);
}

void RemoteChecklist::setValue(const QString& path, const QString& value) {
  std::unique_lock lock(lock_);
  map_.insert(path, value);
}

qsizetype RemoteChecklist::count() const {
  std::shared_lock lock(lock_);
  return map_.size();
}
