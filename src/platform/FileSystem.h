#pragma once
// Owner-only, atomic file writes shared by every program. All four programs run as the same
// user, so nothing they keep needs group or world access: folders are made 0700, files 0600.
#include <QByteArray>
#include <QString>

namespace platform {

// Creates every missing folder along `path` with mode 0700. True when the folder exists after.
bool makeDirectories(const QString& path, QString* error = nullptr);

// Writes `data` to a temporary file beside `path` (mode 0600), flushes it to disk and renames it
// over `path`, so readers see either the old or the new content, never a mix. Missing parent
// folders are created (0700).
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Appends `data` to `path` with O_APPEND (created 0600 when missing), so lines appended by
// several processes at once never overwrite each other. Missing parent folders are created.
bool appendToFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// Whole file content; an empty, null array and `error` set when it cannot be read.
QByteArray readWholeFile(const QString& path, QString* error = nullptr);

}  // namespace platform
