#pragma once
// Facts about the running system and its users: who sits at the console, who sat there last,
// the system version, and process look-up and signals.
#include <QString>

namespace platform::system {

// The name of the effective user of this process.
QString effectiveUserName();

// The user of the active graphical session on the machine's first seat, as logind reports it
// (seat0's ActiveSession, when its type is x11, wayland or mir). When logind cannot be asked
// (no system bus, no logind) or no graphical session is active, the effective user: the four
// programs always run for the desktop user who started them.
QString currentConsoleUserName();

// The console user as the daemon and the agent name it: the user of seat0's active graphical
// session; kLoginWindowUser while logind reports a greeter's session, or no graphical session,
// as the seat's active one (nobody is logged in at the screen); the effective user when logind
// cannot be asked.
inline constexpr const char* kLoginWindowUser = "loginwindow";
QString consoleUserOrLoginWindow();

// Whether `user` is at the screen: logind knows an active graphical session of the user
// (Active), knows none or only inactive ones (Away: logged out, or another user's session is in
// front), or cannot be asked (Unknown).
enum class GraphicalSessionState { Active, Away, Unknown };
GraphicalSessionState graphicalSessionState(const QString& user);

// The default file of login records.
inline constexpr const char* kLoginRecordsPath = "/var/log/wtmp";

// The user of the most recent login at the machine's own console, read from a file of login
// records (utmp/wtmp format): the newest user-process record whose line is a console line.
// "" when the file cannot be read or holds no such record.
QString lastConsoleUserName(
    const QString& loginRecordsPath = QString::fromLatin1(kLoginRecordsPath));

// True for the terminal lines of logins at the machine itself: "console", the virtual
// terminals "tty1", "tty2", ... and X displays ":0", ":1", ... (remote terminals "pts/N" are not).
bool isConsoleLine(const QString& line);

// The version of the running system as "major.minor.patch": the kernel release's first three
// numbers (a missing one written 0), e.g. "6.1.0" for "6.1.0-18-amd64".
QString systemVersion();

// True when a process owned by `user` has `name` in its command line (or, for processes without
// one, in its command name). Read from /proc.
bool isProcessRunningForUser(const QString& name, const QString& user);

// Sends the kill signal (9) to `pid` when it is greater than 0; false otherwise or on failure.
bool killProcess(qint64 pid);

}  // namespace platform::system
