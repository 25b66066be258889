// The controller's side of the local backup databases: it makes the database services with the
// daemon's own paths, requests and transfer tool, and flushes the engines' records.
#include "common/KVUtility.h"
#include "common/database/LDBDetails.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/VPCommandExcecuter.h"
#include "daemon/VudizuvDaemonController.h"
#include "common/network/Backup.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/CollectionExtensions.h"
#include "daemon/database/AutomaticSync.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/MachineDetailsUpload.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/scheduling/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/PropertyList.h"

#include <memory>

namespace {

// Runs the transfer tool to its end, the password only in its environment; its exit status.
int runTool(transfertool::Tool kind, const QStringList& arguments, const QString& password, QString* output) {
  VPCommandExcecuter tool;
  tool.setCommandString(kind == transfertool::Tool::Tav ? transfertool::executerPathTAV()
                                                        : KVLocalizedPath(QStringLiteral("ExecuterPath")));
  tool.setCommandArguments(arguments);
  tool.setPassword(password, kind);
  QString error;
  qint64 pid = 0;
  *output = tool.excecute(&error, &pid);
  // A crash is reported as -1, so a caller that tests for 0 takes a crashed tool for a failed one
  // and does not depend on its exit status.
  return tool.didCrash() ? -1 : tool.terminationStatus();
}


// The account fields of the session-log upload: the account, its plain password and server, the
// transfer tool of its kind and its key.
void setUploadAccount(VudizuvDaemonController& controller, const QString& account, const QString& password,
                      const QString& server, bool tav, bool defaultKey) {
  // The controller is one shared object, and what is set here stays until the next call. Both
  // callers therefore set the account immediately before their upload; otherwise an upload could
  // go out under the account of the previous one.
  OnlineLogController& online = OnlineLogController::SharedOnlineLogController();
  online.SetUserName(account);
  online.SetPassword(password);
  online.SetServerIP(server);
  online.SetPort(QStringLiteral("--port=443"));
  // The same flag picks the tool's path and sets the TAV mark below, so the two must keep
  // agreeing.
  online.SetExecuterPath(KVLocalizedPath(tav ? QStringLiteral("ExecuterPathTAV") : QStringLiteral("SchedulerExecuterPath")));
  online.SetTAVUser(tav);
  online.SetDefaultKeyFlag(defaultKey);
  online.SetPrivateKeyPath(VudizuvDaemonController::storedPrivateKeyFile(account));
  online.setSingleSessionFilePerDay(controller.isCDPBackupRunning());
}

// This computer's folder of the account: the multiple-Mac folder while that is on, else the
// computer's folder name; without "_MAC".
QString machineFolderOf(VudizuvDaemonController& controller, const QString& account) {
  // The state file is a dictionary keyed by account. A missing file or entry gives an empty map,
  // its enable value then differs from "1", and the folder falls back to the one derived from the
  // computer's name. The database must exist by now, as its path function is used.
  const QVariantMap machines =
      settings::readSharedDictionary(controller.localDatabase()->pathOf()(daemonfile::MultiplePCStateFilePath, account))
          .value(account)
          .toMap();
  return daemonldb::machineFolderName(
      machines.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1"),
      machines.value(settings::MultipleMacState::kFolderNameKey).toString(),
      controller.getRemoteFolderName(platform::computerName()));
}

// Whether the upkeep's account (not necessarily the running job's) uses the default key.
bool isDefaultKeyOf(const daemonldb::DaemonLocalDatabase& db, const QString& account) {
  // An account without an entry reads as an empty string and so counts as not using the default
  // key.
  return settings::readSharedDictionary(db.pathOf()(daemonfile::DefaultKeyPath, account)).value(account).toString() ==
         QLatin1String("DEFAULT");
}

}  // namespace

