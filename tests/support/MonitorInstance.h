#pragma once
// The built VudizuvMonitor on an X server of its own (Xvfb), its tray item registered with a
// status-notifier watcher on the test's session bus: the test reads the item's tooltip and menu
// and clicks menu items over D-Bus (with gdbus, as a panel would), and lists the X server's
// windows. Needs the ProgramWorld's session bus.
#include "FakeStatusNotifierWatcher.h"
#include "ProgramProcess.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vztest {

class MonitorInstance {
 public:
  MonitorInstance();
  ~MonitorInstance();

  // False (with a reason in error()) when Xvfb, gdbus or the watcher's name is missing.
  bool available();
  // Starts the X server and the monitor and waits until the monitor's item registered.
  bool start();
  void terminate();
  QString error() const { return error_; }

  QString toolTip();
  // The labels of the menu's items, in order.
  QStringList menuLabels();
  // A click on the item labelled `label`; false when there is no such item.
  bool click(const QString& label);
  // The menu opens, as a panel opens it when the person clicks the icon: the monitor brings its
  // items up to date (the run items follow the run at once, not at the next poll).
  bool openMenu();
  // The names of the X server's windows (a window shown by the monitor is among them).
  QStringList windowNames();

  FakeStatusNotifierWatcher watcher;
  ProgramProcess monitor;

 private:
  QString gdbus(const QStringList& arguments);
  QString menuLayout();
  QString itemService() const;
  QString itemPath() const;
  // Looks up the menu of the newest registered item, unless it is the one already looked up;
  // false when there is no item or it has no menu.
  bool followItem();

  QProcess xServer_;
  QString display_, menuPath_, menuItem_, error_;
};

}  // namespace vztest
