// What the main application tells the person at its start, as main() starts it: a lock file it
// cannot use (which no running copy explains) ends the start with an alert that says why, and
// restores a kill cut short are told once its first window is up.
#include "BrandTable.h"
#include "ScreenAnswers.h"
#include "StagingLeftovers.h"
#include "TestSupport.h"
#include "app/runs/RestorePlacement.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/SingleMainApplication.h"
#include "app/window/ZedividivoRidController.h"
#include "common/settings/SharedPropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

void setMode(const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }

bool anyWindowShown() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible()) return true;
  return false;
}

struct UnusableLockCase {
  const char* name;
  std::function<void(const QString& support, const QString& lock)> make;
  int reason;
};

void PrintTo(const UnusableLockCase& c, std::ostream* out) { *out << c.name; }

const UnusableLockCase kUnusableLocks[] = {
    {"LockFileMode000",
     [](const QString&, const QString& lock) {
       vztest::writeText(lock, "");
       setMode(lock, 0);
     },
     EACCES},
    {"SupportFolderReadOnly", [](const QString& support, const QString&) { setMode(support, 0500); }, EACCES},
    {"FolderInTheLockFilesPlace", [](const QString&, const QString& lock) { QDir().mkpath(lock); }, EISDIR},
};

class UnusableLock : public ::testing::TestWithParam<UnusableLockCase> {
 protected:
  void TearDown() override {
    obeyed_.reset();
    setMode(root_.supportFolder(), 0700);
  }

  vztest::ScopedStateRoot root_;
  vztest::BrandTable table_;
  // File modes stop this thread, where the start runs, also as root.
  std::optional<vztest::ScopedFileModesObeyed> obeyed_;
};

TEST_P(UnusableLock, TheStartSaysWhyInAnAlertAndEndsAsFailed) {
  const QString support = root_.supportFolder();
  const QString lock = SingleMainApplication::lockPath(true);
  ASSERT_TRUE(QDir().mkpath(support));
  GetParam().make(support, lock);
  obeyed_.emplace();

  vztest::ScreenAnswers answers;
  int status = EXIT_SUCCESS;
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start(&status);
  EXPECT_FALSE(program);
  EXPECT_EQ(status, EXIT_FAILURE);
  EXPECT_EQ(ZedividivoRidController::sharedController(), nullptr);
  EXPECT_FALSE(anyWindowShown());
  ASSERT_EQ(answers.alerts().size(), 1) << answers.lines().join('\n').toStdString();
  const vztest::ShownAlert& alert = answers.alerts().first();
  EXPECT_EQ(alert.title, "Diviviz era Zid cannot start");
  const QString reason = QString::fromLocal8Bit(std::strerror(GetParam().reason));
  EXPECT_EQ(alert.text, QString("It cannot use its lock file \"%1\": %2. Check that the folder \"%3\" can be written "
                                "and that \"%1\" is a file you may read and write, then start it again.")
                            .arg(lock, reason, support));
}

INSTANTIATE_TEST_SUITE_P(MainApplication, UnusableLock, ::testing::ValuesIn(kUnusableLocks),
                         [](const ::testing::TestParamInfo<UnusableLockCase>& info) { return info.param.name; });

// A restore's staging folder left by a program that was killed, in `chosen`, holding a file.
QString leftStaging(const QString& chosen) {
  QDir().mkpath(chosen);
  const QString staging = runs::RestorePlacement::makeStaging(chosen);
  if (staging.isEmpty()) return {};
  vztest::writeText(staging + "/Docs/a.txt", "half restored");
  return vztest::markStagingOwnerEnded(staging) ? staging : QString();
}

class CutShortRestore : public ::testing::Test {
 protected:
  vztest::ScopedStateRoot root_;
  vztest::BrandTable table_;
  QTemporaryDir dir_;
};