// Builds the callbacks through which the automatic sync reaches the daemon. They capture the
// controller and look at ldb_ when they are called, so ldb_ must be set before the first call and
// the controller must outlive them.
daemonldb::AutomaticSync::Services VudizuvDaemonController::automaticSyncServices() {
  daemonldb::AutomaticSync::Services services;
  services.script = [this](const QString& url) {
    platform::Error error;
    const QByteArray reply = executeAsynchronousScript(url, &error);
    // On an error whatever part of the reply did arrive is dropped, so the sync gets an empty
    // answer and not a truncated one.
    return error.isError() ? QByteArray() : reply;
  };
  // Unlike runTool, this hands back the output and the error text but no exit status; the sync has
  // to judge the run by those two.
  services.runTool = [](const QStringList& arguments, const QString& password) {
    VPCommandExcecuter tool;
    tool.setCommandString(transfertool::executerPathTAV());
    tool.setCommandArguments(arguments);
    tool.setPassword(password, transfertool::Tool::Tav);
    daemonldb::AutomaticSync::ToolAnswer answer;
    qint64 pid = 0;
    answer.output = tool.excecute(&answer.error, &pid);
    return answer;
  };
  services.isW2Account = [this](const QString& account) { return isW2Account(account); };
  services.isDefaultKey = [this](const QString& account) { return isDefaultKeyOf(*ldb_, account); };
  services.privateKeyCopy = [](const QString& account) {
    const QString stored = storedPrivateKeyFile(account);
    // Without a stored key the result is an empty path and no session copy is asked for.
    return stored.isEmpty() ? QString() : Backup::pvtKeySessionFileFrom(stored);
  };
  services.lastLoginServer = [this](const QString& account) {
    return settings::readSharedDictionary(pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath))
        .value(account)
        .toString();
  };
  services.proxyArgument = [] {
    // The proxy settings are loaded at the time of the call, not once at start-up, so a change
    // made while the daemon runs reaches the next tool run.
    return ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath()).proxyArgument();
  };
  services.backupSet = [this](const QString& account) {
    return platform::plist::readFile(ldb_->pathOf()(daemonfile::BackupsetPath, account)).toStringList();
  };
  services.filterRemovable = [](QStringList& paths) { filterRemovableMediaFilePaths(paths); };
  // This one is a plain value, fixed when the services are made; the callbacks around it are
  // evaluated on use.
  services.secondBrand = !isVudizuvApplication();
  services.uploadOperationRecord = [this](const QString& account, const QString& opType) {
    OnlineLogController& online = OnlineLogController::SharedOnlineLogController();
    const QString record = daemonldb::AutomaticSync::operationRecordText(
        account, platform::computerName(), online.operationStatus(), opType, online.operationStartTime(),
        platform::Clock::now(), online.OperationSessionFile());
    const QString folder = machineFolderOf(*this, account);
    // Nothing is uploaded when no machine folder is known, since both paths below would lack their
    // last part, or while the magic file exists.
    if (folder.isEmpty() || isMagicFileExists()) return;
    // Account type, password, server and key come from the database's details of the given
    // account, not from the job in hand, which may belong to another account.
    const bool tav = ldb_->ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool();
    setUploadAccount(*this, account, decryptedString(ldb_->ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString()),
                     ldb_->ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString(), tav, isDefaultKeyOf(*ldb_, account));
    // The machine folder ends both paths: for a folder "Mac1" they end in "/SessionUpload/Mac1/"
    // and "/backup_restore_logs_do_not_delete/Mac1". The two-argument form of arg fills both
    // places in one pass, so a "%2" inside the user folder's path would not be replaced.
    online.AppendMessageSessionUpload(
        record,
        QStringLiteral("%1/SessionUpload/%2/").arg(ldb_->pathOf()(daemonfile::RootUserFolder, account), folder),
        QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(folder));
  };
  return services;
}

