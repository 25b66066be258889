#pragma once
// The monitor's status item: a tray icon (a StatusNotifierItem on today's desktops, its menu
// exported over D-Bus) that shows the controller's image, tooltip and brand menu.
#include <QObject>

class QSystemTrayIcon;
class VudizuvMonitorController;

class VudizuvMonitorStatusItem : public QObject {
  Q_OBJECT
 public:
  explicit VudizuvMonitorStatusItem(VudizuvMonitorController* controller, QObject* parent = nullptr);
  QSystemTrayIcon* trayIcon() const { return tray_; }

 private:
  void refresh();

  VudizuvMonitorController* controller_;
  QSystemTrayIcon* tray_;
};
