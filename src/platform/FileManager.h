#pragma once
// Showing a file or folder in the desktop's file manager: the file manager's D-Bus interface
// (org.freedesktop.FileManager1, ShowItems) selects the item in its folder's window; when no file
// manager answers there, the item's folder opens with the desktop's preferred application
// (platform/Opener.h, an argument vector). Returns at once: the D-Bus answer is awaited on the
// event loop.
#include <QString>

namespace platform {

void revealInFileManager(const QString& path);

}  // namespace platform
