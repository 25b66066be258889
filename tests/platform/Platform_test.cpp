/*
 * Exercises the platform layer: archives and settings on disk, path and resource lookup, alerts,
 * the clock, hand-over to the main thread, file appends, process signals and names shared between
 * threads. Tests that write files do so below a temporary state root, so the user's own settings
 * stay out of play. Alert hooks and the pinned clock belong to the whole process and outlive a
 * test, so the tests that set them also clear them. Where threads take part, results pass through
 * atomics and the threads are joined before the last checks.
 */
#include "TestSupport.h"
#include "platform/Alerts.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeyedArchive.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/ProcessHandle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <atomic>

using namespace platform;

TEST(KeyedArchive, EncodesFieldsWithClassNameAndChecksItOnDecode) {
  vztest::ScopedStateRoot root;
  const QVariantMap item = archive::encode("Item", {{"mName", "x"}, {"mCount", qint64(3)}});
  const QString path = root.path() + "/archive.plist";
  ASSERT_TRUE(archive::writeRoot(path, "Things", QVariantList{item}));

  const QVariant list = archive::readRoot(path, "Things");
  // The size is asserted first because first() must not be called on an empty list.
  ASSERT_EQ(list.toList().size(), 1);
  QVariantMap fields;
  ASSERT_TRUE(archive::decode(list.toList().first(), "Item", &fields));
  EXPECT_EQ(fields, (QVariantMap{{"mName", "x"}, {"mCount", qint64(3)}}));
  // Decoding refuses both a dictionary stored under another class name and a value that is no
  // encoded object at all.
  EXPECT_FALSE(archive::decode(list.toList().first(), "Other", &fields));
  EXPECT_FALSE(archive::decode(QVariant("text"), "Item", &fields));

  QString error;
  // The file itself reads well here. Only the root name is absent, which gives an invalid value
  // together with an error text.
  EXPECT_FALSE(archive::readRoot(path, "Missing", &error).isValid());
  EXPECT_FALSE(error.isEmpty());
}

TEST(UserDefaults, KeepsKeysExactlyAndIsReadableAsPlainPlist) {
  vztest::ScopedStateRoot root;
  {
    UserDefaults defaults("TestDomain");
    // The trailing space is part of the key. If keys were trimmed, this entry and the next would
    // fall together and the dictionary below would hold one entry instead of two.
    defaults.setValue("ShowHiddenFilesKey ", true);
    defaults.setValue("ShowHiddenFilesKey", "other");
    defaults.setValue("Gone", 1);
    defaults.remove("Gone");
  }
  // The file is read without UserDefaults, so this checks what is on disk and not what an object
  // remembers. The removed key must leave no trace.
  const QVariantMap plain = plist::readDictionary(UserDefaults::pathForDomain("TestDomain"));
  EXPECT_EQ(plain, (QVariantMap{{"ShowHiddenFilesKey ", true}, {"ShowHiddenFilesKey", "other"}}));
  EXPECT_EQ(vztest::modeOf(UserDefaults::pathForDomain("TestDomain")), 0600);

  // Another program's change is seen after synchronize.
  UserDefaults reader("TestDomain");
  EXPECT_TRUE(reader.boolValue("ShowHiddenFilesKey "));
  UserDefaults writer("TestDomain");
  writer.setValue("Later", "yes");
  // The reader answers from what it loaded when it was made. The writer is still alive, so its
  // setValue alone must have put the change into the file that synchronize then reads.
  EXPECT_FALSE(reader.contains("Later"));
  reader.synchronize();
  // The stored value is the text "yes", which boolValue takes as true.
  EXPECT_TRUE(reader.boolValue("Later"));
}

