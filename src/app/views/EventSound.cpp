/*
 * Plays a named desktop event through one replaceable player kept for the whole program, falling
 * back to an external program and then to the application's beep.
 */
#include "app/views/EventSound.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

namespace eventsound {
namespace {

Player& installedPlayer() {
  static Player player;
  return player;
}

void playThroughDesktop(const QString& eventId) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
  // The beep covers a missing program and a failed start; a failure after the start goes
  // unnoticed, as the process is detached.
  if (program.isEmpty() || !QProcess::startDetached(program, {QStringLiteral("-i"), eventId})) QApplication::beep();
}

}  // namespace

void play(const QString& eventId) {
  if (installedPlayer()) {
    installedPlayer()(eventId);
    return;
  }
  playThroughDesktop(eventId);
}

void setPlayer(Player player) { installedPlayer() = std::move(player); }

}  // namespace eventsound
