#pragma once
// Running work on the main (event-loop) thread.
#include <functional>

namespace platform {

bool isMainThread();
// Runs `work` on the main thread and waits for it; runs it directly when already there (or when
// no application object exists yet).
void runOnMainThreadAndWait(const std::function<void()>& work);
// Queues `work` to the main thread's event loop without waiting; `delayMs` > 0 delays it.
void runOnMainThread(std::function<void()> work, int delayMs = 0);

}  // namespace platform
