#pragma once
// Application files by string-table key. Every program names its files by keys of the bundle's
// string table; a key's template (starting with "@AppSupport@", "@BinDir@" or "~",
// platform/Paths.h) becomes a path in one of six forms. Each program keeps its own numbering of
// the keys; the keys and forms are shared so that every program reaches the same file.
//
//   Raw                 the template, its root expanded
//   Formatted           formatted with no arguments ("%%" -> "%"), then standardized
//   Standardized        standardized ("~" expanded, "." and ".." resolved)
//   User                the first "%@" replaced by the account name
//   UserStandardized    User, then standardized
//   UserChunk           the first "%@" replaced by the account name and the second by "%d",
//                       then standardized; the caller fills "%d" with a chunk number
//
// The account name becomes a path component, so a name that could leave its folder (empty, "."
// or "..", or holding "/" or NUL) yields the empty path for the user forms: nothing is ever read
// or written for it.
#include <QString>

namespace settings {

enum class PathForm { Raw, Formatted, Standardized, User, UserStandardized, UserChunk };

// The path of the file whose template the string table holds under `key`; looked up at each
// call, so a change of account changes the paths at once.
QString applicationFilePath(const QString& key, PathForm form, const QString& user = QString());

// True when `user` may stand as one path component.
bool isSafeAccountName(const QString& user);

// The local test-server file: "/ipAddress.txt", or "<VUDIZUV_ROOT>/ipAddress.txt" while the
// state of the run is moved there.
QString localTestServerFilePath();

}  // namespace settings
