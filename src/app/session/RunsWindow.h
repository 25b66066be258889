#pragma once
// What the interactive runs ask of the main window beyond the session: the sign-in flag, the
// leftover tools and the tunnel, the log-out's database flag, the drag in progress, the snapshot
// item's state, and the program's end. The window folder implements it over its controller, so
// the runs never know the controller.
namespace session {

class RunsWindow {
 public:
  virtual ~RunsWindow() = default;
  // An account has signed in during this program's life.
  virtual bool didUserLogin() const = 0;
  // Stops this program's own transfer (its cancel file says "3") and the leftover tools.
  virtual void killPreviousDerivudIntRsyncExecutables() = 0;
  // The SSL tunnel of a classic account.
  virtual void launchStunnel() = 0;
  // The log-out's request to update the local database, read once (it is cleared).
  virtual bool takeUpdateLdbOnDisconnect() = 0;
  // The drag that dropped items on the remote view ends.
  virtual void endDrag() = 0;
  // A run started or ended: the preferences' snapshot item is enabled again or not.
  virtual void snapshotItemChanged() = 0;
  // Quit, as the menu's Quit does (the user may be asked first).
  virtual void terminate() = 0;
};

}  // namespace session
