/*
 * Keeps the user's login items as desktop-entry files and holds nothing in memory: lookups,
 * listings and removals scan the autostart folder afresh through entries(), which turns each
 * usable file into an Entry. Lookups compare file URLs, and removal by URL or path first finds the
 * item's number, then deletes the file at that number. Adding works on file names instead, probing
 * candidates and writing one whole file. Because numbers are positions in the latest scan, one
 * stays valid only while the folder is unchanged.
 */
#include "common/desktop/UKLoginItemRegistry.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

namespace {

constexpr const char* kHiddenKey = "X-Vudizuv-Hidden";

struct Entry {
  QString file;  // the .desktop file
  QString path;  // the program it starts
  bool hidden = false;
};

// Undoes the escapes of a desktop-entry string value: \s \n \t \r \\.
QString unescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    // A backslash that ends the value has nothing to escape and is kept as it is.
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value.at(++i);
    switch (next.unicode()) {
      case 's':
        out += QLatin1Char(' ');
        break;
      case 'n':
        out += QLatin1Char('\n');
        break;
      case 't':
        out += QLatin1Char('\t');
        break;
      case 'r':
        out += QLatin1Char('\r');
        break;
      default:
        // Covers the escaped backslash; an unknown escape also loses only its backslash, so \x
        // gives x.
        out += next;
        break;
    }
  }
  return out;
}

// The program of an Exec value: its first word, quoted or not, with "%%" read as "%".
QString programOfExec(const QString& exec) {
  QString word;
  qsizetype i = 0;
  while (i < exec.size() && exec.at(i).isSpace()) ++i;
  if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
    for (++i; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
      // Inside quotes a backslash makes the next character literal, so an escaped quote doesn't
      // end the word. A missing closing quote takes the rest of the value.
      if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
      word += exec.at(i);
    }
  } else {
    for (; i < exec.size() && !exec.at(i).isSpace(); ++i) word += exec.at(i);
  }
  return word.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The Exec value that starts `path` with no arguments, escaped for a desktop-entry file.
QString execForProgram(const QString& path) {
  static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
  bool quote = false;
  for (const QChar c : path) quote = quote || reserved.contains(c);
  QString exec;
  if (quote) {
    exec = QStringLiteral("\"");
    for (const QChar c : path) {
      // Quoting alone covers the other reserved characters, such as spaces; these four keep a
      // special meaning inside double quotes.
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
        exec += QLatin1Char('\\');
      exec += c;
    }
    exec += QLatin1Char('"');
  } else {
    exec = path;
  }
  exec.replace(QStringLiteral("%"), QStringLiteral("%%"));
  // Must come last, since it also doubles the backslashes that quoting added. For example,
  // /opt/a$b becomes "/opt/a\$b" and is stored as "/opt/a\\$b"; readEntry undoes the two layers in
  // reverse order, unescapeValue first and programOfExec second.
  return exec.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));  // string-value escape
}

// False for a file that can't be opened, is disabled, has another type or names no program; the
// entry may then be partly filled. When a key is repeated, its last value counts.
bool readEntry(const QString& file, Entry* entry) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool inMainGroup = false;
  QString type, exec;
  bool disabled = false;
  entry->file = file;
  entry->hidden = false;
  while (!in.atEnd()) {
    const QString line = QString::fromUtf8(in.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Other groups, such as those for extra actions, can carry their own Exec, which must not
      // replace the main one.
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Type"))
      type = value;
    else if (key == QLatin1String("Exec"))
      exec = unescapeValue(value);
    else if (key == QLatin1String("Hidden"))
      disabled = value == QLatin1String("true");
    else if (key == QLatin1String(kHiddenKey))
      entry->hidden = value == QLatin1String("true");
  }
  // A missing Type is accepted as an application.
  if (disabled || (!type.isEmpty() && type != QLatin1String("Application"))) return false;
  entry->path = programOfExec(exec);
  return !entry->path.isEmpty();
}

QList<Entry> entries() {
  QList<Entry> list;
  const QDir folder(UKLoginItemRegistry::autostartFolder());
  const QFileInfoList files =
      folder.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& info : files) {
    Entry entry;
    if (readEntry(info.filePath(), &entry)) list.append(entry);
  }
  return list;
}

