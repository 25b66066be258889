// The commands on this machine: "dir", the backup set and its check list, the session logs and the
// scheduled job with the cut-off settings.
#include "AgentWorld.h"

#include "agent/WMBackupSet.h"
#include "agent/WMCommandExecuter.h"
#include "agent/WMDirCommand.h"
#include "agent/WMScheduleJob.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using namespace agenttest;
namespace pk = settings::prefkeys;

// Runs each command object without the network and compares its reply and the files it leaves. The
// helper fills a WMGetCGIData by hand, lets the executer's factory choose the command and strips
// the reply's envelope. A temporary folder stands as a second volume beside "/", so web paths
// begin with a name that differs from run to run. The schedule fixture builds on this one and adds
// preferences and a job archive. Commands share process-wide state, such as the volume list and
// the log's message pool, so the base SetUp has to run first.
class Commands : public AgentWorld {
 protected:
  void SetUp() override {
    AgentWorld::SetUp();
    ASSERT_TRUE(volume_.isValid());
    // Replaces the list with only "/" that the base SetUp installed; the base TearDown drops it.
    webpaths::setVolumesForTesting(QStringList{QStringLiteral("/"), volume_.path()});
    // The folder's last path component is the name under which web paths know the volume.
    volumeName_ = QFileInfo(volume_.path()).fileName();
    user_ = std::make_unique<WMUser>(r().userInfoFile());
  }
  // The reply's content between the envelope's RESULT tags.
  QString run(const QString& command, const QStringList& params = {}, const QMap<QString, QString>& schedule = {}) {
    // Takes the place of the parser, so a test can send parameters and schedule fields directly.
    // The id "9" set here must match the one in the expected head below.
    WMGetCGIData data;
    data.setCommand(command);
    data.setParameterList(params);
    data.setScheduleJob(schedule);
    data.setRequestDetails({{"request_id", "9"}});
    const std::unique_ptr<WMCommand> object = WMCommandExecuter::getObjectForData(*user_, data);
    // The factory returns no object for a command it does not know; this text keeps that apart
    // from an empty reply.
    if (!object) return QStringLiteral("(none)");
    const QString reply = object->postXmlData();
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"9\">");
    EXPECT_TRUE(reply.startsWith(head) && reply.endsWith(QLatin1String("</RESULT>"))) << reply.toStdString();
    // The 9 is the length of "</RESULT>". The check above does not stop the run, so a malformed
    // reply is still cut and then fails the caller's comparison.
    return reply.mid(head.size(), reply.size() - head.size() - 9);
  }
  // Creates the parent folders as well, and returns the local path for use in stored sets.
  QString make(const QString& relative, const QByteArray& content = {}) {
    const QString path = volume_.path() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    vztest::writeText(path, QString::fromUtf8(content));
    return path;
  }
  // Collects the names in reply order, with their percent escapes left in.
  QStringList names(const QString& reply) {
    QStringList out;
    static const QRegularExpression name(QStringLiteral("<NAME>([^<]*)</NAME>"));
    for (const QRegularExpressionMatch& m : name.globalMatch(reply)) out << m.captured(1);
    return out;
  }

  // Deletes the folder and its contents when the fixture goes, which requires that everything in
  // it can be read by then.
  QTemporaryDir volume_;
  QString volumeName_;
  std::unique_ptr<WMUser> user_;
};

