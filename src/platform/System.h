#pragma once
// Facts about the running system and its users: who sits at the console, who sat there last,
// the system version, and process look-up and signals.
#include <QString>

namespace platform::system {

// The name of the effective user of this process.
QString effectiveUserName();

// The home folder of `user` in the user database; for this process's own user the home of the
// run (platform/Paths.h, moved by VUDIZUV_ROOT). "" when there is no such user.
QString homeFolderOfUser(const QString& user);

// The user of the active graphical session on the machine's first seat, as logind reports it
// (seat0's ActiveSession, when its type is x11, wayland or mir). When logind cannot be asked
// (no system bus, no logind) or no graphical session is active, the effective user: the four
// programs always run for the desktop user who started them.
QString currentConsoleUserName();

// The console user's name while nobody is signed in at the console: the greeter's login screen.
inline constexpr const char* kLoginWindowUserName = "loginwindow";

// What logind reports of seat0's active session.
struct ConsoleSession {
  bool known = false;                // logind answered about seat0
  bool active = false;               // the session is the active one
  QString user, type, sessionClass;  // "Name", "Type" ("x11", "tty", ...), "Class" ("user", "greeter")
};

// The console user by the login-window rule: kLoginWindowUserName while seat0's active session is
// a greeter, is not graphical, or seat0 has none; the graphical session's user otherwise. When
// logind cannot be asked, the effective user (as currentConsoleUserName).
QString consoleUserOrLoginWindow();
QString consoleUserOrLoginWindow(const ConsoleSession& session);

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
QString lastConsoleUserName(const QString& loginRecordsPath = QString::fromLatin1(kLoginRecordsPath));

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
