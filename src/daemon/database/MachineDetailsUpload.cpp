/*
 * Writes a small XML summary of this computer's backup (size, file count, time of the last backup)
 * and hands it to the upload service. systemInfoUpdate takes the login from the account's details
 * and the machine folder from the multiple-Mac state, measures the matching folder in the local
 * database, and writes the XML plus a list file naming it. The list file must exist before the
 * upload starts, since the upload is given the list and not the XML.
 */
#include "daemon/database/MachineDetailsUpload.h"

#include "common/KVUtility.h"
#include "common/database/LDBDetails.h"
#include "common/database/LDBKeys.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/LDBPaths.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

namespace daemonldb {

QString machineDetailsXml(const MachineDetails& details) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>%1</QuotaSize>  "
                        "<FileCount>%2</FileCount> <LastBackup>%3</LastBackup>  </machinedetails>")
      .arg(details.sizeText)
      .arg(details.fileCount)
      .arg(details.lastBackup);
}

// "Studio_MAC" gives "Studio". A name that is only "_MAC" becomes empty, which makes
// systemInfoUpdate stop.
QString machineFolderName(bool multipleMacOn, const QString& multipleMacFolder, const QString& computerFolder) {
  QString name = multipleMacOn ? multipleMacFolder : computerFolder;
  if (name.endsWith(QLatin1String("_MAC"))) name.chop(4);
  return name;
}

// Answers the size in units of 1024 bytes; `count` receives the number of files. systemInfoUpdate
// multiplies by 1024 again before formatting.
double getRemoteFolderSizeFromLDB(const QString& ldbFolder, const QString& key, qint64* count, const QString& account) {
  VPDatabaseWrapper db;
  return db.getFolderSize(ldbFolder, key, count, account, false) / 1024.0;
}

MachineDetailsUpload::MachineDetailsUpload(DaemonLocalDatabase& database, Services services, Trace trace)
    : database_(database), services_(std::move(services)), trace_(std::move(trace)) {}

// True means that the files were written, not that they arrived: the upload's outcome is not
// looked at. False means there was no folder name, no backup time or no way to write the files.
bool MachineDetailsUpload::systemInfoUpdate(const QString& account) {
  const PathOf& pathOf = database_.pathOf();
  const QString password = decryptedString(database_.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString());
  const QString serverIP = database_.ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString();
  const QString loginUser = settings::readSharedDictionary(pathOf(daemonfile::LastUserLoginDetailsFilePath, account))
                                .value(QStringLiteral("VudizuvUsername"))
                                .toString();
  // Judged by the user who last logged in, not by the account type in the database details. The
  // empty test avoids looking up a path for no user.
  const bool tav =
      !loginUser.isEmpty() && QFileInfo::exists(standardizedPath(pathOf(daemonfile::TavUserDetails, loginUser)));

  const QVariantMap machines =
      settings::readSharedDictionary(pathOf(daemonfile::MultiplePCStateFilePath, account)).value(account).toMap();
  // Compared as text, so a stored 1 or "1" turns it on, while a stored boolean reads "true" and
  // does not.
  const bool multipleMac = machines.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1");
  const QString multipleMacFolder = machines.value(settings::MultipleMacState::kFolderNameKey).toString();
  const QString root =
      multipleMac && !multipleMacFolder.isEmpty() ? QLatin1Char('/') + multipleMacFolder : QStringLiteral("/");

  qint64 count = 0;
  // The computer's part of the account as its rows are keyed: below the sub-account root, if any.
  const QString subaccount = services_.secondBrand ? LDBPaths::subAccountPathForUser(database_, account) : QString();
  // The machine folder is already part of `root`, so the rules are made with multiple-Mac backup
  // off; otherwise the folder could be put in front twice.
  const QString rootKey = ldb::ldbDaemonWindowsPathWithString(
      root, true, ldb::keyRulesFor(false, QString(), services_.secondBrand, subaccount));
  const double kb = getRemoteFolderSizeFromLDB(pathOf(daemonfile::LDBFolder, account), rootKey, &count, account);
  const QString computerFolder = services_.getRemoteFolderName && services_.computerName
                                     ? services_.getRemoteFolderName(services_.computerName())
                                     : QString();
  const QString folderName = machineFolderName(multipleMac, multipleMacFolder, computerFolder);
  if (folderName.isEmpty()) return false;

  // The account's own folder below the application root, where the end of a run leaves "BackupTime.txt".
  const QString folder =
      QStringLiteral("%1/SessionUpload/%2/").arg(pathOf(daemonfile::RootUserFolder, account), folderName);
  QFile backupTime(folder + QStringLiteral("BackupTime.txt"));
  // Without a finished backup of this computer there is nothing to tell.
  if (!backupTime.open(QIODevice::ReadOnly)) return false;
  const MachineDetails details{KVUtility::formattedFileSizeAsString(kb * 1024), count,
                               QString::fromUtf8(backupTime.readAll())};
  const QString xmlName = folderName + QStringLiteral(".xml");
  const QString listFile = folder + QStringLiteral("SystemInfoUpdate.txt");
  // The XML goes first and the list only if that worked, so a new list does not name an XML that
  // could not be written. For "Studio" the list holds "/Studio.xml", relative to the folder passed
  // below as "Relative Path".
  if (!platform::writeFileAtomically(folder + xmlName, machineDetailsXml(details).toUtf8()) ||
      !platform::writeFileAtomically(listFile, (QLatin1Char('/') + xmlName).toUtf8())) {
    if (trace_) trace_(QStringLiteral("The machine details of %1 could not be written").arg(account));
    return false;
  }
  // Both files are in place by now; only the sending is left out, and the call still counts as
  // done.
  if (services_.isMagicFileExists && services_.isMagicFileExists()) return true;
  if (services_.upload) {
    const QVariantMap upload{
        {QStringLiteral("Seesion file"), listFile},
        {QStringLiteral("Server Path"), QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(folderName)},
        {QStringLiteral("Relative Path"), folder}};
    // Without an isDefaultKey service the account is passed on as not using the default key.
    services_.upload(account, password, serverIP, tav, services_.isDefaultKey && services_.isDefaultKey(account),
                     upload);
  }
  return true;
}

}  // namespace daemonldb
