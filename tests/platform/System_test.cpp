#include "platform/System.h"
#include "FakeLogind.h"
#include "TestSupport.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

using namespace platform;

namespace {

struct utmp loginRecord(short type, const char* user, const char* line) {
  struct utmp record;
  std::memset(&record, 0, sizeof record);
  record.ut_type = type;
  std::strncpy(record.ut_user, user, sizeof record.ut_user);
  std::strncpy(record.ut_line, line, sizeof record.ut_line);
  return record;
}

QString writeRecords(const QString& path, std::initializer_list<struct utmp> records) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    for (const struct utmp& r : records) file.write(reinterpret_cast<const char*>(&r), sizeof r);
  return path;
}

}  // namespace

TEST(ConsoleUser, LinesOfLoginsAtTheMachine) {
  const std::pair<const char*, bool> lines[] = {
      {"console", true}, {"tty1", true}, {"tty12", true}, {":0", true}, {":1.0", true},
      {"pts/0", false},  {"tty", false}, {"", false},     {"~", false}, {"ttyS0x", false},
  };
  for (const auto& [line, console] : lines) EXPECT_EQ(system::isConsoleLine(line), console) << line;
}

TEST(ConsoleUser, LastConsoleLoginFromLoginRecords) {
  QTemporaryDir dir;
  const QString records = writeRecords(
      dir.path() + "/wtmp", {loginRecord(USER_PROCESS, "alice", "tty1"), loginRecord(USER_PROCESS, "carol", ":0"),
                             loginRecord(DEAD_PROCESS, "", ":0"), loginRecord(USER_PROCESS, "bob", "pts/0"),
                             loginRecord(BOOT_TIME, "reboot", "~")});
  EXPECT_EQ(system::lastConsoleUserName(records), "carol");

  const QString remoteOnly = writeRecords(dir.path() + "/remote", {loginRecord(USER_PROCESS, "bob", "pts/3")});
  EXPECT_EQ(system::lastConsoleUserName(remoteOnly), "");
  const QString missing = system::lastConsoleUserName(dir.path() + "/none");
  EXPECT_EQ(missing, "");
  EXPECT_FALSE(missing.isNull());
}

TEST(ConsoleUser, EffectiveUserWhenLogindCannotBeAsked) {
  // The test program's own system bus has no logind on it while no fake is up. (Naming another
  // bus here would not do: Qt keeps its first connection to the system bus for the process.)
  const struct passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(system::effectiveUserName(), QString::fromLocal8Bit(me->pw_name));
  EXPECT_EQ(system::currentConsoleUserName(), system::effectiveUserName());
}

// What `ask` returns, asked from another thread: the fake logind answers on this one's event loop.
template <typename Ask>
auto askedAside(Ask ask) {
  std::atomic<bool> done{false};
  decltype(ask()) answer{};
  std::thread asker([&] {
    answer = ask();
    done = true;
  });
  vztest::waitUntil([&] { return done.load(); });
  asker.join();
  return answer;
}

// A user with no session is away; a session whose properties logind does not give says nothing
// (taken for a session gone, the daemon would see a log-out and then a log-in, and end its run;
// taken for the login window, nobody would be at the screen).
TEST(ConsoleUser, GraphicalSessionStateOnlyFromWhatLogindSays) {
  vztest::FakeLogind logind;
  ASSERT_TRUE(logind.isRunning());
  const QString me = system::effectiveUserName();
  const auto stateOf = [](const QString& user) {
    return askedAside([&] { return system::graphicalSessionState(user); });
  };
  const auto consoleUser = [] { return askedAside([] { return system::consoleUserOrLoginWindow(); }); };
  EXPECT_EQ(stateOf(me), system::GraphicalSessionState::Active);
  EXPECT_EQ(stateOf(QStringLiteral("nobody-logged-in")), system::GraphicalSessionState::Away);
  EXPECT_EQ(consoleUser(), me);
  logind.failSessionReads(true);
  EXPECT_EQ(stateOf(me), system::GraphicalSessionState::Unknown);
  EXPECT_EQ(consoleUser(), me);
  EXPECT_TRUE(logind.seatAndSessionCalls().contains(QStringLiteral("GetAll org.freedesktop.login1.Session "
                                                                   "/org/freedesktop/login1/session/c1")))
      << logind.seatAndSessionCalls().join(u'\n').toStdString();
}