TEST_F(Commands, DirWindowCountsHiddenEntriesAndKeepsOneListingPerFolder) {
  make(QStringLiteral("f/.DS_Store"));
  make(QStringLiteral("f/a"), "12345");
  make(QStringLiteral("f/b"));
  const QString folder = volumeName_ + QStringLiteral("/f");
  // Takes the order from the platform's own listing, because a file system promises none.
  const QStringList listed = platform::filenames::entries(volume_.path() + QStringLiteral("/f")).value();
  QStringList expected;
  // The window is cut first and hidden names are dropped afterwards. If the listing is .DS_Store,
  // a, b, then the window 1 to 2 shows only "a" and is not filled up with "b".
  for (const QString& n : listed.mid(0, 2))
    if (!n.startsWith(u'.')) expected << folder + u'/' + n;
  EXPECT_EQ(names(run("dir", {folder, "1", "2"})), expected);

  const QString all = run("dir", {folder, "1", "10"});
  // The size is the five bytes of "12345", and the mode starts with "00" as for any plain file.
  EXPECT_TRUE(all.contains(QStringLiteral("<FILE><NAME>%1/a</NAME><SIZE>5</SIZE><MODE>00").arg(folder)))
      << all.toStdString();
  make(QStringLiteral("f/c"));
  // The file c exists by now, but the folder's listing from the earlier call is still in use.
  EXPECT_EQ(names(run("dir", {folder, "1", "10"})).size(), 2);  // the listing kept
  // Listing another folder replaces the one kept, so the next call reads f again and finds all
  // three names.
  run("dir", {volumeName_, "1", "10"});
  EXPECT_EQ(names(run("dir", {folder, "1", "10"})).size(), 3);
  // Positions count from 1, so a window starting at 0 yields nothing.
  EXPECT_TRUE(names(run("dir", {folder, "0", "10"})).isEmpty());
  // Percent escapes in the path, fewer parameters than the command reads, a path leaving its volume.
  EXPECT_EQ(names(run("dir", {QString(volumeName_ + QStringLiteral("%2Ff")), "1", "10"})).size(), 3);
  EXPECT_EQ(run("dir", {folder}), QStringLiteral("<FILELIST></FILELIST>"));
  EXPECT_EQ(run("dir", {folder + QStringLiteral("/../.."), "1", "10"}), QStringLiteral("<FILELIST></FILELIST>"));
}

TEST_F(Commands, DirTopLevelListsVolumesThenShortcuts) {
  const QString reply = run("dir", {"/", "1", "3"});
  const QString home = platform::paths::homeFolder();
  // Two volumes and three shortcuts come back although the window is 1 to 3. Each shortcut is
  // named by its full web path on the startup disk.
  EXPECT_EQ(names(reply), (QStringList{"Macintosh%20HD", volumeName_, "Macintosh%20HD" + home + "/Desktop",
                                       "Macintosh%20HD" + home, "Macintosh%20HD/usr/share/applications"}));
  EXPECT_TRUE(reply.contains(QLatin1String("<SC>Desktop</SC></FILE>")));
  EXPECT_TRUE(reply.contains(QStringLiteral("<MODE>40")));
}

// A link is judged by where it leads: browsing through a link to /etc shows nothing of /etc, and
// the link itself is not listed with /etc's size and time; a link to a place the web site is
// shown works as the place does.
TEST_F(Commands, DirThroughLinksShowsOnlyWhatTheTargetWouldShow) {
  make(QStringLiteral("docs/a"), "12345");
  ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), volume_.path() + QStringLiteral("/etclink")));
  ASSERT_TRUE(QFile::link(volume_.path() + QStringLiteral("/docs"), volume_.path() + QStringLiteral("/docslink")));

  EXPECT_EQ(run("dir", {volumeName_ + "/etclink", "1", "1000"}), QStringLiteral("<FILELIST></FILELIST>"));
  // A slash at the end makes the system follow the link, so both spellings have to be refused.
  EXPECT_EQ(run("dir", {volumeName_ + "/etclink/", "1", "1000"}), QStringLiteral("<FILELIST></FILELIST>"));
  EXPECT_EQ(run("dir", {"Macintosh HD/etc", "1", "1000"}), QStringLiteral("<FILELIST></FILELIST>"));
  EXPECT_TRUE(LogWriter::sharedLogWriter().messagePool().contains(
      QStringLiteral("Not listed for the web site: %1/etclink is a system item or leads to one").arg(volumeName_)));

  // The window is far larger than the folder, so a missing name was left out and not cut off.
  QStringList listed = names(run("dir", {volumeName_, "1", "1000"}));
  listed.sort();
  EXPECT_EQ(listed, (QStringList{volumeName_ + "/docs", volumeName_ + "/docslink"}));
  // The entry is named through the link, docslink/a, and not by the place the link leads to, so
  // the web site can send the same path back.
  EXPECT_TRUE(
      run("dir", {volumeName_ + "/docslink", "1", "1000"})
          .startsWith(QStringLiteral("<FILELIST><FILE><NAME>%1/docslink/a</NAME><SIZE>5</SIZE>").arg(volumeName_)));
}

