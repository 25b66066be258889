/*
 * Turns the mount table into a set of volume mount points and reports the differences between two
 * readings as signals. The constructor takes a first reading without signals and arms a notifier;
 * when that fires, rescan reads again, compares with the stored set, replaces it and then emits.
 * The descriptor only serves to notice changes, while the text that is parsed is read separately
 * by path.
 */
#include "platform/MountWatcher.h"

#include "platform/FileSystem.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

// Mount points escape blank, tab, newline and backslash as "\" and three octal digits.
QString unescapeMountField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool ok = false;
      // The digits 040 give 32, a blank. Digits that are not octal leave ok false, and the
      // backslash is then copied as it stands.
      const int value = digits.toInt(&ok, 8);
      if (ok && digits.size() == 3) {
        out.append(char(value));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  // The escapes stand for bytes, so the name is decoded only when all its bytes are in place.
  return QFile::decodeName(out);
}

}  // namespace

QList<MountEntry> parseMountInfo(const QByteArray& text) {
  QList<MountEntry> entries;
  for (const QByteArray& line : text.split('\n')) {
    // id parent major:minor root mount-point options [optional fields...] - type source options
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 7) continue;
    // The optional fields vary in number, so the dash that ends them is searched for from index 6,
    // behind the six fixed fields, and type and source are counted from it.
    const qsizetype dash = fields.indexOf("-", 6);
    if (dash < 0 || dash + 2 >= fields.size()) continue;
    entries.append({unescapeMountField(fields[4]), fields[dash + 1], fields[dash + 2]});
  }
  return entries;
}

MountWatcher::MountWatcher(QObject* parent, QString mountInfoPath) : QObject(parent), path_(std::move(mountInfoPath)) {
  // fd_ is still -1 here, so this reading goes by path alone.
  volumes_ = readVolumes();
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // The kernel marks the mount table with an exceptional condition (POLLPRI) on each change.
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MountWatcher::rescan);
}

MountWatcher::~MountWatcher() {
  // The notifier must go before the descriptor it watches is closed.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

QSet<QString> MountWatcher::readVolumes() const {
  QSet<QString> volumes;
  if (fd_ >= 0) {
    // Reading the watched descriptor to its end clears the change mark.
    ::lseek(fd_, 0, SEEK_SET);
    char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  const QByteArray text = readWholeFile(path_);
  for (const MountEntry& entry : parseMountInfo(text))
    if (volumes::isVolumeMountPoint(entry.mountPoint, entry.fileSystemType)) volumes.insert(entry.mountPoint);
  return volumes;
}

void MountWatcher::rescan() {
  const QSet<QString> now = readVolumes();
  QStringList mounted(now.begin(), now.end());
  QStringList unmounted(volumes_.begin(), volumes_.end());
  mounted.erase(
      std::remove_if(mounted.begin(), mounted.end(), [this](const QString& p) { return volumes_.contains(p); }),
      mounted.end());
  unmounted.erase(
      std::remove_if(unmounted.begin(), unmounted.end(), [&now](const QString& p) { return now.contains(p); }),
      unmounted.end());
  // Stored before the signals go out, so a slot that asks for mountedVolumes sees the new table.
  // With A and B stored and B and C read, A is reported as unmounted and C as mounted.
  volumes_ = now;
  std::sort(mounted.begin(), mounted.end());
  std::sort(unmounted.begin(), unmounted.end());
  for (const QString& path : unmounted) Q_EMIT didUnmount(path);
  for (const QString& path : mounted) Q_EMIT didMount(path);
}

}  // namespace platform
