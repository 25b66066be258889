#pragma once
// The local folder a restore writes into: the "Where to Restore?" panel, the writable check and
// the "Permission denied!" sheet. The Restore button, the version restore and dropping remote
// rows on a local folder all use them.
#include <QString>

class QFileDialog;
class QWidget;

namespace runs {

inline const QString kNoWritePermission =
    QStringLiteral("The destination folder selected does not have write permission");

// Runs the folder panel ("Where to Restore?", "Restore to:", "Choose"; folders only, new folders
// allowed, one choice) window-modal on `parent`. The chosen folder, or an empty text on Cancel.
QString chooseRestoreFolder(QWidget* parent);
// For tests answering the panel's modal session ("WhereToRestore", the panel as its window):
// the folder the panel answers with.
void setChosenRestoreFolder(QFileDialog* panel, const QString& folder);

// A folder the program may write into (and read).
bool isWritableRestoreFolder(const QString& folder);

// The sheet "Permission denied!" with kNoWritePermission and "OK" on `window`.
void showPermissionDeniedSheet(QWidget* window);

}  // namespace runs
