/*
 * Follows the console user by polling: ManageUserConsol fetches the name, returns if it equals the
 * held one, and otherwise stores it as present name and offers it as recent user.
 * SetRecentlyLoggedInUser decides whether the offer is taken and, if so, saves it to the record
 * file that loadRecord reads at first use. Both names share one mutex, which each accessor takes
 * for itself.
 */
#include "agent/SystemManger.h"

#include "agent/LogWritter.h"
#include "agent/ResourceFilePath.h"
#include "platform/FileSystem.h"
#include "platform/System.h"

#include <QFile>

namespace {

// Held inside a function so that it is constructed on first use, whatever the order of static
// initialisation. It has no lock: install a source before other threads call ConsolCheck.
std::function<QString()>& consoleSource() {
  static std::function<QString()> source;
  return source;
}

}  // namespace

SystemManger& SystemManger::SharedSystemManger() {
  // The lambda finishes loading before the pointer is set, so no caller sees an instance without
  // its recorded user.
  static SystemManger* shared = [] {
    auto* m = new SystemManger;
    m->loadRecord();
    return m;
  }();
  return *shared;
}

void SystemManger::setConsoleUserSourceForTesting(std::function<QString()> source) {
  consoleSource() = std::move(source);
}

QString SystemManger::recordPath() const {
  const QString root = ResourceFilePath::SharedResourceFilePath().AppRootPath();
  return root.isEmpty() ? root : root + u'/' + kRecordName;
}

void SystemManger::loadRecord() {
  const QString path = recordPath();
  // On first load the held name is empty, so an accepted name is also written straight back to the
  // file. A missing file leaves the held name as it was.
  if (!path.isEmpty() && QFile::exists(path)) SetRecentlyLoggedInUser(QString::fromUtf8(platform::readWholeFile(path)));
  wmLog(QStringLiteral("SystemManger+init ") + RecentlyLoggedInUser());
}

QString SystemManger::ConsolCheck() const {
  return consoleSource() ? consoleSource()() : platform::system::consoleUserOrLoginWindow();
}

void SystemManger::ManageUserConsol() {
  const QString console = ConsolCheck();
  if (console == PresentConsolName()) return;
  if (!console.isEmpty()) wmLog(QStringLiteral("Change in Consol Name %1").arg(console));
  // Stored even when empty, so that the next poll with the same result returns early above.
  SetPresentConsolName(console);
  SetRecentlyLoggedInUser(console);
  const QString recent = RecentlyLoggedInUser(), home = RecentLogedInHomeDirectory();
  if (!console.isEmpty() && !recent.isEmpty() && !home.isEmpty())
    wmLog(QStringLiteral("[PresentConsolName %1][RecentlyLoggedInUser %2] [Home Drive %3]").arg(console, recent, home));
}

QString SystemManger::RecentLogedInHomeDirectory() const {
  const QString user = RecentlyLoggedInUser();
  return user.isEmpty() ? QString() : platform::system::homeFolderOfUser(user);
}

QString SystemManger::RecentlyLoggedInUser() const {
  QMutexLocker lock(&mutex_);
  return mRecentlyLoggedInUser;
}

void SystemManger::SetRecentlyLoggedInUser(const QString& user) {
  {
    QMutexLocker lock(&mutex_);
    if (user.isEmpty() || user == mRecentlyLoggedInUser || user == QLatin1String(platform::system::kLoginWindowUserName))
      return;
    // Set before the file is written, so the name holds for this run even if there is no record
    // path.
    mRecentlyLoggedInUser = user;
  }
  const QString path = recordPath();
  if (!path.isEmpty()) platform::writeFileAtomically(path, user.toUtf8());
}

QString SystemManger::PresentConsolName() const {
  QMutexLocker lock(&mutex_);
  return mPresentConsolName;
}

void SystemManger::SetPresentConsolName(const QString& name) {
  QMutexLocker lock(&mutex_);
  mPresentConsolName = name;
}
