#pragma once
// A quit request (SIGTERM, SIGINT or SIGHUP) ends the running application's event loops, so the
// program ends through its normal exit path (flushing logs, removing key files). It is not a
// request a window may refuse: a question on screen ends unanswered.
#include <functional>

namespace platform {

// Call once, after the application object exists.
void quitOnTerminationSignals();

// What a termination signal does instead of ending the event loops at once: a program that saves
// its state on quit installs its own quit, which must end the event loops itself. An empty
// action restores the default.
void setTerminationAction(std::function<void()> action);

}  // namespace platform
