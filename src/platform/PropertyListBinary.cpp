// The binary property-list form ("bplist00"): objects, then a table of their offsets, then a
// 32-byte trailer. Strings are kept unit for unit (ASCII, or UTF-16 big-endian), integers above
// 2^63-1 take the 16-byte form, dates are seconds from 2001 as a double.
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PropertyListFormats.h"

namespace platform::plist::format {
namespace {

constexpr int kTrailerSize = 32;
// A 64-bit pattern above this has its top bit set, which integer() uses to tell signed from
// unsigned values.
constexpr quint64 kMaxSigned = quint64(std::numeric_limits<qint64>::max());

// ---- Writing ------------------------------------------------------------------------------------

void appendBigEndian(QByteArray& out, quint64 value, int bytes) {
  // Highest byte first: 0x0102 in two bytes gives 01 02. Higher bits are cut off, so the caller
  // must choose a width that holds the value.
  for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
}

// The smallest usable width: 255 takes one byte, 256 two and 65536 four.
int bytesFor(quint64 value) { return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8; }

int log2Of(int bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : bytes == 8 ? 3 : 4; }

void appendUnsignedInteger(QByteArray& out, quint64 value) {
  const int bytes = bytesFor(value);
  // The low bits hold the width as a power of two, so 300 takes two bytes and becomes 11 01 2C.
  out += char(0x10 | log2Of(bytes));
  appendBigEndian(out, value, bytes);
}

// A marker with its length: in the low four bits, or 0xF followed by an integer object.
void appendMarker(QByteArray& out, int type, qsizetype length) {
  // 15 itself needs the long form, because 0xF in the low bits announces it. Data of 20 bytes,
  // type 4, starts with 4F 10 14.
  if (length < 15) {
    out += char((type << 4) | int(length));
  } else {
    out += char((type << 4) | 0xF);
    appendUnsignedInteger(out, quint64(length));
  }
}

void appendDouble(QByteArray& out, double d) {
  quint64 bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  appendBigEndian(out, bits, 8);
}

// The tree flattened into objects; a container lists the indexes of its children (a dictionary
// its keys, then its values).
struct Object {
  QVariant value;
  Kind kind;
  // A dictionary of n entries has 2n indexes here, with the value of key i at n + i.
  std::vector<quint64> children;
};

// add flattens a tree into objects_ and serialise then writes it out. A position in objects_ is
// the number by which containers refer to an object, so the order must not change between the two.
// Equal values are not merged. After a failed add the list is incomplete and the writer has to be
// dropped.
class Writer {
 public:
  bool add(const QVariant& value, int depth, QString* error) {
    // The root has depth 0, so kMaxDepth itself is still allowed. The reader applies the same
    // limit, so depth does not keep it from reading what was written here.
    if (depth > kMaxDepth) {
      if (error) *error = QStringLiteral("nesting too deep");
      return false;
    }
    const Kind kind = kindOf(value);
    if (const QString reason = unwritableReason(value, kind); !reason.isEmpty()) {
      if (error) *error = reason;
      return false;
    }
    // The object takes its place before its children, which makes the root object 0, as the
    // trailer states.
    const size_t index = objects_.size();
    objects_.push_back({value, kind, {}});
    // Gathered apart and stored by index at the end, because the nested calls grow objects_ and
    // may move its elements, leaving a reference to this one dangling.
    std::vector<quint64> children;
    if (kind == Kind::Array) {
      for (const QVariant& item : value.toList()) {
        // add appends the item before anything else, so the present size is the index it will get.
        children.push_back(objects_.size());
        if (!add(item, depth + 1, error)) return false;
      }
    } else if (kind == Kind::Dictionary) {
      const QVariantMap map = value.toMap();
      // All keys get their objects before the first value. For a root with two entries the keys
      // are 1 and 2 and the first value is 3; the second value follows everything that lies below
      // the first.
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        children.push_back(objects_.size());
        // A key is a string, which can be written in any case, so it needs no check through add.
        objects_.push_back({QVariant(it.key()), Kind::String, {}});
      }
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        children.push_back(objects_.size());
        if (!add(it.value(), depth + 1, error)) return false;
      }
    }
    objects_[index].children = std::move(children);
    return true;
  }

