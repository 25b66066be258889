#pragma once
// POSIX regular expressions (regcomp/regexec) for string matching. (The runner of the service's
// server scripts is common/network/ServerScript.h.)
//
// Patterns are compiled from their UTF-8 text with extended syntax and case-insensitive
// matching always on; texts are matched as UTF-8 and the matched pieces returned as strings.
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

#include <regex.h>

// A failure with the name of the class that raised it and a reason for people.
class KVException : public std::exception {
 public:
  KVException(QString name, QString reason);
  const QString& name() const { return name_; }
  const QString& reason() const { return reason_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString name_, reason_;
  QByteArray what_;
};

class KVRegExpMatcher {
 public:
  // Compiles `pattern` with the POSIX flags `options` plus REG_EXTENDED and REG_ICASE. Throws a
  // KVException named "KVRegExpMatcher" with the reason
  // "Could not compile KVRegExp \"<pattern>\": <regerror text>" when the pattern is invalid.
  KVRegExpMatcher(const QString& pattern, int options);
  ~KVRegExpMatcher();
  KVRegExpMatcher(const KVRegExpMatcher&) = delete;
  KVRegExpMatcher& operator=(const KVRegExpMatcher&) = delete;

  static std::unique_ptr<KVRegExpMatcher> regexWithPattern(const QString& pattern, int options);
  static std::unique_ptr<KVRegExpMatcher> regexWithPattern(const QString& pattern);

  // True when the text contains a match.
  bool matchesString(const QString& string) const;
  // The first match; a null string when there is none.
  QString matchedSubstringOfString(const QString& string) const;
  // The whole match, then one entry per group of the pattern: the group's text, or null() for a
  // group that took no part in the match (a group that matched empty text gives an empty, not
  // null, string). Nothing when there is no match.
  std::optional<QStringList> capturedSubstringsOfString(const QString& string) const;

  // The shared string that stands for a group that took no part in a match: a null QString.
  static const QString& null();

 private:
  regex_t preg_;
};

// String-side entry points; each compiles the pattern for the one call (and throws like the
// constructor).
bool matchedByPattern(const QString& string, const QString& pattern, int options = 0);
QString substringMatchedByPattern(const QString& string, const QString& pattern, int options = 0);
std::optional<QStringList> substringsCapturedByPattern(const QString& string, const QString& pattern, int options = 0);
