#pragma once
// A process-wide map from a full remote path ("/Docs/a.txt") to a text, filled by the listing
// parsers of KVUtility and consulted by the remote file tree. Entries are added or replaced,
// never removed. Any number of threads may fill and read it at once.
//
// A listing of a million items puts a million paths here, so the map is kept compact: paths and
// texts lie in one arena (one byte a character for the usual names), a record of fixed size
// points into it, and an open table of record numbers finds a path. The few texts that recur
// ("directory", "not directory") are kept once.
#include "common/tool/CompactText.h"

#include <QList>
#include <QString>

#include <shared_mutex>
#include <vector>

class RemoteChecklist {
 public:
  // The text stored for `path`; a null string when there is none.
  QString value(const QString& path) const;
  void setValue(const QString& path, const QString& value);
  qsizetype count() const;

 private:
  struct Record {
    qint64 pathAt;
    qint64 valueAt;  // in the arena, or the number of a recurring text
    quint32 pathField;
    quint32 valueField;
  };
  // Value fields: the text is a recurring one, or a null string.
  static constexpr quint32 kRecurring = 0x40000000u;
  static constexpr quint32 kNull = 0x20000000u;
  static constexpr int kMostRecurring = 8;

  // The slot of `path`: the one holding its record, or the empty one where it would go.
  size_t slotOf(QStringView path, quint64 hash) const;
  void grow();
  QString valueOf(const Record& record) const;
  // Stores `value` into `record` (its path already set).
  void storeValue(Record& record, const QString& value);

  mutable std::shared_mutex lock_;
  CompactText arena_;
  QList<Record> records_;
  std::vector<quint32> slots_;  // record number + 1; 0 is an empty slot
  QList<QString> recurring_;    // the first few texts stored, kept once
};
