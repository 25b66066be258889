/*
 * Packs the rows of a listing into one text arena and unpacks them when they are read. append
 * writes the present texts of a row back to back and records a single start offset plus one word
 * per field. Readers find a text by adding up the byte lengths of the present fields before it, so
 * writing and reading must walk the fields in the same order.
 */
#include "common/tool/ListingEntries.h"

const QString& ListingEntries::key(Field field) {
  static const QString keys[FieldCount] = {QStringLiteral("filePath"), QStringLiteral("fileSize"),
                                           QStringLiteral("fileModificationDate"), QStringLiteral("Version")};
  return keys[field];
}

void ListingEntries::append(QStringView name, std::optional<QStringView> size, std::optional<QStringView> date,
                            std::optional<QStringView> version) {
  Entry entry{};
  const std::optional<QStringView> values[FieldCount] = {name, size, date, version};
  // Taken before any text of this row goes in, so it marks where the first present field begins.
  entry.at = arena_.bytes();
  for (int f = 0; f < FieldCount; ++f) {
    if (values[f])
      arena_.append(*values[f], &entry.fields[f]);
    else
      entry.fields[f] = kAbsent;
  }
  entries_.append(entry);
}

qint64 ListingEntries::fieldAt(const Entry& entry, int field) const {
  qint64 at = entry.at;
  // A wide text takes two bytes a character, a narrow one takes one: behind a wide name of 5 and a
  // narrow size of 3, the date starts at entry.at + 10 + 3.
  for (int f = 0; f < field; ++f)
    if (!(entry.fields[f] & kAbsent))
      at += qint64(CompactText::length(entry.fields[f])) * (entry.fields[f] & CompactText::kWide ? 2 : 1);
  return at;
}

bool ListingEntries::has(qsizetype index, Field field) const { return !(entries_.at(index).fields[field] & kAbsent); }

QString ListingEntries::field(qsizetype index, Field field) const {
  const Entry& entry = entries_.at(index);
  if (entry.fields[field] & kAbsent) return {};
  return arena_.text(fieldAt(entry, field), entry.fields[field]);
}

QVariantMap ListingEntries::at(qsizetype index) const {
  const Entry& entry = entries_.at(index);
  QVariantMap map;
  // A running offset spares a fieldAt call per field, which would add up the earlier lengths again
  // each time.
  qint64 at = entry.at;
  for (int f = 0; f < FieldCount; ++f) {
    const quint32 field = entry.fields[f];
    if (field & kAbsent) continue;
    map.insert(key(Field(f)), arena_.text(at, field));
    at += qint64(CompactText::length(field)) * (field & CompactText::kWide ? 2 : 1);
  }
  return map;
}

QList<QVariantMap> ListingEntries::toList() const {
  QList<QVariantMap> list;
  list.reserve(size());
  for (qsizetype i = 0; i < size(); ++i) list.append(at(i));
  return list;
}
