#pragma once
// Per-account files the main application writes for the other programs and for single tool
// commands: the storage-service marker, the web-management state, the backup-set file handed to
// a new schedule, and the plain private-key file of one command.
#include <QString>
#include <QStringList>

namespace accountfiles {

// Creates the storage-service marker {"isTavUser": "1" or "0"} once: an existing marker is
// left as it is (the other programs take its existence as the sign of such an account).
bool writeTavStatusToFile(const QString& markerPath, bool isTavUser);

// The web-management state file and its temporary sibling (string-table keys
// "WebmanagementFilePath", "WebmanagementFilePathTemp").
QString webManagementStatePath();
QString webManagementTemporaryStatePath();
// At log-in: an account entry "2" becomes "3"; otherwise the account's entry is removed from the
// temporary state file when that exists.
void initialiseWebManagement(const QString& accountName);
// YES: the account's entry becomes "1"; NO: it is removed.
bool writeWebManagementState(bool enabled, const QString& accountName);

// Writes the selection to the backup-set file, unless it is empty because a log-out emptied it
// (`keepFileWhenEmpty`), in which case the file keeps its previous list. Answers the path.
QString writeProcessReferenceFile(const QString& backupSetPath, const QStringList& selection, bool keepFileWhenEmpty);

// The account's private key in plain form, unscrambled from the stored key file.
QString privateKeyValue(const QString& storedKeyPath);
// Writes the plain key to "<userFolder>/.<yyyy-MM-dd-HH-mm-ss>_k.txt" (0600 in a 0700 folder; a
// number follows the time stamp when a copy of the same second exists) and answers the path; "" when there is no stored
// key or the write failed. The caller passes the path to the tool and removes the file after the command
// (deletePvtKeySessionFile) on every path.
QString pvtKeySessionFileForUser(const QString& storedKeyPath, const QString& userFolder);
void deletePvtKeySessionFile(const QString& path);
// Plain key files no run of this program holds any longer: in every account folder below the
// support folder's "Users", the session copies (".<time stamp>_k.txt") and the interactive run's
// key file ("Interactive/kvkey.txt"). The main application removes them as it starts (copies a
// crash or a kill left) and as it ends, with every copy of its own run; answers how many went.
int removePlainKeyCopies();

// The restore-set file the Restore button clears first: "<preferences folder><user>_vpRestoreSet.plist".
QString restoreSetPath(const QString& userName);

}  // namespace accountfiles
