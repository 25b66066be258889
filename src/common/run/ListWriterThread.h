#pragma once
// The thread a run's list writer walks on. start() runs the walk on a thread of its own and
// returns; wait() blocks until it has ended. The walk asks the main thread for every window
// change and engine start and waits for the answer, so a main thread that waits for the walk
// serves its event loop meanwhile (else both would wait for each other). The object waits for a
// walk still going when it goes away: its owner first makes the walk stop at its next entry.
//
// start() and wait() are called from one thread (the main thread in the programs).
#include <atomic>
#include <functional>
#include <thread>

namespace run {

class ListWriterThread {
 public:
  ListWriterThread() = default;
  ~ListWriterThread() { wait(); }
  ListWriterThread(const ListWriterThread&) = delete;
  ListWriterThread& operator=(const ListWriterThread&) = delete;

  // Waits for the last walk, then starts `walk` on a new thread.
  void start(std::function<void()> walk);
  // Waits for the walk to end (nothing when none was started).
  void wait();
  // A walk was started and has not ended yet.
  bool isRunning() const { return !done_; }

 private:
  std::thread thread_;
  std::atomic<bool> done_{true};
};

}  // namespace run
