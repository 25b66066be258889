/*
 * Keeps two names under one mutex: who is at the console now, and the last real user, who is also
 * written to a record file. manageUserConsole compares the current console name with the held one
 * and hands a change to both setters. The setter of the recent user filters names, so the login
 * window replaces the first name but not the second. The shared instance loads the record before
 * anyone can use it.
 */
#include "agent/SystemManager.h"

#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "platform/FileSystem.h"
#include "platform/System.h"

#include <QFile>

namespace {

std::function<QString()>& consoleSource() {
  static std::function<QString()> source;
  return source;
}

}  // namespace

SystemManager& SystemManager::sharedSystemManager() {
  // Initialised once even when threads race for it, and not deleted, so the reference stays valid
  // until the process ends.
  static SystemManager* shared = [] {
    auto* m = new SystemManager;
    m->loadRecord();
    return m;
  }();
  return *shared;
}

void SystemManager::setConsoleUserSourceForTesting(std::function<QString()> source) {
  consoleSource() = std::move(source);
}

QString SystemManager::recordPath() const {
  const QString root = ResourceFilePath::sharedResourceFilePath().appRootPath();
  // An empty root gives an empty path, which callers take as "no record"; otherwise the file would
  // land in "/".
  return root.isEmpty() ? root : root + u'/' + kRecordName;
}

void SystemManager::loadRecord() {
  const QString path = recordPath();
  // Going through the setter applies its filter to the file's content too.
  if (!path.isEmpty() && QFile::exists(path)) setRecentlyLoggedInUser(QString::fromUtf8(platform::readWholeFile(path)));
  wmLog(QStringLiteral("SystemManger+init ") + recentlyLoggedInUser());
}

void SystemManager::resetForTesting() {
  {
    QMutexLocker lock(&mutex_);
    // Cleared by hand, because the setter ignores "" and the old name would outlive a missing
    // record. The lock ends before loadRecord, which takes this non-recursive mutex again.
    recentlyLoggedInUser_.clear();
    presentConsoleName_.clear();
  }
  loadRecord();
}

QString SystemManager::consoleCheck() const {
  return consoleSource() ? consoleSource()() : platform::system::consoleUserOrLoginWindow();
}

void SystemManager::manageUserConsole() {
  const QString console = consoleCheck();
  if (console == presentConsoleName()) return;
  if (!console.isEmpty()) wmLog(QStringLiteral("Change in Consol Name %1").arg(console));
  setPresentConsoleName(console);
  // After "anna", a change to "loginwindow" leaves "anna" here, so the home folder below is still
  // hers.
  setRecentlyLoggedInUser(console);
  const QString recent = recentlyLoggedInUser(), home = recentLoggedInHomeDirectory();
  if (!console.isEmpty() && !recent.isEmpty() && !home.isEmpty())
    wmLog(QStringLiteral("[PresentConsolName %1][RecentlyLoggedInUser %2] [Home Drive %3]").arg(console, recent, home));
}

QString SystemManager::recentLoggedInHomeDirectory() const {
  const QString user = recentlyLoggedInUser();
  return user.isEmpty() ? QString() : platform::system::homeFolderOfUser(user);
}

QString SystemManager::recentlyLoggedInUser() const {
  QMutexLocker lock(&mutex_);
  return recentlyLoggedInUser_;
}

void SystemManager::setRecentlyLoggedInUser(const QString& user) {
  {
    // The lock covers just the comparison and the assignment, so readers don't wait for the disk
    // write below.
    QMutexLocker lock(&mutex_);
    if (user.isEmpty() || user == recentlyLoggedInUser_ ||
        user == QLatin1String(platform::system::kLoginWindowUserName))
      return;
    recentlyLoggedInUser_ = user;
  }
  const QString path = recordPath();
  if (!path.isEmpty()) platform::writeFileAtomically(path, user.toUtf8());
}

QString SystemManager::presentConsoleName() const {
  QMutexLocker lock(&mutex_);
  return presentConsoleName_;
}

void SystemManager::setPresentConsoleName(const QString& name) {
  QMutexLocker lock(&mutex_);
  presentConsoleName_ = name;
}
