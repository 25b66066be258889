#pragma once
// Mounted volumes: the start-up disk and the disks, media and network shares mounted beside it.
//
// A volume here is "/" plus every mounted file system whose mount point lies under one of the
// folders where Linux mounts removable and network volumes ("/media", "/run/media", "/mnt"),
// plus network file systems mounted anywhere else. System mounts (/boot, /proc, snap images,
// tmpfs, ...) are not volumes. The list comes from the mount table (QStorageInfo).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::volumes {

struct Volume {
  QString path;               // the mount point
  QByteArray fileSystemType;  // e.g. "ext4", "nfs4", "fuse.sshfs"
  QByteArray device;          // e.g. "/dev/sdb1"
  bool removable = false;     // removable medium (see isRemovable)
  bool local = true;          // false for network file systems
};

// The folders under which Linux mounts removable and network volumes.
QStringList volumeRoots();

// "/" first, then every other volume in mount-table order.
QList<Volume> mountedVolumes();
QStringList mountedVolumePaths();

// True when a file system mounted at `mountPath` counts as a volume (see above).
bool isVolumeMountPoint(const QString& mountPath, const QByteArray& fileSystemType);
// True for file systems whose data lives on another machine (nfs, cifs, sshfs, ...).
bool isNetworkFileSystem(const QByteArray& fileSystemType);
// True when the block device (or the disk a partition belongs to) reports a removable medium,
// or when the volume is mounted under "/media" or "/run/media", where the desktop mounts the
// disks and media a user plugs in.
bool isRemovable(const QString& mountPath, const QByteArray& device);

// Whether the file system holding `path` is a local one; false with `known` false when the
// path's file system cannot be found (the path does not exist).
bool isOnLocalFileSystem(const QString& path, bool* known = nullptr);

// Used space of the file system holding `path`: its size less its free blocks; 0 when unknown.
quint64 usedSpace(const QString& path);

}  // namespace platform::volumes
