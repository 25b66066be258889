#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include <atomic>
#include <memory>
#include <thread>

#include "TestSupport.h"
#include "common/network/Backup.h"
#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

namespace {

// Stores a scrambled private key for `account`, as sign-in does.
void storeKey(const QString& account, const QString& key) {
  ASSERT_TRUE(platform::writeFileAtomically(Backup::storedPrivateKeyPath(account), encryptedString(key).toUtf8()));
}

struct ArgumentsCase {
  const char* name;
  bool ssl, tav, defaultKey, uploadLog, thumbnail;
  QStringList expected;  // "KEY" stands for the key copy's option, "LIST" for the list file
};

TEST(Backup, CommandLineForEachAccountKind) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  storeKey("ann", "secret key");
  const QString list = root.path() + "/up/list.txt";
  const QString port = "--port=" + localizedString("NonSSLPort");
  const ArgumentsCase cases[] = {
      {"classic direct",
       false,
       false,
       true,
       true,
       false,
       {"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900", port,
        "--errlog-from=/e/error.rtf", "--chk-cancel=/e/upload-cancel.txt", "--progress", "--block-size=30720",
        "--files-from=LIST", "/local/", "ann@tx.test::derivud/remote/"}},
      {"classic through the tunnel",
       true,
       false,
       true,
       true,
       false,
       {"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900", port,
        "--errlog-from=/e/error.rtf", "--chk-cancel=/e/upload-cancel.txt", "--progress", "--block-size=30720",
        "--files-from=LIST", "/local/", "ann@localhost::derivud/remote/"}},
      {"TAV default key, session log",
       false,
       true,
       true,
       true,
       false,
       {"--backup-log", "--relative", "--timeout=90", "--port=443", "--errlog-from=/e/error.rtf",
        "--chk-cancel=/e/upload-cancel.txt", "--proxy=", "--temp=" + root.path() + "/up", "--files-from=LIST",
        "/local/", "ann@tx.test::derivud/remote/"}},
      {"TAV default key, thumbnails",
       false,
       true,
       true,
       false,
       true,
       {"--relative", "--timeout=90", "--port=443", "--errlog-from=/e/error.rtf", "--chk-cancel=/e/upload-cancel.txt",
        "--thumbnail", "--proxy=", "--temp=" + root.path() + "/up", "--files-from=LIST", "/local/",
        "ann@tx.test::derivud/remote/"}},
      {"TAV private key",
       false,
       true,
       false,
       true,
       false,
       {"--backup-log", "--relative", "--timeout=90", "--port=443", "KEY", "--errlog-from=/e/error.rtf",
        "--chk-cancel=/e/upload-cancel.txt", "--proxy=", "--temp=" + root.path() + "/up", "--files-from=LIST",
        "/local/", "ann@tx.test::derivud/remote/"}},
  };
  for (const ArgumentsCase& c : cases) {
    Backup upload("/bin/tool", "ann", "pw", "--port=443", "tx.test", "/e/error.rtf", "/local/", "/remote/", c.ssl,
                  c.tav, c.defaultKey);
    upload.setUploadLogFlag(c.uploadLog);
    upload.setThumbnailUploadFlag(c.thumbnail);
    QStringList expected = c.expected;
    expected.replaceInStrings("LIST", list);
    for (QString& a : expected)
      if (a == "KEY") a = "--pvt-key=" + upload.privateKeyPath();
    EXPECT_EQ(upload.arguments(list), expected) << c.name;
  }
}

TEST(Backup, KeyCopyIsOwnerOnlyAndGoneAfterAFailedRun) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  storeKey("ann", "secret key");
  Backup upload(root.path() + "/no-such-tool", "ann", "pw", "--port=443", "tx.test", root.path() + "/error.rtf",
                root.path() + "/", "/remote/", false, true, false);
  const QString keyCopy = upload.privateKeyPath();
  ASSERT_FALSE(keyCopy.isEmpty());
  EXPECT_EQ(vztest::readText(keyCopy), "secret key");
  EXPECT_EQ(vztest::modeOf(keyCopy), 0600);
  EXPECT_EQ(vztest::modeOf(QFileInfo(keyCopy).path()), 0700);
  EXPECT_EQ(upload.backupData(root.path() + "/list.txt"), -1);
  EXPECT_FALSE(QFile::exists(keyCopy));
}

