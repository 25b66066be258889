/*
 * Ties the local backup database, its periodic upkeep, automatic sync and the machine-details
 * upload to the daemon's files, transfer tools and network calls. start() makes the database
 * first, then the hooks around it, and last the upkeep that calls those hooks. Many of the
 * callbacks capture this object and read ldb_ when they run, so they need start() to have run and
 * must not outlive the object. Account details are looked up at each call, while runKeyRules()
 * follows the state of the current job.
 */
#include "daemon/database/DatabaseUpkeep.h"

#include "common/KVUtility.h"
#include "common/database/LDBDetails.h"
#include "common/network/Backup.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/CollectionExtensions.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "daemon/database/LDBPaths.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/PropertyList.h"

#include <memory>

namespace daemonldb {

namespace {

// Runs the transfer tool to its end, the password only in its environment; its exit status.
int runTool(transfertool::Tool kind, const QStringList& arguments, const QString& password, QString* output) {
  VPCommandExecuter tool;
  tool.setCommandString(kind == transfertool::Tool::Tav ? transfertool::executerPathTAV()
                                                        : localizedPath(QStringLiteral("ExecuterPath")));
  tool.setCommandArguments(arguments);
  tool.setPassword(password, kind);
  QString error;
  qint64 pid = 0;
  *output = tool.execute(&error, &pid);
  // A crashed tool has no exit status to rely on, so it is reported as -1, and a caller can take 0
  // alone as success.
  return tool.didCrash() ? -1 : tool.terminationStatus();
}

// Whether the upkeep's account (not necessarily the running job's) uses the default key.
bool isDefaultKeyOf(const DaemonLocalDatabase& db, const QString& account) {
  // An account without an entry gives an empty string and so counts as not using the default key.
  return settings::readSharedDictionary(db.pathOf()(daemonfile::DefaultKeyPath, account)).value(account).toString() ==
         QLatin1String("DEFAULT");
}

}  // namespace

DatabaseUpkeep::DatabaseUpkeep(DaemonContext& context, const JobState& state, Trace trace)
    : context_(context), state_(state), trace_(std::move(trace)) {}

DatabaseUpkeep::~DatabaseUpkeep() {
  // The upkeep's thread ends before the database it works on.
  upkeep_.reset();
}

// The account of a session-log upload: the account, its plain password and server, the transfer
// tool of its kind and its key. It goes with the upload, never through the controller's shared
// setters, which the scheduled run's end on the main thread uses too.
OnlineLogController::Account DatabaseUpkeep::uploadAccount(const QString& account, const QString& password,
                                                           const QString& server, bool tav, bool defaultKey) {
  OnlineLogController::Account upload;
  upload.userName = account;
  upload.password = password;
  upload.serverIP = server;
  upload.executerPath =
      localizedPath(tav ? QStringLiteral("ExecuterPathTAV") : QStringLiteral("SchedulerExecuterPath"));
  upload.isTAVUser = tav;
  upload.isDefaultKey = defaultKey;
  upload.privateKeyPath = daemonaccounts::storedPrivateKeyFile(account);
  return upload;
}

// This computer's folder of the account: the multiple-Mac folder while that is on, else the
// computer's folder name; without "_MAC".
QString DatabaseUpkeep::machineFolderOf(const QString& account) {
  // The shared file holds one map of settings per account. An unknown account yields an empty map,
  // whose enable entry is not "1", so the computer's own folder name is then the one used.
  const QVariantMap machines =
      settings::readSharedDictionary(ldb_->pathOf()(daemonfile::MultiplePCStateFilePath, account))
          .value(account)
          .toMap();
  return daemonldb::machineFolderName(
      machines.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1"),
      machines.value(settings::MultipleMacState::kFolderNameKey).toString(),
      daemonaccounts::remoteFolderName(platform::computerName()));
}

AutomaticSync::Services DatabaseUpkeep::automaticSyncServices() {
  AutomaticSync::Services services;
  services.script = [this](const QString& url) {
    platform::Error error;
    const QByteArray reply = context_.script(url, &error);
    // A failed request becomes a null array, so whatever arrived before the error is not passed on
    // as data.
    return error.isError() ? QByteArray() : reply;
  };
  services.runTool = [](const QStringList& arguments, const QString& password) {
    VPCommandExecuter tool;
    tool.setCommandString(transfertool::executerPathTAV());
    tool.setCommandArguments(arguments);
    tool.setPassword(password, transfertool::Tool::Tav);
    AutomaticSync::ToolAnswer answer;
    qint64 pid = 0;
    answer.output = tool.execute(&answer.error, &pid);
    return answer;
  };
  services.isW2Account = [this](const QString& account) { return daemonaccounts::isW2Account(context_, account); };
  services.isDefaultKey = [this](const QString& account) { return isDefaultKeyOf(*ldb_, account); };
  // Gives the path of a session copy of the stored key, or an empty string when no key is stored.
  // Deleting the copy is left to whoever asked for it, unlike in the TAV listing below, which
  // removes its own.
  services.privateKeyCopy = [this](const QString& account) {
    const QString stored = daemonaccounts::storedPrivateKeyFile(account);
    return stored.isEmpty() ? QString() : Backup::pvtKeySessionFileFrom(stored);
  };
  // The file's path is built for the account in hand, but the entry read is that of the account
  // asked for; without an entry the server is an empty string.
  services.lastLoginServer = [this](const QString& account) {
    return settings::readSharedDictionary(
               context_.applicationFile(daemonfile::LastUserLoginDetailsFilePath, context_.accountName()))
        .value(account)
        .toString();
  };
  services.proxyArgument = [] {
    return ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath()).proxyArgument();
  };
  services.backupSet = [this](const QString& account) {
    return platform::plist::readFile(ldb_->pathOf()(daemonfile::BackupsetPath, account)).toStringList();
  };
  services.filterRemovable = [](QStringList& paths) { filterRemovableMediaFilePaths(paths); };
  services.secondBrand = !isVudizuvApplication();
  services.uploadOperationRecord = [this](const QString& account, const QString& opType, const QString& status,
                                          const QString& startTime, OnlineLogController::Operation& operation) {
    OnlineLogController& online = OnlineLogController::sharedOnlineLogController();
    const QString record = AutomaticSync::operationRecordText(account, platform::computerName(), status, opType,
                                                              startTime, platform::Clock::now(), operation.file);
    const QString folder = machineFolderOf(account);
    // Without a machine folder there is no place to file the record, and the guard file blocks the
    // upload as well; either way nothing is queued.
    if (folder.isEmpty() || daemonaccounts::isMagicFileExists()) return;
    const bool tav = ldb_->ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool();
    // With the machine folder "Mac1" the first path ends in SessionUpload/Mac1/ and the second is
    // /backup_restore_logs_do_not_delete/Mac1. LDBListing.cpp leaves that folder out when it
    // stores a server listing, so these logs do not become database rows.
    online.appendMessageSessionUpload(
        uploadAccount(account, decryptedString(ldb_->ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString()),
                      ldb_->ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString(), tav,
                      isDefaultKeyOf(*ldb_, account)),
        operation, record,
        QStringLiteral("%1/SessionUpload/%2/").arg(ldb_->pathOf()(daemonfile::RootUserFolder, account), folder),
        QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(folder));
  };
  return services;
}

