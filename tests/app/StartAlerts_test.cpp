// What the main application tells the person at its start, as main() starts it: a lock file it
// cannot use (which no running copy explains) ends the start with an alert that says why.
#include "BrandTable.h"
#include "ScreenAnswers.h"
#include "TestSupport.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/SingleMainApplication.h"
#include "app/window/ZedividivoRidController.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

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

}  // namespace
