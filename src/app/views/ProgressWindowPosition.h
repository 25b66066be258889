#pragma once
// Where the backup and restore progress window opens, and its title: at the origin saved under
// "BackupWindowPosition" (a rectangle text "{{x, y}, {w, h}}" written when it closes), else
// centred on the main screen; titled "<account>: <brand> progress".
#include <QString>

class QWidget;

namespace progresswindow {

void setProgressWindowPosition(QWidget* window, const QString& accountName, bool firstBrand);

}  // namespace progresswindow
