#pragma once
// Owner-only, atomic file writes shared by every program. All four programs run as the same
// user, so nothing they keep needs group or world access: folders are made 0700, files 0600.
#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Creates every missing folder along `path` with mode 0700. True when the folder exists after;
// when not, errno holds the system's reason (ENOTDIR where something else stands in a folder's place).
bool makeDirectories(const QString& path, QString* error = nullptr);

// Writes `data` to a temporary file beside `path` (mode 0600), flushes it to disk and renames it
// over `path`, so readers see either the old or the new content, never a mix. Missing parent
// folders are created (0700).
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
// The same; `Unsynced` leaves out the flush to disk, for scratch files that only matter while
// this program runs (a transfer run's chunk lists): readers still see the old or the new content.
enum class Durability { Synced, Unsynced };
bool writeFileAtomically(const QString& path, const QByteArray& data, Durability durability, QString* error = nullptr);

// Test seam: while set, a write of writeFileAtomically whose path `full` answers true fails as on
// a full disk (ENOSPC, nothing replaced). Any thread may write meanwhile; empty clears it.
void setFullDiskForTesting(std::function<bool(const QString& path)> full);

// Appends `data` to `path` with O_APPEND (created 0600 when missing), so lines appended by
// several processes at once never overwrite each other. Missing parent folders are created. The
// data is written before the call returns; the file is kept open for the next append to the same
// path (a few files at most), and opened again when the path no longer names it (removed,
// replaced or moved away). The data is appended whole or not at all: a write that a full disk
// cuts short is taken back (unless another process has appended after it), so a log never ends
// in half a line.
bool appendToFile(const QString& path, const QByteArray& data, QString* error = nullptr);
// Closes the files appendToFile keeps open (at the end of a run that appended to its logs).
void closeAppendedFiles();

// Whole file content; an empty, null array and `error` set when it cannot be read. Only a
// regular file (a link to one included) is read: a folder, a pipe or a device is refused at once.
QByteArray readWholeFile(const QString& path, QString* error = nullptr);

// What stands at `path` when it is there but is not a regular file ("a folder", "a link",
// "a device", "a pipe", ...); empty when the path is missing or a regular file. A link is not
// followed.
QString nonRegularFileAt(const QString& path);

// Moves the regular file at `path` to `aside` (replacing what is there) and makes it owner-only,
// so a damaged file is kept for inspection before a new one takes its place. Anything else at
// `path` (a folder, a device, a pipe, a link) is left alone: false, with `error` saying what is
// there.
bool keepFileAside(const QString& path, const QString& aside, QString* error = nullptr);

}  // namespace platform
