/*
 * Implements the power-off and suspend requests by passing logind's method names to
 * platform::logindPowerRequest(), whose result and error text go back to the caller unchanged.
 */
#include "daemon/reports/PowerActions.h"

#include "platform/PowerManagement.h"

namespace reports {
namespace {

class LogindPowerActions : public PowerActions {
 public:
  bool powerOff(QString* error) override { return platform::logindPowerRequest(QStringLiteral("PowerOff"), error); }
  bool suspend(QString* error) override { return platform::logindPowerRequest(QStringLiteral("Suspend"), error); }
};

}  // namespace

std::shared_ptr<PowerActions> logindPowerActions() { return std::make_shared<LogindPowerActions>(); }

}  // namespace reports
