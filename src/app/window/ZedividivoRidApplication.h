#pragma once
// The main application's application object. Quitting goes through the controller's
// confirmation (shouldQuit) and saves the window frames before the program ends with status 0;
// the scripting command that manages schedules opens the schedules window.
#include <QApplication>

class ZedividivoRidApplication : public QApplication {
  Q_OBJECT
 public:
  ZedividivoRidApplication(int& argc, char** argv);

 public Q_SLOTS:
  void terminate();
  void handleManageSchedulesCommand();
};
