#pragma once
// Who sits at the console, and who sat there last: the agent reads and writes the per-user files
// of the most recent real console user, also while the login window is at the console. The
// record "LatestConsoluser.txt" in the application's shared folder keeps that user across runs.
//
// Threads: the main thread's user-state check updates the record; other threads read the names.
#include <QMutex>
#include <QString>

#include <functional>

class SystemManager {
 public:
  static inline const QString kRecordName = QStringLiteral("LatestConsoluser.txt");

  static SystemManager& sharedSystemManager();

  // The console user's short name ("loginwindow" at the login screen); tests install their own
  // source, an empty function restores the system's.
  static void setConsoleUserSourceForTesting(std::function<QString()> source);

  QString consoleCheck() const;
  // Follows a change of the console user into the record.
  void manageUserConsole();
  // The recent console user's home folder; "" when there is none.
  QString recentLoggedInHomeDirectory() const;

  QString recentlyLoggedInUser() const;
  // Keeps and records a real user; ignores "", the name already held and "loginwindow".
  void setRecentlyLoggedInUser(const QString& user);
  QString presentConsoleName() const;
  void setPresentConsoleName(const QString& name);

  // Reads the record again (the shared instance does so once, on first use).
  void loadRecord();
  // For tests, each with a shared folder of its own: forgets both names and reads the record of
  // the folder of the moment, as the shared instance of a program starting then would.
  void resetForTesting();

 private:
  QString recordPath() const;

  mutable QMutex mutex_;
  QString recentlyLoggedInUser_;
  QString presentConsoleName_;
};
