/*
 * Gathers the paths an interactive run works with for one account. Most come from the application
 * file table; the cancel file has its own source, and two names are built here under the process
 * folder.
 */
#include "app/runs/InteractiveRunFiles.h"

#include "app/session/ApplicationFileTable.h"
#include "common/settings/StatusFiles.h"

namespace runs {

run::RunPaths interactiveRunPaths(const QString& user) {
  using appfile::pathForApplicationFile;
  run::RunPaths p;
  p.processFolder = pathForApplicationFile(appfile::InteractiveBackupFolderPath, user);
  p.chunkTemplate = pathForApplicationFile(appfile::InteractiveBackupProgressFilePath, user);
  // Each entry pairs one source list with the error file of the same engine, so the two must be
  // changed together.
  p.engines = {run::EngineFiles{pathForApplicationFile(appfile::SourceAFilePath, user),
                                pathForApplicationFile(appfile::Engine1ErrorPath, user)},
               run::EngineFiles{pathForApplicationFile(appfile::SourceBFilePath, user),
                                pathForApplicationFile(appfile::Engine2ErrorPath, user)}};
  // The file this program's start and stop write (settings::CancelFile): one path for both.
  p.cancelFile = settings::CancelFile::path();
  p.tempFolder = pathForApplicationFile(appfile::UserFolder, user);
  // With an empty folder the two names would become "/kvkey.txt" and "/version" at the root of the
  // disk, so they stay unset.
  if (!p.processFolder.isEmpty()) {
    p.privateKeyFile = p.processFolder + QStringLiteral("/kvkey.txt");
    p.versionList = p.processFolder + QStringLiteral("/version");
  }
  return p;
}

}  // namespace runs
