#pragma once
// The toolbox every program uses: file tests, folder sizes and their display texts, wildcard and
// containment tests, the remote-listing caches, e-mail checks, snapshot ordering, the console
// user, processes and windows, time display, Time Machine folders, mounted volumes and the
// system version. Class methods only; the one state is the two remote-listing caches.
//
// Sizes are unsigned 64-bit byte counts. Where a caller may have no size at all (a missing
// number), the size is passed as a QVariant and an invalid one stands for "none".
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "common/tool/ListingEntries.h"
#include "common/tool/RemoteChecklist.h"

class KVUtility {
 public:
  KVUtility() = delete;

  // ---- Files and folders ----------------------------------------------------------------------

  // The folder the programs' preference files are kept in (platform/UserDefaults.h), ending in
  // "/": a domain's file is this folder, the domain and ".plist".
  static QString userPreferencePath();
  static bool isWritableFileAtPath(const QString& path);  // writable and readable
  static bool isDirectory(const QString& path);           // a folder, links followed
  // Linux has no folders that the desktop shows as single files (packages): false for every
  // folder; for anything else whether it exists.
  static bool isMacDirectory(const QString& path);
  static bool isFileExists(const QString& path);  // anything there, links followed
  // True when the folder has no entries, and also when its entries cannot be read.
  static bool isEmptyFolder(const QString& path);
  // False when some existing folder on the way from "/" to the path, or the path itself, is not
  // readable.
  static bool hasReadPermissionForFile(const QString& path);
  // False only when nothing is at the path (a dangling link counts as present); the path's
  // bytes come from the name codec (platform/FileNames.h). Any other failure counts as present.
  static bool isFileExistsForAutoSync(const QString& path);
  // Removes whatever is at the path, folders with their contents; links are removed, never
  // followed; "/" itself and paths ending in "." or ".." are never removed. Done by the program itself: no command is
  // run, so no path text is ever read as one.
  static void removeFile(const QString& path);
  // Removes the path like removeFile, unless it does not exist or is "." or "..".
  static void removeFolder(const QString& path);
  // True when the path's extension, in lower case, is one of `extensions`.
  static bool isSupportedImageFile(const QString& path, const QStringList& extensions);
  // Removes every path containing ";", "=", "..", "./" or "././".
  static void filterUndeletableFiles(QStringList& paths);

  // ---- Sizes ----------------------------------------------------------------------------------

  // The sum of the logical sizes of every file below the folder (links counted as links).
  static quint64 fastFolderSizeAtFSRef(const QString& folder);
  // For "/" or a mounted volume its used space; otherwise fastFolderSizeAtFSRef.
  static quint64 getFolderSize(const QString& path);
  // The sum over the existing paths: folder sizes of folders, file sizes of files.
  static quint64 calculateTotalSizeInArray(const QStringList& paths);
  // The size of a file (0 when unreadable), of a folder (a walk that pauses 10 ms after each
  // item, so that a long walk does not load the machine), or of "/" or a volume (used space).
  static quint64 calculateSizeOfFile(const QString& path);
  // Like the above, skipping the items the account's exclusions exclude; for "/" or a volume
  // the totals of the chosen default and user exclusions are taken off. `exclusions` maps an
  // account name to its settings dictionary. Returned as formattedFileSizeAsString text.
  static QString calculateSizeOfFile(const QString& path, const QString& user, const QVariantMap& exclusions);
  static quint64 totalSizeOfDefaultExclusionForUser(const QString& user, const QVariantMap& exclusions);
  static quint64 totalSizeOfUserExclusionForUser(const QString& user, const QVariantMap& exclusions);
  // The value as an unsigned 64-bit count; 0 for none.
  static quint64 formattedFileSize(const QVariant& size);

  // ---- Size texts -----------------------------------------------------------------------------
  // Quotients are exact decimal quotients written in their shortest form ("1.5", "2").

  // "%d bytes" below 1,024, then KB, MB and GB (binary divisors), rounded up to 1 decimal;
  // "0 bytes" for none.
  static QString formattedFileSizeAsString(const QVariant& size);
  // Rounded to the nearest, 1 decimal; GB up to 1,073,741,823,999 bytes and TB from
  // 1,073,741,824,000. When the whole number of MiB is a multiple of 1,000, the MB, GB and TB
  // divisors are 1,024,000, 1,048,576,000 and 1,048,576,000,000 (5,000 MiB shows "5 GB").
  static QString formattedFileSizeAsStringWithDecimalTruncated(const QVariant& size);
  // The value times 8 (51,200 when that is 0) in bytes, Kb, Mb and Gb, rounded to the nearest,
  // 2 decimals; "1 bytes" for none.
  static QString formattedFileSizeInBits(const QVariant& size);
  // "%.0lf bytes", "%.2lf KB", "%.2lf MB" or "%.2lf GB" of a byte count given as a number or
  // as text.
  static QString formattedFileSizeForOutlineView(const QVariant& size);