  QByteArray serialise() const {
    // Taken from the count, not from the largest index: 256 objects give two-byte references,
    // though index 255 would fit in one.
    const int refSize = bytesFor(objects_.size());
    QByteArray out = "bplist00";
    std::vector<quint64> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
      offsets.push_back(quint64(out.size()));
      append(out, object, refSize);
    }
    const quint64 tableOffset = quint64(out.size());
    // Offsets only grow, so the last one is the largest and its width serves for the whole table.
    const int offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
    for (quint64 offset : offsets) appendBigEndian(out, offset, offsetSize);
    // The trailer adds up to kTrailerSize: six zero bytes, two one-byte widths and three numbers
    // of eight bytes.
    out += QByteArray(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    appendBigEndian(out, objects_.size(), 8);
    appendBigEndian(out, 0, 8);  // the root is the first object
    appendBigEndian(out, tableOffset, 8);
    return out;
  }

 private:
  static void append(QByteArray& out, const Object& object, int refSize) {
    const QVariant& v = object.value;
    switch (object.kind) {
      case Kind::Boolean:
        out += char(v.toBool() ? 0x09 : 0x08);
        break;
      case Kind::Integer: {
        const qint64 n = v.toLongLong();
        // Shorter integers are read back as unsigned, so a negative one needs the full eight
        // bytes: -1 becomes 13 and then eight times FF.
        if (n < 0) {
          out += char(0x13);
          appendBigEndian(out, quint64(n), 8);
        } else {
          appendUnsignedInteger(out, quint64(n));
        }
        break;
      }
      case Kind::Unsigned:
        // The 16-byte form is a signed 128-bit number: zero above, the value below.
        out += char(0x14);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, v.toULongLong(), 8);
        break;
      case Kind::Real:
        out += char(0x23);
        appendDouble(out, v.toDouble());
        break;
      case Kind::Date:
        out += char(0x33);
        appendDouble(out, double(v.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0);
        break;
      case Kind::Data: {
        const QByteArray data = v.toByteArray();
        appendMarker(out, 0x4, data.size());
        out += data;
        break;
      }
      case Kind::String: {
        const QString text = v.toString();
        // A single unit from 0x80 up puts the whole string into the two-byte form.
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
          appendMarker(out, 0x5, text.size());
          out += text.toLatin1();
        } else {
          // The length counts UTF-16 units, not bytes: a lone U+00E9 is written as 61 00 E9.
          appendMarker(out, 0x6, text.size());
          for (QChar c : text) appendBigEndian(out, c.unicode(), 2);
        }
        break;
      }
      case Kind::Array:
        appendMarker(out, 0xA, qsizetype(object.children.size()));
        for (quint64 child : object.children) appendBigEndian(out, child, refSize);
        break;
      case Kind::Dictionary:
        // The marker counts entries, which is half the references: two entries give D2 and four
        // references.
        appendMarker(out, 0xD, qsizetype(object.children.size() / 2));
        for (quint64 child : object.children) appendBigEndian(out, child, refSize);
        break;
      // add refuses this kind, so no such object gets here.
      case Kind::None:
        break;
    }
  }

  std::vector<Object> objects_;
};

// ---- Reading ------------------------------------------------------------------------------------

class BinaryReader {
 public:
  // Points into the caller's bytes without copying them, so the data must outlive the reader;
  // fromBinary uses the reader within one expression.
  explicit BinaryReader(const QByteArray& data)
      : data_(reinterpret_cast<const uchar*>(data.constData())), size_(quint64(data.size())) {}

  // Validates the trailer first, since object() relies on its numbers and on the tables sized
  // there. A failure anywhere below comes up as an invalid value, with the text in reason_.
  QVariant document(QString* error) {
    QVariant root;
    if (readTrailer()) root = object(top_, 0);
    if (!root.isValid() && error) *error = QStringLiteral("malformed binary property list: ") + reason_;
    return root;
  }

 private:
  QVariant fail(const QString& reason) {
    // The first reason stays, as it lies nearest to the cause; the callers above just pass the
    // invalid value on.
    if (reason_.isEmpty()) reason_ = reason;
    return {};
  }

  // Does no bounds check of its own: object contents are tested with fits beforehand, and the
  // trailer and offset table lie where readTrailer has checked.
  quint64 bigEndian(quint64 at, int bytes) const {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[at + quint64(i)];
    return value;
  }

