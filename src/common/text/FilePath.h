#pragma once
// Paths held as text (from the file-name codec, platform/FileNames.h): a name put in a folder,
// the folder that holds a path, and whether a folder covers a path. Plain text, no
// standardizing: fit for paths walked, listed or stored as they are. A trailing "/" on a folder
// is ignored; "below" always means below the folder followed by "/", so "/a/bc" never lies below
// "/a/b".
#include <QString>

namespace filepath {

// `name` inside `folder` with one "/" between them, whether or not `folder` ends with one:
// ("/a", "b") and ("/a/", "b") -> "/a/b", ("/", "b") -> "/b". With no folder, `name` itself.
QString child(const QString& folder, const QString& name);
// The folder that holds `path`, a trailing "/" ignored: "/a/b" -> "/a", "/a" -> "/", "/" -> "/",
// "a" -> "" (a name in no folder).
QString parent(const QString& path);
// True when `folder` covers `path`: `path` is the folder itself or lies below it. An empty folder
// covers nothing.
bool covers(const QString& folder, const QString& path);
// True when `path` lies below `folder`, never the folder itself. Nothing lies below an empty
// folder.
bool isBelow(const QString& path, const QString& folder);

}  // namespace filepath
