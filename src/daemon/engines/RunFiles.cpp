#include "daemon/engines/RunFiles.h"

#include "common/KVUtility.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/StatusFiles.h"
#include "daemon/system/DaemonFileTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace engines {

run::RunPaths scheduledRunPaths(const std::function<QString(int id)>& file) {
  run::RunPaths paths;
  paths.processFolder = file(daemonfile::ScheduleBackupFolderPath);
  paths.chunkTemplate = file(daemonfile::ScheduleBackupProgressFilePath);
  paths.engines = {
      run::EngineFiles{file(daemonfile::SchedulerSourceAFilePath), file(daemonfile::SchedulerEngine1ErrorPath)},
      run::EngineFiles{file(daemonfile::SchedulerSourceBFilePath), file(daemonfile::SchedulerEngine2ErrorPath)}};
  // The file the daemon's start and stop write (settings::ScheduledCancelFile): one path for both.
  paths.cancelFile = settings::ScheduledCancelFile::path();
  paths.tempFolder = file(daemonfile::RootUserFolder);
  return paths;
}

void removeRunFilesOfAllAccounts(const QString& root) {
  if (root.isEmpty()) return;
  const QDir users(root + QStringLiteral("/Users"));
  // The names below an account's folder, as every account's folder holds them: the run folder,
  // and the engines' source lists in the "Interactive" folder the main application shares.
  const auto forAccount = [](const QString& key) {
    return settings::applicationFilePath(key, settings::path_form::kUserStandardized, QStringLiteral("x"));
  };
  const QString runFolder = forAccount(QStringLiteral("ScheduleBackupFolderPath"));
  if (runFolder.isEmpty()) return;
  const QDir accountFolder = QFileInfo(runFolder).dir();
  const QString folderName = accountFolder.relativeFilePath(runFolder);
  QStringList lists;
  for (const char* key : {"SchedulerSourceAFilePath", "SchedulerSourceBFilePath"}) {
    const QString list = forAccount(QLatin1String(key));
    if (list.isEmpty()) continue;
    // The list and the request files its dry run writes beside it.
    const run::EngineFiles files{accountFolder.relativeFilePath(list), {}};
    lists << files.sourceList << files.requestList() << files.requestIncrementList() << files.requestSize();
  }
  for (const QString& name : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString account = users.filePath(name) + u'/';
    if (QFileInfo::exists(account + folderName)) KVUtility::removeFolder(account + folderName);
    for (const QString& list : lists) QFile::remove(account + list);
  }
}

}  // namespace engines
