// The daemon's scheduled backup with the account's folders on a full disk, end to end: the run
// starts no tool, because the first file list cannot be written, or because it is written but its
// copy for the tool cannot be. The run still ends with its counts, its end lines and its failed
// grade on the service, the scheduler is idle again, and once there is room the next due job runs
// in the same daemon and stores every file.
#include "EndToEnd.h"

#include "common/schedules/ScheduleArchive.h"
#include "common/settings/ApplicationFilePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;
using vztest::kRunBound;
using vztest::kScheduleStart;

constexpr int kSetFiles = 3000;

struct FullFolder {
  const char* name;
  // The folder put on a disk of its own and filled up: below the account's folder.
  const char* folder;
  const char* failureLine;
};

class FullDiskRuns : public EndToEnd, public ::testing::WithParamInterface<FullFolder> {
 protected:
  // `folder` on a small disk of its own that holds what the folder held, filled up. Null (with a
  // skip) where no disk can be mounted.
  std::unique_ptr<vztest::ScopedSmallDisk> fullDisk(const QString& folder) {
    const QString before = folder + QStringLiteral(".before");
    QDir().mkpath(folder);
    if (!QDir().rename(folder, before)) {
      ADD_FAILURE() << "cannot move " << folder.toStdString();
      return nullptr;
    }
    auto disk = std::make_unique<vztest::ScopedSmallDisk>(folder, 4 << 20);
    if (!disk->available()) return disk;
    QDirIterator kept(before, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (kept.hasNext()) {
      const QString file = kept.next();
      const QString to = folder + file.mid(before.size());
      QDir().mkpath(QFileInfo(to).path());
      EXPECT_TRUE(QFile::copy(file, to)) << to.toStdString();
    }
    disk->fill();
    return disk;
  }

  QString sessionLog() const {
    return vztest::readText(world_.supportFolder() + QStringLiteral("/Logs/ScheduledBackupSession.log"));
  }

  int storedSetFiles() {
    int stored = 0;
    for (const QJsonValue& entry : world_.standin.service.dump(login_).value("entries").toArray())
      if (QJsonDocument(entry.toObject()).toJson().contains("/set/f")) ++stored;
    return stored;
  }

  QStringList recordStatuses() {
    QStringList statuses;
    for (const QJsonValue& record : world_.standin.service.events("session-record"))
      statuses << record.toObject().value("status").toString();
    return statuses;
  }
};

TEST_P(FullDiskRuns, ARunThatStartsNoToolEndsAndTheNextJobRunsWithoutARestart) {
  const QString set = world_.standin.root.path() + QStringLiteral("/set");
  ASSERT_TRUE(QDir(set).removeRecursively());
  for (int i = 0; i < kSetFiles; ++i)
    vztest::writeText(set + QStringLiteral("/f%1/file%2.txt").arg(i / 100).arg(i), QStringLiteral("content %1").arg(i));
  ASSERT_TRUE(setFullThrottle());
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  const QString account =
      settings::applicationFilePath(QStringLiteral("RootUserFolder"), settings::path_form::kUserStandardized, kAccount);
  ASSERT_FALSE(account.isEmpty());
  // Made before the daemon starts: it shares the test's mounts.
  const std::unique_ptr<vztest::ScopedSmallDisk> disk = fullDisk(account + QString::fromLatin1(GetParam().folder));
  ASSERT_TRUE(disk);
  if (!disk->available()) GTEST_SKIP() << disk->why().toStdString();
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kScheduleStart)}));

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  // The run ends although no tool ever started: its counts cover the whole set, its end lines
  // are written and the scheduler is idle.
  ASSERT_TRUE(vztest::waitUntil([&] { return sessionLog().contains("has logged out"); }, kRunBound))
      << sessionLog().toStdString() << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.waitForSchedulerState("0")) << daemon_.trace().toStdString();
  const QString told = sessionLog();
  EXPECT_TRUE(told.contains(GetParam().failureLine)) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Number of files considered for backup: %1 file(s)").arg(kSetFiles)))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Number of files not transferred: %1  file(s)").arg(kSetFiles)))
      << told.toStdString();
  EXPECT_FALSE(told.contains("Successfully completed backup"));
  EXPECT_EQ(storedSetFiles(), 0);
  // Its failed grade reaches the service, the disk being full or not.
  ASSERT_TRUE(vztest::waitUntil([&] { return recordStatuses().size() == 1; }, std::chrono::seconds(120)))
      << daemon_.trace().toStdString();
  EXPECT_EQ(recordStatuses(), QStringList({"Failure"}));

  // Room again, and another job due now (the first rolled on to tomorrow): the same daemon runs it.
  disk->free();
  ASSERT_TRUE(updateArchivedFile(vztest::DaemonInstance::schedulesArchivePath(), kSchedulesKey,
                                 [&](QList<VudizuvScheduleItem>& items) { items << item(kScheduleStart); }));
  ASSERT_TRUE(waitForLaunch(2)) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return storedSetFiles() >= kSetFiles; }, kRunBound)) << storedSetFiles();
  ASSERT_TRUE(daemon_.waitForSchedulerState("0", kRunBound)) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return sessionLog().contains("Successfully completed backup"); }, kRunBound))
      << sessionLog().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return recordStatuses().contains("Success"); }, std::chrono::seconds(120)))
      << recordStatuses().join(' ').toStdString();
  ASSERT_TRUE(daemon_.terminate());
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskRuns,
    ::testing::Values(FullFolder{"NoListWritten", "", "Reason: the file list could not be written"},
                      FullFolder{"NoListHandedOver", "/Interactive",
                                 "Reason: the file list could not be handed to the transfer tool (cannot write "}),
    [](const ::testing::TestParamInfo<FullFolder>& info) { return std::string(info.param.name); });

}  // namespace
