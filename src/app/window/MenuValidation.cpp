#include "app/window/MenuValidation.h"

namespace menuvalidation {
namespace {

bool is(const Item& item, const char* action) { return item.action == QLatin1String(action); }

bool isRemoteCommand(const Item& item) {
  static const QStringList commands = {
      QStringLiteral("showRemoteFolderSize:"),       QStringLiteral("showVersionHistory:"),
      QStringLiteral("onRename:"),                   QStringLiteral("onShare:"),
      QStringLiteral("searchSelectedRemoteFolder:"), QStringLiteral("refreshSelectedRemoteFolder:"),
      QStringLiteral("deleteRemoteFolder:")};
  return commands.contains(item.action);
}

Decision localViewItem(const Item& item, const State& s) {
  if (is(item, "showFolderSize:")) {
    if (!s.localNode) return {false, {}};
    const Node& node = *s.localNode;
    if (node.isLeaf) return {node.path.endsWith(QLatin1String(".app")), {}};
    return {!s.mountedVolumes.contains(node.path), {}};
  }
  if (is(item, "excludeSelected:"))
    return {s.localNode.has_value(), excludeTitle(s.localNode && s.localNode->isExcluded)};
  return {true, {}};
}

Decision remoteViewItem(const Item& item, const State& s) {
  if (!s.remoteNode) return {false, {}};
  const Node& node = *s.remoteNode;
  if (item.title == QLatin1String("Delete"))
    return {!node.path.contains(QLatin1String("BackUp_nightly.")) && !s.mainWindowSheetOpen, {}};
  if (is(item, "showVersionHistory:") || item.title == QLatin1String("Show Version History")) {
    if (s.isSearch || node.version == QLatin1String("1")) return {false, {}};
    return {node.isLeaf, {}};
  }
  if (item.title == QLatin1String("Share")) return {node.path != QLatin1String("/Encrypted_Data"), {}};
  if (is(item, "onRename:")) return {true, {}};
  return {!node.isLeaf && !s.isBackupRunning && !s.isRestore, {}};
}

Decision backupSetItem(const Item& item, const State& s) {
  if (s.backupSetSelectionCount == 0) return {false, {}};
  if (is(item, "showBackupSetFolderSize:")) return {s.backupSetRowIsFolder && s.backupSetSelectionCount <= 1, {}};
  if (is(item, "deleteBackupSet:")) return {!s.isBackupRunning && !s.isRestore, {}};
  return {true, {}};
}

Decision mainMenuItem(const Item& item, const State& s) {
  if (!s.didUserLogin) return {signedOutTitles().contains(item.title), {}};
  if (s.loginWindowVisible) return {false, {}};
  if (s.isJobsInProgress || s.schedulesSheetOpen) return {signedInBusyTitles().contains(item.title), {}};
  return {signedInIdleTitles().contains(item.title), {}};
}

}  // namespace

const QStringList& allTitles() {
  static const QStringList titles = {
      QStringLiteral("Connect"),     QStringLiteral("Preferences…"),         QStringLiteral("Disconnect"),
      QStringLiteral("Backup"),      QStringLiteral("Restore"),               QStringLiteral("Session Log"),
      QStringLiteral("Interactive Log"), QStringLiteral("Scheduled Backup Log"), QStringLiteral("Diviviz era Zid Help"),
      QStringLiteral("Send Error Report"), QStringLiteral("Website")};
  return titles;
}

const QStringList& signedOutTitles() {
  static const QStringList titles = {QStringLiteral("Connect"), QStringLiteral("Diviviz era Zid Help")};
  return titles;
}

const QStringList& signedInIdleTitles() {
  static const QStringList titles = [] {
    QStringList all = allTitles();
    all.removeAll(QStringLiteral("Connect"));
    return all;
  }();
  return titles;
}

const QStringList& signedInBusyTitles() {
  static const QStringList titles = {
      QStringLiteral("Preferences…"),         QStringLiteral("Disconnect"),        QStringLiteral("Session Log"),
      QStringLiteral("Interactive Log"),      QStringLiteral("Scheduled Backup Log"), QStringLiteral("Diviviz era Zid Help"),
      QStringLiteral("Send Error Report"),    QStringLiteral("Website")};
  return titles;
}

QString excludeTitle(bool excluded) {
  return excluded ? QStringLiteral("Include files/folders") : QStringLiteral("Exclude files/folders");
}

Decision validateMenuItem(const Item& item, const State& s) {
  if (s.isJobsInProgress && isRemoteCommand(item)) return {false, {}};
  if (is(item, "deleteSelections:")) return {s.localSelectionCount > 0, {}};
  // The running backup or restore is cancelled as with the progress window's Cancel.
  if (is(item, "CancelBackupProcess:")) return {s.didUserLogin && (s.isBackupRunning || s.isRestore), {}};
  if (is(item, "onDisconnect:")) {
    if (s.isDeletionInProgress || s.isSync || s.isSearch) return {false, {}};
    return {s.didUserLogin, {}};
  }
  switch (item.menu) {
    case Menu::LocalView: return localViewItem(item, s);
    case Menu::RemoteView: return remoteViewItem(item, s);
    case Menu::BackupSetTable: return backupSetItem(item, s);
    default: break;
  }
  if (item.menu == Menu::Main && allTitles().contains(item.title)) return mainMenuItem(item, s);
  if (item.menu == Menu::SessionLogTable) return {s.sessionLogRowSelected, {}};
  return {true, {}};
}

}  // namespace menuvalidation