TEST(UserDefaults, ADamagedFileIsKeptAsideAndAnythingButAFileIsLeftAlone) {
  vztest::ScopedStateRoot root;
  const QString path = UserDefaults::pathForDomain("Damaged");
  const QString corrupt = path + ".corrupt";
  QDir().mkpath(QFileInfo(path).path());
  // Two kinds of damage: XML that breaks off in the middle, and a well-formed list whose root is
  // an array where a dictionary is needed.
  for (const QByteArray& damaged : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a"),
                                    QByteArray("<plist version=\"1.0\"><array/></plist>")}) {
    // The copy from the round before is removed, so the checks below can only be met by the one
    // this round sets aside.
    QFile::remove(corrupt);
    vztest::writeText(path, QString::fromLatin1(damaged));
    UserDefaults defaults("Damaged");
    EXPECT_TRUE(defaults.lastError().contains(corrupt)) << defaults.lastError().toStdString();
    EXPECT_TRUE(defaults.setValue("After", 1));
    // The damaged bytes are kept unchanged under the new name, while the original path starts
    // afresh with just the value set after the damage.
    EXPECT_EQ(vztest::readText(corrupt).toLatin1(), damaged);
    EXPECT_EQ(vztest::modeOf(corrupt), 0600);
    EXPECT_EQ(plist::readDictionary(path), (QVariantMap{{"After", qint64(1)}}));
  }

  // A folder or a link in the file's place is neither moved nor replaced; changes stay in memory.
  const QString target = root.path() + "/elsewhere.plist";
  ASSERT_TRUE(plist::writeFile(target, QVariantMap{{"Linked", true}}));
  // The folder has something inside, so losing its content would matter. The link points to a
  // valid list, so its values can still be read.
  const std::pair<const char*, std::function<void()>> others[] = {
      {"folder", [&] { QDir().mkpath(path + "/inside"); }},
      {"link", [&] { QFile::link(target, path); }},
  };
  for (const auto& [name, make] : others) {
    SCOPED_TRACE(name);
    QFile::remove(corrupt);
    // The first round finds the plain file left by the loop above, the second the folder made by
    // the first. Each of these two calls clears only one of the kinds, so both are needed.
    QFile::remove(path);
    QDir(path).removeRecursively();
    make();
    UserDefaults defaults("Damaged");
    EXPECT_TRUE(defaults.lastError().contains("left alone")) << defaults.lastError().toStdString();
    // False says that the value was not saved. The next line shows that this object still answers
    // with it.
    EXPECT_FALSE(defaults.setValue("After", 2));
    EXPECT_EQ(defaults.value("After"), QVariant(2));
    EXPECT_FALSE(QFileInfo::exists(corrupt));
  }
  // The link still reads through, and its target is untouched.
  EXPECT_TRUE(QFileInfo(path).isSymLink());
  EXPECT_TRUE(UserDefaults("Damaged").boolValue("Linked"));
  EXPECT_EQ(plist::readDictionary(target), (QVariantMap{{"Linked", true}}));
}

TEST(Paths, StateRootMovesBothRootsAndTemplatesExpand) {
  vztest::ScopedStateRoot root;
  EXPECT_EQ(paths::applicationSupportFolder(), root.path() + "/data/ZedividivoRid");
  EXPECT_EQ(paths::homeFolder(), root.path() + "/home");
  EXPECT_EQ(paths::expandTemplate("@AppSupport@/Logs/x.log"), root.path() + "/data/ZedividivoRid/Logs/x.log");
  EXPECT_EQ(paths::expandTemplate("~/Documents"), root.path() + "/home/Documents");
  EXPECT_EQ(paths::expandTemplate("/etc/fixed"), "/etc/fixed");
  // Placeholders count only at the start of the text: a tilde at the end and, further down,
  // @BinDir@ in the middle both stay as written.
  EXPECT_EQ(paths::expandTemplate("relative~"), "relative~");
  EXPECT_EQ(paths::expandTemplate("@BinDir@/vz-transfer"), QDir(VZ_BIN_DIR).canonicalPath() + "/vz-transfer");
  EXPECT_EQ(paths::expandTemplate("/x/@BinDir@"), "/x/@BinDir@");
}

