#pragma once

#include <QString>

namespace keyfiles {

// Writes the plain `key` owner-only into `folder` (which must exist) as ".<time stamp>_k.txt", and
// answers the path; "" when the file cannot be written. Each copy is claimed under a name of its
// own: when another command took that second's name, a number follows the time stamp
// (".<time stamp>-<n>_k.txt"). Every command removes its copy at its end, so two commands of the
// same second must never share one.
QString writeSessionCopy(const QString& folder, const QString& key);

}  // namespace keyfiles
