#include "common/text/Wildcard.h"

#include <QChar>

namespace {

inline char16_t fold(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return QChar::toCaseFolded(c);
}

inline bool inRange(char16_t c, char16_t from, char16_t to) {
  if (c >= from && c <= to) return true;
  const char16_t lower = QChar::toLower(c), upper = QChar::toUpper(c);
  return (lower >= from && lower <= to) || (upper >= from && upper <= to);
}

// Matches the bracket set that starts at pattern[j] == '[' against `c`. Returns the index past
// the set, or -1 when the set has no closing "]" (the "[" is then an ordinary unit).
qsizetype matchSet(QStringView pattern, qsizetype j, char16_t c, bool* matched) {
  qsizetype k = j + 1;
  bool negated = false;
  if (k < pattern.size() && (pattern[k] == u'!' || pattern[k] == u'^')) {
    negated = true;
    ++k;
  }
  bool in = false;
  bool first = true;
  while (k < pattern.size()) {
    char16_t from = pattern[k].unicode();
    if (from == u']' && !first) {
      *matched = in != negated;
      return k + 1;
    }
    first = false;
    if (from == u'\\' && k + 1 < pattern.size()) from = pattern[++k].unicode();
    char16_t to = from;
    if (k + 2 < pattern.size() && pattern[k + 1] == u'-' && pattern[k + 2] != u']') {
      to = pattern[k + 2].unicode();
      k += 2;
    }
    if (!in && inRange(c, from, to)) in = true;
    ++k;
  }
  return -1;
}

// Matches the one element at pattern[j] (never "*") against `c`; returns the index past the
// element, or -1 when it does not match.
qsizetype matchElement(QStringView pattern, qsizetype j, char16_t c, WildcardSyntax syntax) {
  const char16_t p = pattern[j].unicode();
  if (p == u'?') return j + 1;
  if (syntax == WildcardSyntax::Shell) {
    if (p == u'\\' && j + 1 < pattern.size()) return fold(pattern[j + 1].unicode()) == fold(c) ? j + 2 : -1;
    if (p == u'[') {
      bool matched = false;
      const qsizetype next = matchSet(pattern, j, c, &matched);
      if (next >= 0) return matched ? next : -1;
    }
  }
  return fold(p) == fold(c) ? j + 1 : -1;
}

}  // namespace

bool wildcardMatch(QStringView text, QStringView pattern, WildcardSyntax syntax, bool anyPrefix) {
  // Greedy match with a return to the last star: linear in practice, O(n * m) at worst.
  qsizetype i = 0, j = 0;
  qsizetype starJ = anyPrefix ? 0 : -1, starI = 0;
  while (i < text.size()) {
    if (j < pattern.size() && pattern[j] == u'*') {
      while (j < pattern.size() && pattern[j] == u'*') ++j;
      starJ = j;
      starI = i;
      continue;
    }
    const qsizetype next = j < pattern.size() ? matchElement(pattern, j, text[i].unicode(), syntax) : -1;
    if (next >= 0) {
      j = next;
      ++i;
    } else if (starJ >= 0) {
      j = starJ;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (j < pattern.size() && pattern[j] == u'*') ++j;
  return j == pattern.size();
}
