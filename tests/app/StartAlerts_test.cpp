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

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

}  // namespace
