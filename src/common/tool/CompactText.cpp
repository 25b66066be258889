/*
 * Appends texts to one byte array and reads them back through the offset and field that append()
 * gives out; the two must be kept together, since the bytes carry no length or width themselves.
 * Offsets stay valid as the array grows, while pointers into it do not. The two hash() forms and
 * equals() let a caller look a text up without building a QString.
 */
#include "common/tool/CompactText.h"

#include <cstring>

namespace {

constexpr quint64 kHashStart = 0xcbf29ce484222325ull;
constexpr quint64 kHashFactor = 0x100000001b3ull;

// Both hash() forms must feed whole 16-bit units through this, or a given text and its stored copy
// would hash apart.
inline quint64 mix(quint64 h, char16_t c) { return (h ^ c) * kHashFactor; }

}  // namespace

bool CompactText::narrow(QStringView text) {
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// Sets the whole field, so a caller's own marks in bits 29 and 30 must be added afterwards.
qint64 CompactText::append(QStringView text, quint32* field) {
  const qint64 at = arena_.size();
  const quint32 length = quint32(text.size()) & kLengthMask;
  if (narrow(text)) {
    arena_.resize(at + length);
    char* out = arena_.data() + at;
    for (quint32 i = 0; i < length; ++i) out[i] = char(text[i].unicode());
    *field = length;
  } else {
    arena_.resize(at + qint64(length) * 2);
    std::memcpy(arena_.data() + at, text.utf16(), size_t(length) * 2);
    *field = length | kWide;
  }
  return at;
}

QString CompactText::text(qint64 at, quint32 field) const {
  const qsizetype length = CompactText::length(field);
  if (!(field & kWide)) return QString::fromLatin1(arena_.constData() + at, length);
  QString out(length, Qt::Uninitialized);
  // Copied bytewise because a wide text may start at an odd offset, after a narrow one of odd
  // length.
  std::memcpy(out.data(), arena_.constData() + at, size_t(length) * 2);
  return out;
}

bool CompactText::equals(qint64 at, quint32 field, QStringView text) const {
  const qsizetype length = CompactText::length(field);
  if (text.size() != length) return false;
  if (!(field & kWide)) return text.compare(QLatin1StringView(arena_.constData() + at, length)) == 0;
  return std::memcmp(arena_.constData() + at, text.utf16(), size_t(length) * 2) == 0;
}

bool CompactText::overwrite(qint64 at, quint32 field, QStringView text) {
  // Rejects when narrow and wide are both true or both false, that is, when the new text needs the
  // other width.
  if (text.size() != CompactText::length(field) || narrow(text) == bool(field & kWide)) return false;
  if (field & kWide) {
    std::memcpy(arena_.data() + at, text.utf16(), size_t(text.size()) * 2);
  } else {
    char* out = arena_.data() + at;
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = char(text[i].unicode());
  }
  return true;
}

quint64 CompactText::hash(QStringView text) {
  quint64 h = kHashStart;
  for (QChar c : text) h = mix(h, c.unicode());
  return h;
}

quint64 CompactText::hash(qint64 at, quint32 field) const {
  const qsizetype length = CompactText::length(field);
  quint64 h = kHashStart;
  if (field & kWide) {
    for (qsizetype i = 0; i < length; ++i) {
      char16_t c;
      std::memcpy(&c, arena_.constData() + at + i * 2, 2);
      h = mix(h, c);
    }
  } else {
    // Unsigned, so that 0xE9 is mixed as 0x00E9 and not sign-extended to 0xFFE9.
    const auto* p = reinterpret_cast<const unsigned char*>(arena_.constData() + at);
    for (qsizetype i = 0; i < length; ++i) h = mix(h, p[i]);
  }
  return h;
}
