// The main application's tunnel is tested with its controller, which needs a widget application.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
