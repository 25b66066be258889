/*
 * A mutex-guarded list of paths, filled one at a time and emptied either singly from the front or
 * as a whole with duplicates dropped.
 */
#include "daemon/continuous/SafeArray.h"

#include <QSet>

void SafeArray::pushDataAtEnd(const QString& path) {
  std::lock_guard lock(lock_);
  list_.append(path);
}

std::optional<QString> SafeArray::popDataFromFront() {
  std::lock_guard lock(lock_);
  if (list_.isEmpty()) return std::nullopt;
  return list_.takeFirst();
}

QStringList SafeArray::dataArray() {
  QStringList taken;
  {
    std::lock_guard lock(lock_);
    // The swap takes constant time, so a thread that pushes waits only for that and not for the
    // removal of duplicates.
    taken.swap(list_);
  }
  return createUniqueArray(taken);
}

qsizetype SafeArray::count() const {
  std::lock_guard lock(lock_);
  return list_.size();
}

bool SafeArray::contains(const QString& path) const {
  std::lock_guard lock(lock_);
  return list_.contains(path);
}

QStringList SafeArray::createUniqueArray(const QStringList& list) {
  const QSet<QString> unique(list.begin(), list.end());
  return QStringList(unique.begin(), unique.end());
}

bool SafeArray::checkArray(const QStringList& list, const QString& text) { return list.contains(text); }
