#pragma once
// The scheduled job's progress window: made once, for the first job, when the program runs a
// widget application (never otherwise); reset for each job, shown on request and closed at the
// job's end. Its pause and hide buttons and its throttle controls act through the launcher; a
// button whose work throws ends the daemon like any tick (the daemon's guard, DaemonLife).
//
// Main thread only.
#include "daemon/launch/Launcher.h"

#include <QString>

#include <memory>

class DaemonProgressWindow;
struct RunBook;

class DaemonLife;

namespace launch {

class JobProgressWindow {
 public:
  JobProgressWindow(Launcher& launcher, DaemonLife& life);
  ~JobProgressWindow();
  JobProgressWindow(const JobProgressWindow&) = delete;
  JobProgressWindow& operator=(const JobProgressWindow&) = delete;

  // Makes the window (widget application only) and sets it up for the job `run` describes.
  void prepare(const RunBook& run);
  // Shows it with `title`, in front; nothing without a window.
  void show(const QString& title);
  // Closes it and resets its figures; the throttle refresh, which belongs to the window, stops.
  void close();
  bool isVisible() const;
  // Null until a job made it (or when the program has no widget application).
  DaemonProgressWindow* window() const { return window_.get(); }

 private:
  Launcher& launcher_;
  DaemonLife& life_;
  std::unique_ptr<DaemonProgressWindow> window_;
};

}  // namespace launch
