#pragma once
// Who sits at the console, and who sat there last: the agent reads and writes the per-user files
// of the most recent real console user, also while the login window is at the console. The
// record "LatestConsoluser.txt" in the application's shared folder keeps that user across runs.
//
// Threads: the main thread's user-state check updates the record; other threads read the names.
#include <QMutex>
#include <QString>

#include <functional>

class SystemManger {
 public:
  static inline const QString kRecordName = QStringLiteral("LatestConsoluser.txt");

  static SystemManger& SharedSystemManger();

  // The console user's short name ("loginwindow" at the login screen); tests install their own
  // source, an empty function restores the system's.
  static void setConsoleUserSourceForTesting(std::function<QString()> source);

  QString ConsolCheck() const;
  // Follows a change of the console user into the record.
  void ManageUserConsol();
  // The recent console user's home folder; "" when there is none.
  QString RecentLogedInHomeDirectory() const;

  QString RecentlyLoggedInUser() const;
  // Keeps and records a real user; ignores "", the name already held and "loginwindow".
  void SetRecentlyLoggedInUser(const QString& user);
  QString PresentConsolName() const;
  void SetPresentConsolName(const QString& name);

  // Reads the record again (the shared instance does so once, on first use).
  void loadRecord();

 private:
  QString recordPath() const;

  mutable QMutex mutex_;
  QString mRecentlyLoggedInUser;
  QString mPresentConsolName;
};
