// The end-to-end tests sign in through the main application's login window: they run with a
// widget application object, as the program does.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
