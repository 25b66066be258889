// The controller's side of the local backup databases: it makes the database services with the
// daemon's own paths, requests and transfer tool, and flushes the engines' records.
#include "common/KVUtility.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/VPCommandExcecuter.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/scheduling/DaemonFileTable.h"

void VudizuvDaemonController::initLDB() {
  if (ldbUpkeep_) return;
  daemonldb::PathOf pathOf = [this](int id, const QString& account) {
    const int needed = daemonfile::argumentsOf(id);
    daemonfile::Arguments arguments;
    if (needed & daemonfile::kConsoleUser) arguments.consoleUser = getConsoleUserName();
    if (needed & daemonfile::kHome) arguments.home = getConsoleUserPath();
    arguments.account = account;
    const QString path = daemonfile::pathForApplicationFile(id, arguments);
    return path.contains(QLatin1String("%@")) ? daemonfile::fillTemplate(path, {account}) : path;
  };
  ldb_ = std::make_unique<daemonldb::DaemonLocalDatabase>(
      std::move(pathOf),
      [this] {
        daemonldb::DaemonLocalDatabase::Backup backup;
        backup.account = accountName();
        return backup;
      },
      &VudizuvDaemonController::trace);

  daemonldb::LDBUpkeep::Hooks hooks;
  hooks.script = [this](const QString& url) {
    platform::Error error;
    QByteArray reply = executeAsynchronousScript(url, &error);
    return error.isError() ? QByteArray() : (reply.isNull() ? QByteArray("") : reply);
  };
  hooks.isW2Account = [this](const QString& account) {
    return settings::readSharedDictionary(pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath))
        .value(account)
        .toString()
        .startsWith(QLatin1String("www."));
  };
  hooks.runTool = [](const QStringList& arguments, const QString& password, QString* output) {
    VPCommandExcecuter tool;
    tool.setCommandString(KVLocalizedPath(QStringLiteral("ExecuterPath")));
    tool.setCommandArguments(arguments);
    tool.setPassword(password, transfertool::Tool::Classic);
    QString error;
    qint64 pid = 0;
    *output = tool.excecute(&error, &pid);
    return tool.didCrash() ? -1 : tool.terminationStatus();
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
  if (ldb_) ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
}
