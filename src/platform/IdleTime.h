#pragma once
// How long the desktop user has not touched keyboard or mouse.
//
// The system source asks, in this order: the X11 screen-saver extension when a display answers
// (libX11 and libXss are loaded at run time, so the programs run without them), logind's idle
// hint of the caller's session on the system bus, else it answers 0 (never idle). Tests install a
// ManualIdleTimeSource instead.
#include <QtGlobal>

#include <atomic>
#include <memory>

namespace platform {

class IdleTimeSource {
 public:
  virtual ~IdleTimeSource() = default;
  // Milliseconds since the last user input; 0 when it cannot be told.
  virtual qint64 idleMilliseconds() = 0;
};

// The process-wide system source (created on first use).
std::shared_ptr<IdleTimeSource> systemIdleTimeSource();

// A source whose answer the caller sets; safe to set from any thread.
class ManualIdleTimeSource : public IdleTimeSource {
 public:
  explicit ManualIdleTimeSource(qint64 idleMs = 0) : idleMs_(idleMs) {}
  qint64 idleMilliseconds() override { return idleMs_.load(); }
  void setIdleMilliseconds(qint64 idleMs) { idleMs_.store(idleMs); }

 private:
  std::atomic<qint64> idleMs_;
};

}  // namespace platform