TEST_F(Commands, SystemItemsAreHiddenByPlainPrefix) {
  const ExcludeFiles& exclude = ExcludeFiles::sharedExcludeFiles();
  // The comparison is with the start of the text below the volume name, not with whole folder
  // names: "binaries" is hidden because it begins with "bin", and "lib64" because of "lib". The
  // volume itself does not matter, as "Backup/var" shows.
  for (const char* hidden : {"Macintosh HD/usr", "Macintosh HD/binaries", "Macintosh HD/proc", "Macintosh HD/lib64",
                             "Backup/var", "Macintosh HD/mnt"})
    EXPECT_TRUE(exclude.shouldExcludeRootPath(QLatin1String(hidden))) << hidden;
  // A system name deeper down, as in "x/usr", does not count, nor does the bare volume.
  for (const char* shown : {"Macintosh HD/home", "Macintosh HD/x/usr", "Macintosh HD", "Macintosh HD/opt"})
    EXPECT_FALSE(exclude.shouldExcludeRootPath(QLatin1String(shown))) << shown;
}

TEST_F(Commands, GetBackupSetGivesWebPaths) {
  // No set has been stored yet, and that reads as an empty one.
  EXPECT_EQ(run("GET_BACKUPSET"), QStringLiteral("<BACKUPSET></BACKUPSET>"));
  // The folder "a b" is never created, yet it is listed below with mode 40777: the reply comes
  // from the stored set and not from the disk.
  ASSERT_TRUE(platform::plist::writeFile(r().backupSetFile(kAccount), QStringList{"/", volume_.path() + "/a b"}));
  EXPECT_EQ(run("GET_BACKUPSET"), QStringLiteral("<BACKUPSET><FILE><NAME>Macintosh%20HD</NAME><MODE>40777</MODE></FILE>"
                                                 "<FILE><NAME>%1/a%20b</NAME><MODE>40777</MODE></FILE></BACKUPSET>")
                                      .arg(volumeName_));
}

TEST_F(Commands, SetBackupSetRewritesBothFilesAndNotifies) {
  const QString docs = volume_.path() + QStringLiteral("/docs");
  make(QStringLiteral("docs/old/x"));
  make(QStringLiteral("docs/new/y"));
  const QString checkList = r().checkListFile(kAccount);
  // The state before the command: old is ticked with "1", and the folders above it are marked "-1"
  // because only part of them is chosen.
  ASSERT_TRUE(
      platform::plist::writeFile(checkList, QVariantMap{{docs + "/old", "1"}, {docs, "-1"}, {volume_.path(), "-1"}}));

  int notifications = 0;
  platform::DistributedNotificationObserver observer(r().notificationName(),
                                                     [&](const QString&, const QVariantMap&) { ++notifications; });
  // Another process on the same machine could post the same name and spoil the count.
  observer.observeOnlyThisProcess();
  // One unusable item does not fail the command. The others are stored and the reply names the one
  // left out.
  EXPECT_EQ(run("SET_BACKUPSET", {volumeName_ + "/docs/new", "Macintosh HD/home/ann", "Unknown/x"}),
            QStringLiteral("<SET_BACKUPSET>SUCCESS:Left out: Unknown/x (not a path of this machine)</SET_BACKUPSET>"));
  EXPECT_EQ(platform::plist::readFile(r().backupSetFile(kAccount)).toStringList(),
            (QStringList{docs + "/new", "/home/ann"}));
  const QVariantMap ticks = platform::plist::readDictionary(checkList);
  EXPECT_EQ(ticks.value(docs + "/new").toString(), QStringLiteral("1"));
  // The item dropped from the set stays in the list, unticked.
  EXPECT_EQ(ticks.value(docs + "/old").toString(), QStringLiteral("0"));
  EXPECT_EQ(ticks.value(docs).toString(), QStringLiteral("-1"));
  EXPECT_EQ(ticks.value(volume_.path()).toString(), QStringLiteral("-1"));
  // Folders above a new item gain their mark even when the list did not know them before.
  EXPECT_EQ(ticks.value(QStringLiteral("/home")).toString(), QStringLiteral("-1"));
  EXPECT_EQ(vztest::modeOf(r().backupSetFile(kAccount)), 0600);
  EXPECT_EQ(vztest::modeOf(checkList), 0600);
  // Where the machine offers no way to receive notifications, the count would stay at 0, so it is
  // checked only when the observer works.
  if (observer.isObserving()) {
    EXPECT_TRUE(vztest::waitUntil([&] { return notifications == 1; }));
  }

  // A backup-set file that cannot be written: "FAILED", and the notification all the same.
  QFile::remove(r().backupSetFile(kAccount));
  // A folder in the file's place makes the write fail for root as well, which file permissions
  // would not.
  ASSERT_TRUE(QDir().mkpath(r().backupSetFile(kAccount)));
  EXPECT_EQ(run("SET_BACKUPSET", {volumeName_ + "/docs/new"}), QStringLiteral("<SET_BACKUPSET>FAILED</SET_BACKUPSET>"));
  if (observer.isObserving()) {
    EXPECT_TRUE(vztest::waitUntil([&] { return notifications == 2; }));
  }
}

