#pragma once
// Menus that follow the account type: the main menu's "Bandwidth Test" item (storage-service
// accounts only) and the remote outline's context menu.
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace accountmenus {

// The handler of the menu items; each item calls it with its action name (the selector the
// item stands for, e.g. "showRemoteFolderSize:").
using ActionHandler = std::function<void(const QString& action, const QString& title)>;

// Whether the item of an action is enabled, asked each time its menu opens.
using MenuValidator = std::function<bool(const QString& action)>;

// Storage-service account: inserts at index 2 "Bandwidth Test" with "Upload Speed"
// (getUploadTransferRate:) and "Download Speed" (getDownloadTransferRate:) unless the item at
// index 2 is already that; classic account: removes it from index 2. The items are enabled by
// `validator` when one is given.
void updateMainMenu(QMenuBar* menuBar, bool isTavUser, const ActionHandler& handler,
                    const MenuValidator& validator = {});

// A new context menu for the remote outline, by account type and brand.
QMenu* remoteMenu(bool isTavUser, bool firstBrand, const ActionHandler& handler, QWidget* parent);

// The titles of a menu's items in order, "-" for a separator (for tests and diagnostics).
QStringList itemTitles(const QMenu* menu);

}  // namespace accountmenus
