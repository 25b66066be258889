#pragma once
// The shared property-list files the four programs read and change: daemon preferences,
// multiple-Mac state, continuous-backup settings, status files, quota details, ... Every change
// is one read-modify-write under the lock file "<file>.lock" (platform/FileLock.h), so one
// program's change is never lost to another's save made from an older read, and one atomic,
// owner-only write.
//
// Reading: a missing or empty file reads as an empty dictionary. A file that holds no property
// list (or whose root is no dictionary) is kept aside as "<file>.corrupt" (only a regular file is
// moved) before the change is written over it. A file that cannot be read at all (no permission,
// an I/O error) or that is no regular file is left alone and nothing is written: it may be whole.
#include <QString>
#include <QVariantMap>

#include <functional>

namespace settings {

// Where a line about a file that cannot be used goes (a program's trace log). May be empty.
using Trace = std::function<void(const QString& line)>;

enum class ReadState { Read, Missing, NotADictionary, Unreadable };

// The file's dictionary (empty unless Read), without the lock: a reader sees either the old or
// the new file, since every write replaces it whole.
QVariantMap readSharedDictionary(const QString& path, ReadState* state = nullptr);

// Under the file's lock: reads the dictionary (see above), lets `change` edit it and writes it
// when `change` answers true. True when the lock was held and the file is as `change` left it
// (written, or nothing to write).
bool updateSharedDictionary(const QString& path, const std::function<bool(QVariantMap&)>& change,
                            const Trace& trace = {});

QString sharedLockPath(const QString& path);     // "<path>.lock"
QString sharedCorruptPath(const QString& path);  // "<path>.corrupt"

}  // namespace settings
