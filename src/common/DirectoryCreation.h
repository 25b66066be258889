#pragma once
// Folder creation used throughout the programs.
#include <QString>

// Creates every missing folder along `path`, owner-only (0700). Failures are ignored: the caller
// finds out when it uses the folder.
void createDirectoryHierarchyAtPath(const QString& path);
