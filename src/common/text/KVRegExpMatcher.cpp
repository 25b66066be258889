/*
 * Wraps a compiled POSIX pattern in an object that owns it, from regcomp in the constructor to
 * regfree in the destructor. Queries convert the text to UTF-8, run regexec and cut the results
 * out of those bytes. The free functions build a matcher for one call, so a pattern used
 * repeatedly is cheaper to keep as an object.
 */
#include "common/text/KVRegExpMatcher.h"

#include <vector>

// The parameters are moved from, so what_ is built from the members; this works because name_ and
// reason_ are declared before it.
KVException::KVException(QString name, QString reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_((name_ + QStringLiteral(": ") + reason_).toUtf8()) {}

KVRegExpMatcher::KVRegExpMatcher(const QString& pattern, int options) {
  // REG_NOSUB only spares regexec filling in match positions; it is dropped so that every query
  // of the matcher can answer whatever flags the caller passed.
  const QByteArray utf8 = pattern.toUtf8();
  const int status = ::regcomp(&preg_, utf8.constData(), (options & ~REG_NOSUB) | REG_EXTENDED | REG_ICASE);
  if (status != 0) {
    char message[256];
    ::regerror(status, &preg_, message, sizeof message);
    // Throwing here means the destructor never runs, so regfree is not called for a pattern that
    // failed to compile.
    throw KVException(
        QStringLiteral("KVRegExpMatcher"),
        QStringLiteral("Could not compile KVRegExp \"%1\": %2").arg(pattern, QString::fromLocal8Bit(message)));
  }
}

KVRegExpMatcher::~KVRegExpMatcher() { ::regfree(&preg_); }

std::unique_ptr<KVRegExpMatcher> KVRegExpMatcher::regexWithPattern(const QString& pattern, int options) {
  return std::make_unique<KVRegExpMatcher>(pattern, options);
}

std::unique_ptr<KVRegExpMatcher> KVRegExpMatcher::regexWithPattern(const QString& pattern) {
  return regexWithPattern(pattern, 0);
}

const QString& KVRegExpMatcher::null() {
  static const QString shared;
  return shared;
}

bool KVRegExpMatcher::matchesString(const QString& string) const {
  const QByteArray utf8 = string.toUtf8();
  return ::regexec(&preg_, utf8.constData(), 0, nullptr, 0) == 0;
}

QString KVRegExpMatcher::matchedSubstringOfString(const QString& string) const {
  const QByteArray utf8 = string.toUtf8();
  regmatch_t match;
  if (::regexec(&preg_, utf8.constData(), 1, &match, 0) != 0) return QString();
  // Match offsets count UTF-8 bytes, not QString units: in "éb" the "b" starts at offset 2. The
  // bytes are therefore sliced before decoding.
  return QString::fromUtf8(utf8.constData() + match.rm_so, match.rm_eo - match.rm_so);
}

std::optional<QStringList> KVRegExpMatcher::capturedSubstringsOfString(const QString& string) const {
  const QByteArray utf8 = string.toUtf8();
  // One slot for the whole match plus one per group: "(a)|(b)" on "b" gives "b", null(), "b".
  std::vector<regmatch_t> matches(preg_.re_nsub + 1);
  if (::regexec(&preg_, utf8.constData(), matches.size(), matches.data(), 0) != 0) return std::nullopt;
  QStringList captured;
  for (const regmatch_t& m : matches) {
    if (m.rm_so < 0)
      captured.append(null());
    else
      captured.append(QString::fromUtf8(utf8.constData() + m.rm_so, m.rm_eo - m.rm_so));
  }
  return captured;
}

bool matchedByPattern(const QString& string, const QString& pattern, int options) {
  return KVRegExpMatcher(pattern, options | REG_NOSUB).matchesString(string);
}

QString substringMatchedByPattern(const QString& string, const QString& pattern, int options) {
  return KVRegExpMatcher(pattern, options).matchedSubstringOfString(string);
}

std::optional<QStringList> substringsCapturedByPattern(const QString& string, const QString& pattern, int options) {
  return KVRegExpMatcher(pattern, options).capturedSubstringsOfString(string);
}
