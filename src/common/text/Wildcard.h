#pragma once
// Whole-string wildcard matching over UTF-16 code units, ignoring letter case. The pattern is
// read as it is matched: nothing is compiled or allocated, since exclusion tests run once per
// path of a backup set.
//
//   "*"  any run of units, none included; it also matches "/"
//   "?"  exactly one unit
// Shell syntax adds:
//   "\x" the unit x itself (a trailing "\" is itself)
//   "[...]" one unit of the set: ranges "a-z", "!" or "^" first negates, a "]" first is a
//        member; a "[" without its closing "]" is itself.
#include <QStringView>

enum class WildcardSyntax {
  Plain,  // "*" and "?" only: every other unit, "\" and "[" included, is itself
  Shell,
};

// With `anyPrefix`, the pattern may begin anywhere in the text (as if it began with "*").
bool wildcardMatch(QStringView text, QStringView pattern, WildcardSyntax syntax, bool anyPrefix = false);