TEST_F(CutShortRestore, TheNextStartTellsIntoWhichFoldersOnceItsWindowIsUp) {
  const QString photos = dir_.path() + "/Photos \"2024\"";
  const QString docs = dir_.path() + "/Docs";
  const QStringList left{leftStaging(photos), leftStaging(docs), leftStaging(docs)};
  for (const QString& staging : left) ASSERT_FALSE(staging.isEmpty());

  vztest::ScreenAnswers answers;
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  EXPECT_TRUE(answers.alerts().isEmpty()) << "the start waited for the alert to be answered";
  for (const QString& staging : left) EXPECT_FALSE(QFileInfo::exists(staging)) << staging.toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return !answers.alerts().isEmpty(); }));
  const vztest::ShownAlert& alert = answers.alerts().first();
  EXPECT_EQ(alert.title, "Restores were cut short");
  // Each folder once, on a line of its own, as the person chose it.
  const QStringList lines = alert.text.split('\n');
  ASSERT_EQ(lines.size(), 4) << alert.text.toStdString();
  EXPECT_EQ(lines.first(),
            "The restores into these folders ended before their files were put in place, when the program was "
            "closed or stopped:");
  EXPECT_EQ(QSet<QString>(lines.begin() + 1, lines.end() - 1), QSet<QString>({'"' + photos + '"', '"' + docs + '"'}));
  EXPECT_EQ(lines.last(),
            "The files they had fetched were removed; nothing in those folders was changed. Run the restores again.");
  EXPECT_EQ(QDir(docs).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  program.reset();
  EXPECT_EQ(answers.alerts().size(), 1) << answers.lines().join('\n').toStdString();
}

// One restore cut short is told in the singular; a staging folder whose restore still runs (this
// process's) is neither removed nor told, and a start that swept nothing shows nothing.
TEST_F(CutShortRestore, OnlyWhatWasSweptIsTold) {
  const QString chosen = dir_.path() + "/Pictures";
  const QString left = leftStaging(chosen);
  ASSERT_FALSE(left.isEmpty());
  ASSERT_TRUE(QDir().mkpath(dir_.path() + "/Music"));
  const QString live = runs::RestorePlacement::makeStaging(dir_.path() + "/Music");
  ASSERT_FALSE(live.isEmpty());

  vztest::ScreenAnswers answers;
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  ASSERT_TRUE(vztest::waitUntil([&] { return !answers.alerts().isEmpty(); }));
  EXPECT_EQ(answers.lines(),
            QStringList{"A restore was cut short|The restore into \"" + chosen +
                        "\" ended before its files were put in place, when the program was closed or stopped. The "
                        "files it had fetched were removed; nothing in that folder was changed. Run the restore "
                        "again."});
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QFileInfo(live).isDir());
  program.reset();

  answers.clear();
  program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  ASSERT_TRUE(vztest::waitUntil(anyWindowShown));
  EXPECT_FALSE(vztest::waitUntil([&] { return !answers.alerts().isEmpty(); }, 2s))
      << answers.lines().join('\n').toStdString();
  EXPECT_TRUE(QFileInfo(live).isDir());
  program.reset();
  runs::RestorePlacement::discard(live);
}

// A restore killed (SIGKILL) at a question while it placed its files, and what the next start
// tells of it: the files it had placed (named when few, counted with a few named when many) and
// the local files it replaced stay, and nothing else of it reaches the folder; killed before it
// placed any, nothing in the folder was changed.
struct KilledPlacingCase {
  const char* name;
  QMap<QString, QString> local;   // what the chosen folder holds before the restore
  QMap<QString, QString> staged;  // what the restore fetched; every restored file's text is "restored"
  QStringList replaced;           // the questions answered Replace; the first other one is where it is killed
  QStringList stay;               // the restored files that stay
  const char* told;               // the alert's text, %1 the chosen folder
};

void PrintTo(const KilledPlacingCase& c, std::ostream* out) { *out << c.name; }

QMap<QString, QString> restoredFiles(const QStringList& paths) {
  QMap<QString, QString> files;
  for (const QString& path : paths) files.insert(path, "restored");
  return files;
}

QStringList manyFiles() {
  QStringList paths;
  for (int n = 1; n <= 12; ++n) paths << QString("/Docs/f%1.txt").arg(n, 2, 10, QChar('0'));
  return paths;
}

const KilledPlacingCase kKilledPlacings[] = {
    {"BeforeAnyWasPlaced",
     {{"/a.txt", "local"}},
     restoredFiles({"/a.txt", "/b.txt"}),
     {},
     {},
     "The restore into \"%1\" ended before its files were put in place, when the program was closed or stopped. The "
     "files it had fetched were removed; nothing in that folder was changed. Run the restore again."},
    {"AfterAFewWerePlacedAndOneReplaced",
     {{"/k.txt", "local"}, {"/m.txt", "local"}},
     restoredFiles({"/a1.txt", "/a2.txt", "/k.txt", "/m.txt", "/z.txt"}),
     {"/k.txt"},
     {"/a1.txt", "/a2.txt", "/k.txt"},
     "The restore into \"%1\" ended before all its files were put in place, when the program was closed or stopped. "
     "The 2 restored files it had already placed stay in that folder: \"a1.txt\", \"a2.txt\". It had replaced the "
     "local file \"k.txt\" with the restored one. The files it had fetched and not placed were removed. Run the "
     "restore again."},
    {"AfterManyWerePlaced",
     {{"/m.txt", "local"}},
     restoredFiles(manyFiles() + QStringList{"/m.txt"}),
     {},
     manyFiles(),
     "The restore into \"%1\" ended before all its files were put in place, when the program was closed or stopped. "
     "The 12 restored files it had already placed stay in that folder, among them \"Docs/f01.txt\", "
     "\"Docs/f02.txt\", \"Docs/f03.txt\". The files it had fetched and not placed were removed. Run the restore "
     "again."},
};

