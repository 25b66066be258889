// The remote listing parsers of KVUtility.
#include "common/KVUtility.h"

#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QStringView>

namespace {

const QString kDirectory = QStringLiteral("directory");
const QString kNotDirectory = QStringLiteral("not directory");

constexpr QLatin1StringView kLogsFolder("backup_restore_logs_do_not_delete");
constexpr QLatin1StringView kAttributeListSuffix(".vpxlist");

// The full remote path of an item of `parent`.
QString fullPath(const QString& parent, QStringView name) {
  if (parent == u"/") return u'/' + name;
  return parent + u'/' + name;
}

// The last component of a path: "a/b/" gives "b", "b" gives "b".
QStringView lastPathComponent(QStringView path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

// Names the classic listings hold for the service's own use.
bool isServiceName(QStringView name) {
  return name == QLatin1StringView("filelist_final.ldb") || name == QLatin1StringView("filelist.ldb") ||
         name == QLatin1StringView("Encrypted_Data") || name == kLogsFolder || name.endsWith(kAttributeListSuffix);
}

// The names a vptav listing leaves out.
bool isHiddenInTAVListing(QStringView name) {
  return name.startsWith(u'.') || name == kLogsFolder || name.endsWith(kAttributeListSuffix);
}

bool showHiddenFiles() { return platform::UserDefaults::standard().boolValue(QStringLiteral("ShowHiddenFilesKey ")); }

// The text of a bracket piece: from after its first "[", or the whole piece without one.
QStringView afterOpeningBracket(QStringView piece) {
  const qsizetype open = piece.indexOf(u'[');
  return open < 0 ? piece : piece.mid(open + 1);
}

// Pieces `from` up to the second-last (the rest after the line's final "]"), joined again with
// "]": a bracketed name that holds "]" keeps it. Empty when there are no such pieces.
QString bracketNameFrom(const QList<QStringView>& pieces, qsizetype from) {
  QString name;
  for (qsizetype i = from; i + 1 < pieces.size(); ++i) {
    if (i > from) name.append(u']');
    name.append(i == from ? afterOpeningBracket(pieces[i]) : pieces[i]);
  }
  return name;
}

void assign(QString* out, QStringView value) {
  if (out) *out = value.toString();
}
void assign(QString* out, const QString& value) {
  if (out) *out = value;
}

// The words of a blank-separated line: the raw pieces between single blanks (empty where blanks
// run together) and the indexes of the non-empty ones.
struct Words {
  explicit Words(const QString& line) : pieces(QStringView(line).split(u' ')) {
    for (qsizetype i = 0; i < pieces.size(); ++i)
      if (!pieces[i].isEmpty()) words.append(i);
  }
  QStringView word(qsizetype n) const { return pieces[words[n]]; }
  // The pieces from raw index `from` to the end, joined with the blanks that separated them.
  QString joinedFrom(qsizetype from) const {
    QString text;
    for (qsizetype i = from; i < pieces.size(); ++i) {
      if (i > from) text.append(u' ');
      text.append(pieces[i]);
    }
    return text;
  }
  QList<QStringView> pieces;
  QList<qsizetype> words;
};

}  // namespace

RemoteChecklist& KVUtility::uSizeChecklist() {
  static RemoteChecklist checklist;
  return checklist;
}

RemoteChecklist& KVUtility::uDirectoryChecklist() {
  static RemoteChecklist checklist;
  return checklist;
}

ListingEntries KVUtility::collectServerFiles(const QString& listing, const QString& user) {
  Q_UNUSED(user);
  ListingEntries entries;
  const bool showHidden = showHiddenFiles();
  RemoteChecklist& sizes = uSizeChecklist();
  RemoteChecklist& directories = uDirectoryChecklist();
  forEachListingRecord(listing, [&](const QList<QStringView>& fields) {
    if (fields.size() != 4) return true;
    const QStringView name = fields[0];
    const QStringView component = lastPathComponent(name);
    if (component.isEmpty() || component == u"/") return true;
    if (!showHidden && component.startsWith(u'.')) return true;
    if (isServiceName(component)) return true;

    const QString path = u'/' + name;
    entries.append(component, fields[1], fields[2], std::nullopt);
    sizes.setValue(path, fields[1].toString());
    directories.setValue(path, fields[3].startsWith(u'4') ? kDirectory : kNotDirectory);
    return true;
  });
  return entries;
}

ListingEntries KVUtility::collectServerFiles(const QString& parentPath, const QString& listingFile,
                                             bool isSnapshotEnabled) {
  Q_UNUSED(isSnapshotEnabled);
  ListingEntries entries;
  RemoteChecklist& sizes = uSizeChecklist();
  RemoteChecklist& directories = uDirectoryChecklist();
  const QVariantList lines = platform::plist::readFile(listingFile).toList();
  for (const QVariant& value : lines) {
    const QString line = value.toString();
    if (line.contains(u"/BackUp_nightly.")) {
      // A snapshot folder: `d "/BackUp_nightly.3_kv123"`.
      const QList<QStringView> pieces = QStringView(line).split(u'/');
      if (pieces.size() < 2) continue;
      QStringView name = pieces[1];
      const qsizetype quote = name.indexOf(u'"');
      if (quote >= 0) name.truncate(quote);
      if (name.isEmpty()) continue;
      directories.setValue(fullPath(parentPath, name), kDirectory);
      entries.append(name, u" ", u" ", std::nullopt);
    } else {
      // "%s %11d %s %s" of mode, size, "YYYY-MM-DD HH:MM:SS" and name: the name starts at
      // column 43.
      const bool folder = line.startsWith(u'd');
      if (!folder && !line.startsWith(u'-')) continue;
      if (line.size() < 44) continue;
      const QStringView name = QStringView(line).mid(43);
      // Hidden names, and the service's own files, which no listing shows to the user.
      if (name.startsWith(u'.') || isServiceName(name)) continue;
      const QString path = fullPath(parentPath, name);
      if (folder) {
        directories.setValue(path, kDirectory);
      } else {
        directories.setValue(path, kNotDirectory);
        sizes.setValue(path, line.mid(10, 13));
      }
      entries.append(name, QStringView(line).mid(11, 12), QStringView(line).mid(23, 19), std::nullopt);
    }
  }
  return entries;
}

ListingEntries KVUtility::collectTAVServerFiles(const QString& parentPath, const QString& listing) {
  ListingEntries entries;
  RemoteChecklist& sizes = uSizeChecklist();
  RemoteChecklist& directories = uDirectoryChecklist();
  // Line by line, without a list of all of them: a listing may hold a million.
  const QStringView all(listing);
  QList<QStringView> pieces;
  for (qsizetype from = 0; from <= all.size();) {
    qsizetype stop = all.indexOf(u'\n', from);
    if (stop < 0) stop = all.size();
    const QStringView line = all.mid(from, stop - from);
    from = stop + 1;
    pieces = line.split(u']');
    if (pieces.size() <= 5) continue;
    const QStringView permission = afterOpeningBracket(pieces[0]);
    const bool folder = permission.startsWith(u'd');
    if (!folder && !permission.startsWith(u'-')) continue;

    QString name = bracketNameFrom(pieces, 4);
    // A name given as a path is reduced to its first component.
    const qsizetype slash = name.indexOf(u'/');
    if (slash >= 0) {
      const qsizetype next = name.indexOf(u'/', slash + 1);
      name = name.mid(slash + 1, next < 0 ? -1 : next - slash - 1);
    }
    if (name.isEmpty() || isHiddenInTAVListing(name)) continue;

    const QString path = fullPath(parentPath, name);
    const QStringView size = afterOpeningBracket(pieces[1]);
    entries.append(name, folder ? std::nullopt : std::optional<QStringView>(size),
                   line.size() > 23 ? std::optional<QStringView>(afterOpeningBracket(pieces[3])) : std::nullopt,
                   afterOpeningBracket(pieces[2]));
    if (folder) {
      directories.setValue(path, kDirectory);
    } else {
      sizes.setValue(path, size.toString());
      directories.setValue(path, kNotDirectory);
    }
  }
  return entries;
}

void KVUtility::setDirNode(const QString& mode, const QString& size, const QString& name, const QString& parentPath) {
  const QString path = fullPath(parentPath, name);
  uSizeChecklist().setValue(path, size);
  const bool folder = mode.startsWith(u'd') || mode.startsWith(u'0') || mode.startsWith(u'D');
  uDirectoryChecklist().setValue(path, folder ? kDirectory : kNotDirectory);
}

void KVUtility::parsedEntriesForInfo(const QString& line, QString* fileSize, QString* filePath) {
  const Words words(line);
  if (words.words.size() > 1) assign(fileSize, words.word(1));
  if (words.words.size() > 4) assign(filePath, words.joinedFrom(words.words[3] + 1));
}

void KVUtility::parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize, QString* filePath,
                                                 QString* fileModifiedDate) {
  const Words words(line);
  if (words.words.size() > 1) assign(fileSize, words.word(1));
  if (words.words.size() > 2) assign(fileModifiedDate, words.word(2));
  if (words.words.size() > 4) assign(filePath, words.joinedFrom(words.words[4]));
}

