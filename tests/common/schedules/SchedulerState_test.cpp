/*
 * Checks how requests to run, clear or stop a job change a state file that holds a single value.
 * In the cases "0" is idle, "1" running, "2" a pending run request and "3" a pending stop. The
 * tests put the file into a known condition, make a request and read the file again, covering a
 * missing file, bytes that are no text and a full disk.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "TestSupport.h"
#include "common/schedules/SchedulerState.h"
#include "platform/FileSystem.h"

namespace {

// nullptr: the file is missing.
struct StateCase {
  const char* name;
  const char* before;
  const char* after;
};

// Removes the file first, so a case never inherits the value left by the one before it; with a
// null before, the change meets no file.
std::optional<QString> stateAfter(const QString& path, const char* before, const std::function<void()>& change) {
  QFile::remove(path);
  if (before) vztest::writeText(path, QString::fromUtf8(before));
  change();
  return SchedulerState::read(path);
}

// The "<missing>" fallback makes an absent file fail the comparison with a readable message.
void expectState(const std::optional<QString>& state, const char* expected, const char* name) {
  if (!expected)
    EXPECT_FALSE(state.has_value()) << name;
  else
    EXPECT_EQ(state.value_or("<missing>"), QString::fromUtf8(expected)) << name;
}

}  // namespace

TEST(SchedulerState, RequestsChangeOnlyTheValuesTheyMayReplace) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/Scheduler/SchedulerState.txt";
  const StateCase runNowCreating[] = {{"idle", "0", "2"},
                                      {"missing", nullptr, "2"},
                                      {"running", "1", "1"},
                                      {"stop pending", "3", "3"},
                                      {"pending", "2", "2"}};
  for (const StateCase& c : runNowCreating)
    expectState(stateAfter(path, c.before, [&] { SchedulerState::requestRunNow(true, path); }), c.after, c.name);
  // The edit sheet's request creates no file.
  expectState(stateAfter(path, nullptr, [&] { SchedulerState::requestRunNow(false, path); }), nullptr,
              "sheet, missing");

  // Clearing withdraws only a "2". A "1" or "3" stays, because a run already begun or a stop
  // already asked for must not be erased by it.
  const StateCase clear[] = {{"pending", "2", "0"},
                             {"missing", nullptr, "0"},
                             {"running", "1", "1"},
                             {"stop pending", "3", "3"},
                             {"idle", "0", "0"}};
  for (const StateCase& c : clear)
    expectState(stateAfter(path, c.before, [&] { SchedulerState::clearRunRequest(path); }), c.after, c.name);

  for (const char* before : {"0", "1", "2"})
    expectState(stateAfter(path, before, [&] { SchedulerState::requestStop(path); }), "3", before);
  expectState(stateAfter(path, nullptr, [&] { SchedulerState::requestStop(path); }), "3", "stop, missing");

  // One value, no line end, owner-only.
  EXPECT_EQ(vztest::readText(path), "3");
  EXPECT_EQ(vztest::modeOf(path), 0600);
}

TEST(SchedulerState, BytesThatAreNoTextCountAsNoValue) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/state.txt";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\xff\xfe");
  f.close();
  // 0xff cannot occur in UTF-8. The file exists, so read gives an optional that holds an empty
  // string, not nullopt, and a run request then fails.
  EXPECT_EQ(SchedulerState::read(path), QString());
  EXPECT_FALSE(SchedulerState::requestRunNow(true, path));
}

// A full disk leaves no room for a new copy of the file: the daemon's "0" at a job's end is
// written over the "1" in place, so no program keeps waiting on a job that has ended.
TEST(SchedulerState, AFullDiskStillTakesTheIdleValue) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/Scheduler/SchedulerState.txt";
  vztest::writeText(path, "1");
  platform::setFullDiskForTesting([&](const QString& file) { return file == path; });
  const bool idle = SchedulerState::update([](const std::optional<QString>&) { return SchedulerState::kIdle; }, path);
  // The hook captures path by reference and is not tied to this scope, so it is reset before the
  // checks and before path goes away.
  platform::setFullDiskForTesting({});
  EXPECT_TRUE(idle);
  EXPECT_EQ(SchedulerState::read(path).value_or("<missing>"), "0");
}
