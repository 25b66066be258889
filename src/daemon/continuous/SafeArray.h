#pragma once
// The queue of changed paths between the file-system watcher's thread and the main thread; each
// operation holds the queue's lock.
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

class SafeArray {
 public:
  void pushDataAtEnd(const QString& path);
  // The first path, removed; nullopt when the queue is empty.
  std::optional<QString> popDataFromFront();
  // Takes every queued path and leaves the queue empty: each path once, in no particular order.
  QStringList dataArray();
  qsizetype count() const;
  bool contains(const QString& path) const;

  // The distinct elements of `list`.
  static QStringList createUniqueArray(const QStringList& list);
  // True when an equal string is in `list` (false for an empty one).
  static bool checkArray(const QStringList& list, const QString& text);

 private:
  mutable std::mutex lock_;
  QStringList list_;
};