  // ---- Tests ----------------------------------------------------------------------------------

  // True when a path chosen (flagged YES) under "User specified Exclusion" of the account's
  // dictionary is a text prefix of `path`.
  static bool shouldExcludeUserFile(const QString& path, const QVariantMap& userDictionary);
  // The hidden-item test (isChildOfHiddenFolder) unless "enableExcludeHiddenFilesKey" is
  // present and NO.
  static bool shouldExcludeHiddenFile(const QString& path, const QVariantMap& userDictionary);
  // Shell wildcard match of the whole name ("*", "?", "[...]", "\" escapes; "*" also matches
  // "/"), ignoring letter case.
  static bool isStringMatchesPattern(const QString& name, const QString& pattern);
  // True when both are given and `key` occurs in `text`.
  static bool isStringContainsKeyString(const QString& text, const QString& key);

  // ---- Remote-listing caches (filled by the listing parsers; safe from any thread) ------------

  static bool isRemoteDirectory(const QString& remotePath);  // cached value is "directory"
  static void setRemoteDirectoryState(const QString& state, const QString& remotePath);
  // "directory", "not directory", or a null string when nothing is recorded for the path.
  static QString remoteDirectoryState(const QString& remotePath);
  static QVariant remoteFileSize(const QString& remotePath);  // invalid when unknown
  static void setRemoteSize(const QVariant& size, const QString& remotePath);
  static void printRemoteDirectoryCheckList() {}
  static void resetRemoteFileSize() {}
  static QVariant serverFiles() { return {}; }

  // ---- Listings of the account (records are dictionaries with "filePath") ---------------------

  // For a name holding "BackUp_nightly.", the number of the nightly snapshot
  // ("BackUp_nightly.3" -> "3"); "" otherwise.
  static QString snapshotVersion(const QString& name);
  // Records whose path begins with "BackUp_nightly", then those ending with "_MAC", then the
  // rest, each group in its previous order.
  static void moveSnapshotFoldersToTop(QVariantList& records);
  // Records whose path ends with "_MAC" first, then the rest; returns the reordered list.
  static QVariantList& sortMacFoldersInSnapshots(QVariantList& records);

  // ---- Users, processes, windows, text --------------------------------------------------------

  // The user at the console (platform/System.h: logind's active graphical session, else the
  // effective user).
  static QString currentConsoleUserName();
  // The user of the most recent console login, from the system's login records; "" when none.
  static QString lastConsoleUserName();
  // True when a process of `user` has `processName` in its command line.
  static bool isApplicationRunningForUser(const QString& processName, const QString& user);
  // Sends the kill signal when `pid` is greater than 0.
  static void killProcess(qint64 pid);
  // True when `window` is the application's front window (platform/FrontWindow.h).
  static bool isFrontWindow(const QObject* window);
  // The index of the first occurrence of `unit`, -1 when absent.
  static qsizetype locateCharacter(const QString& text, QChar unit);
  // From a verification-failed error line holding "]": split at "]", empty pieces dropped; with
  // at least 5 pieces, the third one after its first "[" goes to `fileName`. True when found.
  static bool parseError(const QString& errorLine, QString* fileName);
  // "hh:mm:ss", each value written with two digits when below 10 (7 -> "07", 123 -> "123").
  static QString timeDisplayFormatHour(int hour, int minute, int seconds);
  // One "@" splitting the text in two, and a domain of at least two "."-pieces, the first
  // non-empty.
  static bool isEmailID(const QString& text);
  // isEmailID, and only ASCII letters, digits, "@", "_", "-" and ".".
  static bool isValidEmailID(const QString& text);

  // ---- Volumes and system ---------------------------------------------------------------------