class KilledWhilePlacing : public CutShortRestore, public ::testing::WithParamInterface<KilledPlacingCase> {};

TEST_P(KilledWhilePlacing, TheNextStartTellsWhatWasPlacedAndItStays) {
  const KilledPlacingCase& c = GetParam();
  const QString chosen = dir_.path() + "/Restored here";
  ASSERT_TRUE(QDir().mkpath(chosen));
  for (auto it = c.local.cbegin(); it != c.local.cend(); ++it) vztest::writeText(chosen + it.key(), it.value());
  const pid_t child = vztest::placeInAChild(chosen, c.staged, [&](const QString& target) {
    return c.replaced.contains(target.mid(chosen.size())) ? runs::RestorePlacement::Answer::Replace
                                                          : vztest::killedAtTheQuestion();
  });
  ASSERT_TRUE(vztest::killedBySigkill(child));

  vztest::ScreenAnswers answers;
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  ASSERT_TRUE(vztest::waitUntil([&] { return !answers.alerts().isEmpty(); }));
  EXPECT_EQ(answers.lines(), QStringList{"A restore was cut short|" + QString(c.told).arg(chosen)});
  // The placed files stay; every other restored file went with the staging folder, and the
  // local files not replaced are as they were.
  for (auto it = c.staged.cbegin(); it != c.staged.cend(); ++it) {
    const QString path = chosen + it.key();
    if (c.stay.contains(it.key()))
      EXPECT_EQ(vztest::readText(path), "restored") << it.key().toStdString();
    else if (c.local.contains(it.key()))
      EXPECT_EQ(vztest::readText(path), c.local.value(it.key())) << it.key().toStdString();
    else
      EXPECT_FALSE(QFileInfo::exists(path)) << it.key().toStdString();
  }
  EXPECT_TRUE(
      QDir(chosen).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(".restoring-").isEmpty());
  EXPECT_TRUE(settings::readSharedDictionary(runs::RestorePlacement::recordPath()).isEmpty());
  program.reset();
}

INSTANTIATE_TEST_SUITE_P(CutShortRestore, KilledWhilePlacing, ::testing::ValuesIn(kKilledPlacings),
                         [](const ::testing::TestParamInfo<KilledPlacingCase>& info) { return info.param.name; });

// Restores into several folders, one of which had placed a file: each folder's line says what
// its restores changed there.
TEST_F(CutShortRestore, SeveralFoldersEachSayWhatWasChangedThere) {
  const QString music = dir_.path() + "/Music";
  ASSERT_TRUE(QDir().mkpath(music));
  vztest::writeText(music + "/b.txt", "local");
  ASSERT_TRUE(vztest::killedBySigkill(vztest::placeInAChild(
      music, restoredFiles({"/a.txt", "/b.txt"}), [](const QString&) { return vztest::killedAtTheQuestion(); })));
  const QString docs = dir_.path() + "/Docs";
  ASSERT_FALSE(leftStaging(docs).isEmpty());

  vztest::ScreenAnswers answers;
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  ASSERT_TRUE(vztest::waitUntil([&] { return !answers.alerts().isEmpty(); }));
  const vztest::ShownAlert& alert = answers.alerts().first();
  EXPECT_EQ(alert.title, "Restores were cut short");
  const QStringList lines = alert.text.split('\n');
  ASSERT_EQ(lines.size(), 4) << alert.text.toStdString();
  EXPECT_EQ(lines.first(),
            "The restores into these folders ended before all their files were put in place, when the program was "
            "closed or stopped:");
  EXPECT_EQ(QSet<QString>(lines.begin() + 1, lines.end() - 1),
            QSet<QString>({'"' + music + "\": The restored file it had already placed stays in that folder: \"a.txt\".",
                           '"' + docs + "\": Nothing in that folder was changed."}));
  EXPECT_EQ(lines.last(), "The files they had fetched and not placed were removed. Run the restores again.");
  EXPECT_EQ(vztest::readText(music + "/a.txt"), "restored");
  EXPECT_EQ(vztest::readText(music + "/b.txt"), "local");
  program.reset();
}

}  // namespace
