#pragma once
// Whole-string wildcard matching over UTF-16 code units, ignoring letter case.
//
//   "*"  any run of units, none included; it also matches "/"
//   "?"  exactly one unit
//   "\x" the unit x itself (a trailing "\" is itself)
//   "[...]" (shell syntax only) one unit of the set: ranges "a-z", "!" or "^" first negates,
//        a "]" first is a member; a "[" without its closing "]" is itself.
#include <QStringView>

enum class WildcardSyntax {
  Like,   // "*", "?" and "\" only: every other unit, "[" included, is itself
  Shell,  // adds bracket sets
};

bool wildcardMatch(QStringView text, QStringView pattern, WildcardSyntax syntax);
