/*
 * Passes dropped local items to the backup and dropped remote items to the restore run, which gets
 * its paths and folder before it executes.
 */
#include "app/runs/InteractiveDropRuns.h"

#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRuns.h"

namespace runs {

void InteractiveDropRuns::executeBackupOfDroppedItems(const QStringList& paths) {
  runs_.executeBackupOfDroppedItems(paths);
}

void InteractiveDropRuns::executeRestoreOfDroppedItems(const QStringList& paths, const QString& destination) {
  InteractiveRestoreRun* restore = runs_.restoreRun();
  if (!restore) return;
  if (runs_.startAfterPreviousEnd(InteractiveRuns::StartKind::Restore,
                                  [this, paths, destination] { executeRestoreOfDroppedItems(paths, destination); }))
    return;
  // The flag outlives a run, so a drop after a restore from the search panel has to clear it.
  restore->setRestoreFromSearchPanel(false);
  restore->setRestoreSelectedFiles(paths);
  restore->setRestoreFilePath(destination);
  restore->executeRestore();
}

}  // namespace runs
