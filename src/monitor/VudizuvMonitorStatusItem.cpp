#include "monitor/VudizuvMonitorStatusItem.h"

#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "monitor/VudizuvMonitorController.h"
#include "platform/DesktopNotifications.h"
#include "widgets/Artwork.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace {

// The image by its name among the bundle's artwork; a plain disc when the artwork lacks it, so
// the item never disappears from the tray.
QIcon statusIcon(const QString& name) {
  const QPixmap pixmap = widgets::artwork(name);
  if (!pixmap.isNull()) return QIcon(pixmap);
  QPixmap disc(22, 22);
  disc.fill(Qt::transparent);
  QPainter painter(&disc);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(name.contains(QLatin1String("Upgrade")) ? QColor(200, 60, 40)
                   : name.contains(QLatin1String("Pause")) ? QColor(150, 150, 150)
                                                           : QColor(40, 110, 200));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(2, 2, 18, 18));
  return QIcon(disc);
}

// Where the menu goes: beside the icon, never over it, as a panel places its menus. Opened at the
// pointer, as the tray icon opens it, the menu would cover the icon (at the top of the screen its
// first item, Open, lies where the icon is), and the next click on the icon would choose that
// item. Below the icon in the screen's upper half, above it in the lower half; its edge in line
// with the icon's right edge in the right half, with its left edge in the left half.
QPoint besideIcon(const QRect& icon, QSize menu, const QRect& screen) {
  const bool below = icon.center().y() < screen.center().y();
  const bool rightAligned = icon.center().x() >= screen.center().x();
  int x = rightAligned ? icon.right() + 1 - menu.width() : icon.left();
  int y = below ? icon.bottom() + 1 : icon.top() - menu.height();
  x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - menu.width()));
  y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - menu.height()));
  return {x, y};
}

QString monitorName() {
  return isVudizuvApplication() ? QStringLiteral("Vudizuv Monitor") : QStringLiteral("Derivud Monitor");
}

}  // namespace

VudizuvMonitorStatusItem::VudizuvMonitorStatusItem(VudizuvMonitorController* controller, QObject* parent)
    : QObject(parent), controller_(controller), tray_(new QSystemTrayIcon(this)), trayCheck_(new QTimer(this)) {
  tray_->setContextMenu(controller_->statusMenu());
  // A click of the first button opens the menu too, as a status item does; tray hosts that give
  // only the second button the context menu would otherwise leave a left click with nothing. The
  // second button's menu, opened at the pointer by the tray icon itself, moves beside the icon. The
  // second press of quick clicks comes as a double click: it opens the menu as a single one does.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    QMenu* menu = controller_->statusMenu();
    if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::DoubleClick && !menu->isVisible())) {
      menu->popup(menuPosition());
    } else if (reason == QSystemTrayIcon::Context && menu->isVisible()) {
      menu->move(menuPosition());
    }
  });
  connect(controller_, &VudizuvMonitorController::statusItemChanged, this, &VudizuvMonitorStatusItem::refresh);
  refresh();
  tray_->show();
  // The first look comes after the grace time, later ones at the same pace.
  connect(trayCheck_, &QTimer::timeout, this, &VudizuvMonitorStatusItem::checkStatusArea);
  trayCheck_->start(kTrayGraceMs);
}

void VudizuvMonitorStatusItem::checkStatusArea() {
  // One look that finds no status area may be an answer that came too late on a busy desktop: the
  // area counts as missing only when two looks in a row find none. (Taken as gone and back, the
  // item would be shown anew, and the user told of a status area that was there all along.)
  missedLooks_ = QSystemTrayIcon::isSystemTrayAvailable() ? 0 : missedLooks_ + 1;
  const bool available = missedLooks_ < 2;
  if (available && !wasAvailable_) {
    KVLogger::logMonitorTrace(QStringLiteral("A status area appeared: the monitor's item is shown there"));
    tray_->hide();
    tray_->show();
  }
  wasAvailable_ = available;
  if (available || toldNoStatusArea_) return;
  toldNoStatusArea_ = true;
  const QString text =
      QStringLiteral("This desktop has no status area (system tray), so the %1 icon and its menu cannot be "
                     "shown. Scheduled and continuous backups go on; open %2 to see them and to back up now.")
          .arg(monitorName(), localizedString(QStringLiteral("ApplicationExecName")));
  KVLogger::logMonitorTrace(text);
  notifier_ = new platform::DesktopNotifier(this);
  platform::DesktopNotification notification;
  notification.appName = monitorName();
  notification.summary = monitorName();
  notification.body = text;
  notifier_->notify(notification, {}, [](const QString& reason) {
    KVLogger::logMonitorTrace(QStringLiteral("No notification server answered (%1)").arg(reason));
  });
}

QPoint VudizuvMonitorStatusItem::menuPosition() const {
  QMenu* menu = controller_->statusMenu();
  // A status-notifier host does not say where the icon is: the pointer stands for it.
  QRect icon = tray_->geometry();
  if (icon.isEmpty()) icon = QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::screenAt(icon.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return icon.bottomLeft();
  return besideIcon(icon, menu->sizeHint(), screen->geometry());
}

void VudizuvMonitorStatusItem::refresh() {
  tray_->setIcon(statusIcon(controller_->statusImage()));
  tray_->setToolTip(controller_->toolTip());
}