// Uploads of one account that start within the same second (a session record and thumbnails at
// the end of a run) each get their own key copy: one run's removal never takes the other's key.
TEST(Backup, KeyCopiesMadeInTheSameSecondAreSeparate) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  storeKey("ann", "secret key");
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
  const auto unpin = qScopeGuard([] { platform::Clock::reset(); });
  auto upload = [&] {
    return std::make_unique<Backup>(root.path() + "/no-such-tool", "ann", "pw", "--port=443", "tx.test",
                                    root.path() + "/error.rtf", root.path() + "/", "/remote/", false, true, false);
  };
  const auto first = upload();
  const auto second = upload();
  ASSERT_NE(first->privateKeyPath(), second->privateKeyPath());
  EXPECT_TRUE(QFileInfo(first->privateKeyPath()).fileName().startsWith(".2026-12-12-10-00-00"));
  EXPECT_EQ(first->backupData(root.path() + "/list.txt"), -1);
  EXPECT_EQ(vztest::readText(second->privateKeyPath()), "secret key");
  EXPECT_EQ(vztest::modeOf(second->privateKeyPath()), 0600);
}

// A second upload asked of the same object while the first still runs is refused, and leaves
// the first run's key copy (which its tool is reading) and fields as they were.
TEST(Backup, ARefusedSecondRunLeavesTheFirstRunAlone) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  storeKey("ann", "secret key");
  // A tool that records its arguments and then waits to be ended.
  const QString tool = root.path() + "/vz-held-upload";
  ASSERT_TRUE(QFile::copy(VZ_BIN_DIR "/vz_fake_du", tool));
  vztest::writeText(tool + ".out", "");
  vztest::writeText(tool + ".hold", "");
  const QString list = root.path() + "/list.txt";
  Backup upload(tool, "ann", "pw", "--port=443", "tx.test", root.path() + "/error.rtf", root.path() + "/", "/remote/",
                false, true, false);
  const QString keyCopy = upload.privateKeyPath();
  ASSERT_FALSE(keyCopy.isEmpty());

  std::atomic<int> first{1};
  std::thread run([&] { first = upload.backupData(list); });
  const auto end = qScopeGuard([&] {
    if (!run.joinable()) return;
    platform::killAllProcessesWithName("vz-held-upload");
    run.join();
  });
  // The tool runs with the key copy.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return vztest::readText(tool + ".args").contains("--pvt-key=" + keyCopy + "\n"); }));

  EXPECT_EQ(upload.backupData(list), -1);
  EXPECT_EQ(upload.runVptavCommand({}), -1);
  EXPECT_EQ(vztest::readText(keyCopy), "secret key");

  // The first run ends as it would have: its key copy goes with it.
  platform::killAllProcessesWithName("vz-held-upload");
  run.join();
  EXPECT_EQ(first, -1);  // ended by a signal
  EXPECT_FALSE(QFile::exists(keyCopy));
  EXPECT_TRUE(upload.privateKeyPath().isEmpty());
}

// A private-key account's session record goes up with a copy of the key its caller names: the
// main application keeps a signed-in account's key there, not in the application folder.
TEST(OnlineLogController, SessionUploadOfAPrivateKeyAccountCarriesTheNamedKey) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  const QString tool = root.path() + "/vz-held-log-upload";
  ASSERT_TRUE(QFile::copy(VZ_BIN_DIR "/vz_fake_du", tool));
  vztest::writeText(tool + ".out", "");
  vztest::writeText(tool + ".hold", "");
  const QString stored = root.path() + "/Users/ann/Keys/EncKey.txt";
  ASSERT_TRUE(platform::makeDirectories(QFileInfo(stored).path()));
  ASSERT_TRUE(platform::writeFileAtomically(stored, encryptedString("secret key").toUtf8()));
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  const auto reset = qScopeGuard([&] {
    platform::killAllProcessesWithName("vz-held-log-upload");
    log.waitForUpload();
    log.setTavUser(false);
    log.setDefaultKeyFlag(true);
    log.setPrivateKeyPath(QString());
    log.setExecuterPath(QString());
  });
  log.setUserName("ann");
  log.setPassword("pw");
  log.setServerIp("tx.test");
  log.setExecuterPath(tool);
  log.setTavUser(true);
  log.setDefaultKeyFlag(false);
  log.setPrivateKeyPath(stored);
  log.setOperationSessionFile(QString());
  log.appendMessageSessionUpload("<record/>", root.path() + "/SessionUpload/vm/", "/backup_restore_logs/vm");

  ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(tool + ".env"); }));
  const QStringList key = vztest::readText(tool + ".args").split('\n').filter(QRegularExpression("^--pvt-key="));
  ASSERT_EQ(key.size(), 1);
  const QString keyCopy = key[0].mid(10);
  ASSERT_FALSE(keyCopy.isEmpty());
  EXPECT_EQ(vztest::readText(keyCopy), "secret key");
  EXPECT_EQ(vztest::modeOf(keyCopy), 0600);
  platform::killAllProcessesWithName("vz-held-log-upload");
  log.waitForUpload();
  EXPECT_FALSE(QFile::exists(keyCopy));  // the copy lives only as long as its run
}

