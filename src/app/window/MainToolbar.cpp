/*
 * Builds the main window's toolbar from scratch for a given account. setupToolbar discards the
 * earlier toolbar and walks the default identifiers, making the button strip, a stretching blank
 * and the logo. stripFor chooses the strip's kind, which decides the buttons buttonStrip adds and
 * the strip's object name. No state is kept here: a change in the account or in a button's image
 * shows only after setupToolbar is called again. Clicks leave through the handler as commands.
 */
#include "app/window/MainToolbar.h"

#include "common/text/KVLocalizedString.h"
#include "widgets/Artwork.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace maintoolbar {
namespace {

constexpr int kStripWidth = 664;
constexpr int kStripHeight = 66;
constexpr int kLogoWidth = 130;
constexpr int kLogoHeight = 50;

using commands::Command;

struct Button {
  const char* name;   // object name
  // Also the key handed to localizedString, so changing the wording here changes which translation
  // is found.
  const char* title;  // tool tip and text
  Command command;
  const char* image;
};

QToolButton* addButton(QWidget* strip, const Button& b, const commands::Handler& handler) {
  auto* button = new QToolButton(strip);
  button->setObjectName(QString::fromLatin1(b.name));
  const QString title = localizedString(QString::fromLatin1(b.title));
  button->setText(title);
  button->setToolTip(title);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const QString image = QString::fromLatin1(b.image);
  button->setProperty(kImageProperty, image);
  button->setIcon(QIcon(widgets::artwork(image)));
  button->setIconSize(QSize(32, 32));
  // The handler is captured by value, so the caller's object need not outlive this call. An empty
  // handler makes the click do nothing.
  QObject::connect(button, &QToolButton::clicked, strip, [handler, command = b.command] {
    if (handler) handler(command);
  });
  strip->layout()->addWidget(button);
  return button;
}

QWidget* buttonStrip(QWidget* parent, const Account& account, const commands::Handler& handler) {
  const Strip kind = stripFor(account);
  auto* strip = new QWidget(parent);
  strip->setObjectName(stripName(kind));
  // Giving the layout its parent here installs it on the strip; addButton relies on
  // strip->layout() and would meet a null pointer if it ran earlier.
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(4, 2, 4, 2);
  const Button leading[] = {{"backupItem", "Backup", Command::Backup, "toolbar_backup"},
                            {"restoreItem", "Restore", Command::Restore, "toolbar_restore"},
                            {"preferenceItem", "Preferences", Command::Preferences, "toolbar_preferences"},
                            {"schedulerItem", "Scheduler", Command::ManageSchedules, "toolbar_scheduler"},
                            {"syncItem", "Sync", Command::Sync, "toolbar_sync"}};
  // These five are on each kind of strip. With the log button the strip without snapshots has six,
  // the one without the multiple-Mac button seven and the full one eight.
  for (const Button& b : leading) addButton(strip, b, handler);
  // The image is fixed when the strip is built, so a switched state needs a new toolbar to show.
  const char* snapshotImage = account.snapshotsShown ? "snapshot_enabled" : "snapshot";
  // The snapshot button's object name differs between the two strips that have it; code looking it
  // up by name must know both.
  if (kind == Strip::Full)
    addButton(strip, {"snapShotItem", "Snapshots", Command::Snapshots, snapshotImage}, handler);
  else if (kind == Strip::WithoutMultipleMac)
    addButton(strip, {"snapShotItemForToolbarWithoutMultipleMac", "Snapshots", Command::Snapshots, snapshotImage},
              handler);
  if (kind == Strip::Full)
    addButton(strip,
              {"multiplePCItem", "Multiple Computers", Command::MultipleComputers,
               account.multipleMacOn ? "kv_multiplePC_select" : "kv_multiplePC"},
              handler);
  addButton(strip, {"logItem", "Session Log", Command::ShowSessionLog, "toolbar_log"}, handler);
  // The stretch takes up spare width, which keeps the buttons together at the left. With a size
  // hint of 700 the strip becomes 700 wide, with 500 it stays at 664.
  layout->addStretch(1);
  // The strip keeps its width unless its buttons need more: a squeezed button cuts its title.
  strip->setFixedSize(std::max(kStripWidth, layout->sizeHint().width()), kStripHeight);
  return strip;
}

QWidget* logo(QWidget* parent, const commands::Handler& handler) {
  auto* button = new QToolButton(parent);
  button->setObjectName(kLogoItem);
  const QString image = isVudizuvApplication() ? QStringLiteral("vudizuv") : QStringLiteral("derivud");
  button->setProperty(kImageProperty, image);
  button->setIcon(QIcon(widgets::artwork(image)));
  button->setIconSize(QSize(kLogoWidth, kLogoHeight));
  button->setAutoRaise(true);
  // Equal minimum and maximum pin the button to the size of its icon, so the toolbar's layout
  // can't stretch or squeeze it.
  button->setMinimumSize(kLogoWidth, kLogoHeight);
  button->setMaximumSize(kLogoWidth, kLogoHeight);
  QObject::connect(button, &QToolButton::clicked, button, [handler] {
    if (handler) handler(Command::Website);
  });
  return button;
}

}  // namespace

