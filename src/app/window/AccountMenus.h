#pragma once
// Menus that follow the account type: the main menu's "Bandwidth Test" item (storage-service
// accounts only) and the remote outline's context menu. Their items are commands of the registry.
#include "app/window/Commands.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace accountmenus {

// Whether the item of a command is enabled, asked each time its menu opens.
using MenuValidator = std::function<bool(commands::Command)>;

// Storage-service account: inserts at index 2 "Bandwidth Test" with Upload Speed and Download
// Speed unless the item at index 2 is already that; classic account: removes it from index 2.
// The items are enabled by `validator` when one is given.
void updateMainMenu(QMenuBar* menuBar, bool isTavUser, const commands::Handler& handler,
                    const MenuValidator& validator = {});

// A new context menu for the remote outline, by account type and brand.
QMenu* remoteMenu(bool isTavUser, bool firstBrand, const commands::Handler& handler, QWidget* parent);

// The titles of a menu's items in order, "-" for a separator (for tests and diagnostics).
QStringList itemTitles(const QMenu* menu);

}  // namespace accountmenus
