#pragma once
#include "common/RemoteChecklist.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class KVUtility {
 public:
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
  static QList<QVariantMap> collectServerFiles(const QString& listing, const QString& user);
  // The classic listing file at `listingFile`, a property-list array of fixed-column lines
  // ("d" or "-", size, date, and the name from column 43), and snapshot lines holding
  // "/BackUp_nightly.". Items of `parentPath`. `isSnapshotEnabled` is not used.
  static QList<QVariantMap> collectServerFiles(const QString& parentPath,
                                               const QString& listingFile,
                                               bool isSnapshotEnabled);
  // The vptav listing text, one "[perm][size][ver][mtime][name]" line per item of `parentPath`.
  static QList<QVariantMap> collectTAVServerFiles(const QString& parentPath,
                                                  const QString& listing);
  // Records one item: its size, and whether it is a folder (a mode beginning "d", "0" or "D").
  static void setDirNode(const QString& mode, const QString& size, const QString& name,
                         const QString& parentPath);

  // Search lines. Out-parameters may be null; one the line has no value for is left as it was.
  // A blank-separated line: the second word is the size, the path everything after the fourth
  // word and its blank, runs of blanks kept.
  static void parsedEntriesForInfo(const QString& line, QString* fileSize, QString* filePath);
  // A blank-separated line: the second word is the size, the third the date, the path runs from
  // the fifth word to the end.
  static void parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize,
                                               QString* filePath, QString* fileModifiedDate);
  // A bracket search line "[date][size][version][in trash][path]"; a path holding "]" keeps it.
  static void parsedEntriesForOutputInfoSearch1(const QString& line, QString* fileSize,
                                                QString* filePath, QString* fileModifiedDate,
                                                QString* Version1);
  // A bracket listing line: "[perm][size][date][path]" for classic accounts,
  // "[perm][size][version][date][..][path]" for TAV accounts. Records the size under the path
  // in uSizeChecklist. `Version2` is never filled.
  static void parsedEntriesForOutputInfoSearch(const QString& line, QString* fileSize,
                                               QString* filePath, QString* fileModifiedDate,
                                               QString* Version1, QString* filePermission,
                                               QString* Version2, bool forTAVUser);

  // The two process-wide checklists: full remote path to size text, and full remote path to
  // "directory" or "not directory". Created on first use, kept for the life of the process.
  static RemoteChecklist& uSizeChecklist();
  static RemoteChecklist& uDirectoryChecklist();
};