// A set sent from the web site holds only what the window would let the user choose: no system
// item, nothing the account's exclusions or the hidden-items switch leave out, no link leading to
// such a place, nothing this user cannot read.
TEST_F(Commands, SetBackupSetObeysTheExclusionsOfTheWindow) {
  const QString docs = volume_.path() + QStringLiteral("/docs");
  make(QStringLiteral("docs/keep.txt"));
  make(QStringLiteral("docs/.hidden/x"));
  make(QStringLiteral("docs/mine/x"));
  make(QStringLiteral("docs/skipme.txt"));
  make(QStringLiteral("locked/x"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), volume_.path() + QStringLiteral("/etclink")));
  // With no permission bits set, nobody but root can read the folder.
  ASSERT_TRUE(QFile::setPermissions(volume_.path() + QStringLiteral("/locked"), QFileDevice::Permissions()));
  // Sets up each source of exclusions: default paths, the user's own paths, a part of a name that
  // has to match "skipme.txt", and the switch for hidden files, which stands outside the account's
  // entry.
  ASSERT_TRUE(platform::plist::writeFile(
      r().appPrefFile(),
      QVariantMap{{kAccount, QVariantMap{{pk::kDefaultExclusion, QVariantMap{{"/etc", true}, {"/usr", true}}},
                                         {pk::kUserExclusion, QVariantMap{{docs + "/mine", true}}},
                                         {pk::kPartialExclusion, QVariantMap{{"skipme", true}}}}},
                  {pk::kEnableExcludeHiddenFiles, true}}));

  // Apart from keep.txt, each item meets at least one rule. "Macintosh HD/etc" meets two, being a
  // system item and excluded by default, and the reply gives the first of these reasons.
  const QStringList sent{"Macintosh HD/etc",
                         "Macintosh HD/etc/shadow",
                         "Macintosh HD/usr/share",
                         volumeName_ + "/docs/keep.txt",
                         volumeName_ + "/docs/.hidden",
                         volumeName_ + "/docs/mine",
                         volumeName_ + "/docs/skipme.txt",
                         volumeName_ + "/etclink",
                         volumeName_ + "/locked"};
  // The reply names what was left out and why, as the web site sent it.
  QString leftOut = QStringLiteral(
      "Macintosh%20HD/etc (a system item); Macintosh%20HD/etc/shadow (excluded by default); Macintosh%20HD/usr/share (excluded by default); "
      "V/docs/.hidden (a hidden item); V/docs/mine (excluded by the user); V/docs/skipme.txt (excluded by the user); "
      "V/etclink (it leads to /etc: a system item)");
  // Root can read the locked folder, so this reason appears only for other users.
  if (::geteuid() != 0) leftOut += QStringLiteral("; V/locked (not readable by this user)");
  // "V/" stands for the volume's name, which is known only at run time, and is filled in here.
  EXPECT_EQ(run("SET_BACKUPSET", sent), QStringLiteral("<SET_BACKUPSET>SUCCESS:Left out: %1</SET_BACKUPSET>")
                                            .arg(leftOut.replace(QStringLiteral("V/"), volumeName_ + u'/')));
  QStringList expected{docs + "/keep.txt"};
  if (::geteuid() == 0) expected << volume_.path() + "/locked";  // root reads every folder
  EXPECT_EQ(platform::plist::readFile(r().backupSetFile(kAccount)).toStringList(), expected);
  // The log names the local path, while the reply uses the web path that was sent.
  EXPECT_TRUE(LogWriter::sharedLogWriter().messagePool().contains(
      "Left out of the backup set: /etc/shadow (excluded by default)"))
      << LogWriter::sharedLogWriter().messagePool().toStdString();
  // Without its permissions the folder could not be emptied when the temporary volume is deleted.
  // The checks above are EXPECTs, so this line is reached even when one of them fails.
  QFile::setPermissions(volume_.path() + QStringLiteral("/locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A set of which nothing may be backed up is never written over the account's set: later runs
// would back up nothing. The reply says so and names every item left out.
TEST_F(Commands, SetBackupSetWithEveryItemRefusedKeepsTheSet) {
  const QString keep = make(QStringLiteral("docs/keep.txt"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), volume_.path() + QStringLiteral("/etclink")));
  ASSERT_TRUE(platform::plist::writeFile(r().backupSetFile(kAccount), QStringList{keep}));
  // Both files get content beforehand, so that "unchanged" differs from "missing" and from
  // "empty".
  const QVariantMap ticks{{keep, "1"}, {volume_.path() + "/docs", "-1"}};
  ASSERT_TRUE(platform::plist::writeFile(r().checkListFile(kAccount), ticks));
  int notifications = 0;
  platform::DistributedNotificationObserver observer(r().notificationName(),
                                                     [&](const QString&, const QVariantMap&) { ++notifications; });
  observer.observeOnlyThisProcess();

  // Each item fails for another reason: a system item, a link leading to one, and a volume this
  // machine does not have.
  EXPECT_EQ(run("SET_BACKUPSET", {"Macintosh HD/etc", volumeName_ + "/etclink", "Unknown/x"}),
            QStringLiteral(
                "<SET_BACKUPSET>FAILED:None of the items sent can be backed up; the backup set was kept. Left out: "
                "Macintosh%20HD/etc (a system item); %1/etclink (it leads to /etc: a system item); "
                "Unknown/x (not a path of this machine)</SET_BACKUPSET>")
                .arg(volumeName_));
  EXPECT_EQ(platform::plist::readFile(r().backupSetFile(kAccount)).toStringList(), QStringList{keep});
  // Compares the whole map, since a refused set must not touch a single tick.
  EXPECT_EQ(platform::plist::readDictionary(r().checkListFile(kAccount)), ticks);
  // The agent log tells the same, written at once.
  const QString written = log();
  EXPECT_TRUE(written.contains("Left out of the backup set: /etc (a system item)")) << written.toStdString();
  EXPECT_TRUE(written.contains("Backup set not changed: none of the 3 items sent from the web site can be backed up"));
  EXPECT_FALSE(written.contains("Backup set updation Success"));
  if (observer.isObserving()) {
    // The notification is posted even though nothing was stored.
    EXPECT_TRUE(vztest::waitUntil([&] { return notifications == 1; }));
  }

  // A set sent empty on purpose is the user's choice: it is written.
  EXPECT_EQ(run("SET_BACKUPSET"), QStringLiteral("<SET_BACKUPSET>SUCCESS</SET_BACKUPSET>"));
  // No parameters at all means an empty set, which replaces the old one. The refusal above needs
  // items that were sent and all left out.
  EXPECT_TRUE(platform::plist::readFile(r().backupSetFile(kAccount)).toStringList().isEmpty());
}

TEST_F(Commands, SessionLogsOnlyFromTheirFolder) {
  const QString folder = r().sessionLogFolder();
  vztest::writeText(folder + QStringLiteral("/Backup 05-01-2024"), QStringLiteral("a\nb\n"));
  // The text is split at each line break, so the break at the end yields a third, empty item.
  EXPECT_EQ(run("GET_SESSIONLOG", {"Backup 05-01-2024"}),
            QStringLiteral("<ITEMS><ITEM>a</ITEM><ITEM>b</ITEM><ITEM></ITEM></ITEMS>"));
  // A file that really exists outside the folder, so that an empty reply is not just due to a
  // missing file.
  vztest::writeText(r().appRootPath() + QStringLiteral("/secret"), QStringLiteral("s\n"));
  // Paths that climb out, absolute paths, an empty name and an unknown name all give the same
  // empty list, without an error text.
  for (const char* name : {"../../etc/passwd", "/etc/passwd", "../secret", "", "missing"})
    EXPECT_EQ(run("GET_SESSIONLOG", {QLatin1String(name)}), QStringLiteral("<ITEMS></ITEMS>")) << name;
  EXPECT_EQ(run("GET_SESSIONLOG"), QStringLiteral("<ITEMS></ITEMS>"));
  const QString list = run("GET_SESSIONLOGNAMES");
  // The name is escaped like a path, and the size is the four bytes of "a\nb\n".
  EXPECT_TRUE(list.startsWith(
      QLatin1String("<SESSIONLOGLIST><SESSIONNAME><NAME>Backup%2005-01-2024</NAME><SIZE>4</SIZE><MTIME>")))
      << list.toStdString();
  // The time and its zone offset depend on the machine and the moment, so only their form is
  // checked.
  static const QRegularExpression date(
      QStringLiteral("<MTIME>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}</MTIME>"));
  EXPECT_TRUE(date.match(list).hasMatch());
}

class ScheduleCommands : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    archive_ = r().appRootPath() + u'/' + r().schedulerFile();
    // Stores a cut-off time without switching it on, and sets the missed-backup switch to false. A
    // command that changes either one becomes visible.
    ASSERT_TRUE(platform::plist::writeFile(
        r().appPrefFile(),
        QVariantMap{{kAccount, QVariantMap{{pk::kCutoffTime, QDateTime(QDate(2026, 1, 1), QTime(22, 0))}}},
                    {pk::kStartMissedScheduleBackup, false}}));
  }
  // A complete set of schedule fields in the web site's notation, of which the tests vary three.
  // FREQUENCY puts the month first: 05-01-2024 is the first of May. The switch for missed backups
  // is sent as "1", the opposite of the stored preference.
  QMap<QString, QString> schedule(const QString& days, const QString& cutOff, const QString& status = "1") {
    return {{"STATUS", status},
            {"DESKTOPNOTIFICATION", "1"},
            {"CUTOFFTIME", cutOff},
            {"STARTMISSEDSCHJOB", "1"},
            {"MAILIDS", "ann@x.test;bob@y.test"},
            {"MAILNOTIFYOPTIONS", "2"},
            {"FREQUENCY", "05-01-2024 22:00:00"},
            {"SCHSELDAY", days}};
  }
  // An archive that cannot be read, or does not exist, counts as having no jobs.
  QList<VudizuvScheduleItem> jobs() {
    return initWithContentsOfArchivedFile(archive_, kSchedulesKey).value_or(QList<VudizuvScheduleItem>());
  }
  QVariantMap prefs() { return platform::plist::readDictionary(r().appPrefFile()); }

  QString archive_;
};

