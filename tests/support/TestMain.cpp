// Test main: creates the application object every Qt facility expects, then runs GoogleTest.
// Widget tests link Qt Widgets and get a QApplication under the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibrary>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv);  // weak default below

__attribute__((weak)) QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  return new QCoreApplication(argc, argv);
}

namespace {

// Every temporary folder of this test program (and of the children it starts, which inherit
// TMPDIR) is made inside one folder of its own, removed whole at the end by its bytes. Qt's own
// clean-up of a temporary folder stops at a name that is not UTF-8, and many tests make such names
// on purpose; without this their folders would pile up in the system's temporary folder.
class PrivateTemporaryFolder {
 public:
  explicit PrivateTemporaryFolder(const char* program) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base ? std::string(base) : std::string("/tmp")) + "/" +
                          std::filesystem::path(program).filename().string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;  // tests still run in the shared folder
    path_ = pattern;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateTemporaryFolder temporaryFolder(argc > 0 ? argv[0] : "tests");
  ::testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    std::unique_ptr<QCoreApplication> app(vzCreateTestApplication(argc, argv));
    status = RUN_ALL_TESTS();
  }
  return status;
}
