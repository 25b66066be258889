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
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/scheduling/DaemonFileTable.h"

namespace {

// Runs the transfer tool to its end, the password only in its environment; its exit status.
int runTool(transfertool::Tool kind, const QStringList& arguments, const QString& password, QString* output) {
  VPCommandExcecuter tool;
  // The kind chooses the program here and is passed on again with the password below, so both must
  // come from the same `kind`.
  tool.setCommandString(kind == transfertool::Tool::Tav ? transfertool::executerPathTAV()
                                                        : KVLocalizedPath(QStringLiteral("ExecuterPath")));
  tool.setCommandArguments(arguments);
  tool.setPassword(password, kind);
  QString error;
  qint64 pid = 0;
  *output = tool.excecute(&error, &pid);
  // A crash is reported as -1, so a caller that takes 0 as success, as the TAV listing does, never
  // accepts the output of a tool that died midway.
  return tool.didCrash() ? -1 : tool.terminationStatus();
}

}  // namespace

// Makes the database first, then the hooks, then the upkeep, which is given a reference to
// `*ldb_`; `ldb_` must therefore stay in place as long as the upkeep is used. Several hooks
// capture `this` and read the controller when they are called, not now. A second call returns at
// once, as `ldbUpkeep_` is already set.
void VudizuvDaemonController::initLDB() {
  if (ldbUpkeep_) return;
  daemonldb::PathOf pathOf = [this](int id, const QString& account) {
    // A bit mask of what the path of `id` depends on, so the console user's name and home are
    // looked up only for paths that need them.
    const int needed = daemonfile::argumentsOf(id);
    daemonfile::Arguments arguments;
    if (needed & daemonfile::kConsoleUser) arguments.consoleUser = getConsoleUserName();
    if (needed & daemonfile::kHome) arguments.home = getConsoleUserPath();
    arguments.account = account;
    const QString path = daemonfile::pathForApplicationFile(id, arguments);
    // A path that still holds "%@" gets the account filled in; any other is returned unchanged.
    return path.contains(QLatin1String("%@")) ? daemonfile::fillTemplate(path, {account}) : path;
  };
  ldb_ = std::make_unique<daemonldb::DaemonLocalDatabase>(
      std::move(pathOf),
      [this] {
        // Built at each asking, so it names the account current at that moment; the other fields
        // keep their defaults.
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
    // A null array means the request failed, an empty but non-null one that it succeeded without
    // content. A null reply without an error is turned into the second kind to keep the two apart.
    return error.isError() ? QByteArray() : (reply.isNull() ? QByteArray("") : reply);
  };
  // An account without an entry gives an empty text and so counts as not W2.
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
    // Both an empty value and "NA" stand for no private key, and the option is then left out.
    if (!key.isEmpty() && key != QLatin1String("NA")) arguments << transfertool::privateKeyOption(key);
    // The root ends in exactly one added slash or keeps its own: "/Mac" becomes "/Mac/", while "/"
    // stays as it is.
    const QString root = remoteRoot.endsWith(QLatin1Char('/')) ? remoteRoot : remoteRoot + QLatin1Char('/');
    // Account "anna", server "srv" and root "/Mac/" give "anna@srv::derivud/Mac/". The three
    // values are filled in by one call, so a "%1" inside a folder name is not replaced.
    arguments << QStringLiteral("%1@%2::derivud%3")
                     .arg(account, db.ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString(), root);
    const QString password = decryptedString(db.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString());
    QString output;
    const int status = runTool(transfertool::Tool::Tav, arguments, password, &output);
    // Empty output with status 0 is still a listing; only the nullopt below tells the upkeep that
    // there is none.
    if (status == 0) return output;
    trace(QStringLiteral("TAV listing of %1 ended with %2; its database is kept").arg(account).arg(status));
    return std::nullopt;
  };
  hooks.performAutosync = [](const QString& account) { trace(QStringLiteral("Start of performAutosync : ") + account); };
  hooks.performAutosyncForTimeMachine = [](const QString& account) {
    trace(QStringLiteral("Start of performAutosyncForTimeMachine : ") + account);
  };
  hooks.systemInfoUpdate = [](const QString& account) { trace(QStringLiteral("Start of SystemInfoUpdate : ") + account); };
  // Per-run files of runs that never finished are recovered for the merge, not deleted.
  ldb_->recoverPerRunFiles();
  ldbUpkeep_ = std::make_unique<daemonldb::LDBUpkeep>(*ldb_, std::move(hooks), &VudizuvDaemonController::trace);
  ldbUpkeep_->initLDB();
}

void VudizuvDaemonController::flushPendingRecords() {
  trace(QStringLiteral("Start of flushPendingRecords  "));
  // The empty map carries no record; the final true asks for the flush. Before `initLDB` has made
  // the database, only the trace line is written.
  if (ldb_) ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
}