TEST_F(ScheduleCommands, SetThenGetChosenDaysAndCutOff) {
  // Without a job the status is 0. The cut-off is empty although 22:00 is stored, because it was
  // never switched on.
  EXPECT_EQ(
      run("GET_SCHEDULEJOB"),
      QStringLiteral("<SCHEDULE><STATUS>0</STATUS><DESKTOPNOTIFICATION/><CUTOFFTIME/><STARTMISSEDSCHJOB>0"
                     "</STARTMISSEDSCHJOB><MAILIDS></MAILIDS><MAILNOTIFYOPTIONS/><FREQUENCY/><SCHSELDAY/></SCHEDULE>"));
  EXPECT_EQ(run("SET_SCHEDULEJOB", {}, schedule("246", "12:15:00 AM")),
            QStringLiteral("<SET_SCHEDULEJOB>SUCCESS</SET_SCHEDULEJOB>"));
  ASSERT_EQ(jobs().size(), 1);
  const VudizuvScheduleItem job = jobs().first();
  // The web site numbers days from 1 and the job from 0, so "246" becomes 1, 3, 5.
  EXPECT_EQ(job.selectedDaysForSchedule(), (QList<int>{1, 3, 5}));
  EXPECT_EQ(job.frequency(), int(VudizuvScheduleItem::ChosenDays));
  EXPECT_EQ(job.vudizuvUserName(), kAccount);
  EXPECT_EQ(job.processReferenceFile(), r().backupSetFile(kAccount));
  EXPECT_EQ(job.scheduleTime(), QDateTime(QDate(2024, 5, 1), QTime(22, 0)));
  // The web site separates addresses with semicolons, the job with commas; the reply below turns
  // them back.
  EXPECT_EQ(job.emailids(), QStringLiteral("ann@x.test,bob@y.test"));
  const QVariantMap account = prefs().value(kAccount).toMap();
  EXPECT_TRUE(account.value(pk::kEnableCutoffTime).toBool());
  // Converted to local time first, so the comparison does not depend on the zone in which the date
  // was stored.
  EXPECT_EQ(account.value(pk::kCutoffTime).toDateTime().toLocalTime().time(), QTime(0, 15));
  EXPECT_TRUE(prefs().value(pk::kStartMissedScheduleBackup).toBool());
  // Reading back gives the texts that were sent, which proves that each conversion can be
  // reversed: 0:15 is again "12:15:00 AM" and the days are again "246".
  EXPECT_EQ(
      run("GET_SCHEDULEJOB"),
      QStringLiteral("<SCHEDULE><STATUS>1</STATUS><DESKTOPNOTIFICATION>1</DESKTOPNOTIFICATION><CUTOFFTIME>12:15:00 AM"
                     "</CUTOFFTIME><STARTMISSEDSCHJOB>1</STARTMISSEDSCHJOB><MAILIDS>ann@x.test;bob@y.test</MAILIDS>"
                     "<MAILNOTIFYOPTIONS>2</MAILNOTIFYOPTIONS><FREQUENCY>05-01-2024 22:00:00</FREQUENCY>"
                     "<SCHSELDAY>246</SCHSELDAY></SCHEDULE>"));

  // "0" switches the cut-off off and keeps its time; "Immediate" runs now whatever FREQUENCY says.
  EXPECT_EQ(run("SET_SCHEDULEJOB", {}, schedule("Immediate", "0")),
            QStringLiteral("<SET_SCHEDULEJOB>SUCCESS</SET_SCHEDULEJOB>"));
  EXPECT_FALSE(prefs().value(kAccount).toMap().value(pk::kEnableCutoffTime).toBool());
  EXPECT_EQ(prefs().value(kAccount).toMap().value(pk::kCutoffTime).toDateTime().toLocalTime().time(), QTime(0, 15));
  ASSERT_EQ(jobs().size(), 1);
  // Exact equality works only because the clock is pinned.
  EXPECT_EQ(jobs().first().scheduleTime(), platform::Clock::now());
  EXPECT_EQ(jobs().first().selectedDaysForSchedule(), (QList<int>{1, 3, 5}));  // kept

  // STATUS 0 removes the job; the preferences are updated all the same.
  EXPECT_EQ(run("SET_SCHEDULEJOB", {}, schedule("Hourly", "01:05:09 PM", "0")),
            QStringLiteral("<SET_SCHEDULEJOB>SUCCESS</SET_SCHEDULEJOB>"));
  EXPECT_TRUE(jobs().isEmpty());
  // 01:05:09 PM is stored as 13:05:09, which shows that the preferences were written although the
  // job was removed.
  EXPECT_EQ(prefs().value(kAccount).toMap().value(pk::kCutoffTime).toDateTime().toLocalTime().time(), QTime(13, 5, 9));
}

