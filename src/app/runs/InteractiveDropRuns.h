#pragma once
// The runs a drop on the main window's outlines starts, on the program's interactive runs: a
// backup of the dropped local items, a restore of the dropped remote items into a folder.
//
// Main thread only.
#include "app/session/OutlineServices.h"

namespace runs {

class InteractiveRuns;

class InteractiveDropRuns : public session::DropRuns {
 public:
  explicit InteractiveDropRuns(InteractiveRuns& runs) : runs_(runs) {}
  void executeBackupOfDroppedItems(const QStringList& paths) override;
  // Nothing while the session has no restore run.
  void executeRestoreOfDroppedItems(const QStringList& paths, const QString& destination) override;

 private:
  InteractiveRuns& runs_;
};

}  // namespace runs
