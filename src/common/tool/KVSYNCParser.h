#pragma once
// Turns one output line of the transfer tool into one result record (common/tool/DataHandler.h).
//
// The tool writes its records in two forms:
// - the bracket form, "[v1][v2]...[vN]", whose keys come from the column option the caller
//   passes (headerForType);
// - the attribute form, one empty XML element per line, `<name k1="v1" k2="v2"/>`, which names
//   its keys itself.
// Every other line is the tool's ordinary chatter. Lengths and positions count UTF-16 units.
//
// The parser holds no state but its key lists, which are immutable once built; any thread may use
// it. A record is used by one caller at a time.
#include "common/tool/DataHandler.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class KVSYNCParser {
 public:
  // Clears `handler`, then parses `line` into it. 0 = parsed; -1 = a line shorter than 2
  // characters, or a bracket line with fewer fields than the option has keys; -2 = a line of
  // neither form (callers skip such lines). A line beginning "<" is read in the attribute form
  // (the option is not used), one beginning "[" in the bracket form with the option's keys.
  static int parseLineStr(const QString& line, DataHandler& handler, int option);

  // The bracket form: the line split at every "]", empty pieces dropped; each key but the last
  // takes its piece from after the piece's first "["; the last key takes the rest, joined with
  // "]", so a final file name that holds "]" keeps it. -1 (nothing stored) when there are fewer
  // pieces than keys or no keys at all; 0 otherwise.
  static int flatParseStringData(const QString& line, DataHandler& handler, const QStringList& keys);

  // The attribute form: stores every attribute that is followed by a blank or by "/>", its value
  // decoded by stringByDecodingXMLEntities. An attribute followed by neither (the last one of a
  // line that ends in ">" without "/", or one whose quote never closes) is not stored, and a
  // malformed token is skipped. Always 0.
  static int xmlParseStringData(const QString& line, DataHandler& handler);
  // The attribute form for web replies: -2 for a line beginning "<?xml" or "<tree" or ending
  // "/tree>", else as xmlParseStringData.
  static int xmlWebParseStringData(const QString& line, DataHandler& handler);

  // One step of the attribute scanner: from `position`, the start of the next token. -1 when
  // `position` is past the end; 0 when it stands on ">" or "/>" (the element is closed);
  // line.size() + 1 when the token at `position` runs to the end of the line unterminated.
  static qsizetype locateNextDataLocation(QStringView line, qsizetype position);
  // Splits a token `key="value"` followed by its terminator (a blank or "/") into key and raw
  // value. -1 when the token has no "=" or is too short to hold the quotes and the terminator;
  // 0 otherwise. Either out-parameter may be null.
  static int extractData(QStringView token, QStringView* key, QStringView* value);

  // The keys of column option 0 to 8, in column order; an empty list for any other option.
  static const QStringList& headerForType(int option);
};

// Decodes the five named XML entities ("&amp;", "&apos;", "&quot;", "&lt;", "&gt;") and numeric
// character references ("&#65;", "&#x41;"; a code above 16 bits becomes its surrogate pair).
// An "&#" without digits and every other entity stay as written. A text without "&" is returned
// as it is.
QString stringByDecodingXMLEntities(QStringView text);
