#pragma once
// Powering off and suspending the computer after a scheduled job: requests to logind on the
// system bus (never a shell command). Tests install a recording double.
#include <QString>

#include <memory>

namespace reports {

class PowerActions {
 public:
  virtual ~PowerActions() = default;
  // False when the request could not be made (the reason traced by the caller).
  virtual bool powerOff(QString* error) = 0;
  virtual bool suspend(QString* error) = 0;
};

// logind's Manager.PowerOff and Manager.Suspend, not interactive.
std::shared_ptr<PowerActions> logindPowerActions();

}  // namespace reports