void KVUtility::parsedEntriesForOutputInfoSearch1(const QString& line, QString* fileSize, QString* filePath,
                                                  QString* fileModifiedDate, QString* version1) {
  const QList<QStringView> pieces = QStringView(line).split(u']');
  if (pieces.size() < 5) return;
  assign(fileModifiedDate, afterOpeningBracket(pieces[0]));
  assign(fileSize, afterOpeningBracket(pieces[1]));
  assign(version1, afterOpeningBracket(pieces[2]));
  assign(filePath, bracketNameFrom(pieces, 4));
}

void KVUtility::parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize, QString* filePath,
                                                 QString* fileModifiedDate, QString* version1, QString* filePermission,
                                                 QString* version2, bool forTAVUser) {
  Q_UNUSED(version2);
  const QList<QStringView> pieces = QStringView(line).split(u']');
  if (pieces.size() < 5) return;
  const QString size = afterOpeningBracket(pieces[1]).toString();
  assign(filePermission, afterOpeningBracket(pieces[0]));
  assign(fileSize, size);
  QString path;
  if (forTAVUser) {
    assign(version1, afterOpeningBracket(pieces[2]));
    assign(fileModifiedDate, afterOpeningBracket(pieces[3]));
    path = bracketNameFrom(pieces, 5);
  } else {
    assign(fileModifiedDate, afterOpeningBracket(pieces[2]));
    path = bracketNameFrom(pieces, 3);
  }
  assign(filePath, path);
  // A line too short to name an item records nothing.
  if (!path.isEmpty()) uSizeChecklist().setValue(path, size);
}
