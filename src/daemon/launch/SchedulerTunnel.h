#pragma once
// The SSL tunnel of a scheduled job of a classic account.
//
// It is apart from the main application's: its own accept port ("DSSLPort": 43721, 43719 under
// the second brand), its own configuration, pid and log files in the scheduler's tunnel folder.
// stunnel checks the transfer server's certificate against the system's authorities and those
// the string table adds, and goes through the user's proxy when one is on.
//
// The configuration holds the proxy password in clear: it is written owner-only and removed as
// soon as stunnel has read it (its port is open) or has ended.
#include "common/network/StunnelTunnel.h"

#include <QString>

#include <memory>

namespace launch {

class SchedulerTunnel {
 public:
  // What the tunnel asks of the daemon.
  class Host {
   public:
    virtual ~Host() = default;
    // Application file `id` (daemon/system/DaemonFileTable.h) for the daemon's console user.
    virtual QString pathForApplicationFile(int id) = 0;
  };

  explicit SchedulerTunnel(Host& host);
  ~SchedulerTunnel();
  SchedulerTunnel(const SchedulerTunnel&) = delete;
  SchedulerTunnel& operator=(const SchedulerTunnel&) = delete;

  // The configuration stunnel is started with, in front of transfer server `server`.
  tunnel::Configuration configuration(const QString& server);
  // Starts stunnel in front of `server`; nothing for a TAV account, whose tool speaks TLS itself.
  // A tunnel that does not start is traced and leaves the transfer to fail on its connection.
  void launch(const QString& server, bool tavAccount);
  // Ends the tunnel this daemon started, if any.
  void stop();
  // Ends the tunnel only when one was ever made (the daemon's end).
  void stopIfMade();

 private:
  tunnel::StunnelTunnel& stunnel();

  Host& host_;
  std::unique_ptr<tunnel::StunnelTunnel> stunnel_;
};

}  // namespace launch
