#include "app/window/AccountMenus.h"

#include "common/text/KVLocalizedString.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace accountmenus {
namespace {

const QString kBandwidthTest = QStringLiteral("Bandwidth Test");

QAction* addItem(QMenu* menu, const QString& title, const QString& action,
                 const ActionHandler& handler) {
  QAction* item = menu->addAction(KVLocalizedString(title));
  item->setObjectName(action);
  QObject::connect(item, &QAction::triggered, menu,
                   [handler, action, title] { if (handler) handler(action, title); });
  return item;
}

}  // namespace

void updateMainMenu(QMenuBar* menuBar, bool isTavUser, const ActionHandler& handler,
                    const MenuValidator& validator) {
  if (!menuBar) return;
  const QList<QAction*> items = menuBar->actions();
  const bool present = items.size() > 2 && items[2]->text() == kBandwidthTest;
  if (isTavUser && !present) {
    auto* submenu = new QMenu(kBandwidthTest, menuBar);
    addItem(submenu, QStringLiteral("Upload Speed"), QStringLiteral("getUploadTransferRate:"), handler);
    addItem(submenu, QStringLiteral("Download Speed"), QStringLiteral("getDownloadTransferRate:"), handler);
    if (validator)
      QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, validator] {
        for (QAction* item : submenu->actions()) item->setEnabled(validator(item->objectName()));
      });
    QAction* before = items.size() > 2 ? items[2] : nullptr;
    QAction* item = submenu->menuAction();
    item->setEnabled(true);
    if (before) menuBar->insertAction(before, item);
    else menuBar->addAction(item);
  } else if (!isTavUser && present) {
    QAction* item = items[2];
    menuBar->removeAction(item);
    if (item->menu()) item->menu()->deleteLater();
  }
}

QMenu* remoteMenu(bool isTavUser, bool firstBrand, const ActionHandler& handler, QWidget* parent) {
  auto* menu = new QMenu(parent);
  addItem(menu, QStringLiteral("Get folder size"), QStringLiteral("showRemoteFolderSize:"), handler);
  menu->addSeparator();
  if (isTavUser) {
    addItem(menu, QStringLiteral("Show Version History"), QStringLiteral("showVersionHistory:"), handler);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Rename"), QStringLiteral("onRename:"), handler);
    addItem(menu, QStringLiteral("Share"), QStringLiteral("onShare:"), handler);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Search"), QStringLiteral("searchSelectedRemoteFolder:"), handler);
    addItem(menu, QStringLiteral("Refresh"), QStringLiteral("refreshSelectedRemoteFolder:"), handler);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Delete"), QStringLiteral("deleteRemoteFolder:"), handler);
    addItem(menu, QStringLiteral("View Trash"), QStringLiteral("searchSelectedRemoteFolder:"), handler);
  } else {
    if (!firstBrand) addItem(menu, QStringLiteral("Share"), QStringLiteral("onShare:"), handler);
    addItem(menu, QStringLiteral("Refresh"), QStringLiteral("refreshSelectedRemoteFolder:"), handler);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Delete"), QStringLiteral("deleteRemoteFolder:"), handler);
  }
  return menu;
}

QStringList itemTitles(const QMenu* menu) {
  QStringList titles;
  if (!menu) return titles;
  for (const QAction* item : menu->actions())
    titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
  return titles;
}

}  // namespace accountmenus
