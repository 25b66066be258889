#pragma once
// The main application's SSL tunnel for classic accounts: the brand's accept port ("SSLPort"),
// the account's transfer server and the user's proxy settings, with the tunnel's own
// configuration, pid and log files (application files 37 and 38). Installed as the controller's
// session::Tunnel.
#include "app/session/SessionServices.h"
#include "common/network/StunnelTunnel.h"

#include <memory>

namespace session {
class Session;
}  // namespace session

class LoginTunnel : public session::Tunnel {
 public:
  LoginTunnel() = default;

  // (Re)starts the tunnel for the signed-in account; a failure is traced and leaves the caller's
  // transfer to fail on its connection.
  void launchStunnel() override;
  // Ends the tunnel this program started (see tunnel::StunnelTunnel::stop).
  void cleanExecutables() override;

 private:
  tunnel::StunnelTunnel& tunnelFor(const session::Session& controller);

  std::unique_ptr<tunnel::StunnelTunnel> tunnel_;
};
