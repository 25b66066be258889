/*
 * Turns request bytes into text and brings paths to one form. decodeEscaped and decodeRaw share
 * one percent decoder and differ only in which escapes it undoes; the bytes are read as UTF-8
 * after that, so a character escaped as several bytes comes out whole. splitByKeys returns its
 * values still escaped, to be decoded one by one after the cut.
 */
#include "Escaping.h"

namespace standin {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool legalInUrl(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return !QByteArray("\"<>\\^`{|}").contains(char(c));
}

// With onlyIllegal, "a%20b%26c" gives "a b%26c", since "&" may stand in a URL; without it, "a
// b&c". A "%" without two hex digits after it is copied as it stands.
QByteArray percentDecode(const QByteArray& field, bool onlyIllegal) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      int hi = hexValue(field[i + 1]), lo = hexValue(field[i + 2]);
      if (hi >= 0 && lo >= 0) {
        unsigned char c = static_cast<unsigned char>(hi * 16 + lo);
        if (!onlyIllegal || !legalInUrl(c)) {
          out.append(char(c));
          i += 2;
          continue;
        }
      }
    }
    out.append(field[i]);
  }
  return out;
}

}  // namespace

QString decodeEscaped(const QByteArray& field) { return QString::fromUtf8(percentDecode(field, false)); }

QString decodeRaw(const QByteArray& field) { return QString::fromUtf8(percentDecode(field, true)); }

QString undoMac(const QString& text) {
  QString out = text;
  out.replace(QLatin1String("plus_encode_mac"), QLatin1String("+"));
  out.replace(QLatin1String("and_encode_mac"), QLatin1String("&"));
  out.replace(QLatin1String("star_encode_mac"), QLatin1String("*"));
  return out;
}

QString decodeAmpEquals(const QByteArray& field) {
  QByteArray out = field;
  out.replace("%26", "&");
  out.replace("%3D", "=");
  return QString::fromUtf8(out);
}

QList<QByteArray> splitByKeys(const QByteArray& text, const QList<QByteArray>& keys, bool lastKeyFromEnd) {
  QList<qsizetype> starts;
  qsizetype from = 0;
  for (int k = 0; k < keys.size(); ++k) {
    const bool last = k == keys.size() - 1;
    qsizetype at = (last && lastKeyFromEnd) ? text.lastIndexOf(keys[k]) : text.indexOf(keys[k], from);
    // The search from the end ignores `from`, so it can find the last key before the previous one
    // ends; that counts as missing.
    if (at < from || at < 0) return {};
    if (k == 0 && at != 0) return {};
    starts.append(at);
    from = at + keys[k].size();
  }
  QList<QByteArray> values;
  for (int k = 0; k < keys.size(); ++k) {
    const qsizetype begin = starts[k] + keys[k].size();
    const qsizetype end = k + 1 < keys.size() ? starts[k + 1] : text.size();
    values.append(text.mid(begin, end - begin));
  }
  return values;
}

QString queryParam(const QByteArray& query, const QByteArray& name) {
  for (const QByteArray& pair : query.split('&'))
    if (pair.startsWith(QByteArray(name + '=')))
      return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(name.size() + 1)));
  return {};
}

// Starting with "/" absorbs a leading slash: "/a//b/" becomes "/a/b", and "" gives "/".
QString normalisePath(const QString& path) {
  QString out;
  out.reserve(path.size() + 1);
  out.append(u'/');
  for (QChar c : path) {
    if (c == u'/' && out.endsWith(u'/')) continue;
    out.append(c);
  }
  if (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
  return out;
}

// The apostrophe is replaced last; done first, the "&" of its "&apos;" would be escaped again.
QString xmlEscape(const QString& text) {
  return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

}  // namespace standin
