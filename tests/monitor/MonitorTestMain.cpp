// The monitor's tests build menus and windows: they need a QApplication.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
