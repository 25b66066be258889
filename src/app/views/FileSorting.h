#pragma once
// Orders of folder entries, listing entries, snapshot entries, search results and session-log
// records. Each is a "less than" for std::stable_sort with the context the lists need.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "platform/FileNames.h"

namespace filesorting {

// Names in the local folder `context` (or absolute paths with an empty context): plain folders
// first, then files (a missing path counts as a folder); each group case-insensitively by the
// full path.
// Answers, in the new order, whether each name is a folder, so callers need not ask again.
QList<bool> sortLocalFilesAndFolder(QStringList& names, const QString& context);
// The same for the listing of one local folder, each entry taken for what the listing says it is
// (a missing entry sorts with the folders): by name, as every full path starts with that folder.
void sortLocalFilesAndFolder(QList<platform::filenames::Listed>& entries);
// Remote listing entries: remote folders first, then case-insensitively by "/" + "filePath"
// (or context + "/" + "filePath").
void sortRemoteFilesAndFolder(QVariantList& entries, const QString& context);
// Remote folders first (tested on "/" + "filePath"), then plain comparison of "filePath".
void sortFilesAndFolder(QVariantList& entries);
// Search results: remote folders first (tested on "filePath"), then case-insensitively.
void sortSearchedFiles(QVariantList& results);
// Snapshot entries by plain comparison of "filePath".
void sortSnapshotObjects(QVariantList& entries);
// Names by plain comparison of their full paths in `context`.
void sortFiles(QStringList& names, const QString& context);
// Session-log records, newest "StartTime" first.
void sortByDate(QVariantList& records);

}  // namespace filesorting
