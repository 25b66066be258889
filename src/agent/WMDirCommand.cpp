/*
 * Answers a folder request with a FILELIST of one page of entries. The request's first parameter
 * is the escaped folder and the next two are the first and last positions, counted from 1. "/"
 * yields volumes and shortcuts, while another folder is mapped to a local path, checked against
 * the excluded places, listed through the shared DirEnumerator and filtered again entry by entry.
 * The wmtext helpers at the end format names, dates, modes and mail lists.
 */
#include "agent/WMDirCommand.h"

#include "agent/LogWriter.h"
#include "agent/SystemManager.h"
#include "agent/WebPaths.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "platform/FileNames.h"

#include <sys/stat.h>

namespace fn = platform::filenames;

DirEnumerator& DirEnumerator::sharedDirEnumerator() {
  static DirEnumerator shared;
  return shared;
}

int DirEnumerator::enumerate(const QString& folder) {
  // A repeated folder keeps its stored list, so changes on disk show up only after some other
  // folder has been listed in between.
  if (folder == enumerationPath_) return 1;
  enumerationPath_ = folder;
  // A folder that cannot be listed is remembered as an empty one.
  fileList_ = fn::entries(folder).value_or(QStringList());
  return 0;
}

ExcludeFiles& ExcludeFiles::sharedExcludeFiles() {
  static ExcludeFiles shared;
  return shared;
}

bool ExcludeFiles::shouldExclude(const QString& name) const { return name.startsWith(u'.'); }

QString ExcludeFiles::pathWithoutVolumeName(const QString& path) {
  // "Disk/etc/x" gives "/etc/x", while "Disk" alone gives null, which shouldExcludeRootPath takes
  // as not excluded, so a volume itself can be opened.
  const qsizetype slash = path.indexOf(u'/');
  return slash < 0 ? QString() : path.mid(slash);
}

const QStringList& ExcludeFiles::rootItems() {
  // The system's top-level items ("/home" is not one: users' files live there) and Linux's own.
  static const QStringList items = {QStringLiteral("/Desktop DB"),
                                    QStringLiteral("/Desktop DF"),
                                    QStringLiteral("/Network"),
                                    QStringLiteral("/Temporary Items"),
                                    QStringLiteral("/TheVolumeSettingsFolder"),
                                    QStringLiteral("/Trash"),
                                    QStringLiteral("/Volumes"),
                                    QStringLiteral("/automount"),
                                    QStringLiteral("/bin"),
                                    QStringLiteral("/cores"),
                                    QStringLiteral("/dev"),
                                    QStringLiteral("/etc"),
                                    QStringLiteral("/net"),
                                    QStringLiteral("/mach"),
                                    QStringLiteral("/mach.sym"),
                                    QStringLiteral("/mach_kernel"),
                                    QStringLiteral("/mach_kernel.ctfsys"),
                                    QStringLiteral("/private"),
                                    QStringLiteral("/sbin"),
                                    QStringLiteral("/tmp"),
                                    QStringLiteral("/usr"),
                                    QStringLiteral("/var"),
                                    QStringLiteral("/proc"),
                                    QStringLiteral("/sys"),
                                    QStringLiteral("/run"),
                                    QStringLiteral("/boot"),
                                    QStringLiteral("/lost+found"),
                                    QStringLiteral("/snap"),
                                    QStringLiteral("/lib"),
                                    QStringLiteral("/media"),
                                    QStringLiteral("/mnt")};
  return items;
}

bool ExcludeFiles::shouldExcludeRootPath(const QString& webPath) const {
  const QString path = pathWithoutVolumeName(webPath);
  if (path.isNull()) return false;
  // A plain prefix test, so one item covers its longer relatives too: "/lib" also matches
  // "/lib64/x".
  for (const QString& item : rootItems())
    if (path.startsWith(item)) return true;
  return false;
}

bool ExcludeFiles::shouldExcludePlace(const QString& webPath, const QString& localPath) const {
  if (shouldExcludeRootPath(webPath)) return true;
  const QString real = webpaths::realPath(localPath);
  // The second test is needed only when the resolved path is known and differs from the local one;
  // it goes through webPath because the root items are compared with web paths.
  return !real.isEmpty() && real != localPath && shouldExcludeRootPath(webpaths::webPath(real));
}

QString WMDirCommand::postXmlData() {
  QString items;
  const QString param = data_.parameter(0);
  // All three parameters are needed. Without them, or when the folder cannot be decoded, the reply
  // still carries an empty FILELIST.
  if (!param.isNull() && !data_.parameter(2).isNull()) {
    const QString folder = stringByReplacingRFC3875PercentEscapesUsingEncoding(param);
    // Text that is not a number becomes 0, and a first position of 0 makes the loops below yield
    // nothing.
    const qsizetype first = data_.parameter(1).toLongLong(), last = data_.parameter(2).toLongLong();
    if (folder == QLatin1String("/"))
      items = topLevelItems(first, last);
    else if (!folder.isNull())
      items = folderItems(folder, first, last);
  }
  return wmReplyDocument(data_, QStringLiteral("<FILELIST>") + items + QStringLiteral("</FILELIST>"));
}

// The order matters, since topLevelItems pages through this list by position.
QStringList WMDirCommand::shortLinkList() {
  const QString home = SystemManager::sharedSystemManager().recentLoggedInHomeDirectory();
  if (home.isEmpty()) return {};
  return {home + QStringLiteral("/Desktop"),         home,
          QStringLiteral("/usr/share/applications"), home + QStringLiteral("/Documents"),
          home + QStringLiteral("/Videos"),          home + QStringLiteral("/Music"),
          home + QStringLiteral("/Pictures")};
}

