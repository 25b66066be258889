#pragma once
// The daemon's two script commands, "CancelBackup" and "ShowProgress": methods of one object the
// daemon offers on the D-Bus session bus. Owning the bus name is also the daemon's
// single-instance guard. The name belongs to the state folder the daemon serves: a daemon run
// with VUDIZUV_ROOT owns a name of its own, so a test's daemon never meets the desktop's.
#include <QString>

namespace daemoncommands {

inline constexpr const char* kObjectPath = "/test/vudizuv/Daemon";
inline constexpr const char* kInterface = "test.vudizuv.Daemon";
inline constexpr const char* kCancelBackup = "CancelBackup";
inline constexpr const char* kShowProgress = "ShowProgress";

// "test.vudizuv.Daemon", or with VUDIZUV_ROOT set "test.vudizuv.Daemon.r<hash of the root>".
QString busName();

// Sends one command to the running daemon and waits for its answer; false when no daemon
// answered.
bool send(const char* command);

}  // namespace daemoncommands
