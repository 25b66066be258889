#pragma once
// What every part of the daemon uses: its application files (DaemonFileTable.h) for the console
// user, the home folder and the account of the job in hand; the console user; the session log
// with the job's own session file; the trace; and blocking requests through the proxy settings.
//
// The account names are the job in hand's (set when a job or a continuous pass is taken up):
// every file and log line of the account follows them. Main thread only.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct URLRequest;
namespace platform {
class Error;
}

class DaemonContext {
 public:
  // `consoleUser` answers the console user, "loginwindow" when nobody is at the screen.
  explicit DaemonContext(std::function<QString()> consoleUser);

  // ---- the account of the job in hand ----
  // The first brand's shown name and the transfer login; the program's delegate gets them too,
  // for the log lines.
  void setAccountNames(const QString& shownName, const QString& login);
  QString shownAccountName() const { return shownName_; }
  QString transferLogin() const { return login_; }
  // The account's name for files: the shown name under the first brand, the login under the
  // second.
  QString accountName() const;

  // ---- application files ----
  // Application file `id` with the console user, the home and the account in hand.
  QString pathForApplicationFile(int id);
  // Application file `id` of `account` with the console user and the home.
  QString applicationFile(int id, const QString& account);

  // ---- the console user ----
  // The console user, else the last one at the screen, else the user the daemon runs as.
  QString consoleUserName();
  // The home the daemon's files are under.
  QString consoleUserPath();
  bool writeUserHomePath(const QString& path);
  std::optional<QString> userHomeDirectory();
  // The user at the screen for the log-out state ("No_user" and nobody keep the last one seen).
  QString consoleUserNameForLogoff();
  // Keeps the console user now (consoleUserName) as the last one seen.
  void noteConsoleUser() { lastConsoleUser_ = consoleUserName(); }
  QString currentUserName();
  // Nobody is at the screen (the login window).
  bool isConsoleUserAbsent() const;
  // The answer of the system itself.
  QString consoleUser() const { return consoleUser_(); }

  // ---- logs ----
  // A line of the daemon's session log and of the job's session file (when it has one).
  void logSessionLine(const QString& line);
  QString sessionFile() const { return sessionFile_; }
  void setSessionFile(const QString& path) { sessionFile_ = path; }
  static void trace(const QString& line);

  // ---- requests ----
  // A blocking request (the caller's event loop runs meanwhile) through the proxy settings;
  // `statusCode`, when given, gets the reply's HTTP status (0 when none arrived).
  QByteArray request(const URLRequest& request, platform::Error* error, int* statusCode = nullptr);
  // A GET of `url` with a 900-second timeout.
  QByteArray script(const QString& url, platform::Error* error);

 private:
  std::function<QString()> consoleUser_;
  QString shownName_, login_;
  QString sessionFile_;
  QString lastConsoleUser_;
};
