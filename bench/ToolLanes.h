#pragma once
// The transfer tool run directly on a run's lists the way the two engines take them: `lanes`
// lanes, each starting the next list as soon as its own tool has exited, so no lane waits for
// another (a baseline that waited for a whole pair would flatter the client).
#include <QProcess>

#include <functional>
#include <memory>
#include <vector>

namespace bench {

// Runs `count` tools, `start(process, k)` starting the k-th on a fresh process; returns when all
// have exited.
inline void runInLanes(int lanes, int count, const std::function<void(QProcess&, int)>& start) {
  std::vector<std::unique_ptr<QProcess>> running(size_t(std::max(1, lanes)));
  int next = 0;
  const auto startNext = [&](std::unique_ptr<QProcess>& slot) {
    slot.reset();
    if (next >= count) return;
    slot = std::make_unique<QProcess>();
    start(*slot, next++);
  };
  for (auto& slot : running) startNext(slot);
  for (bool busy = true; busy;) {
    busy = false;
    for (auto& slot : running) {
      if (!slot) continue;
      busy = true;
      if (slot->state() == QProcess::NotRunning || slot->waitForFinished(2)) startNext(slot);
    }
  }
}

}  // namespace bench
