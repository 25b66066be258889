#include "app/window/MainToolbar.h"

#include "common/text/KVLocalizedString.h"
#include "widgets/Artwork.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

namespace maintoolbar {
namespace {

constexpr int kStripWidth = 664;
constexpr int kStripHeight = 66;
constexpr int kLogoWidth = 130;
constexpr int kLogoHeight = 50;

struct Button {
  const char* name;    // object name
  const char* title;   // tool tip and text
  const char* action;  // command
  const char* image;
};

QToolButton* addButton(QWidget* strip, const Button& b, const Command& command) {
  auto* button = new QToolButton(strip);
  button->setObjectName(QString::fromLatin1(b.name));
  const QString title = KVLocalizedString(QString::fromLatin1(b.title));
  button->setText(title);
  button->setToolTip(title);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const QString image = QString::fromLatin1(b.image);
  button->setProperty(kImageProperty, image);
  button->setIcon(QIcon(widgets::artwork(image)));
  button->setIconSize(QSize(32, 32));
  const QString action = QString::fromLatin1(b.action);
  QObject::connect(button, &QToolButton::clicked, strip, [command, action] { if (command) command(action); });
  strip->layout()->addWidget(button);
  return button;
}

QWidget* buttonStrip(QWidget* parent, const Account& account, const Command& command) {
  const Strip kind = stripFor(account);
  auto* strip = new QWidget(parent);
  strip->setObjectName(stripName(kind));
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(4, 2, 4, 2);
  const Button leading[] = {{"backupItem", "Backup", "onBackup:", "toolbar_backup"},
                            {"restoreItem", "Restore", "onRestore:", "toolbar_restore"},
                            {"preferenceItem", "Preferences", "orderFrontPrefsPanel:", "toolbar_preferences"},
                            {"schedulerItem", "Scheduler", "onSchedulerButtonClick:", "toolbar_scheduler"},
                            {"syncItem", "Sync", "onSync:", "toolbar_sync"}};
  for (const Button& b : leading) addButton(strip, b, command);
  const char* snapshotImage = account.snapshotsShown ? "snapshot_enabled" : "snapshot";
  if (kind == Strip::Full)
    addButton(strip, {"snapShotItem", "Snapshots", "onSnapshot:", snapshotImage}, command);
  else if (kind == Strip::WithoutMultipleMac)
    addButton(strip, {"snapShotItemForToolbarWithoutMultipleMac", "Snapshots", "onSnapshot:", snapshotImage}, command);
  if (kind == Strip::Full)
    addButton(strip,
              {"multiplePCItem", "Multiple Computers", "configureMultipleMac:",
               account.multipleMacOn ? "kv_multiplePC_select" : "kv_multiplePC"},
              command);
  addButton(strip, {"logItem", "Session Log", "onShowLog:", "toolbar_log"}, command);
  layout->addStretch(1);
  strip->setMinimumSize(kStripWidth, kStripHeight);
  strip->setMaximumSize(kStripWidth, kStripHeight);
  return strip;
}

QWidget* logo(QWidget* parent, const Command& command) {
  auto* button = new QToolButton(parent);
  button->setObjectName(kLogoItem);
  const QString image = isVudizuvApplication() ? QStringLiteral("vudizuv") : QStringLiteral("derivud");
  button->setProperty(kImageProperty, image);
  button->setIcon(QIcon(widgets::artwork(image)));
  button->setIconSize(QSize(kLogoWidth, kLogoHeight));
  button->setAutoRaise(true);
  button->setMinimumSize(kLogoWidth, kLogoHeight);
  button->setMaximumSize(kLogoWidth, kLogoHeight);
  QObject::connect(button, &QToolButton::clicked, button, [command] {
    if (command) command(QStringLiteral("showWebsite:"));
  });
  return button;
}

}  // namespace

QString stripName(Strip strip) {
  switch (strip) {
    case Strip::WithoutMultipleMac: return QStringLiteral("toolbarWithoutMultipleMacView");
    case Strip::WithoutSnapshots: return QStringLiteral("toolbarWithoutSnapshotsView");
    case Strip::Full: break;
  }
  return QStringLiteral("toolbarView");
}

Strip stripFor(const Account& account) {
  if (account.isTav) return Strip::WithoutSnapshots;
  if (account.isNew) return Strip::WithoutMultipleMac;
  return Strip::Full;
}

QStringList defaultItemIdentifiers() { return {kButtonStripItem, kFlexibleSpaceItem, kLogoItem}; }

QStringList allowedItemIdentifiers(bool newAccount) {
  QStringList items = {QStringLiteral("PrintItem"),      QStringLiteral("CustomizeToolbarItem"),
                       kFlexibleSpaceItem,               QStringLiteral("SpaceItem"),
                       QStringLiteral("SeparatorItem"),  kButtonStripItem,
                       QStringLiteral("PreferenceItem"), QStringLiteral("SchedulerItem"),
                       QStringLiteral("SyncItem"),       QStringLiteral("SnapshotItem")};
  if (!newAccount) items << QStringLiteral("MultiplePCItem");
  items << QStringLiteral("LogItem") << kLogoItem;
  return items;
}

QToolBar* setupToolbar(QMainWindow* window, const Account& account, const Command& command) {
  for (QToolBar* old : window->findChildren<QToolBar*>(kIdentifier)) {
    // Out of the window at once; deleted later, as one of its buttons may have asked for this.
    window->removeToolBar(old);
    old->setParent(nullptr);
    old->deleteLater();
  }
  auto* toolbar = new QToolBar(window);
  toolbar->setObjectName(kIdentifier);
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setMovable(false);
  toolbar->setProperty("allowedItemIdentifiers", allowedItemIdentifiers(account.isNew));
  for (const QString& identifier : defaultItemIdentifiers()) {
    QWidget* item = nullptr;
    if (identifier == kButtonStripItem) {
      item = buttonStrip(toolbar, account, command);
    } else if (identifier == kLogoItem) {
      item = logo(toolbar, command);
    } else {
      item = new QWidget(toolbar);
      item->setObjectName(identifier);
      item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    toolbar->addWidget(item)->setObjectName(identifier);
  }
  window->addToolBar(toolbar);
  return toolbar;
}

}  // namespace maintoolbar