TEST(Bundle, FindsResourcesNextToExecutableOrThroughEnvironment) {
  EXPECT_TRUE(bundle::resourceFolder().endsWith("/resources/vudizuv"));
  EXPECT_FALSE(bundle::pathForResource("Localizable", "plist").isEmpty());
  // This path leads back to the very file found one line above, so the empty answer comes from
  // refusing to climb out of the folder and not from a file that is absent.
  EXPECT_TRUE(bundle::pathForResource("../vudizuv/Localizable", "plist").isEmpty());
  {
    vztest::ScopedEnv brand(bundle::kBrandVariable, "derivud");
    EXPECT_TRUE(bundle::resourceFolder().endsWith("/resources/derivud"));
  }
  vztest::ScopedStateRoot root;
  // An explicit folder is taken as it is. It holds no Localizable list, and the lookup does not
  // fall back to the default folder to find one.
  vztest::ScopedEnv explicitFolder(bundle::kBundleVariable, root.path());
  EXPECT_EQ(bundle::resourceFolder(), root.path());
  EXPECT_TRUE(bundle::pathForResource("Localizable", "plist").isEmpty());
}

TEST(Alerts, ResponderAnswersAndSeesEveryRequest) {
  QList<AlertRequest> seen;
  setAlertResponder([&](const AlertRequest& r) {
    seen.append(r);
    return r.kind == AlertRequest::Kind::Modal ? kModalResponseOK : kAlertSecondButtonReturn;
  });
  EXPECT_EQ(runAlert("Login failed!", "Bad password", {"OK", "Retry"}), kAlertSecondButtonReturn);
  bool presented = false;
  AlertRequest modal;
  modal.title = "Proxy Settings";
  // With a responder installed the session's own function is not run. It would return 0, so both
  // the result and the flag would give it away.
  EXPECT_EQ(runModalSession(modal,
                            [&] {
                              presented = true;
                              return 0;
                            }),
            kModalResponseOK);
  EXPECT_FALSE(presented);
  // The responder refers to the local list and would also answer the last call of this test, which
  // needs neither responder nor presenter.
  setAlertResponder({});

  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].title, "Login failed!");
  EXPECT_EQ(seen[0].buttons, (QStringList{"OK", "Retry"}));
  EXPECT_EQ(seen[1].kind, AlertRequest::Kind::Modal);
  // Without responder or presenter the default button answers.
  EXPECT_EQ(runAlert("t", "x"), kAlertFirstButtonReturn);
}

TEST(Alerts, WithoutADisplayTheAnswerThatChangesNothingIsTaken) {
  // A question whose default deletes, quits or cancels is never answered with it: the button the
  // asker named safe answers, and a modal window is cancelled without being run.
  AlertRequest destructive;
  destructive.title = "Deleting";
  destructive.buttons = {"Yes", "No"};
  // The index counts from 0, so 1 names "No", and the answer is the second button's code.
  destructive.safeButton = 1;
  EXPECT_EQ(runAlert(destructive), kAlertSecondButtonReturn);
  EXPECT_EQ(answerWithoutDisplay(destructive), kAlertSecondButtonReturn);
  AlertRequest plain;
  plain.buttons = {"No", "Yes"};
  EXPECT_EQ(answerWithoutDisplay(plain), kAlertFirstButtonReturn);
  plain.safeButton = 7;  // out of range: the default
  EXPECT_EQ(answerWithoutDisplay(plain), kAlertFirstButtonReturn);
  bool presented = false;
  setAlertPresenter(&answerWithoutDisplay);
  // The function would answer OK, so a Cancel can only come from the presenter, which never calls
  // it.
  EXPECT_EQ(runModalSession(AlertRequest{},
                            [&] {
                              presented = true;
                              return kModalResponseOK;
                            }),
            kModalResponseCancel);
  EXPECT_EQ(runAlert(destructive), kAlertSecondButtonReturn);
  setAlertPresenter({});
  EXPECT_FALSE(presented);
}

