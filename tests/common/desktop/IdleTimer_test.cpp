/*
 * Drives the idle timer with a hand-set idle time, so that no test depends on real user input. The
 * timer waits until the idle time reaches its interval, reports the beginning, repeats a call
 * while idling lasts and reports the end when the user returns. Some tests call the check methods
 * directly and read the intervals they set; one lets the timers fire by themselves.
 */
#include "TestSupport.h"
#include "common/desktop/RHSystemIdleTimer.h"

#include <gtest/gtest.h>

namespace {

// Tallies the delegate's calls and keeps the timer last passed to the repeating one.
struct Calls {
  int begins = 0, continues = 0, finished = 0;
  QTimer* continuingTimer = nullptr;
};

// The callbacks hold the bare pointer, so the Calls object must exist whenever the timer can fire.
RHSystemIdleTimerDelegate recordingDelegate(Calls* calls) {
  return {[calls](RHSystemIdleTimer*) { ++calls->begins; },
          [calls](QTimer* timer) {
            ++calls->continues;
            calls->continuingTimer = timer;
          },
          [calls](RHSystemIdleTimer*) { ++calls->finished; }};
}

}  // namespace

TEST(IdleTimer, WaitsOnlyUntilTheUserCanHaveBeenIdleForTheInterval) {
  auto source = std::make_shared<platform::ManualIdleTimeSource>(59'400);
  RHSystemIdleTimer timer(60, source);
  EXPECT_EQ(timer.idleTimer()->interval(), 60'000);
  // Idle time is given in whole seconds, rounded down: 59,400 ms counts as 59.
  EXPECT_EQ(timer.systemIdleTime(), 59);

  Calls calls;
  timer.setDelegate(recordingDelegate(&calls));
  timer.checkIdleStatus();
  EXPECT_TRUE(timer.idleTimer()->isActive());
  // 60 - 59 leaves one second to wait, not another full minute.
  EXPECT_EQ(timer.idleTimer()->interval(), 1000);
  EXPECT_EQ(calls.begins, 0);

  timer.invalidate();
  EXPECT_FALSE(timer.idleTimer()->isActive());
}

TEST(IdleTimer, BeginsContinuesAndFinishesIdling) {
  auto source = std::make_shared<platform::ManualIdleTimeSource>(30'000);
  RHSystemIdleTimer timer(0.2, source);
  Calls calls;
  timer.setDelegate(recordingDelegate(&calls));

  ASSERT_TRUE(vztest::waitUntil([&] { return calls.continues >= 2; }));
  EXPECT_EQ(calls.begins, 1);
  EXPECT_EQ(calls.continuingTimer, timer.continuingIdleTimer());
  EXPECT_EQ(calls.finished, 0);

  // 1,500 ms rounds down to 1 second, which still counts as a return.
  source->setIdleMilliseconds(1'500);  // the user is back: at most one second idle
  ASSERT_TRUE(vztest::waitUntil([&] { return calls.finished == 1; }));
  EXPECT_FALSE(timer.continuingIdleTimer()->isActive());
  const int continuesAtReturn = calls.continues;

  source->setIdleMilliseconds(0);  // stays active: waiting again, no further calls
  timer.checkIdleStatus();
  // With no idle time to subtract, the full 0.2 seconds are waited again.
  EXPECT_EQ(timer.idleTimer()->interval(), 200);
  EXPECT_EQ(calls.begins, 1);
  EXPECT_EQ(calls.continues, continuesAtReturn);
  EXPECT_EQ(calls.finished, 1);
}

TEST(IdleTimer, RunsWithADelegateThatAnswersNothing) {
  auto source = std::make_shared<platform::ManualIdleTimeSource>(10'000);
  RHSystemIdleTimer timer(5, source);
  timer.checkIdleStatus();  // idle: the return poll runs, no repeating timer without a listener
  // While idling, this same timer polls once a second for the user's return.
  EXPECT_EQ(timer.idleTimer()->interval(), 1000);
  EXPECT_FALSE(timer.continuingIdleTimer()->isActive());
  source->setIdleMilliseconds(0);
  timer.checkIfStillIdle();
  // Once the user is back, the timer returns to its full five-second wait.
  EXPECT_EQ(timer.idleTimer()->interval(), 5000);
}

TEST(IdleTimer, InvalidateStopsTheRepeatingTimerToo) {
  auto source = std::make_shared<platform::ManualIdleTimeSource>(10'000);
  RHSystemIdleTimer timer(5, source);
  Calls calls;
  timer.setDelegate(recordingDelegate(&calls));
  // Ten idle seconds exceed the interval of five, so idling begins within this call and both
  // timers are running when invalidate() comes.
  timer.checkIdleStatus();
  EXPECT_EQ(calls.begins, 1);
  EXPECT_TRUE(timer.continuingIdleTimer()->isActive());
  timer.invalidate();
  EXPECT_FALSE(timer.continuingIdleTimer()->isActive());
  EXPECT_FALSE(timer.idleTimer()->isActive());
}
