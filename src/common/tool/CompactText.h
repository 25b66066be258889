#pragma once
// Many short texts kept in one growing byte arena instead of one heap block each. A text whose
// characters all lie below U+0100 (nearly every remote name, size and date) takes one byte a
// character; any other text takes two. A stored text is known by its offset in the arena and a
// 32-bit field holding its length and its width; texts are only ever added, never removed.
#include <QByteArray>
#include <QString>
#include <QStringView>

class CompactText {
 public:
  // The field of a text: its length in characters, and whether it is kept two bytes a character.
  // Bits 29 and 30 are left to the caller's own marks.
  static constexpr quint32 kWide = 0x80000000u;
  static constexpr quint32 kLengthMask = 0x1FFFFFFFu;
  static quint32 length(quint32 field) { return field & kLengthMask; }

  // Appends `text` and answers its offset; `field` gets its length and width.
  qint64 append(QStringView text, quint32* field);
  QString text(qint64 at, quint32 field) const;
  bool equals(qint64 at, quint32 field, QStringView text) const;
  // Replaces a stored text by one of the same length and width; false (nothing changed) else.
  bool overwrite(qint64 at, quint32 field, QStringView text);
  // The same for a text held as given and as stored: a hash of its characters.
  static quint64 hash(QStringView text);
  quint64 hash(qint64 at, quint32 field) const;

  qint64 bytes() const { return arena_.size(); }
  void clear() { arena_.clear(); }

 private:
  static bool narrow(QStringView text);
  QByteArray arena_;
};
