// The XML property-list form: written by hand (the few elements it has), read with
// QXmlStreamReader, which never fetches the document type it names.
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/PropertyListFormats.h"

namespace platform::plist::format {
namespace {

// ---- Writing ------------------------------------------------------------------------------------

// Text as element content. A carriage return is written as a reference, so readers do not turn it
// into a line feed.
QByteArray escaped(const QString& text) {
  // The HTML escape has to come first: run after the replacement, it would turn the ampersand of
  // "&#13;" into "&amp;" and the reader would see five literal characters instead of a carriage
  // return.
  QString out = text.toHtmlEscaped();
  out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
  return out.toUtf8();
}

// Uses the shortest digits that read back as the same double, so 0.1 is written "0.1". The three
// non-finite spellings are ones that real() accepts.
QByteArray realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

// Appends one value and, through recursion, everything inside it. `depth` is both the nesting
// level and the number of tabs. After a false return `out` may end in a half-written container, so
// the caller must discard it.
bool writeValue(QByteArray& out, const QVariant& value, int depth, QString* error) {
  // The root is at depth 0, so a value inside 512 containers still passes and one inside 513 does
  // not. The reader counts the same way, so nesting accepted here is accepted there.
  if (depth > kMaxDepth) {
    if (error) *error = QStringLiteral("nesting too deep");
    return false;
  }
  const QByteArray indent(depth, '\t');
  const Kind kind = kindOf(value);
  // Runs before anything is appended for this value, so the cases below convert without checks of
  // their own.
  if (const QString reason = unwritableReason(value, kind); !reason.isEmpty()) {
    if (error) *error = reason;
    return false;
  }
  switch (kind) {
    case Kind::Boolean:
      out += indent + (value.toBool() ? "<true/>\n" : "<false/>\n");
      return true;
    case Kind::Integer:
      out += indent + "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n";
      return true;
    // Same element as a signed integer; only the conversion differs, because toLongLong() cannot
    // hold these numbers.
    case Kind::Unsigned:
      out += indent + "<integer>" + QByteArray::number(value.toULongLong()) + "</integer>\n";
      return true;
    case Kind::Real:
      out += indent + "<real>" + realText(value.toDouble()) + "</real>\n";
      return true;
    case Kind::String:
      out += indent + "<string>" + escaped(value.toString()) + "</string>\n";
      return true;
    case Kind::Data: {
      out += indent + "<data>\n";
      const QByteArray base64 = value.toByteArray().toBase64();
      // 68 base64 characters carry 51 bytes, so 100 bytes (136 characters) fill exactly two lines.
      // Empty data writes no line between the tags.
      for (qsizetype i = 0; i < base64.size(); i += 68) out += indent + base64.mid(i, 68) + '\n';
      out += indent + "</data>\n";
      return true;
    }
    case Kind::Date:
      // The "Z" in the format is plain text, so the conversion to UTC must come first: 12:00 at
      // +02:00 is written as 10:00:00Z. Fractions of a second are dropped.
      out += indent + "<date>" +
             value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() + "</date>\n";
      return true;
    case Kind::Array: {
      const QVariantList list = value.toList();
      if (list.isEmpty()) {
        out += indent + "<array/>\n";
        return true;
      }
      out += indent + "<array>\n";
      for (const QVariant& item : list)
        if (!writeValue(out, item, depth + 1, error)) return false;
      out += indent + "</array>\n";
      return true;
    }
    case Kind::Dictionary: {
      const QVariantMap map = value.toMap();
      if (map.isEmpty()) {
        out += indent + "<dict/>\n";
        return true;
      }
      out += indent + "<dict>\n";
      // The map iterates in key order, so equal dictionaries give the same text.
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out += indent + "\t<key>" + escaped(it.key()) + "</key>\n";
        if (!writeValue(out, it.value(), depth + 1, error)) return false;
      }
      out += indent + "</dict>\n";
      return true;
    }
    case Kind::None:
      break;
  }
  return false;
}

// ---- Reading ------------------------------------------------------------------------------------

class XmlReader {
 public:
  explicit XmlReader(const QByteArray& data) : xml_(data) {}

