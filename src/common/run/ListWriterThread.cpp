#include "common/run/ListWriterThread.h"

#include "platform/MainThread.h"

#include <QCoreApplication>

namespace run {

void ListWriterThread::start(std::function<void()> walk) {
  wait();
  done_ = false;
  thread_ = std::thread([this, walk = std::move(walk)] {
    walk();
    done_ = true;
    platform::runOnMainThread([] {});  // wakes a main thread waiting for the walk
  });
}

void ListWriterThread::wait() {
  if (!thread_.joinable()) return;
  // The walk may be waiting for the main thread (an engine start, an alert): serve it.
  if (platform::isMainThread())
    while (!done_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  thread_.join();
}

}  // namespace run
