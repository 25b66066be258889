#pragma once
// The daemon's object on the D-Bus session bus (common/DaemonCommands.h): its two methods hand
// the script commands to the controller. Registering owns the bus name, the single-instance
// guard. A second daemon that has a display hands it over through TakeDisplay.
#include <QObject>
#include <QVariantMap>

class DisplayHandover;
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

  // Where TakeDisplay goes; without it no display is taken.
  void setDisplayHandover(DisplayHandover* handover) { handover_ = handover; }

 public Q_SLOTS:
  void CancelBackup();  // NOLINT(readability-identifier-naming): the name of a D-Bus method
  void ShowProgress();  // NOLINT(readability-identifier-naming): the name of a D-Bus method
  // A second daemon's display variables; true when this daemon had no display and takes it.
  // NOLINTNEXTLINE(readability-identifier-naming): the name of a D-Bus method
  bool TakeDisplay(const QVariantMap& environment);

 private:
  VudizuvDaemonController* controller_;
  DisplayHandover* handover_ = nullptr;
  bool registered_ = false;
};
