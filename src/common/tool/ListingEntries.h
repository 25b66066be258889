#pragma once
// The entries of one remote listing, as the listing parsers of KVUtility return them. Each entry
// reads as a dictionary with "filePath" (the item's name), "fileSize", "fileModificationDate" and
// "Version", any of which an entry may lack. A listing may hold a million entries, so they are
// not kept as dictionaries: their texts lie in one arena and each entry is a record of fixed size;
// a dictionary is made when an entry is read.
#include "common/tool/CompactText.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <iterator>
#include <optional>

class ListingEntries {
 public:
  enum Field { Name, Size, ModificationDate, Version, FieldCount };
  // The dictionary key of each field.
  static const QString& key(Field field);

  qsizetype size() const { return entries_.size(); }
  qsizetype count() const { return size(); }
  bool isEmpty() const { return entries_.isEmpty(); }

  // One entry as its dictionary.
  QVariantMap at(qsizetype index) const;
  QVariantMap operator[](qsizetype index) const { return at(index); }
  // One field; a null string when the entry lacks it.
  QString field(qsizetype index, Field field) const;
  bool has(qsizetype index, Field field) const;

  // Adds an entry; a field given as nullopt is one the entry lacks.
  void append(QStringView name, std::optional<QStringView> size, std::optional<QStringView> date,
              std::optional<QStringView> version);

  QList<QVariantMap> toList() const;
  operator QList<QVariantMap>() const { return toList(); }  // NOLINT: reads as the list it stands for

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = QVariantMap;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = QVariantMap;
    const_iterator(const ListingEntries* entries, qsizetype index) : entries_(entries), index_(index) {}
    QVariantMap operator*() const { return entries_->at(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const ListingEntries* entries_;
    qsizetype index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

 private:
  // A field the entry lacks.
  static constexpr quint32 kAbsent = 0x40000000u;
  // The entry's fields lie one after another in the arena from `at`.
  struct Entry {
    qint64 at;
    quint32 fields[FieldCount];
  };
  qint64 fieldAt(const Entry& entry, int field) const;

  CompactText arena_;
  QList<Entry> entries_;
};