  bool readTrailer() {
    // fail returns an invalid value, so isValid turns it into the false needed here.
    if (size_ < 8 + kTrailerSize) return fail(QStringLiteral("too short")).isValid();
    const quint64 t = size_ - kTrailerSize;
    offsetSize_ = data_[t + 6];
    refSize_ = data_[t + 7];
    count_ = bigEndian(t + 8, 8);
    top_ = bigEndian(t + 16, 8);
    tableOffset_ = bigEndian(t + 24, 8);
    const bool sizesValid = offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8;
    // Dividing the room for the table avoids the overflow that multiplying a huge count could
    // cause: 10 bytes with two-byte offsets admit at most 5 objects. It also ties the size of the
    // two vectors below to the size of the data.
    if (!sizesValid || count_ == 0 || top_ >= count_ || tableOffset_ < 8 || tableOffset_ > t ||
        count_ > (t - tableOffset_) / offsetSize_) {
      fail(QStringLiteral("bad trailer"));
      return false;
    }
    cache_.assign(count_, QVariant());
    state_.assign(count_, State::Unread);
    return true;
  }

  // Where an object's bytes lie, checked: before the offset table, past the header.
  bool fits(quint64 at, quint64 length) const { return at <= tableOffset_ && length <= tableOffset_ - at; }

  // A length in the marker's low bits, or in the integer object that follows it.
  bool length(quint64& at, int info, quint64& out) {
    if (info != 0xF) {
      out = quint64(info);
      return true;
    }
    if (!fits(at, 1)) return false;
    const int marker = data_[at];
    // The exponent is at most 15, so the shift stays within an int, and widths above eight bytes
    // are refused next.
    const int bytes = 1 << (marker & 0xF);
    if ((marker >> 4) != 0x1 || bytes > 8 || !fits(at + 1, quint64(bytes))) return false;
    out = bigEndian(at + 1, bytes);
    // Moves the caller's position to the first content byte. After the marker 4F, the bytes 10 14
    // give a length of 20 and move it by two.
    at += 1 + quint64(bytes);
    // No object can be longer than the data, and with this bound the callers can convert the
    // length to qsizetype.
    return out <= size_;
  }

