// The daemon runs a widget application (its progress window); its tests do too.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
