#pragma once
// Percent escaping for the service's scripts, URLs from text, link texts, and the answer on
// server certificates.
#include <QString>
#include <QStringConverter>
#include <QUrl>

// The string percent-escaped in `encoding`: every unit that is never legal in a URL value
// (anything but letters, digits and - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , ) and the extra
// characters of each set below. "%" and "#" are always escaped, so a value never reads as an
// escape or cuts the URL short. A null string when the text cannot be represented in the
// encoding.
//   plain:  ; ? : @ & = $ + { } < > ,          values in query strings and form bodies
//   share:  the plain set and _                 values of the share form
//   key:    ~ , ! ' " ( ) ; : @ & = + $ / ? % # [ ] { } < > and blank
//                                               user names, passwords and keys
QString stringByAddingRFC3875PercentEscapesUsingEncoding(const QString& string,
                                                         QStringConverter::Encoding encoding = QStringConverter::Utf8);
QString stringByAddingRFC3875PercentEscapesUsingEncodingForShare(
    const QString& string, QStringConverter::Encoding encoding = QStringConverter::Utf8);
QString stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
    const QString& string, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// Every "%XX" escape replaced by its byte, the bytes read in `encoding`. A "%" not followed by
// two hexadecimal digits stays as it is. A null string when the bytes are not valid text in
// the encoding.
QString stringByReplacingRFC3875PercentEscapesUsingEncoding(
    const QString& string, QStringConverter::Encoding encoding = QStringConverter::Utf8);

// A URL from text after percent-escaping, in UTF-8, every character that is not legal in a URL
// (existing escapes are kept).
QUrl urlWithUtf8String(const QString& text);

// Certificates are always verified: no host is ever exempt, so this answers false for every
// host. It exists so that callers asking the question get the one answer this system gives.
bool allowsAnyHTTPSCertificateForHost(const QString& host);

// The text as a link to `url` for rich-text labels: the whole text carries the link and is
// drawn blue. The text is HTML-escaped.
QString hyperlinkFromString(const QString& text, const QUrl& url);