TEST(OnlineLogController, RecordValuesAreEscaped) {
  const QString record = OnlineLogController::sessionRecord(
      "2026-12-12 10:00:00", "ann", "Success", "Ref : Username - ann!!!Computer Name : R&D <lab>", "Backup",
      QString::fromUtf8("a\x01"
                        "b.txt"));
  EXPECT_TRUE(record.startsWith("<record><DateTime>2026-12-12 10:00:00</DateTime><uname>ann</uname>"));
  EXPECT_TRUE(record.contains("Computer Name : R&amp;D &lt;lab&gt;"));
  EXPECT_TRUE(record.endsWith(QString::fromUtf8("<lpath>a\xEF\xBF\xBD"
                                                "b.txt</lpath>        \n</record>        \n")));
}

// Every character XML 1.0 cannot carry becomes U+FFFD; a pair of surrogates (a character above
// U+FFFF) stays whole. The day file's text must parse as XML and give the names back that way.
TEST(OnlineLogController, RecordsStayWellFormedWhateverANameHolds) {
  const QString replacement(QChar(0xFFFD));
  const QString pair = QString::fromUtf8("\xF0\x9F\x93\x81");  // U+1F4C1
  struct Case {
    QString name, expected;
  } cases[] = {
      {QString::fromUtf16(u"a\uFFFEb"), "a" + replacement + "b"},
      {QString::fromUtf16(u"a\uFFFFb"), "a" + replacement + "b"},
      {"a" + QString(QChar(0xD800)) + "b", "a" + replacement + "b"},
      {"a" + QString(QChar(0xDC00)) + "b", "a" + replacement + "b"},
      {QString(QChar(0xDBFF)), replacement},
      {"a" + QString(QChar(0x1B)) + "b\tc", "a" + replacement + "b\tc"},
      {"folder " + pair, "folder " + pair},
      {QString::fromUtf16(u"\uFFFD\uE000\uD7FF"), QString::fromUtf16(u"\uFFFD\uE000\uD7FF")},
  };
  for (const Case& c : cases) {
    const QString record = OnlineLogController::sessionRecord("2026-12-12 10:00:00", "ann", "Success",
                                                              "Computer Name : " + c.name, "Backup", c.name);
    const QByteArray dayFile = "<?xml version=\"1.0\" encoding=\"utf-8\"?><records>" + record.toUtf8() + "</records>";
    QXmlStreamReader xml(dayFile);
    QString lpath, content;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"lpath") lpath = xml.readElementText();
      if (xml.name() == u"content") content = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " in " << c.name.toUtf8().toHex().toStdString();
    EXPECT_EQ(lpath, c.expected) << c.name.toUtf8().toHex().toStdString();
    EXPECT_EQ(content, "Computer Name : " + c.expected);
  }
}

TEST(OnlineLogController, MessagesGoToOneOwnerOnlyFilePerOperation) {
  vztest::ScopedStateRoot root;
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  log.setOperationSessionFile(QString());
  log.setSessionPath(QString());
  log.appendOperationMessage("dropped: no session folder");
  EXPECT_TRUE(log.operationSessionFile().isEmpty());

  log.setSessionPath(root.path() + "/sessions/ann");
  log.appendOperationMessage("first");
  log.appendOperationMessage("second");
  const QString file = log.operationSessionFile();
  EXPECT_TRUE(file.startsWith(root.path() + "/sessions/ann/"));
  EXPECT_EQ(vztest::readText(file), "first\r\nsecond\r\n");
  EXPECT_EQ(vztest::modeOf(file), 0600);
  EXPECT_EQ(vztest::modeOf(root.path() + "/sessions/ann"), 0700);
  log.setOperationSessionFile(QString());
}

// Operations that begin their messages in one second each get a log of their own name: the logs
// go up into one folder of the account, where a second log of the same name would replace the first.
TEST(OnlineLogController, LogsBegunInOneSecondGetNamesOfTheirOwn) {
  vztest::ScopedStateRoot root;
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
  const auto unpin = qScopeGuard([] { platform::Clock::reset(); });
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  log.setSessionPath(root.path() + "/sessions/ann");
  QStringList names;
  for (int i = 0; i < 3; ++i) {
    log.setOperationSessionFile(QString());
    log.appendOperationMessage(QString("run %1").arg(i));
    names << QFileInfo(log.operationSessionFile()).fileName();
  }
  log.setOperationSessionFile(QString());
  EXPECT_EQ(names, QStringList({"12-12-2026_12122026100000.txt", "12-12-2026_12122026100001.txt",
                                "12-12-2026_12122026100002.txt"}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(vztest::readText(root.path() + "/sessions/ann/" + names[i]), QString("run %1\r\n").arg(i));
}

// The programs of an account share the folder their logs go up to: a name another program has
// claimed (its mark beside the session folders) is passed over for the next free second.
TEST(OnlineLogController, ANameAnotherProgramClaimedIsPassedOver) {
  vztest::ScopedStateRoot root;
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(11, 11, 11)));
  const auto unpin = qScopeGuard([] { platform::Clock::reset(); });
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  const auto reset = qScopeGuard([&] { log.setOperationSessionFile(QString()); });
  // The daemon began its log in this second, and the one after.
  const QString claims = root.path() + "/SessionUpload/.log-names/";
  vztest::writeText(claims + "12-12-2026_12122026111111.txt", "");
  vztest::writeText(claims + "12-12-2026_12122026111112.txt", "");
  log.setOperationSessionFile(QString());
  log.setSessionPath(root.path() + "/SessionUpload/Int");
  log.appendOperationMessage("restore");
  EXPECT_EQ(log.operationSessionFile(), root.path() + "/SessionUpload/Int/12-12-2026_12122026111113.txt");
  EXPECT_TRUE(QFile::exists(claims + "12-12-2026_12122026111113.txt"));
}

