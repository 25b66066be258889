#pragma once

#include <QString>

namespace keyfiles {

// Writes the plain `key` owner-only into `folder` (which must exist) as ".<time stamp>_k.txt", and
// answers the path; "" when the file cannot be written. Each copy is claimed under a name of its
// own: when another command took that second's name, a number follows the time stamp
// (".<time stamp>-<n>_k.txt"). Every command removes its copy at its end, so two commands of the
// same second must never share one.
//
// Every copy written is noted in this process's memory until removeSessionCopy removes it, so a
// copy whose command never removed it still goes at the program's end (removeAllSessionCopies).
QString writeSessionCopy(const QString& folder, const QString& key);
// Removes one copy and forgets it.
void removeSessionCopy(const QString& path);
// Removes every copy this process wrote and did not remove yet; answers how many were there.
int removeAllSessionCopies();
// Whether `path` is a copy this process wrote and has not removed yet: a command may still be
// about to read it, so a sweep of stale key files must leave it alone.
bool isLiveCopy(const QString& path);
// Whether a file name is that of a session copy (".<time stamp>[-<n>]_k.txt").
bool isSessionCopyName(const QString& name);

}  // namespace keyfiles
