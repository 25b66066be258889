/*
 * Adds or removes one submenu of the menu bar and builds a context menu, each according to the
 * account flag it is given. Items come from commands::addItem, so each carries its command and
 * calls the given handler. No state is kept here: whether the submenu is present is read from the
 * bar's third item on each call.
 */
#include "app/window/AccountMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace accountmenus {
namespace {

using commands::Command;

const QString kBandwidthTest = QStringLiteral("Bandwidth Test");

}  // namespace

void updateMainMenu(QMenuBar* menuBar, bool isTavUser, const commands::Handler& handler,
                    const MenuValidator& validator) {
  if (!menuBar) return;
  const QList<QAction*> items = menuBar->actions();
  const bool present = items.size() > 2 && items[2]->text() == kBandwidthTest;
  if (isTavUser && !present) {
    auto* submenu = new QMenu(kBandwidthTest, menuBar);
    commands::addItem(submenu, Command::UploadSpeed, handler);
    commands::addItem(submenu, Command::DownloadSpeed, handler);
    if (validator)
      QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, validator] {
        // Runs at each opening, so the items follow the state of that moment; an item without a
        // command keeps its own.
        for (QAction* item : submenu->actions())
          if (const std::optional<Command> command = commands::commandOf(item)) item->setEnabled(validator(*command));
      });
    QAction* before = items.size() > 2 ? items[2] : nullptr;
    QAction* item = submenu->menuAction();
    item->setEnabled(true);
    if (before)
      menuBar->insertAction(before, item);
    else
      menuBar->addAction(item);
  } else if (!isTavUser && present) {
    QAction* item = items[2];
    menuBar->removeAction(item);
    // removeAction only detaches the item; the submenu, a child of the bar, would otherwise stay
    // until the bar goes. Deferring the deletion keeps the menu alive if one of its own items led
    // to this call.
    if (item->menu()) item->menu()->deleteLater();
  }
}

QMenu* remoteMenu(bool isTavUser, bool firstBrand, const commands::Handler& handler, QWidget* parent) {
  auto* menu = new QMenu(parent);
  // The handler can be captured by reference because this lambda ends with the function; addItem's
  // connection keeps its own copy.
  const auto add = [menu, &handler](Command command) { commands::addItem(menu, command, handler); };
  add(Command::RemoteFolderSize);
  menu->addSeparator();
  if (isTavUser) {
    add(Command::VersionHistory);
    menu->addSeparator();
    add(Command::Rename);
    add(Command::Share);
    menu->addSeparator();
    add(Command::SearchRemoteFolder);
    add(Command::RefreshRemoteFolder);
    menu->addSeparator();
    add(Command::DeleteRemote);
    add(Command::ViewTrash);
  } else {
    if (!firstBrand) add(Command::Share);
    add(Command::RefreshRemoteFolder);
    menu->addSeparator();
    add(Command::DeleteRemote);
  }
  return menu;
}

QStringList itemTitles(const QMenu* menu) {
  QStringList titles;
  if (!menu) return titles;
  for (const QAction* item : menu->actions()) titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
  return titles;
}

}  // namespace accountmenus