// An upload that fails keeps its log: the next upload carries it with its own, and the failed
// upload's folder goes only once that one has succeeded.
TEST(OnlineLogController, ALogWhoseUploadFailedGoesUpWithTheNextOne) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  const QString tool = root.path() + "/vz-log-upload";
  ASSERT_TRUE(QFile::copy(VZ_BIN_DIR "/vz_fake_du", tool));
  vztest::writeText(tool + ".out", "");
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  const auto reset = qScopeGuard([&] {
    log.waitForUpload();
    log.setExecuterPath(QString());
    log.setOperationSessionFile(QString());
  });
  log.setUserName("ann");
  log.setPassword("pw");
  log.setServerIp("tx.test");
  log.setExecuterPath(tool);
  const QString local = root.path() + "/SessionUpload/vm/";
  log.setSessionPath(root.path() + "/messages");
  const auto upload = [&](const QString& message, int status) {
    vztest::writeText(tool + ".status", QString::number(status));
    log.setOperationSessionFile(QString());
    log.appendOperationMessage(message);
    const QString name = QFileInfo(log.operationSessionFile()).fileName();
    log.appendMessageSessionUpload("<record/>", local, "/backup_restore_logs/vm");
    log.waitForUpload();
    return name;
  };
  const auto stagedFolders = [&] { return QDir(local).entryList({"TEMP*"}, QDir::Dirs); };

  const QString first = upload("first run", 1);
  ASSERT_EQ(stagedFolders().size(), 1);
  const QString second = upload("second run", 0);
  const QStringList listed = vztest::readText(tool + ".files-from").split('\n');
  EXPECT_TRUE(listed.contains("/vm/log/" + first)) << listed.join(' ').toStdString();
  EXPECT_TRUE(listed.contains("/vm/log/" + second)) << listed.join(' ').toStdString();
  EXPECT_TRUE(stagedFolders().isEmpty()) << stagedFolders().join(' ').toStdString();

  // Sent once: the next upload carries only its own.
  const QString third = upload("third run", 0);
  EXPECT_EQ(vztest::readText(tool + ".files-from").split('\n').filter("/log/"), QStringList({"/vm/log/" + third}));

  // Another program's staging folder (its upload under way, or failed) is its own: neither sent
  // nor removed.
  const QString other = local + "TEMP_VudizuvDaemon_12122026111111/vm/log/12-12-2026_12122026111111.txt";
  vztest::writeText(other, "scheduled run");
  const QString fourth = upload("fourth run", 0);
  EXPECT_EQ(vztest::readText(tool + ".files-from").split('\n').filter("/log/"), QStringList({"/vm/log/" + fourth}));
  EXPECT_EQ(vztest::readText(other), "scheduled run");
}

// Each upload stops only on a cancel file of its own: the runs' shared cancel request, raised by
// a Cancel of the next run while this upload still goes, is not its own.
TEST(Backup, AnUploadHasACancelFileOfItsOwn) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  const QString tool = root.path() + "/vz-own-cancel";
  ASSERT_TRUE(QFile::copy(VZ_BIN_DIR "/vz_fake_du", tool));
  vztest::writeText(tool + ".out", "");
  Backup upload(tool, "ann", "pw", "--port=443", "tx.test", root.path() + "/up/error.rtf", root.path() + "/up/",
                "/remote/", false, true, true);
  ASSERT_TRUE(platform::makeDirectories(root.path() + "/up"));
  EXPECT_EQ(upload.backupData(root.path() + "/up/list.txt"), 0);
  EXPECT_TRUE(
      vztest::readText(tool + ".args").split('\n').contains("--chk-cancel=" + root.path() + "/up/upload-cancel.txt"));
  EXPECT_FALSE(QFile::exists(root.path() + "/up/upload-cancel.txt"));  // it goes with its run
}

}  // namespace
