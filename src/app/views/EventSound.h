#pragma once
// Desktop event sounds, played by the sound theme's player as a child process with an argument
// vector ("canberra-gtk-play -i <event>") when it is installed, else the display's bell.
// Tests install a player of their own.
#include <QString>

#include <functional>

namespace eventsound {

// The desktop's event sound of a log-out.
inline const QString kLogout = QStringLiteral("service-logout");
// The system beep of a refused input (a field cut to its longest length).
inline const QString kBeep = QStringLiteral("bell");

using Player = std::function<void(const QString& eventId)>;

// Plays the event sound `eventId` without waiting for it to end.
void play(const QString& eventId);
// Replaces the player; an empty one restores the desktop's.
void setPlayer(Player player);

}  // namespace eventsound
