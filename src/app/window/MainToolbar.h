#pragma once
// The main window's toolbar ("Vudizuv  Toolbar Identifier", two blanks): icons only, with the
// button strip ("ToolBarSet"), a flexible space and the logo ("VudizuvLogoItem") as its default
// items. The strip follows the account: storage-service accounts get the strip without the
// snapshot button, new classic accounts the strip without the multiple-Mac button, older classic
// accounts the full strip. The snapshot and multiple-Mac buttons show their state in their image.
#include "app/window/Commands.h"

#include <QString>
#include <QStringList>

class QMainWindow;
class QToolBar;

namespace maintoolbar {

inline const QString kIdentifier = QStringLiteral("Vudizuv  Toolbar Identifier");
inline const QString kButtonStripItem = QStringLiteral("ToolBarSet");
inline const QString kLogoItem = QStringLiteral("VudizuvLogoItem");
inline const QString kFlexibleSpaceItem = QStringLiteral("FlexibleSpaceItem");
// The property of each toolbar item's widget and each strip button that names its image.
inline constexpr const char* kImageProperty = "imageName";

enum class Strip { Full, WithoutMultipleMac, WithoutSnapshots };

struct Account {
  bool isTav = false;
  bool isNew = false;
  bool snapshotsShown = false;  // the user default "ShowSnapshotsKey " (trailing blank)
  bool multipleMacOn = false;
};

// Object names of the three strips.
QString stripName(Strip strip);
Strip stripFor(const Account& account);
QStringList defaultItemIdentifiers();
// The identifiers a user may place, in order; "MultiplePCItem" only for accounts that are not new.
QStringList allowedItemIdentifiers(bool newAccount);

// Replaces the window's toolbar by a new one for `account`; its buttons and its logo run their
// commands through `handler`.
QToolBar* setupToolbar(QMainWindow* window, const Account& account, const commands::Handler& handler);

}  // namespace maintoolbar
