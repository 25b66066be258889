#include "TestSupport.h"
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <QFile>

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
  EXPECT_FALSE(
      vztest::waitUntil([&] { return secondHeld.load(); }, std::chrono::milliseconds(300)));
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
