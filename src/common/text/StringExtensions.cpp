#include "common/text/StringExtensions.h"

#include "common/text/FilePath.h"
#include "common/text/Wildcard.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Scrambling works unit by unit and must give text that can be stored as UTF-8, so it maps
// surrogate units to themselves (a valid pair stays a valid pair) and every other unit to a unit
// that is not a surrogate:
//   u below 0x8000          -> u << 1           (even)
//   u from 0x8000 up        -> (u << 1) | 1     (odd: the low bit keeps the top bit)
// except the two blocks whose image would be a surrogate, which take the odd units that the
// surrogates leave free:
//   u in 0x6C00..0x6FFF     -> 0xB001 + 2 (u - 0x6C00)
//   u in 0xEC00..0xEFFF     -> 0xB801 + 2 (u - 0xEC00)
constexpr bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

constexpr char16_t scrambleUnit(char16_t u) {
  if (isSurrogate(u)) return u;
  if (u >= 0x6C00 && u <= 0x6FFF) return char16_t(0xB001 + 2 * (u - 0x6C00));
  if (u >= 0xEC00 && u <= 0xEFFF) return char16_t(0xB801 + 2 * (u - 0xEC00));
  return char16_t((u << 1) | (u >> 15));
}

constexpr char16_t unscrambleUnit(char16_t s) {
  if (isSurrogate(s)) return s;
  if ((s & 1u) && s >= 0xB001 && s <= 0xB7FF) return char16_t(0x6C00 + (s - 0xB001) / 2);
  if ((s & 1u) && s >= 0xB801 && s <= 0xBFFF) return char16_t(0xEC00 + (s - 0xB801) / 2);
  return char16_t((s >> 1) | ((s & 1u) << 15));
}

}  // namespace

