#include "platform/FileLock.h"
#include "TestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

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

// A lock file that cannot be used is told apart from one another holder keeps: the failure is the
// file's own, with the system's reason, and nothing is waited for.
TEST(FileLock, ReportsALockFileThatCannotBeUsedWithTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder, const QString& path)> make;
    int reason;
  };
  const Case cases[] = {
      {"a file where its folder belongs", [](const QString& folder, const QString&) { vztest::writeText(folder, "x"); },
       ENOTDIR},
      {"a folder in its place", [](const QString&, const QString& path) { QDir().mkpath(path); }, EISDIR},
      {"a file that may not be read or written",
       [](const QString&, const QString& path) {
         vztest::writeText(path, "");
         ::chmod(QFile::encodeName(path).constData(), 0);
       },
       EACCES},
      {"a folder that may not be written",
       [](const QString& folder, const QString&) {
         QDir().mkpath(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0500);
       },
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vztest::ScopedStateRoot root;
    const QString folder = root.path() + "/support";
    const QString path = folder + "/archive.lock";
    c.make(folder, path);
    // The whole default wait would be spent on a lock another holder keeps.
    platform::Clock::setFixed(QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc()));
    const qint64 before = platform::Clock::currentMSecsSinceEpoch();
    {
      const vztest::ScopedFileModesObeyed obeyed;
      const FileLock lock(path);
      EXPECT_FALSE(lock.isLocked());
      EXPECT_EQ(lock.failure(), FileLock::Failure::Unusable);
      EXPECT_EQ(lock.reason(), QString::fromLocal8Bit(std::strerror(c.reason)));
      EXPECT_TRUE(lock.error().contains(path)) << lock.error().toStdString();
      EXPECT_TRUE(lock.error().contains(lock.reason())) << lock.error().toStdString();
    }
    EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch(), before);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
  }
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
  FileLock::Failure failure = FileLock::Failure::None;
  std::thread second([&] {
    FileLock lock(path, std::chrono::seconds(5));
    held = lock.isLocked();
    failure = lock.failure();
    error = lock.error();
    done = true;
  });
  const bool gaveUp = vztest::waitUntil([&] { return done.load(); }, vztest::kRunBound);
  first.reset();  // lets a second holder that waits without a bound go, so the thread ends
  second.join();
  ASSERT_TRUE(gaveUp) << "the second holder waited without a bound";
  EXPECT_FALSE(held);
  EXPECT_EQ(failure, FileLock::Failure::Held);
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start.toMSecsSinceEpoch(), 5000);

  // Free again: the next holder gets it at once.
  const FileLock third(path, std::chrono::seconds(5));
  EXPECT_TRUE(third.isLocked());
  EXPECT_EQ(third.failure(), FileLock::Failure::None);
}
