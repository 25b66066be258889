// A schedule due now runs and reports, end to end, for a storage-service account and for a
// classic one through the real stunnel: the daemon launches it, both engines send the backup set
// to the stand-in service, the item rolls on to tomorrow, the e-mail report, the session record
// and the desktop notification arrive, and the next upkeep pass brings the account's database up
// to date.
#include "EndToEnd.h"

#include "common/database/FMDatabase.h"
#include "common/database/LDBDetails.h"
#include "common/settings/ApplicationFilePath.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using e2etest::EndToEnd;
using e2etest::kPassword;
using Item = VudizuvScheduleItem;

using vztest::kScheduleStart;
constexpr int kFiles = 3000;
using vztest::kRunBound;

class ScheduleRuns : public EndToEnd, public ::testing::WithParamInterface<bool> {
 protected:
  ScheduleRuns() {
    classic_ = GetParam();
    if (classic_) login_ = QStringLiteral("classic.e2e");
  }

  QString settingsPath(const char* key) const {
    return settings::applicationFilePath(QString::fromLatin1(key), settings::path_form::kUserStandardized, login_);
  }
};

TEST_P(ScheduleRuns, AScheduleDueNowRunsAndReports) {
  // The backup set's folder holds 3,000 small files; the link is not slowed.
  const QString set = world_.standin.root.path() + QStringLiteral("/set");
  ASSERT_TRUE(QDir(set).removeRecursively());
  for (int i = 0; i < kFiles; ++i)
    vztest::writeText(set + QStringLiteral("/f%1/file%2.txt").arg(i / 100).arg(i), QStringLiteral("content %1").arg(i));
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  // The account was listed today, as the daemon's clock goes: the upkeep pass after the run merges
  // the run's records only.
  ASSERT_TRUE(ldb::setLDBDetail(settingsPath("LDBDetailsFilePath"), kScheduleStart.toString("yyyy/MM/dd HH:mm:ss"),
                                ldb::kLDBDetailLoginDateKey));

  Item job = item(kScheduleStart);
  job.setSendEmailNotification(true);
  job.setEmailids(QStringLiteral("owner@e2e.test"));
  job.setDisplayDesktopNotification(true);
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({job}));

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.waitForSchedulerState("1"));
  ASSERT_TRUE(daemon_.waitForSchedulerState("0", kRunBound)) << daemon_.trace().toStdString();

  // Both engines ran the tool with argument vectors (no shell between).
  const QList<QJsonObject> runs = world_.standin.service.toolRuns();
  int uploads = 0;
  for (const QJsonObject& run : runs) {
    const QJsonArray argv = run.value("argv").toArray();
    ASSERT_FALSE(argv.isEmpty());
    EXPECT_FALSE(QJsonDocument(argv).toJson().contains(kPassword.toUtf8()));
    // A classic account's uploads speak to the local end of the daemon's tunnel, never to the
    // service directly. (An upkeep pass may download the account's listing meanwhile: that run
    // names the service as its source, not its destination.)
    const QString destination = argv.last().toString();
    if (!destination.contains(QStringLiteral("::"))) continue;
    ++uploads;
    if (classic_) {
      EXPECT_TRUE(destination.contains(QStringLiteral("@localhost::"))) << QJsonDocument(argv).toJson().toStdString();
    }
  }
  EXPECT_GE(uploads, 2);
  // Every file reached the store.
  const QJsonArray entries = world_.standin.service.dump(login_).value("entries").toArray();
  int stored = 0;
  for (const QJsonValue& entry : entries)
    if (QJsonDocument(entry.toObject()).toJson().contains("/set/f")) ++stored;
  EXPECT_GE(stored, kFiles);

  // The item reads tomorrow at the same time.
  const QList<Item> items = vztest::DaemonInstance::schedules();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].scheduleTime(), kScheduleStart.addDays(1));
  EXPECT_EQ(items[0].status(), Item::Scheduled);

  // The e-mail report, the session record and one desktop notification.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !world_.standin.service.events("notification").isEmpty(); }, vztest::kRunBound));
  const QJsonObject mail = world_.standin.service.events("notification").first().toObject();
  EXPECT_TRUE(mail.value("SUBJECT").toString().contains(QStringLiteral("[Backed up file(s): %1 of %1]").arg(kFiles)))
      << QJsonDocument(mail).toJson().toStdString();
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !world_.standin.service.events("session-record").isEmpty(); }, vztest::kRunBound));
  const QJsonObject record = world_.standin.service.events("session-record").first().toObject();
  EXPECT_EQ(record.value("status").toString(), "Success") << QJsonDocument(record).toJson().toStdString();
  EXPECT_EQ(record.value("optype").toString(), "Schedule Backup");
  EXPECT_TRUE(vztest::waitUntil([&] { return world_.notifications.received.size() == 1; }))
      << world_.notifications.received.size();
  EXPECT_TRUE(world_.logind.powerCalls().isEmpty());

  // The next upkeep pass merges the run's records: one row per file.
  const QString master = settingsPath("LDBFolder") + u'/' + login_ + QStringLiteral(".kv");
  const auto rows = [&] {
    FMDatabase database(master);
    if (!database.open()) return -1;
    return database.intForQuery("SELECT count(*) FROM FILE_TABLE WHERE FILEPATH LIKE '%file%'");
  };
  EXPECT_TRUE(vztest::waitUntil([&] { return rows() >= kFiles; }, vztest::kRunBound)) << rows();
  EXPECT_EQ(rows(), kFiles);
  expectOwnerOnlyAndNoSecrets({daemon_.pid()});
}

INSTANTIATE_TEST_SUITE_P(Accounts, ScheduleRuns, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "ClassicThroughTheTunnel" : "TavDefaultKey";
});

}  // namespace
