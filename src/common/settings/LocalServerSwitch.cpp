/*
 * Reads the switch file into one process-wide Switch that the getters answer from; until
 * readSwitch has run they report off, no address and port 443.
 */
#include "common/settings/LocalServerSwitch.h"

#include "common/settings/ApplicationFilePath.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

namespace localserver {
namespace {

Switch& current() {
  static Switch value;
  return value;
}

}  // namespace

QString switchFilePath() { return settings::localTestServerFilePath(); }

Switch readSwitch() {
  Switch s;
  const QString path = switchFilePath();
  if (QFileInfo(path).isFile()) {
    const QString text = QString::fromUtf8(platform::readWholeFile(path));
    if (text != QLatin1String("derivud") && text != QLatin1String("tav")) {
      s.on = true;
      s.address = text.trimmed();
      s.portArgument = QStringLiteral("--port=873");
    }
  }
  // Replaces the shared value whole, so a switch file removed since the last read brings back off
  // and port 443.
  current() = s;
  return s;
}

QString portNumber() { return current().portArgument; }
bool isLocalServer() { return current().on; }
QString localServerAddress() { return current().address; }

}  // namespace localserver
