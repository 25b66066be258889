#include "app/window/MenuValidation.h"

// A command added to the registry without its rule does not build.
#pragma GCC diagnostic error "-Wswitch"

namespace menuvalidation {
namespace {

using commands::Command;

// The items of the application's menus other than Quit, Cancel and Disconnect. Signed out, only
// Connect and Help; while the login window shows, none; while a job runs or a schedule sheet is
// open, all but Connect, Backup and Restore; else all but Connect.
enum class Need { SignedOut, Anytime, SignedIn, Idle };

Decision mainMenuItem(Need need, const State& s) {
  if (!s.didUserLogin) return {need == Need::SignedOut || need == Need::Anytime, {}};
  if (s.loginWindowVisible || need == Need::SignedOut) return {false, {}};
  if (s.isJobsInProgress || s.schedulesSheetOpen) return {need != Need::Idle, {}};
  return {true, {}};
}

// The items of the remote outline's menu: none while a job runs or with no row selected.
template <typename Rule>
Decision remoteItem(const State& s, Rule rule) {
  if (s.isJobsInProgress || !s.remoteNode) return {false, {}};
  return {rule(*s.remoteNode), {}};
}

// Size, Search, Refresh and View Trash: a folder, while no backup or restore runs.
bool folderWhileIdle(const Node& node, const State& s) { return !node.isLeaf && !s.isBackupRunning && !s.isRestore; }

}  // namespace

QString excludeTitle(bool excluded) {
  return excluded ? QStringLiteral("Include files/folders") : QStringLiteral("Exclude files/folders");
}

Decision validateMenuItem(Command command, const State& s) {
  switch (command) {
    case Command::Quit:
      return {true, {}};
    case Command::Connect:
      return mainMenuItem(Need::SignedOut, s);
    case Command::Help:
      return mainMenuItem(Need::Anytime, s);
    case Command::Preferences:
    case Command::ShowSessionLog:
    case Command::ShowInteractiveLog:
    case Command::ShowScheduledBackupLog:
    case Command::SendErrorReport:
    case Command::Website:
      return mainMenuItem(Need::SignedIn, s);
    case Command::Backup:
    case Command::Restore:
      return mainMenuItem(Need::Idle, s);
    // A log-out waits for a deletion, a Sync or a search, whatever else runs.
    case Command::Disconnect:
      return {s.didUserLogin && !s.isDeletionInProgress && !s.isSync && !s.isSearch, {}};
    // The running backup or restore is cancelled as with the progress window's Cancel.
    case Command::CancelRun:
      return {s.didUserLogin && (s.isBackupRunning || s.isRestore), {}};

    case Command::UploadSpeed:
    case Command::DownloadSpeed:
      return {s.bandwidthTestAvailable, {}};

    case Command::ManageSchedules:
    case Command::Sync:
    case Command::Snapshots:
    case Command::MultipleComputers:
      return {true, {}};

    case Command::RemoteFolderSize:
    case Command::SearchRemoteFolder:
    case Command::RefreshRemoteFolder:
    case Command::ViewTrash:
      return remoteItem(s, [&s](const Node& node) { return folderWhileIdle(node, s); });
    case Command::VersionHistory:
      return remoteItem(
          s, [&s](const Node& node) { return !s.isSearch && node.version != QLatin1String("1") && node.isLeaf; });
    case Command::Rename:
      return remoteItem(s, [](const Node&) { return true; });
    // The encrypted folder is not shared.
    case Command::Share:
      return remoteItem(s, [](const Node& node) { return node.path != QLatin1String("/Encrypted_Data"); });
    // A snapshot is not deleted, nor anything while a sheet of the main window is open.
    case Command::DeleteRemote:
      return remoteItem(s, [&s](const Node& node) {
        return !node.path.contains(QLatin1String("BackUp_nightly.")) && !s.mainWindowSheetOpen;
      });

    // Sizes are asked of folders and of application bundles, never of a mounted volume.
    case Command::LocalFolderSize: {
      if (!s.localNode) return {false, {}};
      const Node& node = *s.localNode;
      if (node.isLeaf) return {node.path.endsWith(QLatin1String(".app")), {}};
      return {!s.mountedVolumes.contains(node.path), {}};
    }
    case Command::ExcludeSelected:
      return {s.localNode.has_value(), excludeTitle(s.localNode && s.localNode->isExcluded)};

    case Command::BackupSetFolderSize:
      return {s.backupSetSelectionCount > 0 && s.backupSetRowIsFolder && s.backupSetSelectionCount <= 1, {}};
    case Command::RemoveFromBackupSet:
      return {s.backupSetSelectionCount > 0 && !s.isBackupRunning && !s.isRestore, {}};

    case Command::OpenSessionLogs:
    case Command::DeleteSessionLogs:
      return {s.sessionLogRowSelected, {}};
  }
  return {false, {}};
}

}  // namespace menuvalidation
