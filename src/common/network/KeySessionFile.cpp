#include "common/network/KeySessionFile.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>

namespace keyfiles {

QString writeSessionCopy(const QString& folder, const QString& key) {
  const QString stamp = platform::Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
  for (int n = 0; n < 100; ++n) {
    const QString path = n == 0 ? QStringLiteral("%1/.%2_k.txt").arg(folder, stamp)
                                : QStringLiteral("%1/.%2-%3_k.txt").arg(folder, stamp).arg(n);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      if (copy.exists()) continue;
      return QString();
    }
    const QByteArray data = key.toUtf8();
    if (copy.write(data) != data.size() || !copy.flush()) {
      copy.remove();
      return QString();
    }
    return path;
  }
  return QString();
}

}  // namespace keyfiles
