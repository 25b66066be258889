#include "agent/WMBackupSet.h"

#include "agent/LogWritter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMUser.h"
#include "agent/WebPaths.h"
#include "common/text/StringExtensions.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>

namespace fn = platform::filenames;

namespace {

const QString kSelected = QStringLiteral("1"), kPartly = QStringLiteral("-1"), kUnselected = QStringLiteral("0");

// True when `path` lies below `folder` ("/a/b" below "/a", never "/a-b" below "/a").
bool isBelow(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return path.size() > 1 && path.startsWith(u'/');
  return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

QString childPath(const QString& folder, const QString& name) {
  return folder == QLatin1String("/") ? QString(u'/' + name) : QString(folder + u'/' + name);
}

}  // namespace

QString WMBackupSet::PostXMLData() {
  if (mData.Command() == QLatin1String("SET_BACKUPSET")) return WriteBackupSetList();
  return BackupSetList();
}

QString WMBackupSet::BackupSetList() {
  const QString file = ResourceFilePath::SharedResourceFilePath().BackupSetFile(mUserDetail.UserName());
  QString items;
  if (!file.isEmpty() && QFile::exists(file)) {
    for (const QString& path : platform::plist::readFile(file).toStringList())
      items += QStringLiteral("<FILE><NAME>%1</NAME><MODE>40777</MODE></FILE>").arg(wmtext::escaped(webpaths::webPath(path)));
  }
  return wmReplyDocument(mData, QStringLiteral("<BACKUPSET>") + items + QStringLiteral("</BACKUPSET>"));
}

QString WMBackupSet::WriteBackupSetList() {
  const ResourceFilePath& resources = ResourceFilePath::SharedResourceFilePath();
  const QString file = resources.BackupSetFile(mUserDetail.UserName());
  wmPool(file);
  QStringList set;
  for (const QString& param : mData.ParameterList()) {
    const std::optional<QString> local = webpaths::localPath(param);
    if (!local) {
      wmPool(QStringLiteral("Not a path of this machine: %1").arg(param));
      continue;
    }
    if (!set.contains(*local)) set << *local;
  }

  const QString checkListFile = resources.CheckListFile(mUserDetail.UserName());
  if (!checkListFile.isEmpty() && QFile::exists(checkListFile)) {
    const QVariantMap stored = platform::plist::readDictionary(checkListFile);
    QHash<QString, QString> checkList;
    for (auto it = stored.begin(); it != stored.end(); ++it) checkList.insert(it.key(), it.value().toString());
    updateCheckList(checkList, set);
    QVariantMap written;
    for (auto it = checkList.begin(); it != checkList.end(); ++it) written.insert(it.key(), it.value());
    platform::plist::writeFile(checkListFile, written);
  }

  const bool ok = !file.isEmpty() && platform::plist::writeFile(file, set);
  wmPool(set.join(u'\n'));
  wmPool(ok ? QStringLiteral("Backup set updation Success") : QStringLiteral("Failed to update Backup set"));
  if (!resources.notificationName().isEmpty()) platform::postDistributedNotification(resources.notificationName());
  return wmReplyDocument(mData, QStringLiteral("<SET_BACKUPSET>") + (ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED")) +
                                    QStringLiteral("</SET_BACKUPSET>"));
}

void WMBackupSet::updateCheckList(QHash<QString, QString>& checkList, QStringList& set) {
  // Ticks along the way to each entry: an ancestor is selected when its own parent is an entry,
  // else partly selected.
  for (const QString& entry : std::as_const(set)) {
    for (QString node = parentPath(entry); !node.isEmpty() && node != QLatin1String("/"); node = parentPath(node))
      checkList.insert(node, set.contains(parentPath(node)) ? kSelected : kPartly);
    checkList.insert(entry, kSelected);
  }
  // What was selected and is no longer an entry is unticked, and its ancestors follow.
  const QStringList keys = checkList.keys();
  for (const QString& key : keys) {
    if (checkList.value(key) != kSelected || set.contains(key)) continue;
    checkList.insert(key, kUnselected);
    for (QString a = parentPath(key); !a.isEmpty(); a = a == QLatin1String("/") ? QString() : parentPath(a)) {
      const QString state = checkList.value(a);
      if (state == kSelected) {
        checkList.insert(a, kPartly);
      } else if (state == kPartly) {
        bool entryInside = false;
        for (const QString& name : fn::entries(a).value_or(QStringList()))
          if (set.contains(childPath(a, name))) entryInside = true;
        if (entryInside) {
          set.removeAll(a);
        } else {
          const bool below = std::any_of(set.begin(), set.end(), [&](const QString& p) { return isBelow(p, a); });
          checkList.insert(a, below ? kPartly : kUnselected);
        }
      }
    }
  }
  for (const QString& entry : std::as_const(set)) checkList.insert(entry, kSelected);
}

QString WMSessionList::PostXMLData() {
  if (mData.Command() == QLatin1String("GET_SESSIONLOG")) return XMLSessionFileData();
  return XMLFormateForSessionList();
}

QString WMSessionList::XMLFormateForSessionList() {
  const QString folder = ResourceFilePath::SharedResourceFilePath().SessionLogFolder();
  QString items;
  for (const QString& name : fn::entries(folder).value_or(QStringList())) {
    const fn::Status s = fn::status(folder + u'/' + name);
    if (!s.exists) continue;
    items += QStringLiteral("<SESSIONNAME><NAME>%1</NAME><SIZE>%2</SIZE><MTIME>%3</MTIME></SESSIONNAME>")
                 .arg(wmtext::escaped(name), QString::number(s.size), wmtext::dateText(s.modified));
  }
  return wmReplyDocument(mData, QStringLiteral("<SESSIONLOGLIST>") + items + QStringLiteral("</SESSIONLOGLIST>"));
}

QString WMSessionList::XMLSessionFileData() {
  const QString folder = ResourceFilePath::SharedResourceFilePath().SessionLogFolder();
  const QString name = mData.parameter(0);
  QString items;
  // Only a log the folder lists is read: a name with "/" or ".." never leaves the folder.
  if (!name.isEmpty() && !folder.isEmpty() && fn::entries(folder).value_or(QStringList()).contains(name)) {
    const QByteArray bytes = platform::readWholeFile(folder + u'/' + name);
    if (!bytes.isEmpty()) {
      for (const QString& line : QString::fromUtf8(bytes).split(u'\n'))
        items += QStringLiteral("<ITEM>") + wmtext::escaped(line) + QStringLiteral("</ITEM>");
    }
  }
  return wmReplyDocument(mData, QStringLiteral("<ITEMS>") + items + QStringLiteral("</ITEMS>"));
}

QString WMCommandAlive::PostXMLData() {
  return wmReplyDocument(mData, QStringLiteral("<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>"));
}