// Converts a path by rules gathered afresh for the current account, gVudizuvUserName. The
// multiple-Mac folder is filled in while that setting is "1"; otherwise it keeps its default.
QString VudizuvDaemonController::ldbWindowsPathWithString(const QString& path, bool forBackup) {
  ldb::KeyRules rules;
  const QVariantMap machines =
      settings::readSharedDictionary(pathForApplicationFile(daemonfile::MultiplePCStateFilePath)).value(gVudizuvUserName).toMap();
  if (machines.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1"))
    rules.multipleMacFolder = multiplePCFolderName();
  // Before initLDB has run there is no database to look the sub-account up in, so the rule keeps
  // its default then.
  if (!isVudizuvApplication() && ldb_) rules.subaccountPath = daemonldb::LDBPaths::subAccountPathForUser(*ldb_, gVudizuvUserName);
  return ldb::ldbDaemonWindowsPathWithString(path, forBackup, rules);
}

daemonldb::MachineDetailsUpload::Services VudizuvDaemonController::machineDetailsServices() {
  daemonldb::MachineDetailsUpload::Services services;
  services.getRemoteFolderName = [this](const QString& name) { return getRemoteFolderName(name); };
  services.computerName = [] { return platform::computerName(); };
  services.isMagicFileExists = [this] { return isMagicFileExists(); };
  services.isDefaultKey = [this](const QString& account) { return isDefaultKeyOf(*ldb_, account); };
  // The account fields must be set before backupSessionFile, which is given nothing but the
  // details.
  services.upload = [this](const QString& account, const QString& password, const QString& serverIP, bool tav,
                           bool defaultKey, const QVariantMap& details) {
    setUploadAccount(*this, account, password, serverIP, tav, defaultKey);
    OnlineLogController::SharedOnlineLogController().backupSessionFile(details);
  };
  return services;
}

// Sets the databases up in a fixed order: the database, the hooks that use it, the recovery of
// per-run files, then the upkeep, which must not start before the others are ready.
void VudizuvDaemonController::initLDB() {
  // A second call does nothing. It would otherwise make a new database while the sync and the
  // upkeep were still built over the first.
  if (ldbUpkeep_) return;
  daemonldb::PathOf pathOf = [this](int id, const QString& account) {
    // The table tells, as bit flags, which values a path needs, so the console user and the home
    // folder are looked up just for the paths that use them.
    const int needed = daemonfile::argumentsOf(id);
    daemonfile::Arguments arguments;
    if (needed & daemonfile::kConsoleUser) arguments.consoleUser = getConsoleUserName();
    if (needed & daemonfile::kHome) arguments.home = getConsoleUserPath();
    arguments.account = account;
    const QString path = daemonfile::pathForApplicationFile(id, arguments);
    // A path that still holds the "%@" placeholder gets the account filled in here.
    return path.contains(QLatin1String("%@")) ? daemonfile::fillTemplate(path, {account}) : path;
  };
  ldb_ = std::make_unique<daemonldb::DaemonLocalDatabase>(
      std::move(pathOf),
      [this] {
        // The account name is read at each request, so the database follows a change of job.
        daemonldb::DaemonLocalDatabase::Backup backup;
        backup.account = accountName();
        return backup;
      },
      &VudizuvDaemonController::trace);

  daemonldb::LDBUpkeep::Hooks hooks;
  hooks.script = [this](const QString& url, int timeoutSeconds) {
    platform::Error error;
    URLRequest request{QUrl(url)};
    request.timeoutSeconds = timeoutSeconds;
    QByteArray reply = executeAsynchronousRequest(request, &error);
    // Null and empty differ here: a null array means the request failed, while a request that
    // succeeded with no body gives an empty array that is not null.
    return error.isError() ? QByteArray() : (reply.isNull() ? QByteArray("") : reply);
  };
  hooks.isW2Account = [this](const QString& account) {
    return settings::readSharedDictionary(pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath))
        .value(account)
        .toString()
        .startsWith(QLatin1String("www."));
  };
  hooks.runTool = [](const QStringList& arguments, const QString& password, QString* output) {
    return runTool(transfertool::Tool::Classic, arguments, password, output);
  };
  // The TAV listing: the tool's bracket search records of the whole remote root.
  hooks.tavListing = [this](const QString& account, const QString& remoteRoot) -> std::optional<QString> {
    daemonldb::DaemonLocalDatabase& db = *ldb_;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("--search"), QStringLiteral("--timeout=90")};
    const QString key = db.ldbDetailForKey(account, ldb::kLDBEncryptionKey).toString();
    // An empty key and the text "NA" both mean that there is no private key to pass.
    if (!key.isEmpty() && key != QLatin1String("NA")) arguments << transfertool::privateKeyOption(key);
    // The root has to end in one slash: "/Mac1" becomes "/Mac1/", and an empty root becomes "/".
    const QString root = remoteRoot.endsWith(QLatin1Char('/')) ? remoteRoot : remoteRoot + QLatin1Char('/');
    // For account "ann", server "s1" and root "/Mac1/" the source reads "ann@s1::derivud/Mac1/".
    arguments << QStringLiteral("%1@%2::derivud%3")
                     .arg(account, db.ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString(), root);
    const QString password = decryptedString(db.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString());
    QString output;
    const int status = runTool(transfertool::Tool::Tav, arguments, password, &output);
    // Status 0 with no output is a valid, empty listing. Any other status, including the -1 of a
    // crash, returns no value, so a failed run can't be mistaken for an empty remote root.
    if (status == 0) return output;
    trace(QStringLiteral("TAV listing of %1 ended with %2; its database is kept").arg(account).arg(status));
    return std::nullopt;
  };
  // Two hooks share this object through the pointer they capture, which keeps it alive for as long
  // as either hook exists.
  auto autosync = std::make_shared<daemonldb::AutomaticSync>(*ldb_, automaticSyncServices(), &VudizuvDaemonController::trace);
  hooks.performAutosync = [autosync](const QString& account) {
    trace(QStringLiteral("Start of performAutosync : ") + account);
    autosync->performAutosync(account);
  };
  hooks.performAutosyncForTimeMachine = [autosync](const QString& account) {
    trace(QStringLiteral("Start of performAutosyncForTimeMachine : ") + account);
    autosync->performAutosyncForTimeMachine(account);
  };
  auto machineDetails =
      std::make_shared<daemonldb::MachineDetailsUpload>(*ldb_, machineDetailsServices(), &VudizuvDaemonController::trace);
  hooks.systemInfoUpdate = [machineDetails](const QString& account) {
    trace(QStringLiteral("Start of SystemInfoUpdate : ") + account);
    machineDetails->SystemInfoUpdate(account);
  };
  // Per-run files of runs that never finished are recovered for the merge, not deleted.
  ldb_->recoverPerRunFiles();
  // The hooks are moved away here, so they must be complete by now. Once ldbUpkeep_ is set,
  // further calls return at the top.
  ldbUpkeep_ = std::make_unique<daemonldb::LDBUpkeep>(*ldb_, std::move(hooks), &VudizuvDaemonController::trace);
  ldbUpkeep_->initLDB();
}

void VudizuvDaemonController::flushPendingRecords() {
  trace(QStringLiteral("Start of flushPendingRecords  "));
  // An empty record is passed, so the call adds no data of its own. Before initLDB there is no
  // database, and the trace line is all that happens.
  if (ldb_) ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
}
