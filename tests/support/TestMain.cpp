// Test main: creates the application object every Qt facility expects, then runs GoogleTest.
// Widget tests link Qt Widgets and get a QApplication under the offscreen platform.
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QSslConfiguration>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv);  // weak default below

__attribute__((weak)) QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  return new QCoreApplication(argc, argv);
}

// The shared library's string table, loaded once per process from the resource folder of the
// moment. Test programs without the shared library (the platform's) have none to forget.
__attribute__((weak)) void resetStringTableForTesting();

namespace {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
  Environment values;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const std::string::size_type equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return values;
}

void restoreEnvironment(const Environment& wanted) {
  for (const auto& [name, value] : currentEnvironment())
    if (!wanted.count(name)) qunsetenv(name.c_str());
  for (const auto& [name, value] : wanted) qputenv(name.c_str(), QByteArray::fromStdString(value));
}

// What a test may change for the whole process: the environment (VUDIZUV_ROOT, VUDIZUV_BUNDLE,
// VUDIZUV_BRAND and the like, which fixtures move) and the authorities HTTPS trusts by default
// (tests add the stand-in service's).
struct ProcessState {
  Environment environment;
  QSslConfiguration tls;

  static ProcessState now() { return {currentEnvironment(), QSslConfiguration::defaultConfiguration()}; }
  void restore() const {
    restoreEnvironment(environment);
    QSslConfiguration::setDefaultConfiguration(tls);
  }
};

// Each test leaves the process as it found it, whether it ran alone (as CTest runs it) or after
// hundreds of others in one process: the environment and the trusted authorities go back to what
// they were when the test began, and what was read from the folders of the moment (the string
// table, the shared user defaults) is read again by the next test from its own. A test suite's
// set-up runs before its first test starts; what it sets holds for the whole suite and goes when
// the suite ends.
class EachTestOnItsOwn : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { beforeSuite_ = ProcessState::now(); }
  void OnTestStart(const ::testing::TestInfo&) override {
    beforeTest_ = ProcessState::now();
    forgetWhatWasRead();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    beforeTest_.restore();
    forgetWhatWasRead();
  }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override {
    beforeSuite_.restore();
    forgetWhatWasRead();
  }

 private:
  static void forgetWhatWasRead() {
    if (resetStringTableForTesting) resetStringTableForTesting();
    platform::UserDefaults::reloadSharedForTesting();
  }

  ProcessState beforeSuite_, beforeTest_;
};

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
  ::testing::UnitTest::GetInstance()->listeners().Append(new EachTestOnItsOwn);
  int status = 0;
  {
    std::unique_ptr<QCoreApplication> app(vzCreateTestApplication(argc, argv));
    status = RUN_ALL_TESTS();
  }
  return status;
}
