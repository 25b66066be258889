#pragma once
// Keeping a damaged file aside without ever replacing a copy kept earlier.
#include <QString>

namespace platform {

// Moves the regular file at `path` to `aside`, or, when that name is taken, to the first free
// "<aside>.1", "<aside>.2", ..., and makes it owner-only; the name it went to is in `keptAs`.
// Anything else at `path` (a folder, a device, a pipe, a link) is left alone: false, with
// `error` saying what is there.
bool keepFileAsideWithoutReplacing(const QString& path, const QString& aside, QString* keptAs,
                                   QString* error = nullptr);

}  // namespace platform
