/*
 * Narrows the system's mount table to the volumes a user would recognise and marks each as local
 * or removable. mountedVolumes puts "/" first and passes the other mounts through
 * isVolumeMountPoint, which goes by mount path and file system type. Whether a volume is on the
 * network is settled before removability, so a network share in the list is never marked
 * removable.
 */
#include "platform/Volumes.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/statvfs.h>

namespace platform::volumes {
namespace {

// Strictly below, on a whole path component: "/media/usb" is under "/media", but "/media",
// "/media/" and "/mediaX/a" are not.
bool isUnder(const QString& path, const QString& folder) {
  return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

// The sysfs "removable" flag of a block device; a partition takes its disk's flag.
bool deviceReportsRemovable(const QByteArray& device) {
  if (!device.startsWith("/dev/")) return false;
  const QString name = QString::fromLocal8Bit(device.mid(5));
  if (name.contains(QLatin1Char('/'))) return false;
  const QString node = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  if (node.isEmpty()) return false;
  // The resolved node of a partition lies inside its disk's folder, as in ".../sdb/sdb1". A
  // partition has no flag file of its own, so the parent's is read; a whole disk answers from its
  // own folder first.
  for (const QString& folder : {node, QFileInfo(node).path()}) {
    QFile flag(folder + QStringLiteral("/removable"));
    if (flag.open(QIODevice::ReadOnly)) return flag.readAll().trimmed() == "1";
  }
  return false;
}

}  // namespace

QStringList volumeRoots() { return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")}; }

bool isNetworkFileSystem(const QByteArray& type) {
  // Kernel network file systems, and FUSE file systems that reach other machines.
  static const QByteArrayList network =
      QByteArray("nfs nfs4 cifs smb3 smbfs ncpfs afs ceph glusterfs 9p davfs lustre coda fuse.sshfs "
                 "fuse.davfs2 fuse.rclone fuse.s3fs fuse.gvfsd-fuse fuse.glusterfs fuse.ceph")
          .split(' ');
  return network.contains(type);
}

// The order of the tests matters: an nfs mount at "/srv/data" counts because its type is checked
// before its place, while a tmpfs at "/mnt/x" is turned down before the folders are looked at. An
// ext4 mount counts at "/mnt/data" but not at "/boot".
bool isVolumeMountPoint(const QString& mountPath, const QByteArray& type) {
  if (mountPath == QLatin1String("/")) return true;
  if (isNetworkFileSystem(type)) return true;
  if (type == "tmpfs" || type == "squashfs" || type == "overlay" || type == "autofs") return false;
  for (const QString& root : volumeRoots())
    if (isUnder(mountPath, root)) return true;
  return false;
}

bool isRemovable(const QString& mountPath, const QByteArray& device) {
  if (isUnder(mountPath, QStringLiteral("/media")) || isUnder(mountPath, QStringLiteral("/run/media"))) return true;
  return deviceReportsRemovable(device);
}

QList<Volume> mountedVolumes() {
  QList<Volume> volumes;
  const QStorageInfo rootInfo = QStorageInfo::root();
  // Added with fixed flags, not removable and local; the loop then skips "/" so that it appears
  // once.
  volumes.append({QStringLiteral("/"), rootInfo.fileSystemType(), rootInfo.device(), false, true});
  for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
    const QString path = info.rootPath();
    if (!info.isValid() || path == QLatin1String("/")) continue;
    if (!isVolumeMountPoint(path, info.fileSystemType())) continue;
    const bool local = !isNetworkFileSystem(info.fileSystemType());
    volumes.append({path, info.fileSystemType(), info.device(), local && isRemovable(path, info.device()), local});
  }
  return volumes;
}

QStringList mountedVolumePaths() {
  QStringList paths;
  for (const Volume& v : mountedVolumes()) paths.append(v.path);
  return paths;
}

bool isOnLocalFileSystem(const QString& path, bool* known) {
  const QStorageInfo info(path);
  const bool found = info.isValid() && QFileInfo::exists(path);
  if (known) *known = found;
  // False alone is ambiguous: `known` tells a network file system (true) from a path that was not
  // found (false).
  return found && !isNetworkFileSystem(info.fileSystemType());
}

quint64 usedSpace(const QString& path) {
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0) return 0;
  // Both counts are in units of f_frsize: 1000 blocks with 400 free at 4096 bytes give 2457600.
  // Widening before the product keeps it from overflowing a 32-bit type.
  return quint64(fs.f_blocks - fs.f_bfree) * quint64(fs.f_frsize);
}

}  // namespace platform::volumes
