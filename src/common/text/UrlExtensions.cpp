/*
 * Percent-encodes and decodes strings through a chosen text encoding, and builds URLs and HTML
 * links. The encoders share one routine and differ in the characters they force into escapes. The
 * decoder gathers raw bytes first and converts them to text at the end; on both sides a conversion
 * error gives a null string.
 */
#include "common/text/UrlExtensions.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace {

bool isUnreservedOrReserved(uchar c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero, so byte 0 has to be ruled out separately.
  return std::strchr("-_.!~*'();/?:@&=+$,", c) != nullptr && c != 0;
}

QString escape(const QString& string, QStringConverter::Encoding encoding, const char* extra,
               bool keepPercentAndFragment) {
  QStringEncoder encoder(encoding);
  const QByteArray bytes = encoder.encode(string);
  if (encoder.hasError()) return QString();
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const uchar c = uchar(ch);
    bool legal = c < 0x80 && isUnreservedOrReserved(c) && std::strchr(extra, c) == nullptr;
    // Keeping "%" leaves escapes already present intact: "%20" does not become "%2520".
    if (keepPercentAndFragment && (c == '%' || c == '#' || c == '[' || c == ']')) legal = true;
    if (legal) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return QString::fromLatin1(out);
}

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

QString stringByAddingRFC3875PercentEscapesUsingEncoding(const QString& string, QStringConverter::Encoding encoding) {
  return escape(string, encoding, ";?:@&=$+{}<>,", false);
}

QString stringByAddingRFC3875PercentEscapesUsingEncodingForShare(const QString& string,
                                                                 QStringConverter::Encoding encoding) {
  return escape(string, encoding, ";?:@&=$+{}<>,_", false);
}

QString stringByAddingRFC3875PercentEscapesUsingEncodingForKey(const QString& string,
                                                               QStringConverter::Encoding encoding) {
  // Of the punctuation, this leaves only "-", "_", "." and "*" unescaped.
  return escape(string, encoding, "~,!'\"();:@&=+$,/?%#[]%{}<> ", false);
}

QString stringByReplacingRFC3875PercentEscapesUsingEncoding(const QString& string,
                                                            QStringConverter::Encoding encoding) {
  QByteArray bytes;
  QStringEncoder encoder(encoding);
  qsizetype plainStart = 0;
  auto flushPlain = [&](qsizetype end) {
    if (end > plainStart) bytes += encoder.encode(QStringView(string).mid(plainStart, end - plainStart));
  };
  for (qsizetype i = 0; i + 2 < string.size(); ++i) {
    if (string[i] != QLatin1Char('%')) continue;
    const int high = hexValue(string[i + 1]), low = hexValue(string[i + 2]);
    // A "%" without two hex digits stays in the pending plain text.
    if (high < 0 || low < 0) continue;
    flushPlain(i);
    // One character may span several escapes, so bytes are collected undecoded: "%C3%A9" gives two
    // bytes that together form "é" in UTF-8.
    bytes += char(high * 16 + low);
    i += 2;
    plainStart = i + 1;
  }
  flushPlain(string.size());
  if (encoder.hasError()) return QString();
  QStringDecoder decoder(encoding);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return QString();
  // Null is kept for failure, so empty input returns an empty string that is not null.
  return text.isNull() ? QString::fromLatin1("") : text;
}

QUrl urlWithUtf8String(const QString& text) {
  return QUrl(escape(text, QStringConverter::Utf8, "", true), QUrl::TolerantMode);
}

bool allowsAnyHTTPSCertificateForHost(const QString&) { return false; }

QString hyperlinkFromString(const QString& text, const QUrl& url) {
  // The two-argument arg() fills both places in one pass. Chained calls would take the "%2" of a
  // "%20" in the URL for the second place.
  return QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
      .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}