  // Parses an object at its first use and answers later references from the cache, so several
  // containers may share one. A failed object is cached as invalid and fails again at once.
  QVariant object(quint64 index, int depth) {
    if (index >= count_) return fail(QStringLiteral("reference out of range"));
    if (state_[index] == State::Read) return cache_[index];
    // Still being read means that the reference came from inside the object itself; without this
    // test only the depth limit would end the loop.
    if (state_[index] == State::Reading) return fail(QStringLiteral("an object contains itself"));
    if (depth > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
    state_[index] = State::Reading;
    const QVariant value = parse(bigEndian(tableOffset_ + index * offsetSize_, offsetSize_), depth);
    state_[index] = State::Read;
    cache_[index] = value;
    return value;
  }

  QVariant parse(quint64 at, int depth) {
    // The offset was read from the data and may be any number, so it is checked before the marker
    // is touched; the first eight bytes are the header.
    if (at < 8 || !fits(at, 1)) return fail(QStringLiteral("offset out of range"));
    const int marker = data_[at++];
    const int type = marker >> 4;
    const int info = marker & 0xF;
    switch (type) {
      case 0x0:
        if (info == 0x8 || info == 0x9) return QVariant(info == 0x9);
        return fail(QStringLiteral("unsupported value type"));
      case 0x1:
        return integer(at, info);
      case 0x2:
        if (info == 2 && fits(at, 4)) {
          const quint32 bits = quint32(bigEndian(at, 4));
          float f = 0;
          std::memcpy(&f, &bits, sizeof f);
          return QVariant(double(f));
        }
        if (info == 3 && fits(at, 8)) return QVariant(doubleAt(at));
        return fail(QStringLiteral("bad real"));
      case 0x3: {
        if (info != 3 || !fits(at, 8)) return fail(QStringLiteral("bad date"));
        const double seconds = doubleAt(at);
        // Beyond a few hundred thousand years no reader or writer goes; the bound keeps the
        // arithmetic exact.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13) return fail(QStringLiteral("date out of range"));
        // Rounding recovers the millisecond that the writer divided by 1000, since most such
        // fractions have no exact double.
        return QVariant(
            QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + std::llround(seconds * 1000.0), QTimeZone::utc()));
      }
      case 0x4: {
        quint64 n = 0;
        if (!length(at, info, n) || !fits(at, n)) return fail(QStringLiteral("bad data"));
        // This constructor copies the bytes, so the value does not depend on the input buffer.
        return QVariant(QByteArray(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
      }
      case 0x5: {
        quint64 n = 0;
        if (!length(at, info, n) || !fits(at, n)) return fail(QStringLiteral("bad string"));
        // Bytes from 0x80 up, which the writer does not put in this form, are read as U+0080 to
        // U+00FF rather than refused.
        return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
      }
      case 0x6: {
        quint64 n = 0;
        // n counts units of two bytes, and testing it against half the size first keeps 2 * n from
        // overflowing.
        if (!length(at, info, n) || n > size_ / 2 || !fits(at, 2 * n)) return fail(QStringLiteral("bad string"));
        QString text(qsizetype(n), Qt::Uninitialized);
        // Units are taken over one by one without decoding, so a lone surrogate survives.
        for (quint64 i = 0; i < n; ++i) text[qsizetype(i)] = QChar(char16_t(bigEndian(at + 2 * i, 2)));
        return QVariant(text);
      }
      case 0xA:
      case 0xD:
        return container(type == 0xD, at, info, depth);
      default:
        return fail(QStringLiteral("unsupported value type"));
    }
  }

  double doubleAt(quint64 at) const {
    const quint64 bits = bigEndian(at, 8);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  QVariant integer(quint64 at, int info) {
    // info is the exponent of the width, so 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
    if (info > 4 || !fits(at, quint64(1) << info)) return fail(QStringLiteral("bad integer"));
    // Below eight bytes the number is unsigned: one byte FF is 255, whereas eight of them are -1
    // in the next case.
    if (info < 3) return QVariant(qint64(bigEndian(at, 1 << info)));
    if (info == 3) return QVariant(qint64(bigEndian(at, 8)));
    // 16 bytes: a signed 128-bit number, kept when it fits 64 bits.
    const quint64 high = bigEndian(at, 8);
    const quint64 low = bigEndian(at + 8, 8);
    if (high == 0) return low > kMaxSigned ? QVariant(low) : QVariant(qint64(low));
    // An upper half of all ones over a lower half with its top bit set is a negative number that
    // fits 64 bits, so the upper half can be dropped.
    if (high == ~quint64(0) && low > kMaxSigned) return QVariant(qint64(low));
    return fail(QStringLiteral("integer beyond 64 bits"));
  }

  QVariant container(bool isDictionary, quint64 at, int info, int depth) {
    quint64 n = 0;
    // With n held to size_ / refSize_, the product is at most twice the data's size and cannot
    // overflow.
    if (!length(at, info, n) || n > size_ / refSize_ || !fits(at, n * refSize_ * (isDictionary ? 2 : 1)))
      return fail(QStringLiteral("bad container"));
    const auto ref = [&](quint64 i) { return bigEndian(at + i * refSize_, refSize_); };
    if (!isDictionary) {
      QVariantList list;
      list.reserve(qsizetype(n));
      for (quint64 i = 0; i < n; ++i) {
        const QVariant item = object(ref(i), depth + 1);
        // The failed object has already left its reason, so the bare invalid value is enough.
        if (!item.isValid()) return {};
        list.append(item);
      }
      return QVariant(list);
    }
    QVariantMap map;
    for (quint64 i = 0; i < n; ++i) {
      const QVariant key = object(ref(i), depth + 1);
      if (!key.isValid()) return {};
      if (key.typeId() != QMetaType::QString) return fail(QStringLiteral("a dictionary key is not a string"));
      // The references of all keys come before those of the values: with two entries, value 0 is
      // reference 2 and value 1 is reference 3.
      const QVariant item = object(ref(n + i), depth + 1);
      if (!item.isValid()) return {};
      // If a key occurs twice, the later value replaces the earlier one.
      map.insert(key.toString(), item);
    }
    return QVariant(map);
  }

  enum class State : char { Unread, Reading, Read };

  const uchar* data_;
  quint64 size_;
  int offsetSize_ = 0;
  int refSize_ = 0;
  quint64 count_ = 0, top_ = 0, tableOffset_ = 0;
  // One slot for each object in both vectors, sized by readTrailer and indexed by object number.
  std::vector<QVariant> cache_;
  std::vector<State> state_;
  QString reason_;
};

}  // namespace

QByteArray toBinary(const QVariant& value, QString* error) {
  Writer writer;
  // add has already set the error, and the half-filled writer is dropped on return.
  if (!writer.add(value, 0, error)) return {};
  return writer.serialise();
}

QVariant fromBinary(const QByteArray& data, QString* error) { return BinaryReader(data).document(error); }

}  // namespace platform::plist::format
