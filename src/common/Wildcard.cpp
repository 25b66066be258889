/*
 * Compiles a pattern into a list of tokens, then walks text and tokens together, remembering only
 * the last star so that a mismatch can resume there. Literals ignore case by folding the pattern's
 * unit at compile time and the text's unit at match time, while sets test several case forms. Both
 * steps work on single UTF-16 units, so a character stored as a surrogate pair needs two "?".
 */
#include "common/Wildcard.h"

#include <QChar>

#include <utility>
#include <vector>

namespace {

char16_t fold(char16_t c) { return QChar::toCaseFolded(c); }

struct Token {
  enum Kind { Star, Any, Literal, Set } kind = Literal;
  char16_t unit = 0;                                  // Literal: the folded unit
  std::vector<std::pair<char16_t, char16_t>> ranges;  // Set
  bool negated = false;                               // Set

  bool matches(char16_t c) const {
    switch (kind) {
      case Any:
        return true;
      case Literal:
        return fold(c) == unit;
      case Set: {
        // Range bounds are kept unfolded, so the unit is tried as it is, in lower case and in
        // upper case: "B" matches "[a-z]" through "b". Negation applies to the combined result, so
        // "[!a-z]" rejects "B".
        const char16_t lower = QChar::toLower(c), upper = QChar::toUpper(c);
        bool in = false;
        for (const auto& [from, to] : ranges)
          if ((c >= from && c <= to) || (lower >= from && lower <= to) ||
              (upper >= from && upper <= to)) {
            in = true;
            break;
          }
        return in != negated;
      }
      // wildcardMatch handles stars itself before it calls matches.
      case Star:
        break;
    }
    return false;
  }
};

// Parses a bracket set starting at pattern[i] == '['; on success `i` ends past its "]".
bool parseSet(QStringView pattern, qsizetype& i, Token& token) {
  qsizetype j = i + 1;
  token = Token{};
  token.kind = Token::Set;
  if (j < pattern.size() && (pattern[j] == u'!' || pattern[j] == u'^')) {
    token.negated = true;
    ++j;
  }
  bool first = true;
  while (j < pattern.size()) {
    char16_t c = pattern[j].unicode();
    if (c == u']' && !first) {
      i = j + 1;
      return true;
    }
    first = false;
    if (c == u'\\' && j + 1 < pattern.size()) c = pattern[++j].unicode();
    char16_t to = c;
    // A "-" just before the closing "]" is a plain member: "[a-]" holds "a" and "-".
    if (j + 2 < pattern.size() && pattern[j + 1] == u'-' && pattern[j + 2] != u']') {
      to = pattern[j + 2].unicode();
      j += 2;
    }
    token.ranges.emplace_back(c, to);
    ++j;
  }
  // `i` is still at the "[", so the caller can take that as a literal and parse the units after it
  // afresh.
  return false;
}

std::vector<Token> compile(QStringView pattern, WildcardSyntax syntax) {
  std::vector<Token> tokens;
  for (qsizetype i = 0; i < pattern.size();) {
    const char16_t c = pattern[i].unicode();
    Token token;
    if (c == u'*') {
      token.kind = Token::Star;
      ++i;
      if (!tokens.empty() && tokens.back().kind == Token::Star) continue;  // "**" is "*"
    } else if (c == u'?') {
      token.kind = Token::Any;
      ++i;
    } else if (c == u'\\') {
      token.unit = fold(i + 1 < pattern.size() ? pattern[i + 1].unicode() : c);
      i += i + 1 < pattern.size() ? 2 : 1;
    } else if (c == u'[' && syntax == WildcardSyntax::Shell && parseSet(pattern, i, token)) {
      // `i` was moved past the set
    } else {
      token = Token{};  // also undoes a bracket set that found no closing "]"
      token.unit = fold(c);
      ++i;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

bool wildcardMatch(QStringView text, QStringView pattern, WildcardSyntax syntax) {
  const std::vector<Token> tokens = compile(pattern, syntax);
  // Greedy match with a return to the last star: linear in practice, O(n * m) at worst.
  size_t t = 0;
  qsizetype s = 0;
  size_t starToken = size_t(-1);
  qsizetype starText = 0;
  while (s < text.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Star) {
      starToken = t++;
      starText = s;
    } else if (t < tokens.size() && tokens[t].matches(text[s].unicode())) {
      ++t;
      ++s;
    } else if (starToken != size_t(-1)) {
      // The last star takes one more unit and matching resumes behind it. With "*ab" on "aab", "b"
      // fails at index 1, so the text restarts at index 1 and matches. Earlier stars need no
      // retry, since the last one can absorb any extra text.
      t = starToken + 1;
      s = ++starText;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Star) ++t;
  // Text is used up here, so a token left over means no match; an empty pattern matches only empty
  // text.
  return t == tokens.size();
}