// Turns the program's file name into an ASCII file name: "My App" gives "My_App". The "item"
// prefix keeps ".tool" from becoming a dot-file and gives a path ending in a slash a name at all.
QString safeFileStem(const QString& path) {
  QString stem = QFileInfo(path).fileName();
  for (QChar& c : stem)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
        c != QLatin1Char('.'))
      c = QLatin1Char('_');
  if (stem.isEmpty() || stem.startsWith(QLatin1Char('.'))) stem.prepend(QStringLiteral("item"));
  return stem;
}

}  // namespace

QString UKLoginItemRegistry::autostartFolder() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG rules call for ignoring a relative path here, so it is treated like an unset one.
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = platform::paths::homeFolder() + QStringLiteral("/.config");
  return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QVariantList UKLoginItemRegistry::allLoginItems() {
  QVariantList items;
  for (const Entry& entry : entries())
    items.append(QVariantMap{{QStringLiteral("URL"), QUrl::fromLocalFile(entry.path)},
                             {QStringLiteral("Hidden"), entry.hidden}});
  return items;
}

// The program is compared as written in Exec, with no PATH search, so an entry that starts a bare
// command name doesn't match that program's full path.
int UKLoginItemRegistry::indexForLoginItemWithURL(const QUrl& url) {
  const QList<Entry> list = entries();
  for (int i = 0; i < list.size(); ++i)
    if (QUrl::fromLocalFile(list.at(i).path) == url) return i;
  return -1;
}

int UKLoginItemRegistry::indexForLoginItemWithPath(const QString& path) {
  return indexForLoginItemWithURL(QUrl::fromLocalFile(path));
}

bool UKLoginItemRegistry::addLoginItemWithURL(const QUrl& url, bool hideIt) {
  if (!url.isLocalFile()) return false;
  return addLoginItemWithPath(url.toLocalFile(), hideIt);
}

bool UKLoginItemRegistry::addLoginItemWithPath(const QString& path, bool hideIt) {
  if (path.isEmpty()) return false;
  for (const QChar c : path)
    if (c.category() == QChar::Other_Control) return false;  // not representable in an entry

  // Our entry for this program when there is one, else a free file name.
  const QString folder = autostartFolder();
  const QString stem = safeFileStem(path);
  QString file;
  // Tries tool.desktop, then tool-2.desktop and so on, stopping at a name that is free or whose
  // entry already starts this exact path. Programs with the same file name in different folders
  // thus don't overwrite each other. A disabled entry fails readEntry, so its file is left alone
  // and the next number is tried.
  for (int n = 1; file.isEmpty(); ++n) {
    const QString candidate = folder + QLatin1Char('/') + stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                              QStringLiteral(".desktop");
    Entry existing;
    if (!QFileInfo::exists(candidate) || (readEntry(candidate, &existing) && existing.path == path)) file = candidate;
  }
  // One arg() call fills all four places in a single pass; chained calls would also replace a "%2"
  // that came in with the program's name. A reused file is rewritten whole, so other keys it held
  // are lost.
  const QString text =
      QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3=%4\n")
          .arg(QFileInfo(path).fileName().replace(QLatin1Char('\\'), QStringLiteral("\\\\")), execForProgram(path),
               QLatin1String(kHiddenKey), hideIt ? QStringLiteral("true") : QStringLiteral("false"));
  return platform::writeFileAtomically(file, text.toUtf8());
}

bool UKLoginItemRegistry::removeLoginItemAtIndex(int index) {
  const QList<Entry> list = entries();
  if (index < 0 || index >= list.size()) return false;
  return QFile::remove(list.at(index).file);
}

bool UKLoginItemRegistry::removeLoginItemWithURL(const QUrl& url) {
  const int index = indexForLoginItemWithURL(url);
  return index >= 0 && removeLoginItemAtIndex(index);
}

bool UKLoginItemRegistry::removeLoginItemWithPath(const QString& path) {
  return removeLoginItemWithURL(QUrl::fromLocalFile(path));
}