// Full leaves the switch and shares the final return, so a value outside the enum also gets a
// name.
QString stripName(Strip strip) {
  switch (strip) {
    case Strip::WithoutMultipleMac:
      return QStringLiteral("toolbarWithoutMultipleMacView");
    case Strip::WithoutSnapshots:
      return QStringLiteral("toolbarWithoutSnapshotsView");
    case Strip::Full:
      break;
  }
  return QStringLiteral("toolbarView");
}

// The order of the tests matters: an account with both isTav and isNew set gets the strip without
// snapshots.
Strip stripFor(const Account& account) {
  if (account.isTav) return Strip::WithoutSnapshots;
  if (account.isNew) return Strip::WithoutMultipleMac;
  return Strip::Full;
}

// Order is position: the blank between the two stretches and pushes the logo to the far end.
QStringList defaultItemIdentifiers() { return {kButtonStripItem, kFlexibleSpaceItem, kLogoItem}; }

// Depends on newness alone, not on the strip: an account with isTav set still has "SnapshotItem"
// in its list.
QStringList allowedItemIdentifiers(bool newAccount) {
  QStringList items = {
      QStringLiteral("PrintItem"),      QStringLiteral("CustomizeToolbarItem"), kFlexibleSpaceItem,
      QStringLiteral("SpaceItem"),      QStringLiteral("SeparatorItem"),        kButtonStripItem,
      QStringLiteral("PreferenceItem"), QStringLiteral("SchedulerItem"),        QStringLiteral("SyncItem"),
      QStringLiteral("SnapshotItem")};
  if (!newAccount) items << QStringLiteral("MultiplePCItem");
  items << QStringLiteral("LogItem") << kLogoItem;
  return items;
}

QToolBar* setupToolbar(QMainWindow* window, const Account& account, const commands::Handler& handler) {
  // Only toolbars named kIdentifier are replaced; others in the window stay.
  for (QToolBar* old : window->findChildren<QToolBar*>(kIdentifier)) {
    // Out of the window at once; deleted later, as one of its buttons may have asked for this.
    window->removeToolBar(old);
    // Without a parent the old toolbar can't be found again by the search above if another set-up
    // comes before the deferred deletion.
    old->setParent(nullptr);
    old->deleteLater();
  }
  auto* toolbar = new QToolBar(window);
  toolbar->setObjectName(kIdentifier);
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setMovable(false);
  // Only recorded as a property; the items built below come from defaultItemIdentifiers.
  toolbar->setProperty("allowedItemIdentifiers", allowedItemIdentifiers(account.isNew));
  for (const QString& identifier : defaultItemIdentifiers()) {
    QWidget* item = nullptr;
    if (identifier == kButtonStripItem) {
      item = buttonStrip(toolbar, account, handler);
    } else if (identifier == kLogoItem) {
      item = logo(toolbar, handler);
    } else {
      item = new QWidget(toolbar);
      item->setObjectName(identifier);
      item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // addWidget gives the toolbar ownership of the widget and returns its action. The action gets
    // the identifier as its name, while the strip's widget keeps the name of its kind.
    toolbar->addWidget(item)->setObjectName(identifier);
  }
  window->addToolBar(toolbar);
  return toolbar;
}

}  // namespace maintoolbar
