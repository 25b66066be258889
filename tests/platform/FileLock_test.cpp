#include "platform/FileLock.h"
#include "TestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using platform::FileLock;

TEST(FileLock, SecondHolderWaitsUntilTheFirstReleases) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/new/folder/archive.lock";
  auto first = std::make_unique<FileLock>(path);
  ASSERT_TRUE(first->isLocked()) << first->error().toStdString();
  EXPECT_EQ(vztest::modeOf(path), 0600);
  EXPECT_EQ(vztest::modeOf(root.path() + "/new/folder"), 0700);

  std::atomic<bool> secondHeld{false};
  std::thread second([&] {
    FileLock lock(path);
    secondHeld = lock.isLocked();
  });
  EXPECT_FALSE(vztest::waitUntil([&] { return secondHeld.load(); }, std::chrono::milliseconds(300)));
  first.reset();
  EXPECT_TRUE(vztest::waitUntil([&] { return secondHeld.load(); }));
  second.join();
  EXPECT_TRUE(QFile::exists(path));  // the lock file stays for the next holder
}

TEST(FileLock, ReportsALockFileThatCannotBeCreated) {
  vztest::ScopedStateRoot root;
  vztest::writeText(root.path() + "/plain", "x");
  const FileLock lock(root.path() + "/plain/archive.lock");
  EXPECT_FALSE(lock.isLocked());
  EXPECT_FALSE(lock.error().isEmpty());
}

TEST(FileLock, GivesUpAfterItsBoundAndSaysWhy) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/archive.lock";
  auto first = std::make_unique<FileLock>(path);
  ASSERT_TRUE(first->isLocked());

  // The clock is pinned, so the bounded wait ends at once and shows how long it would have been.
  const QDateTime start(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc());
  platform::Clock::setFixed(start);
  std::atomic<bool> done{false};
  QString error;
  bool held = true;
  std::thread second([&] {
    FileLock lock(path, std::chrono::seconds(5));
    held = lock.isLocked();
    error = lock.error();
    done = true;
  });
  const bool gaveUp = vztest::waitUntil([&] { return done.load(); }, vztest::kRunBound);
  first.reset();  // lets a second holder that waits without a bound go, so the thread ends
  second.join();
  ASSERT_TRUE(gaveUp) << "the second holder waited without a bound";
  EXPECT_FALSE(held);
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start.toMSecsSinceEpoch(), 5000);

  // Free again: the next holder gets it at once.
  const FileLock third(path, std::chrono::seconds(5));
  EXPECT_TRUE(third.isLocked());
}
