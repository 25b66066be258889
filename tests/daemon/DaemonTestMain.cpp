// The daemon shows windows (its progress window, the notification panel, the missed-backup
// alert): its tests get a QApplication under the offscreen platform.
#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