TEST(MainThread, WorkerWaitsForMainThreadAndMainRunsDirectly) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> done{false};
  QThread* worker = QThread::create([&] {
    runOnMainThreadAndWait([&] { ranOnMain = isMainThread(); });
    done = true;
  });
  worker->start();
  // This wait has to come before worker->wait(). The worker's call needs the main thread to run
  // its work, and a main thread blocked in wait() could not do so, leaving each waiting for the
  // other.
  EXPECT_TRUE(vztest::waitUntil([&] { return done.load(); }));
  worker->wait();
  delete worker;
  EXPECT_TRUE(ranOnMain);

  bool direct = false;
  // On the main thread the work has to run in place: queued and then waited for, it would never
  // get its turn.
  runOnMainThreadAndWait([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST(Clock, CanBeFixedAndAdvanced) {
  const QDateTime at(QDate(2026, 12, 9), QTime(8, 37));
  Clock::setFixed(at);
  EXPECT_EQ(Clock::now(), at);
  Clock::advance(61000);
  EXPECT_EQ(Clock::now(), at.addSecs(61));
  // Waits on a pinned clock return at once and move it on; short ones add up.
  for (int i = 0; i < 100; ++i) Clock::sleepMicroseconds(20);
  // The hundred waits of 20 microseconds make 2000, that is 2 ms, and this one adds 2 s. From 61 s
  // the clock gets to 63 s and 2 ms, which fails if each short wait is rounded down to whole
  // milliseconds.
  Clock::sleepMicroseconds(2'000'000);
  EXPECT_EQ(Clock::now(), at.addSecs(63).addMSecs(2));
  Clock::reset();
  EXPECT_LE(qAbs(Clock::now().secsTo(QDateTime::currentDateTime())), 2);
}

TEST(FileSystem, AppendCreatesOwnerOnlyAndKeepsExistingText) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/logs/a.txt";
  ASSERT_TRUE(appendToFile(path, "one\n"));
  ASSERT_TRUE(appendToFile(path, "two\n"));
  EXPECT_EQ(vztest::readText(path), "one\ntwo\n");
  EXPECT_EQ(vztest::modeOf(path), 0600);
  QString error;
  // Folders cannot be made below /proc, so the append fails whichever user runs the test.
  EXPECT_FALSE(appendToFile("/proc/definitely/not/here.txt", "x", &error));
  EXPECT_FALSE(error.isEmpty());
}

// Appends keep their file open between calls; each append still lands in the file the path
// names at that moment, whatever happened to the one written before.
TEST(FileSystem, AppendsFollowThePathWhenItsFileIsRemovedReplacedOrMovedAway) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/logs/run.txt";
  struct Step {
    const char* name;
    std::function<void()> meanwhile;
    QByteArray expected;  // the path's content after the append
  };
  // The steps build on each other, so their order matters: each expected text is what the step
  // before left at the path, changed by the step's own action, plus one new line.
  const std::vector<Step> steps = {
      {"first append", [] {}, "a\n"},
      {"file removed", [&] { QFile::remove(path); }, "b\n"},
      {"folder removed", [&] { QDir(root.path() + "/logs").removeRecursively(); }, "c\n"},
      {"replaced atomically", [&] { ASSERT_TRUE(writeFileAtomically(path, "new\n")); }, "new\nd\n"},
      {"moved away", [&] { ASSERT_TRUE(QFile::rename(path, path + ".old")); }, "e\n"},
      {"kept", [] {}, "e\nf\n"},
  };
  // Each append writes the next letter, so the content shows which append landed in which file.
  char line = 'a';
  for (const Step& step : steps) {
    step.meanwhile();
    ASSERT_TRUE(appendToFile(path, QByteArray(1, line++) + "\n")) << step.name;
    EXPECT_EQ(vztest::readText(path), QString::fromLatin1(step.expected)) << step.name;
    EXPECT_EQ(vztest::modeOf(path), 0600) << step.name;
  }
  EXPECT_EQ(vztest::readText(path + ".old"), "new\nd\n");  // the moved file kept its lines
  // Closing gives up the files kept open. The next append opens the path again and must add to the
  // text there, not truncate it.
  closeAppendedFiles();
  ASSERT_TRUE(appendToFile(path, "g\n"));
  EXPECT_EQ(vztest::readText(path), "e\nf\ng\n");
}

