/*
 * Turns a file's template into a path. A Fill code becomes a small record of which values go in
 * and whether the result is standardized; fillNeeds reads that record to tell a caller what to
 * obtain first, and fillApplicationFile reads it to build the path. The root is expanded before
 * the values go in, and standardizing comes last.
 */
#include "common/settings/ApplicationFilePath.h"

#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Paths.h"

#include <QDir>

namespace settings {
namespace {

// What a fill does: whether the placeholders are filled at all, with which values, and whether
// the result is standardized.
struct Recipe {
  enum Value : std::uint8_t { ConsoleUser, Home, Account, KeptObject, KeptChunk };
  bool filled = false;
  int count = 0;
  // Only the first `count` entries are read. The rest hold ConsoleUser as mere filler, so a loop
  // over both would report a need that is not there.
  Value values[2] = {ConsoleUser, ConsoleUser};
  bool standardized = false;
};

constexpr Recipe recipeOf(Fill fill) {
  using V = Recipe::Value;
  switch (fill) {
    case Fill::AsIs:
    case Fill::Template:
      return {};
    case Fill::Standardized:
      return {false, 0, {}, true};
    case Fill::NoArgument:
      return {true, 0, {}, false};
    case Fill::Formatted:
      return {true, 0, {}, true};
    case Fill::ConsoleUser:
      return {true, 1, {V::ConsoleUser}, false};
    case Fill::Home:
      return {true, 1, {V::Home}, false};
    case Fill::Account:
      return {true, 1, {V::Account}, false};
    case Fill::AccountStandardized:
      return {true, 1, {V::Account}, true};
    case Fill::ConsoleUserAccount:
      return {true, 2, {V::ConsoleUser, V::Account}, false};
    case Fill::ObjectKept:
      return {true, 1, {V::KeptObject}, false};
    case Fill::HomeObjectKept:
      return {true, 2, {V::Home, V::KeptObject}, false};
    case Fill::AccountChunk:
      return {true, 2, {V::Account, V::KeptChunk}, false};
    case Fill::AccountChunkStandardized:
      return {true, 2, {V::Account, V::KeptChunk}, true};
  }
  return {};
}

QString valueOf(Recipe::Value value, const FillValues& values) {
  switch (value) {
    case Recipe::ConsoleUser:
      return values.consoleUser;
    case Recipe::Home:
      return values.home;
    case Recipe::Account:
      return values.account;
    case Recipe::KeptObject:
      return QStringLiteral("%@");
    case Recipe::KeptChunk:
      return QStringLiteral("%d");
  }
  return QString();
}

}  // namespace

int fillNeeds(Fill fill) {
  const Recipe recipe = recipeOf(fill);
  int needs = 0;
  for (int i = 0; i < recipe.count; ++i) {
    if (recipe.values[i] == Recipe::ConsoleUser) needs |= NeedsConsoleUser;
    if (recipe.values[i] == Recipe::Home) needs |= NeedsHome;
    if (recipe.values[i] == Recipe::Account) needs |= NeedsAccount;
  }
  return needs;
}

QString fillTemplate(const QString& pathTemplate, const QStringList& values) {
  // "%%@" is an escaped percent sign followed by "@", yet it also contains "%@", so it is taken
  // off the count: "%%@/%@" gives 2 - 1 = 1.
  const qsizetype placeholders = pathTemplate.count(QStringLiteral("%@")) - pathTemplate.count(QStringLiteral("%%@"));
  // With console user and account as values and one placeholder, 2 - 1 = 1 skips the console user.
  // With more placeholders than values the start is 0 and the last placeholders come out empty.
  qsizetype next = qMax<qsizetype>(0, values.size() - placeholders);
  QString out;
  for (qsizetype i = 0; i < pathTemplate.size(); ++i) {
    const QChar c = pathTemplate.at(i);
    const QChar kind = i + 1 < pathTemplate.size() ? pathTemplate.at(i + 1) : QChar();
    if (c == QLatin1Char('%') && kind == QLatin1Char('%')) {
      out += c;
      ++i;
    } else if (c == QLatin1Char('%') && kind == QLatin1Char('@')) {
      // The value goes straight to `out` and is not scanned, so a kept "%@" or "%d" survives for
      // the caller's own fill.
      out += next < values.size() ? values.at(next) : QString();
      ++next;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

QString fillApplicationFile(const QString& pathTemplate, Fill fill, const FillValues& values) {
  // Checked before any text is built. Fill::Template does not report the account as a need, so a
  // caller that fills its "%@" has to check the name itself.
  if ((fillNeeds(fill) & NeedsAccount) && !isSafeAccountName(values.account)) return QString::fromLatin1("");
  const Recipe recipe = recipeOf(fill);
  QString path = pathTemplate;
  if (recipe.filled) {
    QStringList filling;
    for (int i = 0; i < recipe.count; ++i) filling << valueOf(recipe.values[i], values);
    path = fillTemplate(pathTemplate, filling);
  }
  return recipe.standardized ? standardizedPath(path) : path;
}

bool isSafeAccountName(const QString& user) {
  return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
         !user.contains(QLatin1Char('/')) && !user.contains(QChar(0));
}

// Only the account is supplied here, so a fill that takes the console user or the home folder
// would put in empty text.
QString applicationFilePath(const QString& key, Fill fill, const QString& user) {
  FillValues values;
  values.account = user;
  return fillApplicationFile(platform::paths::expandTemplate(localizedString(key)), fill, values);
}

QString localTestServerFilePath() {
  const QString root = qEnvironmentVariable(platform::paths::kRootVariable);
  if (root.isEmpty()) return QStringLiteral("/ipAddress.txt");
  // cleanPath drops a trailing slash: "/tmp/run/" gives "/tmp/run/ipAddress.txt".
  return QDir::cleanPath(root) + QStringLiteral("/ipAddress.txt");
}

}  // namespace settings
