#pragma once
// A process-wide map from a full remote path ("/Docs/a.txt") to a text, filled by the listing
// parsers of KVUtility and consulted by the remote file tree. Entries are added or replaced,
// never removed. Any number of threads may fill and read it at once.
#include <QHash>
#include <QString>

#include <mutex>
#include <shared_mutex>

class RemoteChecklist {
 public:
  // The text stored for `path`; a null string when there is none.
  QString value(const QString& path) const;
  void setValue(const QString& path, const QString& value);
  qsizetype count() const;

 private:
  mutable std::shared_mutex lock_;
  QHash<QString, QString> map_;
};
