#include "common/tool/KVSYNCParser.h"

#include <QVarLengthArray>

namespace {

// The text of a bracket piece: from after its first "[", or the whole piece without one.
QStringView afterOpeningBracket(QStringView piece) {
  const qsizetype open = piece.indexOf(u'[');
  return open < 0 ? piece : piece.mid(open + 1);
}

int decimalDigit(QChar c) {
  const char16_t u = c.unicode();
  return u >= u'0' && u <= u'9' ? u - u'0' : -1;
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

}  // namespace

int KVSYNCParser::parseLineStr(const QString& line, DataHandler& handler, int option) {
  handler.clearData();
  if (line.size() < 2) return -1;
  const QChar first = line.front();
  if (first == u'<') return xmlParseStringData(line, handler);
  if (first == u'[') return flatParseStringData(line, handler, headerForType(option));
  return -2;
}

int KVSYNCParser::flatParseStringData(const QString& line, DataHandler& handler, const QStringList& keys) {
  const qsizetype keyCount = keys.size();
  if (keyCount == 0) return -1;

  // The non-empty pieces between closing brackets.
  QVarLengthArray<QStringView, 16> pieces;
  const QStringView text(line);
  qsizetype start = 0;
  for (;;) {
    const qsizetype close = text.indexOf(u']', start);
    const qsizetype end = close < 0 ? text.size() : close;
    if (end > start) pieces.append(text.mid(start, end - start));
    if (close < 0) break;
    start = close + 1;
  }
  if (pieces.size() < keyCount) return -1;

  for (qsizetype i = 0; i + 1 < keyCount; ++i) handler.data(afterOpeningBracket(pieces[i]).toString(), keys[i]);

  // The last key takes every remaining piece, joined again with the "]" that separated them.
  const qsizetype last = keyCount - 1;
  QString rest = afterOpeningBracket(pieces[last]).toString();
  if (pieces.size() > keyCount) {
    qsizetype length = rest.size();
    for (qsizetype i = keyCount; i < pieces.size(); ++i) length += 1 + pieces[i].size();
    rest.reserve(length);
    for (qsizetype i = keyCount; i < pieces.size(); ++i) {
      rest.append(u']');
      rest.append(pieces[i]);
    }
  }
  handler.data(rest, keys[last]);
  return 0;
}

qsizetype KVSYNCParser::locateNextDataLocation(QStringView line, qsizetype position) {
  const qsizetype length = line.size();
  if (position < 0 || position >= length) return -1;
  const auto closesAt = [&](qsizetype i) { return line[i] == u'/' && i + 1 < length && line[i + 1] == u'>'; };
  if (line[position] == u'>' || closesAt(position)) return 0;
  bool quoted = false;
  for (qsizetype i = position; i < length; ++i) {
    const QChar c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == u' ') return i + 1;
      if (closesAt(i)) return i + 1;
    }
  }
  return length + 1;
}

int KVSYNCParser::extractData(QStringView token, QStringView* key, QStringView* value) {
  const qsizetype equals = token.indexOf(u'=');
  if (equals < 0) return -1;
  // key="value" plus its terminator: the value lies between the quotes, 4 units shorter than
  // what follows the key. A token too short for that (k= , k=x/) is malformed.
  const qsizetype valueLength = token.size() - equals - 4;
  if (valueLength < 0) return -1;
  if (key) *key = token.first(equals);
  if (value) *value = token.mid(equals + 2, valueLength);
  return 0;
}

int KVSYNCParser::xmlParseStringData(const QString& line, DataHandler& handler) {
  const QStringView text(line);
  qsizetype position = 0;
  for (;;) {
    const qsizetype next = locateNextDataLocation(text, position);
    if (next <= 0 || next > text.size()) break;
    QStringView key, value;
    if (extractData(text.mid(position, next - position), &key, &value) == 0)
      handler.data(stringByDecodingXMLEntities(value), key);
    position = next;
  }
  return 0;
}

