/*
 * Lets the user pick a local folder through a Qt dialog run inside the platform layer's modal
 * session, and reports a missing write permission in a sheet. Choosing does not check the folder:
 * the caller passes the result to the writable check and shows the sheet itself when that fails.
 */
#include "app/runs/RestoreDestination.h"

#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Paths.h"

#include <QFileDialog>

namespace runs {

namespace {

// Dynamic property on the panel through which setChosenRestoreFolder hands its folder to
// chooseRestoreFolder; both must use this same name.
const char* const kChosenFolderProperty = "chosenRestoreFolder";

}  // namespace

QString chooseRestoreFolder(QWidget* parent) {
  QFileDialog panel(parent);
  panel.setOption(QFileDialog::DontUseNativeDialog);
  panel.setWindowTitle(localizedString(QStringLiteral("Where to Restore?")));
  panel.setLabelText(QFileDialog::FileName, localizedString(QStringLiteral("Restore to:")));
  panel.setLabelText(QFileDialog::Accept, localizedString(QStringLiteral("Choose")));
  panel.setFileMode(QFileDialog::Directory);
  panel.setOption(QFileDialog::ShowDirsOnly);
  // The user's home, not the program's working folder, which is wherever it was started from.
  panel.setDirectory(platform::paths::homeFolder());
  // Window modality blocks only the parent's window chain, so without a parent the panel blocks
  // the whole application.
  panel.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("WhereToRestore");
  request.sheet = parent != nullptr;
  request.window = &panel;
  const int answer = platform::runModalSession(request, [&] { return panel.exec(); });
  if (answer != platform::kModalResponseOK) return {};
  // Read only after an OK answer, and ahead of the panel's own selection. Even an empty folder set
  // this way is valid, so it returns empty, just like Cancel.
  const QVariant given = panel.property(kChosenFolderProperty);
  if (given.isValid()) return given.toString();
  const QStringList chosen = panel.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

void setChosenRestoreFolder(QFileDialog* panel, const QString& folder) {
  panel->setProperty(kChosenFolderProperty, folder);
}

bool isWritableRestoreFolder(const QString& folder) {
  // An empty path, as Cancel gives, is refused before either file check runs.
  return !folder.isEmpty() && KVUtility::isDirectory(folder) && KVUtility::isWritableFileAtPath(folder);
}

void showPermissionDeniedSheet(QWidget* window) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("Permission denied!"));
  request.text = localizedString(kNoWritePermission);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = true;
  request.window = window;
  platform::runAlert(request);
}

}  // namespace runs
