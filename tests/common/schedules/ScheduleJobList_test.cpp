/*
 * Runs ScheduleJobList against a real archive file under the root that ScopedStateRoot provides.
 * Each test writes the archive directly with a chosen order of jobs, changes it through the list,
 * then reads it back from disk, so the checks cover what was stored and not only what was
 * returned. Jobs have to be found by equality and not by position, and the seeds hold
 * near-identical jobs to prove it.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

#include "TestSupport.h"
#include "common/schedules/ScheduleJobList.h"

namespace {

// The date is fixed and the minutes are zero, so the hour alone orders the jobs and identifies
// them in hours().
VudizuvScheduleItem listedJob(const QString& user, int hour, int frequency = VudizuvScheduleItem::Daily,
                              int status = VudizuvScheduleItem::Scheduled) {
  VudizuvScheduleItem item;
  item.setUsername(user);
  item.setVudizuvUserName(user);
  item.setScheduleTime(QDateTime(QDate(2026, 12, 9), QTime(hour, 0)));
  item.setFrequency(frequency);
  item.setStatus(status);
  item.setDestination("MyVudizuv");
  return item;
}

class ScheduleJobListTest : public ::testing::Test {
 protected:
  void seed(const QList<VudizuvScheduleItem>& jobs) {
    ASSERT_TRUE(writeToArchivedFile(jobs, list_.archivePath(), kSchedulesKey));
  }
  // Keeps archive order, so a comparison checks positions as well as which jobs remain.
  QList<int> hours() const {
    QList<int> h;
    for (const auto& j : list_.readAll()) h << j.scheduleTime().time().hour();
    return h;
  }
  // Must stay above list_: members are initialised in declaration order, and list_ takes its path
  // from root_.
  vztest::ScopedStateRoot root_;
  ScheduleJobList list_{root_.path() + "/Schedules.plist"};
};

}  // namespace

TEST_F(ScheduleJobListTest, AccountListIsSortedAndChangesFindJobsByEquality) {
  seed({listedJob("ann", 20), listedJob("bob", 8), listedJob("ann", 9),
        listedJob("ann", 9, VudizuvScheduleItem::Hourly)});
  const QList<VudizuvScheduleItem> ann = ScheduleJobList::jobsForUser(list_.readAll(), "ann");
  ASSERT_EQ(ann.size(), 3);
  EXPECT_EQ(ann[0].frequency(), VudizuvScheduleItem::Daily);  // equal times keep archive order
  EXPECT_EQ(ann[1].frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_EQ(ann[2].scheduleTime().time().hour(), 20);

  // Another program reorders the archive; the delete still finds the shown job.
  seed({listedJob("bob", 8), listedJob("ann", 9, VudizuvScheduleItem::Hourly), listedJob("ann", 9),
        listedJob("ann", 20)});
  // ann[0] is the Daily job at 9, but the first ann job in the new order is the Hourly one at 9. A
  // delete by list position, or by account and time alone, would take the wrong job.
  ASSERT_TRUE(list_.remove({ann[0]}));
  const QList<VudizuvScheduleItem> left = list_.readAll();
  ASSERT_EQ(left.size(), 3);
  EXPECT_EQ(left[1].frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_EQ(hours(), QList<int>({8, 9, 20}));
}

TEST_F(ScheduleJobListTest, ReplacementRule) {
  // A recurring job: the job that was edited, never another of the account with its status.
  seed({listedJob("bob", 7), listedJob("ann", 8, VudizuvScheduleItem::Daily, VudizuvScheduleItem::InProgress),
        listedJob("ann", 9), listedJob("ann", 10)});
  VudizuvScheduleItem edited = listedJob("ann", 21);
  // The job at 9 has the same account, frequency and status and comes first; picking it would give
  // 7, 8, 21, 10.
  EXPECT_TRUE(list_.replace(edited, listedJob("ann", 10)));
  EXPECT_EQ(hours(), QList<int>({7, 8, 9, 21}));
  // A once job: only a job equal to the original qualifies.
  seed({listedJob("ann", 9), listedJob("ann", 10, VudizuvScheduleItem::Once)});
  EXPECT_TRUE(
      list_.replace(listedJob("ann", 22, VudizuvScheduleItem::Once), listedJob("ann", 10, VudizuvScheduleItem::Once)));
  EXPECT_EQ(hours(), QList<int>({9, 22}));
  // No job at 5 exists, so the call fails and appends nothing.
  EXPECT_FALSE(
      list_.replace(listedJob("ann", 23, VudizuvScheduleItem::Once), listedJob("ann", 5, VudizuvScheduleItem::Once)));
  EXPECT_EQ(hours(), QList<int>({9, 22}));
}

TEST_F(ScheduleJobListTest, DestinationsAndDefaultJob) {
  seed({listedJob("ann", 9), listedJob("ann", 10, VudizuvScheduleItem::Daily, VudizuvScheduleItem::InProgress)});
  // Every write replaces the file, so an unchanged inode means no write.
  const auto inodeOf = [&] {
    struct stat st {};
    ::stat(QFile::encodeName(list_.archivePath()).constData(), &st);
    return st.st_ino;
  };
  const auto inode = inodeOf();
  // Nothing differs: the archive is not rewritten.
  ASSERT_TRUE(list_.refreshDestinations([](const VudizuvScheduleItem&) { return QString("MyVudizuv"); }));
  EXPECT_EQ(inodeOf(), inode);
  // A new folder: every job but the running one.
  ASSERT_TRUE(list_.refreshDestinations([](const VudizuvScheduleItem&) { return QString("ann-mac"); }));
  const QList<VudizuvScheduleItem> jobs = list_.readAll();
  EXPECT_EQ(jobs[0].destination(), "ann-mac");
  EXPECT_EQ(jobs[1].destination(), "MyVudizuv");
  EXPECT_EQ(vztest::modeOf(list_.archivePath()), 0600);

  EXPECT_FALSE(list_.addUnlessAccountHasJobs(listedJob("ann", 18)));
  // carl has no job yet, so his is added to ann's two, giving three.
  EXPECT_TRUE(list_.addUnlessAccountHasJobs(listedJob("carl", 18)));
  EXPECT_EQ(list_.readAll().size(), 3);
}