TEST_F(ScheduleCommands, RefusalsAndFailedWrites) {
  VudizuvScheduleItem running;
  running.setVudizuvUserName(kAccount);
  // A job of this account that is under way must not be replaced while it runs.
  running.setStatus(VudizuvScheduleItem::InProgress);
  ASSERT_TRUE(writeToArchivedFile({running}, archive_, kSchedulesKey));
  EXPECT_EQ(
      run("SET_SCHEDULEJOB", {}, schedule("246", "0")),
      QStringLiteral(
          "<SET_SCHEDULEJOB>FAILED:Scheduled job could not be updated from the web as a job is already in progress</SET_SCHEDULEJOB>"));
  EXPECT_EQ(jobs().first().status(), int(VudizuvScheduleItem::InProgress));
  // The refusal comes before the preferences are written: the request carried "1" for missed
  // backups, yet the stored value is still false.
  EXPECT_FALSE(prefs().value(pk::kStartMissedScheduleBackup).toBool());

  // The running job would otherwise refuse the following requests before their own faults were
  // reached.
  QFile::remove(archive_);
  // "089" holds digits that name no day of the week, and the empty text names no schedule at all.
  for (const char* days : {"089", ""})
    EXPECT_EQ(run("SET_SCHEDULEJOB", {}, schedule(QLatin1String(days), "0")),
              QStringLiteral("<SET_SCHEDULEJOB>FAILED</SET_SCHEDULEJOB>"))
        << days;
  QMap<QString, QString> noDate = schedule("Hourly", "0");
  // The start date is needed for "Hourly" too; only "Immediate" does without it.
  noDate.insert("FREQUENCY", "tomorrow");
  EXPECT_EQ(run("SET_SCHEDULEJOB", {}, noDate), QStringLiteral("<SET_SCHEDULEJOB>FAILED</SET_SCHEDULEJOB>"));
  EXPECT_TRUE(jobs().isEmpty());

  // The fields are valid this time, so the failure can come only from writing the archive.
  ASSERT_TRUE(QDir().mkpath(archive_));  // no file can be written in the archive's place
  EXPECT_EQ(run("SET_SCHEDULEJOB", {}, schedule("246", "0")),
            QStringLiteral("<SET_SCHEDULEJOB>FAILED</SET_SCHEDULEJOB>"));
}

