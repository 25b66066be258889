/*
 * Carries out the web site's commands on the backup set, the session logs and the alive check,
 * each returning one complete reply document. A new backup set is built item by item: the sent
 * name becomes a local path, BackupSetRules accepts or refuses it, and what remains is written for
 * the account, after its check list has been adjusted. Refusals are collected on the way and
 * reported in the reply. The log commands list the session log folder and read one file from it.
 */
#include "agent/WMBackupSet.h"

#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMUser.h"
#include "agent/WebPaths.h"
#include "common/backupset/BackupSet.h"
#include "common/backupset/CheckList.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/CollectionExtensions.h"
#include "common/text/StringExtensions.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <unistd.h>

namespace fn = platform::filenames;
namespace pk = settings::prefkeys;

BackupSetRules BackupSetRules::forAccount(const QString& preferencesFile, const QString& account) {
  const QVariantMap preferences =
      preferencesFile.isEmpty() ? QVariantMap() : platform::plist::readDictionary(preferencesFile);
  // A missing switch counts as on, so hidden items are left out unless the preferences turn that
  // off.
  const QVariant hidden = preferences.value(pk::kEnableExcludeHiddenFiles);
  // An entry that is not a map is treated like a missing one: the exclusion rules then start from
  // an empty map.
  const QVariant dictionary = preferences.value(account);
  return BackupSetRules(
      run::ExclusionRules(dictionary.typeId() == QMetaType::QVariantMap ? dictionary.toMap() : QVariantMap(),
                          hidden.isValid() ? flagValue(hidden) : true),
      webpaths::volumes());
}

QString BackupSetRules::refusal(const QString& path) const {
  const QString reason = refusalOf(path);
  if (!reason.isEmpty()) return reason;
  // A link is judged by where it leads too: the run walks through it.
  const QString real = webpaths::realPath(path);
  // The second check is needed just when the resolved path differs. A harmless-looking link to an
  // excluded folder passes the first check and is refused here, with both the target and the
  // target's reason in the text.
  if (!real.isEmpty() && real != path) {
    const QString target = refusalOf(real);
    if (!target.isEmpty()) return QStringLiteral("it leads to %1: %2").arg(real, target);
  }
  return {};
}

// The first matching reason is the one reported: an item both excluded by default and hidden gives
// "excluded by default".
QString BackupSetRules::refusalOf(const QString& path) const {
  if (isOSFile(path, volumes_)) return QStringLiteral("a system item");
  if (rules_.shouldExcludeDefaultFile(path)) return QStringLiteral("excluded by default");
  if (rules_.shouldExcludeUserFile(path)) return QStringLiteral("excluded by the user");
  if (rules_.shouldExcludeHiddenFile(path)) return QStringLiteral("a hidden item");
  // What this user cannot read could never be backed up from the window either.
  const QByteArray native = fn::nativePath(path);
  const fn::Status status = fn::status(path);
  // A folder needs search permission besides read, as without it its entries can be listed but not
  // opened. A path that does not exist skips this test and is not refused for it.
  if (status.exists && ::access(native.constData(), status.isFolder ? R_OK | X_OK : R_OK) != 0)
    return QStringLiteral("not readable by this user");
  return {};
}

QString WMBackupSet::postXmlData() {
  if (data_.command() == QLatin1String("SET_BACKUPSET")) return writeBackupSetList();
  return backupSetList();
}

QString WMBackupSet::backupSetList() {
  const QString file = ResourceFilePath::sharedResourceFilePath().backupSetFile(userDetail_.userName());
  QString items;
  // A missing or unreadable set file gives an empty BACKUPSET element rather than an error.
  if (!file.isEmpty() && QFile::exists(file)) {
    for (const QString& path : backupset::BackupSet::readFile(file).value_or(QStringList()))
      items += QStringLiteral("<FILE><NAME>%1</NAME><MODE>40777</MODE></FILE>")
                   .arg(wmtext::escaped(webpaths::webPath(path)));
  }
  return wmReplyDocument(data_, QStringLiteral("<BACKUPSET>") + items + QStringLiteral("</BACKUPSET>"));
}

