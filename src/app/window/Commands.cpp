/*
 * Holds a table with one row per command and makes menu items from it. addItem stores the
 * command's number on the item as a property, adopt does the same for an item built elsewhere by
 * matching its object name, and commandOf reads that property back, so one of the other two has to
 * run first. Lookup by command is a plain array index, which is right only while the rows keep the
 * enumeration's order; compile-time checks guard this.
 */
#include "app/window/Commands.h"

#include "common/text/KVLocalizedString.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include <array>

namespace commands {
namespace {

using enum Command;
using enum Place;

// The identifiers are the object names the items have always had: the outlines' own items
// (the local side's) are matched by them, and the tests and the walk-through find items by them.
constexpr std::array kEntries = {
    Entry{Preferences, "orderFrontPrefsPanel:", "Preferences…", MainMenu},
    Entry{Quit, "terminate:", "Quit", MainMenu, QKeySequence::Quit},
    Entry{Connect, "onConnect:", "Connect", MainMenu},
    Entry{Disconnect, "onDisconnect:", "Disconnect", MainMenu},
    Entry{Backup, "onBackup:", "Backup", MainMenu},
    Entry{Restore, "OnRestoreButton:", "Restore", MainMenu},
    Entry{CancelRun, "CancelBackupProcess:", "Cancel Backup or Restore", MainMenu},
    Entry{ShowSessionLog, "showSessionLog:", "Session Log", MainMenu},
    Entry{ShowInteractiveLog, "showInteractiveLog:", "Interactive Log", MainMenu},
    Entry{ShowScheduledBackupLog, "showScheduledBackupLog:", "Scheduled Backup Log", MainMenu},
    Entry{Help, "launchHelpForApp:", "Diviviz era Zid Help", MainMenu},
    Entry{SendErrorReport, "showErrorReport:", "Send Error Report", MainMenu},
    Entry{Website, "showWebsite:", "Website", MainMenu},
    Entry{UploadSpeed, "getUploadTransferRate:", "Upload Speed", BandwidthTestMenu},
    Entry{DownloadSpeed, "getDownloadTransferRate:", "Download Speed", BandwidthTestMenu},
    Entry{ManageSchedules, "", "Scheduler", Toolbar},
    Entry{Sync, "", "Sync", Toolbar},
    Entry{Snapshots, "", "Snapshots", Toolbar},
    Entry{MultipleComputers, "", "Multiple Computers", Toolbar},
    Entry{RemoteFolderSize, "showRemoteFolderSize:", "Get folder size", RemoteMenu},
    Entry{VersionHistory, "showVersionHistory:", "Show Version History", RemoteMenu},
    Entry{Rename, "onRename:", "Rename", RemoteMenu},
    Entry{Share, "onShare:", "Share", RemoteMenu},
    Entry{SearchRemoteFolder, "searchSelectedRemoteFolder:", "Search", RemoteMenu},
    Entry{RefreshRemoteFolder, "refreshSelectedRemoteFolder:", "Refresh", RemoteMenu},
    Entry{DeleteRemote, "deleteRemoteFolder:", "Delete", RemoteMenu},
    // Search and View Trash have one identifier: the search tells them apart.
    Entry{ViewTrash, "searchSelectedRemoteFolder:", "View Trash", RemoteMenu},
    Entry{LocalFolderSize, "showFolderSize:", "Get Folder Size", LocalMenu},
    Entry{ExcludeSelected, "excludeSelected:", "Exclude files/folders", LocalMenu},
    Entry{BackupSetFolderSize, "showBackupSetFolderSize:", "Get Folder Size", BackupSetMenu},
    Entry{RemoveFromBackupSet, "deleteBackupSet:", "Delete", BackupSetMenu},
    Entry{OpenSessionLogs, "openSelectedSessionLogs:", "View", SessionLogMenu},
    Entry{DeleteSessionLogs, "deleteSelectedSessionLogs:", "Delete", SessionLogMenu},
};

// entry() indexes the table by the command: each row sits at its command's place, and the last
// command has the last row, so a command added without its row does not build.
constexpr bool inOrder() {
  // Two rows swapped, or a row missing in the middle, leave a row whose command's number differs
  // from its index, and the build stops.
  for (std::size_t i = 0; i < kEntries.size(); ++i)
    if (static_cast<std::size_t>(kEntries[i].command) != i) return false;
  return true;
}
static_assert(inOrder(), "the registry's rows follow the enumeration");
// DeleteSessionLogs is number 32, so the table needs 33 rows. A command appended after it must be
// named here in its place, or this check would not cover it.
static_assert(static_cast<std::size_t>(DeleteSessionLogs) + 1 == kEntries.size(), "every command has its row");

constexpr const char* kCommandProperty = "command";

}  // namespace

std::span<const Entry> all() { return kEntries; }

// The index has no range check, so the value must be one of the enumerators.
const Entry& entry(Command command) { return kEntries[static_cast<std::size_t>(command)]; }

QAction* addItem(QMenu* menu, Command command, const Handler& handler) {
  const Entry& e = entry(command);
  QAction* item = menu->addAction(localizedString(QString::fromUtf8(e.title)));
  item->setObjectName(QString::fromLatin1(e.identifier));
  if (e.shortcut != QKeySequence::UnknownKey) item->setShortcut(e.shortcut);
  item->setProperty(kCommandProperty, static_cast<int>(command));
  // The menu is the connection's context, so the connection ends with the menu. The handler is
  // copied into it, so the caller's own may go; an empty one makes the item do nothing.
  QObject::connect(item, &QAction::triggered, menu, [handler, command] {
    if (handler) handler(command);
  });
  return item;
}

std::optional<Command> commandOf(const QAction* item) {
  if (!item) return std::nullopt;
  const QVariant value = item->property(kCommandProperty);
  // An unset property gives an invalid QVariant. Testing that, not the number, keeps Preferences,
  // whose number is 0, apart from no command.
  if (!value.isValid()) return std::nullopt;
  return static_cast<Command>(value.toInt());
}

void adopt(QAction* item) {
  // Toolbar rows have an empty identifier, so an unnamed item would match the first of them,
  // ManageSchedules. An item that already has a command keeps it.
  if (!item || commandOf(item) || item->objectName().isEmpty()) return;
  const QString name = item->objectName();
  // The first matching row wins: "searchSelectedRemoteFolder:" gives SearchRemoteFolder, not
  // ViewTrash, which has the same identifier further down.
  for (const Entry& e : kEntries)
    if (name == QLatin1String(e.identifier)) {
      item->setProperty(kCommandProperty, static_cast<int>(e.command));
      return;
    }
}

}  // namespace commands
