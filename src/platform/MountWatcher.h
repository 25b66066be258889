#pragma once
// Mount and unmount events of volumes (platform/Volumes.h): the kernel's mount table of this
// process (/proc/self/mountinfo) is watched, and each change is compared with the table as it
// was, so every volume that appeared or went away is reported once, by its mount point.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

namespace platform {

struct MountEntry {
  QString mountPoint;
  QByteArray fileSystemType;
  QByteArray source;
};

// The entries of a mountinfo text (the kernel's "\040"-style escapes in mount points undone).
QList<MountEntry> parseMountInfo(const QByteArray& text);

class MountWatcher : public QObject {
  Q_OBJECT
 public:
  // Watches `mountInfoPath`; the kernel signals a change of /proc/self/mountinfo by itself. For
  // another file (tests) call rescan() after changing it.
  explicit MountWatcher(QObject* parent = nullptr, QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
  ~MountWatcher() override;

  // The volumes' mount points as last read.
  QSet<QString> mountedVolumes() const { return volumes_; }

 public Q_SLOTS:
  // Reads the table again and reports the differences.
  void rescan();

 Q_SIGNALS:
  void didMount(const QString& mountPoint);
  void didUnmount(const QString& mountPoint);

 private:
  QSet<QString> readVolumes() const;

  QString path_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QSet<QString> volumes_;
};

}  // namespace platform
