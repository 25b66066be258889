// Test main: creates the application object every Qt facility expects, then runs GoogleTest.
// Widget tests link Qt Widgets and get a QApplication under the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibrary>

#include <memory>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv);  // weak default below

__attribute__((weak)) QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  return new QCoreApplication(argc, argv);
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QCoreApplication> app(vzCreateTestApplication(argc, argv));
  return RUN_ALL_TESTS();
}
