/*
 * Hands folder creation to the platform layer and reports nothing back.
 */
#include "common/DirectoryCreation.h"

#include "platform/FileSystem.h"

void createDirectoryHierarchyAtPath(const QString& path) { platform::makeDirectories(path); }
