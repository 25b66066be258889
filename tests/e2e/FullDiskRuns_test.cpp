// The daemon's scheduled backup on a full disk, end to end. With the account's folders full, the
// run starts no tool, because the first file list cannot be written, or because it is written but
// its copy for the tool cannot be. The run still ends with its counts, its end lines and its failed
// grade on the service, the scheduler is idle again, and once there is room the next due job runs
// in the same daemon and stores every file. With the whole support folder nearly full, an hourly
// job whose run fails there runs again at its next time once there is room, and nothing says a
// backup runs in between.
#include "EndToEnd.h"

#include "common/schedules/ScheduleArchive.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/StatusFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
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
// The case's name, so that the test's name and its listing stay the same from one build to the next.
void PrintTo(const FullFolder& c, std::ostream* out) { *out << c.name; }

class SmallDiskRuns : public EndToEnd {
 protected:
  // `folder` on a small disk of its own (`bytes` large) that holds what the folder held, filled
  // up to `leaveFree` bytes. Made before the daemon starts: it shares the test's mounts.
  std::unique_ptr<vztest::ScopedSmallDisk> fullDisk(const QString& folder, qint64 bytes = 4 << 20,
                                                    qint64 leaveFree = 0) {
    const QString before = folder + QStringLiteral(".before");
    QDir().mkpath(folder);
    if (!QDir().rename(folder, before)) {
      ADD_FAILURE() << "cannot move " << folder.toStdString();
      return nullptr;
    }
    auto disk = std::make_unique<vztest::ScopedSmallDisk>(folder, bytes);
    if (!disk->available()) return disk;
    QDirIterator kept(before, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (kept.hasNext()) {
      const QString file = kept.next();
      const QString to = folder + file.mid(before.size());
      QDir().mkpath(QFileInfo(to).path());
      EXPECT_TRUE(QFile::copy(file, to)) << to.toStdString();
    }
    disk->fill(leaveFree);
    return disk;
  }

  // `files` small files in folders of 100, their names `padding` characters longer than "file<n>".
  void writeSet(int files, int padding = 0) {
    const QString set = world_.standin.root.path() + QStringLiteral("/set");
    ASSERT_TRUE(QDir(set).removeRecursively());
    const QString pad(padding, u'p');
    for (int i = 0; i < files; ++i)
      vztest::writeText(set + QStringLiteral("/f%1/file%2%3.txt").arg(i / 100).arg(i).arg(pad),
                        QStringLiteral("content %1").arg(i));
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

  bool stores(const QString& file) {
    for (const QJsonValue& entry : world_.standin.service.dump(login_).value("entries").toArray())
      if (QJsonDocument(entry.toObject()).toJson().contains(file.toUtf8())) return true;
    return false;
  }

  QStringList recordStatuses() {
    QStringList statuses;
    for (const QJsonValue& record : world_.standin.service.events("session-record"))
      statuses << record.toObject().value("status").toString();
    return statuses;
  }
};

class FullDiskRuns : public SmallDiskRuns, public ::testing::WithParamInterface<FullFolder> {};

TEST_P(FullDiskRuns, ARunThatStartsNoToolEndsAndTheNextJobRunsWithoutARestart) {
  writeSet(kSetFiles);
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
  ASSERT_TRUE(vztest::waitUntil([&] { return recordStatuses().size() == 1; }, vztest::kRunBound))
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
  ASSERT_TRUE(vztest::waitUntil([&] { return recordStatuses().contains("Success"); }, vztest::kRunBound))
      << recordStatuses().join(' ').toStdString();
  ASSERT_TRUE(daemon_.terminate());
}

// The room left on the support folder's disk when the job comes.
struct Room {
  const char* name;
  qint64 kib;
};
void PrintTo(const Room& room, std::ostream* out) { *out << room.name; }

class NearlyFullDisk : public SmallDiskRuns, public ::testing::WithParamInterface<Room> {};

TEST_P(NearlyFullDisk, AnHourlyJobThatFailedRunsAgainAtItsNextTimeOnceThereIsRoom) {
  // Long names: the run's lists and records outgrow the largest room of the table.
  writeSet(kSetFiles, 150);
  ASSERT_TRUE(setFullThrottle());
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  // One hourly job, due as the daemon starts, and no other.
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kScheduleStart, VudizuvScheduleItem::Hourly)}));
  const std::unique_ptr<vztest::ScopedSmallDisk> disk =
      fullDisk(world_.supportFolder(), 16 << 20, GetParam().kib * 1024);
  ASSERT_TRUE(disk);
  if (!disk->available()) GTEST_SKIP() << disk->why().toStdString();

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  // The daemon's clock has run at least this long since kScheduleStart.
  QElapsedTimer clock;
  clock.start();
  // The run fails on the full disk: its failed grade reaches the service (the daemon's own files,
  // its trace too, may not take a line then).
  ASSERT_TRUE(vztest::waitUntil([&] { return !recordStatuses().isEmpty(); }, kRunBound))
      << daemon_.trace().toStdString();
  EXPECT_EQ(recordStatuses(), QStringList({"Failure"}));

  // Room again, and one file more in the set.
  disk->free();
  const QString added = QStringLiteral("/set/added-after-the-failure.txt");
  vztest::writeText(world_.standin.root.path() + added, QStringLiteral("new"));

  // Between the runs the job waits for its next time, an hour after the failed one, and nothing
  // tells the tray or Backup Now that a backup runs.
  QList<VudizuvScheduleItem> items;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        items = vztest::DaemonInstance::schedules();
        return items.size() == 1 && items[0].status() == VudizuvScheduleItem::Scheduled &&
               items[0].scheduleTime() == kScheduleStart.addSecs(3600);
      },
      vztest::DaemonInstance::kTickBound))
      << (items.isEmpty() ? std::string("no item")
                          : QStringLiteral("status %1 at %2")
                                .arg(items[0].status())
                                .arg(items[0].scheduleTime().toString(Qt::ISODate))
                                .toStdString())
      << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return !settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Schedule"); },
      vztest::DaemonInstance::kTickBound))
      << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.waitForSchedulerState("0"));
  EXPECT_FALSE(stores(added));

  // The hour passes: the programs' clock runs in real time, so the job's time is brought to the
  // daemon's present instead, everything else as the daemon left it.
  const QDateTime present = kScheduleStart.addMSecs(clock.elapsed()).addSecs(-60);
  ASSERT_TRUE(updateArchivedFile(vztest::DaemonInstance::schedulesArchivePath(), kSchedulesKey,
                                 [&](QList<VudizuvScheduleItem>& stored) {
                                   ASSERT_EQ(stored.size(), 1);
                                   stored[0].setScheduleTime(present);
                                 }));
  // The same daemon starts the same job, which stores the new file and succeeds.
  ASSERT_TRUE(vztest::waitUntil([&] { return stores(added); }, kRunBound)) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return recordStatuses().size() == 2; }, vztest::kRunBound))
      << daemon_.trace().toStdString();
  EXPECT_EQ(recordStatuses(), QStringList({"Failure", "Success"}));
  EXPECT_EQ(storedSetFiles(), kSetFiles);
  ASSERT_TRUE(daemon_.terminate());
}

INSTANTIATE_TEST_SUITE_P(Room, NearlyFullDisk,
                         ::testing::Values(Room{"KiB100", 100}, Room{"KiB300", 300}, Room{"KiB600", 600},
                                           Room{"KiB940", 940}, Room{"KiB2000", 2000}, Room{"KiB3700", 3700}),
                         [](const ::testing::TestParamInfo<Room>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskRuns,
    ::testing::Values(FullFolder{"NoListWritten", "", "Reason: the file list could not be written"},
                      FullFolder{"NoListHandedOver", "/Interactive",
                                 "Reason: the file list could not be handed to the transfer tool (cannot write "}),
    [](const ::testing::TestParamInfo<FullFolder>& info) { return std::string(info.param.name); });

}  // namespace