  // Returns the root value, or an invalid variant with the reason and line in `error`. An invalid
  // variant means failure throughout this class.
  QVariant document(QString* error) {
    QVariant root;
    if (xml_.readNextStartElement()) {
      if (xml_.name() != QLatin1String("plist")) {
        fail(QStringLiteral("the root element is not a plist"));
      } else if (!xml_.readNextStartElement()) {
        fail(QStringLiteral("the plist holds no value"));
      } else {
        root = value(0);
        // After a good value the reader stands on its end tag, so another start element here is a
        // sibling inside the plist. After a failed one the position says nothing, and the first
        // reason is already kept.
        if (root.isValid() && xml_.readNextStartElement()) fail(QStringLiteral("the plist holds more than one value"));
      }
    }
    // Anything after the plist element must still be well-formed.
    while (!xml_.atEnd() && !failed_) xml_.readNext();
    // A fault behind a complete value, such as a missing closing tag, still rejects the whole
    // document.
    if (!failed_ && xml_.hasError()) fail(xml_.errorString());
    if (!failed_ && !root.isValid()) fail(QStringLiteral("no plist element"));
    if (failed_) {
      if (error) *error = QStringLiteral("malformed property list (line %1): %2").arg(xml_.lineNumber()).arg(reason_);
      return {};
    }
    return root;
  }

 private:
  // Keeps the first reason only. Callers return the invalid variant straight up without reading
  // further, so the line number document() reports is still where reading stopped.
  QVariant fail(const QString& reason) {
    if (!failed_) reason_ = reason;
    failed_ = true;
    return {};
  }

  // The reader stands on the start of a value element; afterwards on its end.
  QVariant value(int depth) {
    if (depth > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
    const QString name = xml_.name().toString();
    if (name == QLatin1String("dict")) return dictionary(depth);
    if (name == QLatin1String("array")) {
      QVariantList list;
      while (xml_.readNextStartElement()) {
        const QVariant item = value(depth + 1);
        // The nested call has already recorded why it failed.
        if (!item.isValid()) return {};
        list.append(item);
      }
      return checked(QVariant(list));
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
      const bool yes = name == QLatin1String("true");
      // Reading the text also moves to the end tag, which value() promises its caller. Nothing is
      // trimmed, so even a blank between the tags is refused.
      if (!text().isEmpty()) return fail(QStringLiteral("<%1> holds text").arg(name));
      return checked(QVariant(yes));
    }
    const QString content = text();
    if (xml_.hasError()) return fail(xml_.errorString());
    // Whitespace belongs to a string and is kept; the other kinds trim it. An empty string is
    // still a valid variant, so it does not pass for a failure.
    if (name == QLatin1String("string")) return content;
    if (name == QLatin1String("integer")) return integer(content.trimmed());
    if (name == QLatin1String("real")) return real(content.trimmed());
    if (name == QLatin1String("date")) return date(content.trimmed());
    if (name == QLatin1String("data")) {
      QByteArray base64 = content.toLatin1();
      // The decoder aborts on any character outside base64, including the line breaks and tabs
      // that the writer puts in.
      base64.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
      auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return fail(QStringLiteral("<data> is not base64"));
      return QVariant(*decoded);
    }
    return fail(QStringLiteral("unsupported element <%1>").arg(name));
  }

  QVariant dictionary(int depth) {
    QVariantMap map;
    while (xml_.readNextStartElement()) {
      if (xml_.name() != QLatin1String("key")) return fail(QStringLiteral("a dict value has no key"));
      const QString key = text();
      if (xml_.hasError()) return fail(xml_.errorString());
      // False here usually means the dict ended right after the key.
      if (!xml_.readNextStartElement()) return fail(QStringLiteral("the key \"%1\" has no value").arg(key));
      const QVariant item = value(depth + 1);
      if (!item.isValid()) return {};
      // A repeated key replaces the earlier value, so the last one wins.
      map.insert(key, item);
    }
    return checked(QVariant(map));
  }

  QString text() { return xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement); }

