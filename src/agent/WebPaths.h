#pragma once
// The machine's files as the web site shows them. The web site names a file by its volume's name
// followed by the path on the volume: "/" is the startup disk, shown under the display name of the
// resources ("WMStartupDiskName"); every other mounted volume (platform/Volumes.h) is shown under
// the last component of its mount point. "Macintosh HD/home/ann" is /home/ann, "Backup/a" is
// <mount point of Backup>/a.
#include <QString>
#include <QStringList>

#include <optional>

namespace webpaths {

// The startup disk's display name.
QString startupDiskName();
// The mounted volumes ("/" first); tests give their own list, nullopt restores the system's.
QStringList volumes();
void setVolumesForTesting(std::optional<QStringList> mountPoints);
// A volume's name on the web site.
QString volumeName(const QString& mountPoint);

// The local path of a web path; nullopt for an unknown volume or a path holding ".." (a path
// that could leave its volume). Repeated and trailing "/" mean nothing.
std::optional<QString> localPath(const QString& webPath);
// The web path of a local path: the name of the volume it lies on followed by the rest.
QString webPath(const QString& localPath);
// Where a local path really leads, every link on its way followed (names through the file-name
// codec); empty when it does not exist.
QString realPath(const QString& localPath);

}  // namespace webpaths
