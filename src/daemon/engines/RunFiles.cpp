#include "daemon/engines/RunFiles.h"

#include "common/KVUtility.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/StatusFiles.h"
#include "daemon/system/DaemonFileTable.h"

#include <QDir>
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

void removeRunFoldersOfAllAccounts(const QString& root) {
  if (root.isEmpty()) return;
  const QDir users(root + QStringLiteral("/Users"));
  // The run folder's own name, as every account's folder holds it.
  const QString folderName =
      QFileInfo(settings::applicationFilePath(QStringLiteral("ScheduleBackupFolderPath"),
                                              settings::path_form::kUserStandardized, QStringLiteral("x")))
          .fileName();
  if (folderName.isEmpty()) return;
  for (const QString& name : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = users.filePath(name) + u'/' + folderName;
    if (QFileInfo::exists(folder)) KVUtility::removeFolder(folder);
  }
}

}  // namespace engines