  // readNextStartElement() returns false both at a container's end tag and on broken XML; this
  // tells the two apart, so a truncated array is not returned as a shorter one.
  QVariant checked(const QVariant& v) { return xml_.hasError() ? fail(xml_.errorString()) : v; }

  QVariant integer(const QString& text) {
    bool ok = false;
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = negative || text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
      digits = digits.mid(2);
      base = 16;
    }
    // A second sign or prefix, as in "++5" or "0x0x5", is refused here.
    const bool plain = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [&](QChar c) {
      return base == 16 ? c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                        : c.isDigit();
    });
    // `ok` stays false for text that is not plain digits and turns false for numbers past 64 bits,
    // so one check covers both.
    const quint64 magnitude = plain ? digits.toULongLong(&ok, base) : 0;
    if (!ok) return fail(QStringLiteral("\"%1\" is not an integer of 64 bits").arg(text));
    constexpr quint64 kMaxSigned = quint64(std::numeric_limits<qint64>::max());
    // 9223372036854775807 becomes a qint64 and 9223372036854775808 a quint64, matching the split
    // between Integer and Unsigned.
    if (!negative) return magnitude > kMaxSigned ? QVariant(magnitude) : QVariant(qint64(magnitude));
    if (magnitude > kMaxSigned + 1) return fail(QStringLiteral("\"%1\" is not an integer of 64 bits").arg(text));
    // The negative range reaches one further than the positive. Subtracting in unsigned arithmetic
    // wraps, so 9223372036854775808 gives the lowest qint64 without signed overflow.
    return QVariant(qint64(0 - magnitude));
  }

  QVariant real(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("nan")) return QVariant(std::numeric_limits<double>::quiet_NaN());
    if (lower == QLatin1String("inf") || lower == QLatin1String("+inf") || lower == QLatin1String("infinity") ||
        lower == QLatin1String("+infinity"))
      return QVariant(std::numeric_limits<double>::infinity());
    if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
      return QVariant(-std::numeric_limits<double>::infinity());
    bool ok = false;
    // The C locale keeps the decimal point independent of the user's settings. An overflowing
    // number such as 1e999 clears `ok` and is refused, not read as infinity.
    const double d = QLocale::c().toDouble(text, &ok);
    if (!ok) return fail(QStringLiteral("\"%1\" is not a real number").arg(text));
    return QVariant(d);
  }

  // "YYYY-MM-DDTHH:MM:SSZ"; the parts after the year may be left off, as other writers do.
  QVariant date(const QString& text) {
    // The optional groups are nested, so a part can be missing only if all smaller ones are too:
    // "2024-03Z" reads as 2024-03-01 00:00:00.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})(?:-(\\d\\d)(?:-(\\d\\d)(?:T(\\d\\d)(?::(\\d\\d)(?::(\\d\\d))?)?)?)?)?Z$"));
    const QRegularExpressionMatch m = pattern.match(text);
    const auto part = [&](int i, int fallback) { return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt(); };
    const QDate day(part(1, 0), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    const QDateTime when(day, time, QTimeZone::utc());
    // The pattern checks digits only; "2023-02-30Z" matches it and fails on the invalid day.
    if (!m.hasMatch() || !day.isValid() || !time.isValid() || !dateInRange(when))
      return fail(QStringLiteral("\"%1\" is not a date").arg(text));
    return QVariant(when);
  }

  QXmlStreamReader xml_;
  // Never reset, so a reader serves a single document.
  bool failed_ = false;
  QString reason_;
};

}  // namespace

QByteArray toXml(const QVariant& value, QString* error) {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  // Drops the partial text, so a failure gives an empty array.
  if (!writeValue(out, value, 0, error)) return {};
  out += "</plist>\n";
  return out;
}

QVariant fromXml(const QByteArray& data, QString* error) { return XmlReader(data).document(error); }

}  // namespace platform::plist::format