QString WMDirCommand::fileItem(const QString& webPath, const QString& localPath) {
  struct stat st {};
  // stat follows links, so size, mode and time are those of the target. An entry that has vanished
  // or a link that leads nowhere gives an empty string and simply drops out of the list.
  if (::stat(fn::nativePath(localPath).constData(), &st) != 0) return {};
  const bool folder = S_ISDIR(st.st_mode);
  const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
  // The four texts go in through a single arg call. With chained calls, a percent escape in the
  // name, such as the "%20" of a blank, would be taken for a place marker by the next call.
  return QStringLiteral("<FILE><NAME>%1</NAME><SIZE>%2</SIZE><MODE>%3</MODE><MTIME>%4</MTIME></FILE>")
      .arg(wmtext::escaped(webPath), QString::number(qint64(st.st_size)),
           wmtext::fileMode(folder, int(st.st_mode & 07777)), wmtext::dateText(modified));
}

QString WMDirCommand::topLevelItems(qsizetype first, qsizetype last) {
  QString items;
  const QStringList mounts = webpaths::volumes();
  // Positions are counted from 1 and include the last: 1 to 3 reads indexes 0, 1 and 2. A skipped
  // volume still uses up its position.
  for (qsizetype i = first - 1; first > 0 && i < last && i < mounts.size(); ++i) {
    const QString name = webpaths::volumeName(mounts.at(i));
    if (ExcludeFiles::sharedExcludeFiles().shouldExclude(name)) continue;
    items += fileItem(name, mounts.at(i));
  }
  const QStringList shortcuts = shortLinkList();
  // The same window is applied afresh to the shortcuts, so 1 to 3 can return three volumes and
  // three shortcuts together.
  for (qsizetype i = first - 1; first > 0 && i < last && i < shortcuts.size(); ++i) {
    const QString web = webpaths::webPath(shortcuts.at(i));
    // SC holds the shortcut's last path component; no size, mode or time is sent, and the shortcut
    // is not checked for existence.
    items += QStringLiteral("<FILE><NAME>%1</NAME><SC>%2</SC></FILE>")
                 .arg(wmtext::escaped(web), wmtext::escaped(lastPathComponent(shortcuts.at(i))));
  }
  return items;
}

QString WMDirCommand::folderItems(const QString& webFolder, qsizetype first, qsizetype last) {
  const std::optional<QString> local = webpaths::localPath(webFolder);
  if (!local) return {};
  // The web path as the items name it: its repeated and trailing "/" dropped.
  const QString folder = webFolder.split(u'/', Qt::SkipEmptyParts).join(u'/');
  const ExcludeFiles& exclude = ExcludeFiles::sharedExcludeFiles();
  // A folder the web site is not shown is not listed, whichever link leads there.
  if (exclude.shouldExcludePlace(folder, *local)) {
    wmPool(QStringLiteral("Not listed for the web site: %1 is a system item or leads to one").arg(folder));
    return {};
  }
  DirEnumerator& listing = DirEnumerator::sharedDirEnumerator();
  listing.enumerate(*local);
  const QStringList& names = listing.fileList();
  // For the root the base is empty, so that adding "/" and a name gives "/home" and not "//home".
  const QString localBase = *local == QLatin1String("/") ? QString() : *local;
  QString items;
  // A request for 11 to 20 reads indexes 10 to 19. Excluded names keep their positions in the
  // stored list, so a page may hold fewer items than asked for, and a short page does not mean the
  // end of the folder.
  for (qsizetype i = first - 1; first > 0 && i < last && i < names.size(); ++i) {
    const QString& name = names.at(i);
    if (exclude.shouldExclude(name)) continue;
    const QString entry = folder + u'/' + name;
    // The item's size, mode and time are read through links: a link is judged by where it leads.
    if (exclude.shouldExcludePlace(entry, localBase + u'/' + name)) continue;
    items += fileItem(entry, localBase + u'/' + name);
  }
  return items;
}

namespace wmtext {

QString escaped(const QString& text) { return stringByAddingRFC3875PercentEscapesUsingEncoding(text); }

QString dateText(const QDateTime& when) {
  const QDateTime local = when.toLocalTime();
  // The offset in minutes is split into hours and minutes: 330 gives "+0530". The sign is taken
  // separately, because an offset of -30 has an hour part of 0 and would lose it.
  const int offset = local.offsetFromUtc() / 60;
  const QChar sign = offset < 0 ? u'-' : u'+';
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + sign +
         QStringLiteral("%1%2")
             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QString fileMode(bool isFolder, int permissions) {
  // The permission bits are written in decimal: a folder with octal 0755 gives "40493".
  return (isFolder ? QStringLiteral("40") : QStringLiteral("00")) + QString::number(permissions & 07777);
}

// Turns the web site's ";" list into the stored "," list and drops parts without "@":
// "a@b;none;c@d" becomes "a@b,c@d". The result is null when nothing is left.
QString mailListFromWeb(const QString& addresses) {
  QStringList kept;
  for (const QString& part : addresses.split(QLatin1Char(';')))
    if (part.contains(QLatin1Char('@'))) kept << part;
  return kept.isEmpty() ? QString() : kept.join(QLatin1Char(','));
}

// The way back changes separators only and filters nothing.
QString mailListForWeb(const QString& addresses) { return addresses.split(QLatin1Char(',')).join(QLatin1Char(';')); }

}  // namespace wmtext
