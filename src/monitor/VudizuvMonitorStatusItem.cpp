#include "monitor/VudizuvMonitorStatusItem.h"

#include "monitor/VudizuvMonitorController.h"
#include "widgets/Artwork.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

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

}  // namespace

VudizuvMonitorStatusItem::VudizuvMonitorStatusItem(VudizuvMonitorController* controller, QObject* parent)
    : QObject(parent), controller_(controller), tray_(new QSystemTrayIcon(this)) {
  tray_->setContextMenu(controller_->statusMenu());
  connect(controller_, &VudizuvMonitorController::statusItemChanged, this, &VudizuvMonitorStatusItem::refresh);
  refresh();
  tray_->show();
}

void VudizuvMonitorStatusItem::refresh() {
  tray_->setIcon(statusIcon(controller_->statusImage()));
  tray_->setToolTip(controller_->toolTip());
}
