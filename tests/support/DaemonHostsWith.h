#pragma once
// The daemon's own hosts with some put in their places, for tests that drive the whole controller
// but answer a few of its parts' questions themselves.
#include "daemon/DaemonHosts.h"
#include "daemon/VudizuvDaemonController.h"

#include <QStringList>

#include <functional>
#include <utility>

namespace vztest {

// A factory of the daemon's hosts, each then handed to `change` (which replaces the ones the test
// answers itself).
inline VudizuvDaemonController::HostsFactory daemonHostsWith(
    std::function<void(VudizuvDaemonController& controller, VudizuvDaemonController::Hosts& hosts)> change) {
  return [change = std::move(change)](VudizuvDaemonController& controller) {
    VudizuvDaemonController::Hosts hosts = daemonHosts(controller);
    change(controller, hosts);
    return hosts;
  };
}

// The daemon's scheduler host whose account-details look-up finds nothing (the servers the job
// was stored with stay), noting the logins it was asked for.
class NoLookUpSchedulerHost : public DaemonSchedulerHost {
 public:
  NoLookUpSchedulerHost(VudizuvDaemonController& controller, QStringList* asked = nullptr)
      : DaemonSchedulerHost(controller), asked_(asked) {}
  bool lookUpAccount(const QString& login, const QString&, ScheduledJob&) override {
    if (asked_) *asked_ << login;
    return false;
  }

 private:
  QStringList* asked_;
};

// The daemon's hosts with a NoLookUpSchedulerHost.
inline VudizuvDaemonController::HostsFactory hostsWithoutLookUp(QStringList* asked = nullptr) {
  return daemonHostsWith([asked](VudizuvDaemonController& controller, VudizuvDaemonController::Hosts& hosts) {
    hosts.scheduler = std::make_unique<NoLookUpSchedulerHost>(controller, asked);
  });
}

}  // namespace vztest