QString WMBackupSet::writeBackupSetList() {
  const ResourceFilePath& resources = ResourceFilePath::sharedResourceFilePath();
  const QString file = resources.backupSetFile(userDetail_.userName());
  wmPool(file);
  QStringList set;
  // What was left out, for the reply: the name as the web site sent it (escaped) and why.
  QStringList leftOut;
  // The log gets the local path where there is one, while the reply repeats the name the site
  // sent. The reason is HTML-escaped because it can contain a link's target path, whose "<" or "&"
  // would break the reply's markup.
  const auto refuse = [&leftOut](const QString& param, const QString& logged, const QString& reason) {
    wmPool(QStringLiteral("Left out of the backup set: %1 (%2)").arg(logged, reason));
    leftOut << QStringLiteral("%1 (%2)").arg(wmtext::escaped(param), reason.toHtmlEscaped());
  };
  const BackupSetRules rules = BackupSetRules::forAccount(resources.appPrefFile(), userDetail_.userName());
  // Kept for the test after the loop, which tells "nothing sent" from "everything refused". Three
  // items sent and three refused keep the old set; no items sent means an empty set is written.
  const QStringList params = data_.parameterList();
  for (const QString& param : params) {
    const std::optional<QString> local = webpaths::localPath(param);
    if (!local) {
      refuse(param, param, QStringLiteral("not a path of this machine"));
      continue;
    }
    const QString refusal = rules.refusal(*local);
    if (!refusal.isEmpty()) {
      refuse(param, *local, refusal);
      continue;
    }
    // Different sent names can lead to one local path; it is kept once, at its first position.
    if (!set.contains(*local)) set << *local;
  }
  const QString leftOutText =
      leftOut.isEmpty() ? QString() : QStringLiteral("Left out: ") + leftOut.join(QStringLiteral("; "));

  // Items were sent and none of them may be backed up: the account's set stays as it is. Written
  // empty, it would make every later run back up nothing.
  if (set.isEmpty() && !params.isEmpty()) {
    wmLog(QStringLiteral("Backup set not changed: none of the %1 items sent from the web site can be backed up")
              .arg(params.size()));
    if (!resources.notificationName().isEmpty()) platform::postDistributedNotification(resources.notificationName());
    return wmReplyDocument(
        data_,
        QStringLiteral("<SET_BACKUPSET>FAILED:None of the items sent can be backed up; the backup set was kept. ") +
            leftOutText + QStringLiteral("</SET_BACKUPSET>"));
  }

  const QString checkListFile = resources.checkListFile(userDetail_.userName());
  // An account without a check list gets none here. An existing one is made to follow the new set
  // before the set itself is written.
  if (!checkListFile.isEmpty() && QFile::exists(checkListFile)) {
    backupset::CheckList checkList = backupset::CheckList::readFile(checkListFile);
    checkList.followSet(set);
    backupset::CheckList::writeFile(checkListFile, checkList.states());
  }

  const bool ok = backupset::BackupSet::writeFile(file, set);
  wmPool(set.join(u'\n'));
  wmPool(ok ? QStringLiteral("Backup set updation Success") : QStringLiteral("Failed to update Backup set"));
  if (!resources.notificationName().isEmpty()) platform::postDistributedNotification(resources.notificationName());
  // The outcome's word, then, when something was left out, what and why.
  QString outcome = ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED");
  // With two items sent and one hidden, the outcome reads "SUCCESS:Left out: <name> (a hidden
  // item)", so the word before the colon tells whether the write worked, not whether everything
  // was taken.
  if (!leftOutText.isEmpty()) outcome += u':' + leftOutText;
  return wmReplyDocument(data_, QStringLiteral("<SET_BACKUPSET>") + outcome + QStringLiteral("</SET_BACKUPSET>"));
}

// Words other than GET_SESSIONLOG get the list of logs.
QString WMSessionList::postXmlData() {
  if (data_.command() == QLatin1String("GET_SESSIONLOG")) return xmlSessionFileData();
  return xmlFormatForSessionList();
}

QString WMSessionList::xmlFormatForSessionList() {
  const QString folder = ResourceFilePath::sharedResourceFilePath().sessionLogFolder();
  QString items;
  // A folder that cannot be listed gives an empty list in the reply.
  for (const QString& name : fn::entries(folder).value_or(QStringList())) {
    const fn::Status s = fn::status(folder + u'/' + name);
    // A log can disappear between the listing and this look at it; it is then skipped.
    if (!s.exists) continue;
    items += QStringLiteral("<SESSIONNAME><NAME>%1</NAME><SIZE>%2</SIZE><MTIME>%3</MTIME></SESSIONNAME>")
                 .arg(wmtext::escaped(name), QString::number(s.size), wmtext::dateText(s.modified));
  }
  return wmReplyDocument(data_, QStringLiteral("<SESSIONLOGLIST>") + items + QStringLiteral("</SESSIONLOGLIST>"));
}

QString WMSessionList::xmlSessionFileData() {
  const QString folder = ResourceFilePath::sharedResourceFilePath().sessionLogFolder();
  const QString name = data_.parameter(0);
  QString items;
  // Only a log the folder lists is read: a name with "/" or ".." never leaves the folder.
  if (!name.isEmpty() && !folder.isEmpty() && fn::entries(folder).value_or(QStringList()).contains(name)) {
    const QByteArray bytes = platform::readWholeFile(folder + u'/' + name);
    // Splitting empty text still yields one empty line, so without this test an empty or
    // unreadable log would be answered with one blank ITEM. A log that ends in a newline does get
    // a blank last one: "a\nb\n" makes three.
    if (!bytes.isEmpty()) {
      for (const QString& line : QString::fromUtf8(bytes).split(u'\n'))
        items += QStringLiteral("<ITEM>") + wmtext::escaped(line) + QStringLiteral("</ITEM>");
    }
  }
  return wmReplyDocument(data_, QStringLiteral("<ITEMS>") + items + QStringLiteral("</ITEMS>"));
}

// Nothing is looked up or changed: that this reply arrives at all shows the agent is running.
QString WMCommandAlive::postXmlData() {
  return wmReplyDocument(data_, QStringLiteral("<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>"));
}