QString encryptedString(const QString& clear) {
  QString out(clear.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (qsizetype i = 0; i < clear.size(); ++i) dst[i] = QChar(scrambleUnit(clear[i].unicode()));
  return out;
}

QString decryptedString(const QString& scrambled) {
  QString out(scrambled.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (qsizetype i = 0; i < scrambled.size(); ++i) dst[i] = QChar(unscrambleUnit(scrambled[i].unicode()));
  return out;
}

// ---- Paths ------------------------------------------------------------------------------------

QString standardizedPath(const QString& path) {
  QString p = path;
  if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/"))) p = platform::paths::homeFolder() + p.mid(1);
  return p.isEmpty() ? p : QDir::cleanPath(p);
}

QString parentPath(const QString& path) { return filepath::parent(path); }

QString lastPathComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p == QLatin1String("/")) return p;
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isChildOfHiddenFolder(const QString& path) { return path.contains(QLatin1String("/.")); }

bool isChildOfFolder(const QString& folder, const QString& path) { return filepath::isBelow(path, folder); }

bool isAtOrInsideFolder(const QString& folder, const QString& path) { return filepath::covers(folder, path); }

bool isSuperStringOf(const QString& path, const QString& folder) {
  QString c = standardizedPath(path);
  const QString g = standardizedPath(folder);
  while (c != g && c != QLatin1String("/") && c.size() > g.size()) c = parentPath(c);
  return c == g;
}

bool isAnyNonExistentDirectoryInPath(const QString& path, const QString& topFolder, QString* missing) {
  bool found = false;
  // The receiver itself is always tested, even when it is the top folder; the climb then stops
  // before the top folder and "/".
  QString c = standardizedPath(path);
  do {
    if (!QFileInfo::exists(c)) {
      found = true;
      if (missing) *missing = c;
    }
    c = parentPath(c);
  } while (c != topFolder && c != QLatin1String("/") && c.size() > topFolder.size());
  return found;
}

bool fileVisible(const QString& path) {
  const QString last = lastPathComponent(path);
  return last != QLatin1String(".") && last != QLatin1String("..");
}

bool agentFileVisible(const QString& path) {
  const QString last = lastPathComponent(path);
  return !last.isEmpty() && !last.startsWith(QLatin1Char('.'));
}

const QStringList& osItems() {
  static const QStringList items = {
      // The 23 items the programs have always left out of backup sets, kept as they are.
      QStringLiteral("/Desktop DB"), QStringLiteral("/Desktop DF"), QStringLiteral("/Network"),
      QStringLiteral("/Temporary Items"), QStringLiteral("/TheVolumeSettingsFolder"), QStringLiteral("/Trash"),
      QStringLiteral("/Volumes"), QStringLiteral("/automount"), QStringLiteral("/bin"), QStringLiteral("/cores"),
      QStringLiteral("/dev"), QStringLiteral("/etc"), QStringLiteral("/home"), QStringLiteral("/net"),
      QStringLiteral("/mach"), QStringLiteral("/mach.sym"), QStringLiteral("/mach_kernel"),
      QStringLiteral("/mach_kernel.ctfsys"), QStringLiteral("/private"), QStringLiteral("/sbin"),
      QStringLiteral("/tmp"), QStringLiteral("/usr"), QStringLiteral("/var"),
      // Linux's own system folders: kernel interfaces, run-time state, boot files, system
      // libraries, file-system repair and package images, and the folders removable and
      // network volumes are mounted in.
      QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/run"), QStringLiteral("/boot"),
      QStringLiteral("/lost+found"), QStringLiteral("/snap"), QStringLiteral("/lib"), QStringLiteral("/lib32"),
      QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/media"), QStringLiteral("/mnt")};
  return items;
}

bool isOSFile(const QString& path) {
  // Reading the mount table costs far more than the name test, so it is read only for paths
  // that hold a component named like a system item.
  const QStringList parts = path.split(QLatin1Char('/'));
  bool candidate = false;
  for (qsizetype i = 2; i < parts.size() && !candidate; ++i)
    for (const QString& item : osItems())
      if (parts[i] == QStringView(item).mid(1)) {
        candidate = true;
        break;
      }
  if (osItems().contains(path)) return true;
  return candidate && isOSFile(path, platform::volumes::mountedVolumePaths());
}

bool isOSFile(const QString& path, const QStringList& volumePaths) {
  if (osItems().contains(path)) return true;
  for (const QString& volume : volumePaths) {
    if (volume == QLatin1String("/") || !isChildOfFolder(volume, path)) continue;
    const QString top = path.mid(volume.size() + 1).section(QLatin1Char('/'), 0, 0);
    for (const QString& item : osItems())
      if (top == QStringView(item).mid(1)) return true;
  }
  return false;
}

bool isStringMatchesExpression(const QString& string, const QString& expression) {
  // The expression is a "like" pattern with "*" put in front (but for a lone "?") and around
  // an expression without wildcards; its backslashes are doubled, so they stand for themselves.
  if (expression.isNull()) return false;
  if (!expression.contains(QLatin1Char('*')) && !expression.contains(QLatin1Char('?')))
    return string.contains(expression, Qt::CaseInsensitive);
  if (expression == QLatin1String("?")) return string.size() == 1;
  return wildcardMatch(string, expression, WildcardSyntax::Plain, /*anyPrefix=*/true);
}

QString escapedPattern(const QString& word) {
  QString pattern = QLatin1Char('*') + word + QLatin1Char('*');
  pattern.replace(QLatin1String("**"), QLatin1String("*"));
  pattern.replace(QLatin1Char('?'), QLatin1Char('*'));
  pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  pattern.replace(QLatin1String("|"), QLatin1String("\\|"));
  pattern.replace(QLatin1String("_"), QLatin1String("\\_"));
  return pattern;
}

// ---- Text -------------------------------------------------------------------------------------

QString numberFormat(const QString& string) {
  // The numeric value of the leading number, like a scanner that stops at the first unit that
  // cannot continue it ("12abc" is 12).
  static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
  const QRegularExpressionMatch m = leading.match(string);
  const double value = m.hasMatch() ? m.captured(1).toDouble() : 0.0;
  if (!(value > 0.0)) return QStringLiteral("0");
  const QString digits = QString::number(std::round(value), 'f', 0);
  // Primary group of three, secondary groups of two.
  QString out;
  const qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype left = n - i;
    if (i > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) out += QLatin1Char(',');
    out += digits[i];
  }
  return out;
}

QString subStringFromString(const QString& string, const QString& startMark, const QString& endMark, bool backward) {
  const qsizetype a = backward ? string.lastIndexOf(startMark) : string.indexOf(startMark);
  const qsizetype b = backward ? string.lastIndexOf(endMark) : string.indexOf(endMark);
  if (a < 0 || b < 0 || b < a + 1) return QString();
  return string.mid(a + 1, b - (a + 1));
}

QString trimCharactersAtFirstAndLast(const QString& string) { return string.trimmed(); }

QString reverseString(const QString& string) {
  QString out = string;
  std::reverse(out.begin(), out.end());
  return out;
}

QString posixPathForString(const QString& text) {
  static const QString special = QStringLiteral("`~!#&*()[]?';<>|");
  QString out;
  out.reserve(text.size() * 2);
  for (const QChar c : text) {
    if (special.contains(c)) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

bool saveToFile(const QString& string, const QString& path, QString* error) {
  return platform::writeFileAtomically(path, string.toUtf8(), error);
}

QString loadStringFromFile(const QString& path, QString* error) {
  QString readError;
  const QByteArray data = platform::readWholeFile(path, &readError);
  if (!readError.isEmpty()) {
    if (error) *error = readError;
    return QString();
  }
  return data.isEmpty() ? QString::fromLatin1("") : QString::fromUtf8(data);
}

int compareString(const QString& string, const QString& other, qsizetype count) {
  if (count < 0 || string.size() < count || other.size() < count) return -1;
  return QStringView(string).left(count) == QStringView(other).left(count) ? 0 : -1;
}

bool rPathCompare(const QString& string, const QString& other) { return string == other; }

bool compareInEnd(const QString& string, const QString& other) { return string.endsWith(other); }
