#pragma once
// A quit request (SIGTERM, SIGINT or SIGHUP) makes the running application's event loop return,
// so the program ends through its normal exit path (flushing logs, removing key files).
namespace platform {

// Call once, after the application object exists.
void quitOnTerminationSignals();

}  // namespace platform
