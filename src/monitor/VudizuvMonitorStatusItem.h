#pragma once
// The monitor's status item: a tray icon (a StatusNotifierItem on today's desktops, its menu
// exported over D-Bus) that shows the controller's image, tooltip and brand menu.
//
// A desktop without a status area (no tray and no status-notifier host) cannot show the item.
// The monitor then says so once (two looks in a row found none), as a desktop notification and a
// trace line, and goes on with its work; when a status area appears later (a panel started after
// the monitor) the item is shown there.
#include <QObject>
#include <QPoint>

class QSystemTrayIcon;
class QTimer;
class VudizuvMonitorController;
namespace platform {
class DesktopNotifier;
}

class VudizuvMonitorStatusItem : public QObject {
  Q_OBJECT
 public:
  // How long a status area may take to appear (a panel starting with the session) before the
  // monitor first looks for one, and how often it looks again.
  static constexpr int kTrayGraceMs = 5000;

  explicit VudizuvMonitorStatusItem(VudizuvMonitorController* controller, QObject* parent = nullptr);
  QSystemTrayIcon* trayIcon() const { return tray_; }
  // True once the user was told that the desktop has no status area.
  bool toldNoStatusArea() const { return toldNoStatusArea_; }

 private:
  void refresh();
  void checkStatusArea();
  // Where the menu opens: beside the icon (the pointer where the icon's place is not known).
  QPoint menuPosition() const;

  VudizuvMonitorController* controller_;
  QSystemTrayIcon* tray_;
  QTimer* trayCheck_;
  platform::DesktopNotifier* notifier_ = nullptr;
  bool toldNoStatusArea_ = false;
  bool wasAvailable_ = true;
  int missedLooks_ = 0;  // looks in a row that found no status area
};
