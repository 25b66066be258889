// The main application's tests run with a widget application object, as the program does.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
