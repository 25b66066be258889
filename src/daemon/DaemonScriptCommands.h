#pragma once
// The daemon's object on the D-Bus session bus (common/DaemonCommands.h): its two methods hand
// the script commands to the controller. Registering owns the bus name, the single-instance
// guard.
#include <QObject>

class VudizuvDaemonController;

class DaemonScriptCommands : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "test.vudizuv.Daemon")
 public:
  enum class Registration { Registered, NameTaken, NoBus };

  explicit DaemonScriptCommands(VudizuvDaemonController* controller, QObject* parent = nullptr);
  ~DaemonScriptCommands() override;

  // Offers the object and takes the bus name. NameTaken: another daemon of this state folder
  // runs. NoBus: there is no session bus to offer it on.
  Registration registerOnSessionBus();

 public Q_SLOTS:
  void CancelBackup();
  void ShowProgress();

 private:
  VudizuvDaemonController* controller_;
  bool registered_ = false;
};
