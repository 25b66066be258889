#pragma once
// Decoding of request fields exactly as far as the client escapes them, and server-side path
// normalisation. A "+" is never a blank here.
#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {

// Full percent decoding (fields the client escapes itself), UTF-8.
QString decodeEscaped(const QByteArray& field);
// Decodes only the escapes the URL layer adds on its own for characters never legal in a URL
// (controls, blank, quotes, angle brackets, non-ASCII ...): the decoding for fields sent raw.
QString decodeRaw(const QByteArray& field);
// Undoes the "plus_encode_mac" / "and_encode_mac" / "star_encode_mac" replacements.
QString undoMac(const QString& text);
// Undoes only "%26" and "%3D" (report and notification contents).
QString decodeAmpEquals(const QByteArray& field);

// Splits `text` by a fixed key sequence ("user=", "&passwd=", "&path="): each key is searched
// after the previous one; `lastKeyFromEnd` takes the last occurrence of the final key, so raw
// values holding "&" survive. Returns the values in key order, or an empty list when a key is
// missing.
QList<QByteArray> splitByKeys(const QByteArray& text, const QList<QByteArray>& keys, bool lastKeyFromEnd = true);

// The value of `name` in a query of our own making (pairs split at "&", values fully
// percent-encoded): the control API's parameters.
QString queryParam(const QByteArray& query, const QByteArray& name);

// Collapses runs of "/", adds a leading "/" and drops a trailing one (except on the root).
QString normalisePath(const QString& path);

// Escapes & < > " ' for an XML attribute value.
QString xmlEscape(const QString& text);

}  // namespace standin
