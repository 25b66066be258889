#pragma once
// Whether a menu item of the main window is enabled (validateMenuItem): the application's menu
// bar and the context menus of the local outline, the remote outline, the backup-set table and
// the session-log table. Each command of the registry has its rule, which reads a snapshot of
// the session (State) taken when a menu opens. Only the local outline's exclude item changes its
// title, which follows the selected node.
#include "app/window/Commands.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace menuvalidation {

// One selected row of an outline.
struct Node {
  QString path;
  bool isLeaf = false;
  bool isExcluded = false;  // local rows
  QString version;          // remote rows of storage-service accounts
};

struct State {
  bool didUserLogin = false;
  bool isJobsInProgress = false;  // a restore, log-out, backup, snapshot switch, Sync or search
  bool isBackupRunning = false;
  bool isRestore = false;
  bool isSearch = false;
  bool isSync = false;
  bool isDeletionInProgress = false;  // a storage-service deletion or a classic deletion request
  bool loginWindowVisible = false;
  bool schedulesSheetOpen = false;      // a sheet of the schedules window
  bool bandwidthTestAvailable = false;  // a storage-service account and no test running
  bool mainWindowSheetOpen = false;     // a sheet attached to the main window
  std::optional<Node> localNode;        // the first selected row of the local outline
  std::optional<Node> remoteNode;       // the selected row of the remote outline
  int backupSetSelectionCount = 0;
  bool backupSetRowIsFolder = false;  // the first selected row is a local folder
  bool sessionLogRowSelected = false;
  QStringList mountedVolumes;
};

struct Decision {
  bool enabled = true;
  std::optional<QString> title;  // a new title for the item
};

// The decision for the item of `command`; the toolbar's commands are always enabled.
Decision validateMenuItem(commands::Command command, const State& state);

// The title of the local outline's exclude item for the selected node.
QString excludeTitle(bool excluded);

}  // namespace menuvalidation
