#include "common/run/ListWriterThread.h"

#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A walk that hands work to the main thread and waits for it: a main thread waiting for the walk
// serves that work meanwhile, so neither waits for the other forever.
TEST(ListWriterThread, AWaitOnTheMainThreadServesTheWalksMainThreadWork) {
  run::ListWriterThread writer;
  std::atomic<int> servedOnMain{0};
  const std::thread::id mainId = std::this_thread::get_id();
  writer.start([&] {
    for (int i = 0; i < 3; ++i)
      platform::runOnMainThreadAndWait([&] {
        if (std::this_thread::get_id() == mainId) ++servedOnMain;
      });
  });
  writer.wait();
  EXPECT_EQ(servedOnMain.load(), 3);
  EXPECT_FALSE(writer.isRunning());
}

// A second start waits for the first walk; a wait with no walk returns at once; the object
// going away waits for a walk still going.
TEST(ListWriterThread, WalksFollowOneAnotherAndTheLastIsWaitedForAtTheEnd) {
  std::atomic<int> order{0};
  int first = -1, second = -1;
  {
    run::ListWriterThread writer;
    writer.wait();
    writer.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      first = order++;
    });
    writer.start([&] { second = order++; });
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
