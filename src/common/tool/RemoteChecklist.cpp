/*
 * Maps paths to texts with a list of records, an arena for their characters and an open-addressing
 * table that finds a record by path. The public methods take the lock, shared for reading and
 * exclusive for storing, and the private helpers rely on it being held already. Storing makes room
 * first, then probes, then either updates the record found or appends one and enters its number in
 * the slot.
 */
#include "common/tool/RemoteChecklist.h"

#include <mutex>

QString RemoteChecklist::value(const QString& path) const {
  std::shared_lock lock(lock_);
  if (slots_.empty()) return {};
  const quint32 slot = slots_[slotOf(path, CompactText::hash(path))];
  return slot ? valueOf(records_[slot - 1]) : QString();
}

void RemoteChecklist::setValue(const QString& path, const QString& value) {
  std::unique_lock lock(lock_);
  // Must come before slotOf, because growing moves the slots. In a table of 64 the 48th record
  // still fits (192 is not above 192) and the 49th doubles it. An empty table also grows here (4 >
  // 0), so the probe below has slots to look at.
  if ((records_.size() + 1) * 4 > qsizetype(slots_.size()) * 3) grow();
  const size_t slot = slotOf(path, CompactText::hash(path));
  if (const quint32 at = slots_[slot]) {
    storeValue(records_[at - 1], value);
    return;
  }
  Record record{};
  record.pathAt = arena_.append(path, &record.pathField);
  // Tells storeValue that this record owns no arena text yet, so it does not compare with or
  // overwrite the bytes at offset 0.
  record.valueField = kNull;
  storeValue(record, value);
  records_.append(record);
  slots_[slot] = quint32(records_.size());
}

qsizetype RemoteChecklist::count() const {
  std::shared_lock lock(lock_);
  return records_.size();
}

size_t RemoteChecklist::slotOf(QStringView path, quint64 hash) const {
  // The mask works as a modulo only for a power of two, which doubling from 64 preserves. The loop
  // ends because grow keeps some slots empty.
  const size_t mask = slots_.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const quint32 at = slots_[i];
    if (!at) return i;
    const Record& r = records_[at - 1];
    if (arena_.equals(r.pathAt, r.pathField, path)) return i;
  }
}

void RemoteChecklist::grow() {
  // Linear probing in a table at most three quarters full.
  std::vector<quint32> slots(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots.size() - 1;
  for (qsizetype n = 0; n < records_.size(); ++n) {
    const Record& r = records_[n];
    // Must give the same hash as CompactText::hash does for the path, or later lookups would start
    // at another slot. The paths are already distinct, so the first empty slot will do without a
    // comparison.
    size_t i = size_t(arena_.hash(r.pathAt, r.pathField)) & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = quint32(n + 1);
  }
  slots_ = std::move(slots);
}

QString RemoteChecklist::valueOf(const Record& record) const {
  if (record.valueField & kNull) return {};
  if (record.valueField & kRecurring) return recurring_.at(record.valueAt);
  return arena_.text(record.valueAt, record.valueField);
}

void RemoteChecklist::storeValue(Record& record, const QString& value) {
  if (value.isNull()) {
    record.valueField = kNull;
    return;
  }
  qsizetype known = recurring_.indexOf(value);
  // The first eight distinct texts shorter than 32 characters take these places and keep them, so
  // the index a record stores stays valid.
  if (known < 0 && recurring_.size() < kMostRecurring && value.size() < 32) {
    recurring_.append(value);
    known = recurring_.size() - 1;
  }
  if (known >= 0) {
    record.valueAt = known;
    record.valueField = kRecurring;
    return;
  }
  // A text replaced by one as long is written over; the arena grows only for a changed length.
  const bool inArena = !(record.valueField & (kNull | kRecurring));
  if (inArena && arena_.equals(record.valueAt, record.valueField, value)) return;
  if (inArena && arena_.overwrite(record.valueAt, record.valueField, value)) return;
  record.valueAt = arena_.append(value, &record.valueField);
}