TEST(ConsoleUser, HomeFoldersOfUsers) {
  vztest::ScopedStateRoot root;
  // The own user's home is the run's, which the state root moves; others come from the user
  // database.
  EXPECT_EQ(system::homeFolderOfUser(system::effectiveUserName()), root.homeFolder());
  int others = 0;
  for (const char* user : {"root", "nobody", "daemon"}) {
    const struct passwd* entry = getpwnam(user);
    if (!entry || system::effectiveUserName() == QLatin1String(user)) continue;
    EXPECT_EQ(system::homeFolderOfUser(user), QString::fromLocal8Bit(entry->pw_dir)) << user;
    ++others;
  }
  EXPECT_GT(others, 0);
  EXPECT_EQ(system::homeFolderOfUser("no-such-user-here"), "");
}

TEST(SystemVersion, ThreeNumbers) {
  const QString version = system::systemVersion();
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(version).hasMatch()) << version.toStdString();
  EXPECT_FALSE(version.startsWith("10.8"));
}

TEST(Volumes, WhichMountsAreVolumes) {
  struct Case {
    const char* path;
    QByteArray type;
    bool volume, network;
  } cases[] = {
      {"/", "ext4", true, false},
      {"/media/u/USB", "vfat", true, false},
      {"/run/media/u/Disk", "ext4", true, false},
      {"/mnt/backup", "ext4", true, false},
      {"/srv/share", "nfs4", true, true},
      {"/home/u/remote", "fuse.sshfs", true, true},
      {"/boot", "ext4", false, false},
      {"/boot/efi", "vfat", false, false},
      {"/snap/core/1", "squashfs", false, false},
      {"/media", "ext4", false, false},
      {"/mnt/ram", "tmpfs", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(volumes::isVolumeMountPoint(c.path, c.type), c.volume) << c.path;
    EXPECT_EQ(volumes::isNetworkFileSystem(c.type), c.network) << c.path;
  }
  EXPECT_TRUE(volumes::isRemovable("/media/u/USB", ""));
  EXPECT_TRUE(volumes::isRemovable("/run/media/u/USB", ""));
  EXPECT_FALSE(volumes::isRemovable("/mnt/data", "/dev/no-such-disk"));

  const QStringList mounted = volumes::mountedVolumePaths();
  ASSERT_FALSE(mounted.isEmpty());
  EXPECT_EQ(mounted.first(), "/");
  EXPECT_EQ(mounted.count("/"), 1);
}

TEST(Volumes, LocalFileSystemAndUsedSpace) {
  QTemporaryDir dir;
  bool known = false;
  EXPECT_TRUE(volumes::isOnLocalFileSystem(dir.path(), &known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(volumes::isOnLocalFileSystem(dir.path() + "/missing", &known));
  EXPECT_FALSE(known);
  EXPECT_GT(volumes::usedSpace("/"), 0u);
  EXPECT_EQ(volumes::usedSpace(dir.path() + "/missing"), 0u);
}

TEST(Signals, IdsOutsideTheRangeOfProcessIdsSendNothing) {
  // Narrowed to a process id, these become 0: the caller's whole process group. Each attempt
  // runs in a child that leads a process group of its own, so that a wrong answer can take down
  // that child only.
  for (const qint64 id : {qint64(1) << 32, qint64(1) << 40}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setpgid(0, 0) != 0 || ::getpgrp() != ::getpid()) _exit(2);
      _exit(system::killProcess(id) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << id;
  }
}

// The login-window rule: a greeter, a text session or no active session on seat0 reads as the
// login window; a graphical user session as its user; an unreachable logind as this user.
TEST(ConsoleUser, LoginWindowRule) {
  using platform::system::ConsoleSession;
  struct Case {
    ConsoleSession session;
    QString expected;
  };
  const QString me = platform::system::effectiveUserName();
  const QList<Case> cases = {
      {{true, true, "ann", "x11", "user"}, "ann"},
      {{true, true, "bob", "wayland", "user"}, "bob"},
      {{true, true, "gdm", "wayland", "greeter"}, "loginwindow"},
      {{true, true, "ann", "tty", "user"}, "loginwindow"},
      {{true, false, "", "", ""}, "loginwindow"},
      {{true, false, "ann", "x11", "user"}, "loginwindow"},
      {{false, false, "", "", ""}, me},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::system::consoleUserOrLoginWindow(c.session), c.expected) << c.session.user.toStdString();
}