// A line that a full disk cuts short is taken back whole: the log ends with its last whole line,
// and the next append after room was made starts a line of its own.
TEST(FileSystem, AnAppendThatTheDiskCutsShortLeavesNoHalfLine) {
  vztest::ScopedStateRoot root;
  // 256 << 10 is 262144 bytes, small enough to fill quickly. Where such a disk cannot be set up,
  // the test is skipped.
  vztest::ScopedSmallDisk disk(root.path() + "/disk", 256 << 10);
  if (!disk.available()) GTEST_SKIP() << disk.why().toStdString();
  const QString path = root.path() + "/disk/session.log";
  ASSERT_TRUE(appendToFile(path, "first\n"));
  disk.fill();
  // Longer than the room the file's last page has left: part of it would fit.
  const QByteArray line = QByteArray(20000, 'x') + "\n";
  QString error;
  EXPECT_FALSE(appendToFile(path, line, &error));
  EXPECT_TRUE(error.contains("cannot append to")) << error.toStdString();
  EXPECT_EQ(platform::readWholeFile(path), "first\n");
  disk.free();
  // The same line fits once room is made, and the exact comparison below would show any remains of
  // the failed attempt between the two lines.
  ASSERT_TRUE(appendToFile(path, line));
  EXPECT_EQ(platform::readWholeFile(path), "first\n" + line);
  closeAppendedFiles();  // the file's disk goes with the test
}

TEST(ProcessHandle, SignalsItsProcessOnlyUntilItHasBeenReaped) {
  ProcessHandle none;
  // Process id 0 is refused, since to kill() it means the caller's whole process group. Signal 0
  // sends nothing and only asks whether the process can be signalled.
  EXPECT_FALSE(none.open(0));
  EXPECT_FALSE(none.signal(0));

  QProcess child;
  child.start("/bin/sleep", {"30"});
  ASSERT_TRUE(child.waitForStarted());
  ProcessHandle handle;
  ASSERT_TRUE(handle.open(child.processId()));
  EXPECT_TRUE(handle.signal(0));
  EXPECT_TRUE(handle.signal(SIGKILL));
  // Waiting reaps the child. Until then even a dead process keeps its id, so the refusal below is
  // checked only after this step.
  ASSERT_TRUE(child.waitForFinished());
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_FALSE(handle.signal(SIGKILL));  // reaped: its id is free for others, the handle is not
  handle.close();
  EXPECT_FALSE(handle.isOpen());
  EXPECT_FALSE(handle.signal(0));
}

TEST(ApplicationDelegate, NamesAreReadFromAnyThreadWhileTheMainThreadSetsThem) {
  AccountNamesDelegate delegate;
  const QString first = QStringLiteral("first-account@example.org").repeated(4);
  const QString second = QStringLiteral("second@example.org").repeated(5);
  // Both names are set before the threads start, because an empty name would be counted as wrong.
  delegate.setCurrentVudizuvUserName(first);
  delegate.setCurrentTransferLogin(first);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&] {
      while (!stop.load()) {
        const QString a = delegate.currentVudizuvUserName();
        const QString b = delegate.currentTransferLogin();
        // Each name must be one of the two whole values. They are compared separately because they
        // are set by two calls, so a reader may see the new one beside the old.
        if ((a != first && a != second) || (b != first && b != second)) ++wrong;
      }
    });
  }
  for (int i = 0; i < 100000; ++i) {
    const QString& name = (i % 2) ? first : second;
    // A plain copy of a QString shares its buffer, and first and second would keep that buffer
    // alive. With a buffer of its own, the old text is freed as soon as its last holder lets go,
    // so a read that is not guarded can hit freed memory.
    delegate.setCurrentVudizuvUserName(QString(name.constData(), name.size()));  // a fresh copy each time
    delegate.setCurrentTransferLogin(QString(name.constData(), name.size()));
  }
  // The loggers loop until they see this flag, so it is set before the joins, which would
  // otherwise never return.
  stop = true;
  for (std::thread& t : loggers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