  // "/" first, then the mount points of the mounted volumes (platform/Volumes.h).
  static QStringList listMountedVolumesPaths();
  // Every mounted volume's "Backups.backupdb" folder.
  static QStringList timeMachineFolders();
  static bool isTimeMachineFolderPresent();
  // True when a volume has a "Backups.backupdb" folder and a backup-set path contains
  // "Backups.backupdb" or equals that folder.
  static bool isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList& backupSet);
  // The running system's version as "major.minor.patch" (the Linux kernel's, e.g. "6.1.0"):
  // callers that test for a particular version ("10.8...") never match it.
  static QString macOsVersionWithBugfix();

  // ---- Remote listings --------------------------------------------------------------------
  // The server's listings of an account folder and single lines of the tool's search output,
  // turned into entries of the remote file tree and its search results. An entry is a dictionary
  // with "filePath" (the item's name, not its full path), "fileSize", "fileModificationDate" and,
  // for vptav listings, "Version". Every listing also records each item in the two process-wide
  // checklists under its full path ("/" + name under the root "/", else parent + "/" + name):
  // the size text in uSizeChecklist and "directory" or "not directory" in uDirectoryChecklist.
  // Names the service keeps for itself ("filelist_final.ldb", "filelist.ldb", "Encrypted_Data",
  // "backup_restore_logs_do_not_delete", "*.vpxlist") are left out where the form lists them.

  // The "||"-separated reply of the classic listing script: records
  // "<prefix>//<name>|<size>|<date>|<mode>"; a mode beginning "4" is a folder. A name whose last
  // component begins with "." is listed only when the user default "ShowHiddenFilesKey " is on.
  // `user` is not used. Returns the entries of this reply.
  static ListingEntries collectServerFiles(const QString& listing, const QString& user);
  // Walks the records of such a reply in order, handing `visit` each non-empty record's fields:
  // from the record's first "//" to the next one, if any, split at "|" (an empty list for a
  // record without "//"). `visit` answers false to stop the walk. The reply is read in place, so
  // a reply of a million records costs no list of them.
  template <typename Visit>
  static void forEachListingRecord(QStringView listing, Visit&& visit);
  // The classic listing file at `listingFile`, a property-list array of fixed-column lines
  // ("d" or "-", size, date, and the name from column 43), and snapshot lines holding
  // "/BackUp_nightly.". Items of `parentPath`. `isSnapshotEnabled` is not used.
  static ListingEntries collectServerFiles(const QString& parentPath, const QString& listingFile,
                                           bool isSnapshotEnabled);
  // The vptav listing text, one "[perm][size][ver][mtime][name]" line per item of `parentPath`.
  static ListingEntries collectTAVServerFiles(const QString& parentPath, const QString& listing);
  // Records one item: its size, and whether it is a folder (a mode beginning "d", "0" or "D").
  static void setDirNode(const QString& mode, const QString& size, const QString& name, const QString& parentPath);

  // Search lines. Out-parameters may be null; one the line has no value for is left as it was.
  // A blank-separated line: the second word is the size, the path everything after the fourth
  // word and its blank, runs of blanks kept.
  static void parsedEntriesForInfo(const QString& line, QString* fileSize, QString* filePath);
  // A blank-separated line: the second word is the size, the third the date, the path runs from
  // the fifth word to the end.
  static void parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize, QString* filePath,
                                               QString* fileModifiedDate);
  // A bracket search line "[date][size][version][in trash][path]"; a path holding "]" keeps it.
  static void parsedEntriesForOutputInfoSearch1(const QString& line, QString* fileSize, QString* filePath,
                                                QString* fileModifiedDate, QString* version1);
  // A bracket listing line: "[perm][size][date][path]" for classic accounts,
  // "[perm][size][version][date][..][path]" for TAV accounts. Records the size under the path
  // in uSizeChecklist. `Version2` is never filled.
  static void parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize, QString* filePath,
                                               QString* fileModifiedDate, QString* version1, QString* filePermission,
                                               QString* version2, bool forTAVUser);

  // The two process-wide checklists: full remote path to size text, and full remote path to
  // "directory" or "not directory". Created on first use, kept for the life of the process.
  static RemoteChecklist& uSizeChecklist();
  static RemoteChecklist& uDirectoryChecklist();
};

template <typename Visit>
void KVUtility::forEachListingRecord(QStringView listing, Visit&& visit) {
  for (qsizetype from = 0; from < listing.size();) {
    qsizetype stop = listing.indexOf(u"||", from);
    if (stop < 0) stop = listing.size();
    const QStringView record = listing.mid(from, stop - from);
    from = stop + 2;
    if (record.isEmpty()) continue;
    qsizetype start = record.indexOf(u"//");
    QList<QStringView> fields;
    if (start >= 0) {
      start += 2;
      const qsizetype end = record.indexOf(u"//", start);
      fields = record.mid(start, end < 0 ? record.size() - start : end - start).split(u'|');
    }
    if (!visit(fields)) return;
  }
}