MachineDetailsUpload::Services DatabaseUpkeep::machineDetailsServices() {
  MachineDetailsUpload::Services services;
  services.getRemoteFolderName = [this](const QString& name) { return daemonaccounts::remoteFolderName(name); };
  services.computerName = [] { return platform::computerName(); };
  services.isMagicFileExists = [] { return daemonaccounts::isMagicFileExists(); };
  services.isDefaultKey = [this](const QString& account) { return isDefaultKeyOf(*ldb_, account); };
  services.secondBrand = !isVudizuvApplication();
  services.upload = [this](const QString& account, const QString& password, const QString& serverIP, bool tav,
                           bool defaultKey, const QVariantMap& details) {
    OnlineLogController::sharedOnlineLogController().backupSessionFile(
        uploadAccount(account, password, serverIP, tav, defaultKey), details);
  };
  return services;
}

void DatabaseUpkeep::start() {
  // upkeep_ is set near the end, so it marks a start that ran through; a second call would
  // otherwise replace the database under a working upkeep.
  if (upkeep_) return;
  PathOf pathOf = [this](int id, const QString& account) {
    const QString path = context_.applicationFile(id, account);
    return path.contains(QLatin1String("%@")) ? daemonfile::fillTemplate(path, {account}) : path;
  };
  ldb_ = std::make_unique<DaemonLocalDatabase>(
      std::move(pathOf),
      [this] {
        // The records and the "bckp" entry of a run carry its machine folder, sub-account root
        // and backup set, so its rows are keyed as the listing and automatic sync key them.
        DaemonLocalDatabase::Backup backup;
        backup.account = context_.accountName();
        backup.keyRules = runKeyRules();
        backup.selectedFilePaths = state_.run.mSelectedFilePaths;
        return backup;
      },
      trace_);

  LDBUpkeep::Hooks hooks;
  hooks.script = [this](const QString& url, int timeoutSeconds) {
    platform::Error error;
    URLRequest request{QUrl(url)};
    request.timeoutSeconds = timeoutSeconds;
    QByteArray reply = context_.request(request, &error);
    // Null means that the request failed. A successful but empty reply becomes an empty, non-null
    // array, so isNull() can tell the two apart.
    return error.isError() ? QByteArray() : (reply.isNull() ? QByteArray("") : reply);
  };
  hooks.isW2Account = [this](const QString& account) {
    return settings::readSharedDictionary(
               context_.applicationFile(daemonfile::LastUserLoginDetailsFilePath, context_.accountName()))
        .value(account)
        .toString()
        .startsWith(QLatin1String("www."));
  };
  hooks.runTool = [](const QStringList& arguments, const QString& password, QString* output) {
    return runTool(transfertool::Tool::Classic, arguments, password, output);
  };
  // The TAV listing: the tool's bracket search records of the whole remote root.
  hooks.tavListing = [this](const QString& account, const QString& remoteRoot) -> std::optional<QString> {
    // An empty optional says that there is no listing and the database is kept; a returned string,
    // even an empty one, is the output of a tool run that ended with status 0.
    DaemonLocalDatabase& db = *ldb_;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("--search"), QStringLiteral("--timeout=90")};
    // A private-key account's entry only says that it has one ("NA" is the default key): the
    // tool gets a plain copy of the stored key, as the account's runs do, gone after the listing.
    const QString keyEntry = db.ldbDetailForKey(account, ldb::kLDBEncryptionKey).toString();
    QString keyCopy;
    if (!keyEntry.isEmpty() && keyEntry != QLatin1String("NA")) {
      const QString stored = daemonaccounts::storedPrivateKeyFile(account);
      keyCopy = stored.isEmpty() ? QString() : Backup::pvtKeySessionFileFrom(stored);
      // A key is on record but no copy could be made, so the listing is given up before the tool
      // would run without its key option.
      if (keyCopy.isEmpty()) {
        if (trace_)
          trace_(QStringLiteral("TAV listing of %1: its private key could not be read; its database is kept")
                     .arg(account));
        return std::nullopt;
      }
      arguments << transfertool::privateKeyOption(keyCopy);
    }
    // A root "/top" becomes "/top/", while "/top/" stays as it is. For account "u" on server "s"
    // the last argument is then "u@s::derivud/top/".
    const QString root = remoteRoot.endsWith(QLatin1Char('/')) ? remoteRoot : remoteRoot + QLatin1Char('/');
    arguments << QStringLiteral("%1@%2::derivud%3")
                     .arg(account, db.ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString(), root);
    const QString password = decryptedString(db.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString());
    QString output;
    const int status = runTool(transfertool::Tool::Tav, arguments, password, &output);
    // Removed before the status is looked at, so the key copy goes away after a failed listing
    // too.
    if (!keyCopy.isEmpty()) Backup::deletePvtKeySessionFile(keyCopy);
    if (status == 0) return output;
    if (trace_)
      trace_(QStringLiteral("TAV listing of %1 ended with %2; its database is kept").arg(account).arg(status));
    return std::nullopt;
  };
  // Calling an empty std::function throws, so the lambdas below get a trace that does nothing when
  // none was given; trace_ itself may be empty and is tested before it is called.
  const Trace trace = trace_ ? trace_ : Trace([](const QString&) {});
  // Shared because both sync hooks work on this one instance and a std::function needs a copyable
  // target; the hooks keep it alive.
  auto autosync = std::make_shared<AutomaticSync>(*ldb_, automaticSyncServices(), trace_);
  hooks.performAutosync = [autosync, trace](const QString& account) {
    trace(QStringLiteral("Start of performAutosync : ") + account);
    autosync->performAutosync(account);
  };
  hooks.performAutosyncForTimeMachine = [autosync, trace](const QString& account) {
    trace(QStringLiteral("Start of performAutosyncForTimeMachine : ") + account);
    autosync->performAutosyncForTimeMachine(account);
  };
  hooks.uploadInProgress = [] { return OnlineLogController::sharedOnlineLogController().isUploading(); };
  auto machineDetails = std::make_shared<MachineDetailsUpload>(*ldb_, machineDetailsServices(), trace_);
  hooks.systemInfoUpdate = [machineDetails, trace](const QString& account) {
    trace(QStringLiteral("Start of SystemInfoUpdate : ") + account);
    machineDetails->systemInfoUpdate(account);
  };
  // Per-run files of runs that never finished are recovered for the merge, not deleted.
  ldb_->recoverPerRunFiles();
  // Made only after the recovery above, so leftover per-run files are dealt with before the upkeep
  // exists. The hooks are moved in and must not be used here afterwards.
  upkeep_ = std::make_unique<LDBUpkeep>(*ldb_, std::move(hooks), trace_);
  upkeep_->initLDB();
}

ldb::KeyRules DatabaseUpkeep::runKeyRules() {
  const QString account = context_.accountName();
  // The folder name counts only while the run is a multiple-Mac backup. With the flag on and the
  // name "Mac1" the rules get true and "Mac1"; with the flag off, or with an empty name, they get
  // false and an empty string.
  const QString machineFolder = state_.run.mIsMultipleMacBackup ? state_.run.mFolderNameForMultiplePCBackup : QString();
  const bool secondBrand = !isVudizuvApplication();
  // The sub-account root is looked up in the database, so it takes the second brand, an opened
  // database and a known account; otherwise it is passed as empty.
  return ldb::keyRulesFor(
      !machineFolder.isEmpty(), machineFolder, secondBrand,
      secondBrand && ldb_ && !account.isEmpty() ? LDBPaths::subAccountPathForUser(*ldb_, account) : QString());
}

void DatabaseUpkeep::flushPendingRecords() {
  if (trace_) trace_(QStringLiteral("Start of flushPendingRecords  "));
  // No new records are handed in; the call is there to write what the first engine's queue still
  // holds. Before start() there is no database, and nothing happens.
  if (ldb_) ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
}

}  // namespace daemonldb
