/*
 * Reorders names, listing entries and log records in place with stable sorts, so entries that
 * compare equal keep their incoming order. Local names are looked up on disk first and then sorted
 * as Listed entries. Remote listings and search results go through foldersFirst(), which takes the
 * folder test and the comparison from its caller. Snapshot entries, plain names and dated records
 * are sorted directly, without a folder group.
 */
#include "app/views/FileSorting.h"

#include "common/KVUtility.h"
#include "common/text/FilePath.h"
#include "platform/FileNames.h"

#include <algorithm>

namespace filesorting {

namespace {

QString filePath(const QVariant& entry) { return entry.toMap().value(QStringLiteral("filePath")).toString(); }

// Folders first, then `less` within each group.
template <typename Key, typename IsFolder, typename Less>
void foldersFirst(QList<Key>& items, IsFolder isFolder, Less less) {
  // The folder test runs once per item here, not at every comparison. With a comparison by name,
  // file "b", folder "z" and file "a" come out as "z", "a", "b".
  QList<std::pair<bool, Key>> keyed;
  keyed.reserve(items.size());
  for (const Key& item : items) keyed.append({isFolder(item), item});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    return less(a.second, b.second);
  });
  for (qsizetype i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

}  // namespace

QList<bool> sortLocalFilesAndFolder(QStringList& names, const QString& context) {
  // The full path serves the stat alone: the sort moves the names and their kinds only.
  QList<platform::filenames::Listed> entries;
  entries.reserve(names.size());
  for (const QString& name : std::as_const(names)) {
    const platform::filenames::Status s = platform::filenames::status(filepath::child(context, name));
    entries.append({name, s.exists, s.isFolder});
  }
  sortLocalFilesAndFolder(entries);
  QList<bool> folders;
  folders.reserve(entries.size());
  // There is one entry per name, so writing back by index replaces the whole list. The flag has to
  // follow the rule used in the sort, where a missing path counts as a folder, or it would
  // disagree with the groups.
  for (qsizetype i = 0; i < entries.size(); ++i) {
    names[i] = std::move(entries[i].name);
    folders.append(!entries[i].exists || entries[i].isFolder);
  }
  return folders;
}

void sortLocalFilesAndFolder(QList<platform::filenames::Listed>& entries) {
  // Every full path starts with the same folder, so the names alone decide between two paths.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const platform::filenames::Listed& a, const platform::filenames::Listed& b) {
                     const bool aFolder = !a.exists || a.isFolder, bFolder = !b.exists || b.isFolder;
                     if (aFolder != bFolder) return aFolder;
                     return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
                   });
}

void sortRemoteFilesAndFolder(QVariantList& entries, const QString& context) {
  // Used for the comparison only: with an empty context "a/b" is compared as "/a/b". The folder
  // test below uses the "/" form whatever the context is.
  auto path = [&](const QVariant& e) {
    return context.isEmpty() ? QString(QLatin1Char('/') + filePath(e)) : filepath::child(context, filePath(e));
  };
  foldersFirst(
      entries, [&](const QVariant& e) { return KVUtility::isRemoteDirectory(QLatin1Char('/') + filePath(e)); },
      [&](const QVariant& a, const QVariant& b) {
        return QString::compare(path(a), path(b), Qt::CaseInsensitive) < 0;
      });
}

void sortFilesAndFolder(QVariantList& entries) {
  // The comparison is case-sensitive here, so "B" comes before "a", unlike in
  // sortRemoteFilesAndFolder().
  foldersFirst(
      entries, [](const QVariant& e) { return KVUtility::isRemoteDirectory(QLatin1Char('/') + filePath(e)); },
      [](const QVariant& a, const QVariant& b) { return filePath(a) < filePath(b); });
}

void sortSearchedFiles(QVariantList& results) {
  foldersFirst(
      results, [](const QVariant& e) { return KVUtility::isRemoteDirectory(filePath(e)); },
      [](const QVariant& a, const QVariant& b) {
        return QString::compare(filePath(a), filePath(b), Qt::CaseInsensitive) < 0;
      });
}

void sortSnapshotObjects(QVariantList& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const QVariant& a, const QVariant& b) { return filePath(a) < filePath(b); });
}

void sortFiles(QStringList& names, const QString& context) {
  std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
    return filepath::child(context, a) < filepath::child(context, b);
  });
}

void sortByDate(QVariantList& records) {
  // Start times are compared as text, so newest first holds only while their text order is also
  // their time order. A record without the key gives an empty string and goes to the end.
  auto start = [](const QVariant& r) { return r.toMap().value(QStringLiteral("StartTime")).toString(); };
  std::stable_sort(records.begin(), records.end(),
                   [&](const QVariant& a, const QVariant& b) { return start(a) > start(b); });
}

}  // namespace filesorting