TEST(ScheduleTexts, CutOffTimesAndFrequencies) {
  // Twelve is the special hour: 12:30 PM stays 12:30, while 12:15 AM becomes 0:15. Missing parts
  // count as zero, so "7" is 7:00, and empty or impossible times give midnight.
  const QList<std::pair<QString, QTime>> times = {{"12:30:00 PM", QTime(12, 30)},
                                                  {"12:15:00 AM", QTime(0, 15)},
                                                  {"01:05:09 PM", QTime(13, 5, 9)},
                                                  {"11:30:00 PM", QTime(23, 30)},
                                                  {"", QTime(0, 0)},
                                                  {"7", QTime(7, 0)},
                                                  {"25:99:00 AM", QTime(0, 0)}};
  for (const auto& [text, time] : times) EXPECT_EQ(WMScheduleJob::cutOffTime(text), time) << text.toStdString();
  VudizuvScheduleItem job;
  // Each text goes into a job and has to come back the same. "71" shows that chosen days keep the
  // order in which they were sent.
  for (const char* text : {"Immediate", "Hourly", "1234567", "Monthly", "246", "71"}) {
    QList<int> days;
    job.setFrequency(WMScheduleJob::scheduleType(QLatin1String(text), &days));
    // Only texts that name days fill the list; for the others the job keeps the days it already
    // has.
    if (!days.isEmpty()) job.setSelectedDaysForSchedule(days);
    EXPECT_EQ(WMScheduleJob::scheduleName(job), QLatin1String(text));
  }
}

}  // namespace
