#pragma once
// The main window's commands, one registry for the application menu bar, the context menus of the
// outlines and tables, the toolbar and the menu validation. A menu item or a toolbar button names
// its command by value, so a misspelt command does not build; the controller runs each command
// (ZedividivoRidController::perform) and the validation rules decide each one's item
// (menuvalidation::validateMenuItem), both by a switch the compiler checks for every command.
#include <QKeySequence>
#include <QString>

#include <functional>
#include <optional>
#include <span>

class QAction;
class QMenu;

namespace commands {

enum class Command {
  // Application menu and File.
  Preferences,
  Quit,
  Connect,
  Disconnect,
  Backup,
  Restore,
  CancelRun,
  // Window.
  ShowSessionLog,
  ShowInteractiveLog,
  ShowScheduledBackupLog,
  // Help; Website is the toolbar logo's command too.
  Help,
  SendErrorReport,
  Website,
  // Bandwidth Test (storage-service accounts).
  UploadSpeed,
  DownloadSpeed,
  // Toolbar only.
  ManageSchedules,
  Sync,
  Snapshots,
  MultipleComputers,
  // The remote outline's menu.
  RemoteFolderSize,
  VersionHistory,
  Rename,
  Share,
  SearchRemoteFolder,
  RefreshRemoteFolder,
  DeleteRemote,
  ViewTrash,
  // The local outline's menu; its items and their actions belong to the local side.
  LocalFolderSize,
  ExcludeSelected,
  // The backup-set table's menu; the size item belongs to the local side.
  BackupSetFolderSize,
  RemoveFromBackupSet,
  // The session-log table's menu.
  OpenSessionLogs,
  DeleteSessionLogs,
};

// Where a command's item is: the rule that enables it reads the state of that place.
enum class Place { MainMenu, BandwidthTestMenu, LocalMenu, RemoteMenu, BackupSetMenu, SessionLogMenu, Toolbar };

struct Entry {
  Command command;
  // The object name of the command's menu item, which other parts and tests find the item by;
  // empty for a command of the toolbar only.
  const char* identifier;
  const char* title;  // the menu item's title (before translation)
  Place place;
  QKeySequence::StandardKey shortcut = QKeySequence::UnknownKey;
};

// Every command, in the order of the enumeration.
std::span<const Entry> all();
const Entry& entry(Command command);

// Runs a command (the controller's perform; tests record them).
using Handler = std::function<void(Command)>;

// A new item of `menu` for `command`: its translated title, identifier and shortcut from the
// registry, the command kept on the item, and `handler` called with it when triggered.
QAction* addItem(QMenu* menu, Command command, const Handler& handler);

// The command an item stands for. Items built by addItem carry it; items another part builds
// (the local side's) are adopted once by their identifier. Null for an item of no command.
std::optional<Command> commandOf(const QAction* item);
void adopt(QAction* item);

}  // namespace commands