int KVSYNCParser::xmlWebParseStringData(const QString& line, DataHandler& handler) {
  if (line.startsWith(QLatin1StringView("<?xml")) || line.startsWith(QLatin1StringView("<tree")) ||
      line.endsWith(QLatin1StringView("/tree>")))
    return -2;
  return xmlParseStringData(line, handler);
}

const QStringList& KVSYNCParser::headerForType(int option) {
  // Built once, on first use; C++ makes that first use thread-safe and the lists never change.
  static const QStringList lists[] = {
      {"offset", "size", "tottrf_sz", "tot_sz", "cum_size", "per", "rate_trf", "remain_time", "trf_type", "fname"},
      {"mod_time", "size", "file_ver", "in_trash", "fname"},
      {"perm", "size", "file_ver", "mod_time", "fname"},
      {"mod_time", "size", "ver"},
      {"op", "fname"},
      {"quota_used", "files_count"},
      {"folder_size", "files_count"},
      {"offset", "size", "tottrf_sz", "tot_sz", "cum_size", "per", "rate_trf", "remain_time", "trf_type", "fname"},
      {"perm", "size", "mod_time", "fname"},
  };
  static const QStringList none;
  constexpr int kCount = int(std::size(lists));
  return option >= 0 && option < kCount ? lists[option] : none;
}

QString stringByDecodingXMLEntities(QStringView text) {
  qsizetype ampersand = text.indexOf(u'&');
  if (ampersand < 0) return text.toString();

  struct Named {
    QLatin1StringView entity;
    QChar character;
  };
  static const Named named[] = {{QLatin1StringView("&amp;"), u'&'},
                                {QLatin1StringView("&apos;"), u'\''},
                                {QLatin1StringView("&quot;"), u'"'},
                                {QLatin1StringView("&lt;"), u'<'},
                                {QLatin1StringView("&gt;"), u'>'}};

  const qsizetype length = text.size();
  QString out;
  out.reserve(length + length / 4);
  qsizetype i = 0;
  while (ampersand >= 0) {
    out.append(text.mid(i, ampersand - i));
    i = ampersand;
    const QStringView rest = text.mid(i);
    bool done = false;
    for (const Named& n : named) {
      if (rest.startsWith(n.entity)) {
        out.append(n.character);
        i += n.entity.size();
        done = true;
        break;
      }
    }
    if (!done && rest.startsWith(u"&#")) {
      qsizetype j = i + 2;
      const bool hex = j < length && text[j] == u'x';
      if (hex) ++j;
      const qsizetype digits = j;
      quint32 code = 0;
      for (; j < length; ++j) {
        const int d = hex ? hexDigit(text[j]) : decimalDigit(text[j]);
        if (d < 0) break;
        // Saturates instead of wrapping on absurdly long numbers.
        code = code > 0xFFFFFFu ? 0xFFFFFFFFu : code * (hex ? 16 : 10) + quint32(d);
      }
      if (j > digits) {
        // A code beyond 16 bits is written as its surrogate pair rather than cut to 16 bits,
        // which would turn it into an unrelated character; one past the last code point
        // becomes the replacement character.
        if (code <= 0xFFFFu) {
          out.append(QChar(char16_t(code)));
        } else if (code <= 0x10FFFFu) {
          out.append(QChar::highSurrogate(code));
          out.append(QChar::lowSurrogate(code));
        } else {
          out.append(QChar(QChar::ReplacementCharacter));
        }
        if (j < length && text[j] == u';') ++j;
      } else {
        // No number: "&#" (and its "x") stay as written, the rest is ordinary text.
        out.append(text.mid(i, j - i));
      }
      i = j;
      done = true;
    }
    if (!done) {
      // Any other entity stays as written.
      out.append(u'&');
      ++i;
    }
    ampersand = text.indexOf(u'&', i);
  }
  out.append(text.mid(i));
  return out;
}
