#include "daemon/continuous/SafeArray.h"

#include <QSet>

void SafeArray::pushDataAtEnd(const QString& path) {
  std::lock_guard lock(mLock);
  mList.append(path);
}

std::optional<QString> SafeArray::popDataFromFront() {
  std::lock_guard lock(mLock);
  if (mList.isEmpty()) return std::nullopt;
  return mList.takeFirst();
}

QStringList SafeArray::dataArray() {
  QStringList taken;
  {
    std::lock_guard lock(mLock);
    taken.swap(mList);
  }
  return CreateUniqueArray(taken);
}

qsizetype SafeArray::count() const {
  std::lock_guard lock(mLock);
  return mList.size();
}

bool SafeArray::contains(const QString& path) const {
  std::lock_guard lock(mLock);
  return mList.contains(path);
}

QStringList SafeArray::CreateUniqueArray(const QStringList& list) {
  const QSet<QString> unique(list.begin(), list.end());
  return QStringList(unique.begin(), unique.end());
}

bool SafeArray::CheckArray(const QStringList& list, const QString& text) { return list.contains(text); }
