/*
 * Lists a remote file's stored versions by running the transfer tool, shows them in a window and
 * starts a restore of the chosen one. versionHistory stores the full remote path, runs the
 * command, parses its output into the table model and opens the window only when there is a
 * version to show. versionRestore takes the selected row and the stored path, asks for a folder,
 * checks both, writes a list file with one entry and hands it to the restore engine. The window is
 * built once and reused, and modal_ remembers how it was opened, so that closing it can end a
 * modal loop.
 */
#include "app/runs/VersionHistory.h"

#include "app/remote/machines/MultipleMacBackup.h"
#include "app/runs/RestoreDestination.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace runs {

namespace {

const QString kMaintenanceText = QStringLiteral("Your account is under maintenance. Try later.");

}  // namespace

QString versionMarker(int version) {
  if (version <= 9) return QStringLiteral("_KVVER00");
  if (version <= 99) return QStringLiteral("_KVVER0");
  return QStringLiteral("_KVVER");
}

// The first line is the root and the second the file under it. For "/docs/a.txt" the entry ends in
// "a.txt_KVVER007" for version 7, "a.txt_KVVER042" for 42 and "a.txt_KVVER100" for 100. The marker
// only pads, so the number must be appended right after it.
QByteArray versionListFileContents(const QString& remotePath, int version) {
  return "/\n" + platform::filenames::nativePath(remotePath + versionMarker(version) + QString::number(version));
}

QList<VPVersion> parseVersionList(const QString& output) {
  QList<VPVersion> versions;
  VersionData record;  // one record, reused for every line
  for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
    // The record is shared by all lines, so its fields are read only after this parse has
    // succeeded; a line that fails is skipped and the rest still count.
    if (KVSYNCParser::parseLineStr(line, record, 3) != 0) continue;
    if (record.version().isEmpty()) continue;  // chatter in the attribute form
    VPVersion v;
    v.lmd = record.lmd();
    // The raw byte count is kept beside the display text because versionRestore needs it as the
    // total size of the run.
    v.mSizeInBytes = record.sizeInBytes();
    v.size = KVUtility::formattedFileSizeForOutlineView(QVariant::fromValue<quint64>(quint64(record.sizeInBytes())));
    v.version = record.version();
    v.versionID = record.version().toInt();
    versions << v;
  }
  return versions;
}

QString pathForShowVersion(const QString& path) {
  static QMutex mutex;
  static QString stored;
  QMutexLocker lock(&mutex);
  // The test is for null, not for empty: an empty text that is not null replaces the stored path,
  // and only a null one leaves it as it was.
  if (!path.isNull()) stored = path;
  return stored;
}

VersionHistoryController::VersionHistoryController(Controller& controller,
                                                   InteractiveRestoreRun::Controller& runController,
                                                   InteractiveRestoreRun& run, SearchPanel& searchPanel)
    : controller_(controller),
      runController_(runController),
      run_(run),
      searchPanel_(searchPanel),
      model_(std::make_unique<mainwindowtables::VersionTableModel>()) {}

// The main window is the dialog's parent and may have deleted it already; the QPointer is then
// null and the delete does nothing. Otherwise the dialog goes here, before the model its table
// shows and before the controller its button handlers call.
VersionHistoryController::~VersionHistoryController() { delete window_; }

QStringList VersionHistoryController::versionListArguments(const InteractiveRestoreRun::Account& account,
                                                           const QString& path, bool defaultKey,
                                                           const QString& keyFile) {
  QStringList args{QStringLiteral("--version-info"), QStringLiteral("--no-relative"),
                   QStringLiteral("--timeout=900"),  account.proxyArgument,
                   QStringLiteral("--xml-output"),   QStringLiteral("--port=443")};
  if (!defaultKey) args << transfertool::privateKeyOption(keyFile);
  // Account, module and path form one argument: user "u", server "s" and path "/a.txt" give
  // "u@s::derivud/a.txt".
  args << account.user + u'@' + account.server + QStringLiteral("::derivud") + path;
  return args;
}

void VersionHistoryController::buildWindow() {
  // Later calls reuse the window. If it was deleted with its parent the QPointer is null, and a
  // new window is built with all its parts set again.
  if (window_) return;
  window_ = new QDialog(runController_.mainWindow());
  window_->setObjectName(QStringLiteral("versionHistoryWindow"));
  window_->setWindowTitle(localizedString(QStringLiteral("Version History")));
  pathLabel_ = new QLabel(window_);
  table_ = new QTableView(window_);
  // Must come before the selection handler is connected below, since setModel gives the table a
  // new selection model and a connection to an earlier one would not see its changes.
  table_->setModel(model_.get());
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  // The window names the file above the table; the table shows when, how large and which version.
  table_->setColumnHidden(model_->columnOf(QStringLiteral("fileName")), true);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  pathLabel_->setObjectName(QStringLiteral("versionFilepathLabel"));
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  restoreButton_ = new QPushButton(localizedString(QStringLiteral("Restore")), window_);
  auto* close = new QPushButton(localizedString(QStringLiteral("Close")), window_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->addWidget(restoreButton_);
  auto* layout = new QVBoxLayout(window_);
  layout->addWidget(pathLabel_);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, window_, [this] { closeVersionHistoryWindow(); });
  QObject::connect(restoreButton_, &QPushButton::clicked, window_, [this] { versionRestore(); });
  // A selected row enables Restore (tableViewSelectionChange).
  QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, window_,
                   [this] { restoreButton_->setEnabled(table_->selectionModel()->hasSelection()); });
}

void VersionHistoryController::fitWindowToPath() {
  // Wide enough for the whole path, within the screen; a longer path is shortened in its middle
  // (the tool tip holds it whole).
  const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const int most = screen ? screen->availableGeometry().width() - 80 : 1200;
  // Read from the tool tip because the label's own text may be replaced by a shortened one below.
  const QString path = pathLabel_->toolTip();
  const QFontMetrics metrics = pathLabel_->fontMetrics();
  const int margins = window_->layout()->contentsMargins().left() + window_->layout()->contentsMargins().right();
  // With margins of 22 in all, a text of 600 pixels wants 630. On a screen with 1440 available,
  // most is 1360: a text of 2000 wants 2030, is cut to 1330, and the window becomes 1360 wide
  // unless it is wider already.
  const int wanted = metrics.horizontalAdvance(path) + margins + 8;
  if (wanted > most) pathLabel_->setText(metrics.elidedText(path, Qt::ElideMiddle, most - margins - 8));
  pathLabel_->setMinimumWidth(std::min(wanted, most) - margins);
  // The present size takes part in the maximum, so a reused window grows for a longer path but is
  // not shrunk for a shorter one.
  window_->resize(std::max({window_->width(), std::min(wanted, most), 480}), std::max(window_->height(), 300));
}

void VersionHistoryController::alert(const QString& text, bool sheet) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(text);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = sheet;
  // A sheet needs the main window to hang on; a plain alert is given no window.
  request.window = sheet ? runController_.mainWindow() : nullptr;
  platform::runAlert(request);
}

void VersionHistoryController::showVersionHistory() { versionHistory(controller_.selectedRemotePath(), false); }

// Fetches first and shows last: if the command reports an error or no version is found, the user
// gets an alert and the window is not opened by this call.
void VersionHistoryController::versionHistory(const QString& path, bool isSearchWindow) {
  if (isSearchWindow) run_.setRestoreFromSearchPanel(true);
  buildWindow();
  // The file's path without the machine folder it lies in; an account without machine folders
  // shows the whole path.
  const bool inMachineFolder = controller_.isMultiplePCEnabled() && !MultipleMacBackup::shouldDisplayMachineName();
  pathLabel_->setText(inMachineFolder ? MultipleMacBackup::removeMachineNameInFilePath(path) : path);
  pathLabel_->setToolTip(pathLabel_->text());
  fitWindowToPath();
  // The full path is stored, not the label's text, which may lack the machine folder or be
  // shortened; versionRestore builds the list entry from it.
  pathForShowVersion(path);

  const InteractiveRestoreRun::Account account = runController_.account();
  const bool defaultKey = controller_.isDefaultKeySet();
  // A plain key file is asked for only when the account does not use the default key;
  // versionListArguments leaves out the key option in the other case.
  const QString keyFile = defaultKey ? QString() : runController_.pvtKeySessionFileForUser();
  VPCommandExecuter executor;
  executor.setCommandString(account.executerPath);
  executor.setCommandArguments(versionListArguments(account, path, defaultKey, keyFile));
  executor.setPassword(account.password, transfertool::Tool::Tav);
  QString error;
  const QString output = executor.execute(&error, nullptr);
  // The plain key never outlives the command, whatever it answered.
  accountfiles::deletePvtKeySessionFile(keyFile);

  if (!error.isEmpty()) {
    runController_.trace(QStringLiteral("Error in VersionHistory: %1").arg(error));
    // The maintenance answer is recognised by its text in the error, in upper or lower case.
    // Either way the method returns before the model is touched, so the table keeps its earlier
    // list.
    if (error.contains(QLatin1String(run::RestoreEnumerator::kMaintenance), Qt::CaseInsensitive))
      alert(kMaintenanceText, true);
    else
      alert(QStringLiteral("Unable to fetch version details of the selected file. Try again."), false);
    return;
  }
  // Output without a usable version line gives an empty list too, so it ends in the same alert as
  // no output at all.
  model_->setVersions(output.isEmpty() ? QList<VPVersion>() : parseVersionList(output));
  if (model_->versions().isEmpty()) {
    alert(QStringLiteral("There are no versions available for the selected file."), false);
    return;
  }
  table_->clearSelection();
  // Set by hand because clearing an empty selection sends no change signal, and the button of a
  // newly built window starts enabled.
  restoreButton_->setEnabled(false);
  // Set before the window opens: the modal branch stays in exec until the window ends, and
  // closeVersionHistoryWindow reads this flag from inside that loop.
  modal_ = isSearchWindow;
  if (isSearchWindow) {
    // A modal window over the search window.
    window_->setWindowModality(Qt::ApplicationModal);
    platform::AlertRequest request;
    request.kind = platform::AlertRequest::Kind::Modal;
    request.title = QStringLiteral("VersionHistory");
    request.window = window_;
    platform::runModalSession(request, [this] { return window_->exec(); });
  } else {
    // A sheet on the main window: window-modal, opened without waiting.
    window_->setWindowModality(Qt::WindowModal);
    window_->open();
    window_->raise();
    window_->activateWindow();
  }
}

// The folder and name checks come before the run is touched, so a cancelled or refused restore
// leaves the run's state alone and the window open for another try.
void VersionHistoryController::versionRestore() {
  if (!window_ || !table_->selectionModel()->hasSelection()) return;
  // When the start is kept for later, this method runs again from its top, so selection, folder
  // and path are all read and checked at that time.
  if (controller_.startAfterPreviousEnd([this] { versionRestore(); })) return;
  const int row = table_->selectionModel()->selectedRows().value(0).row();
  // value(0) of an empty selection gives an invalid index, whose row is -1, and this test stops
  // it.
  if (row < 0 || row >= model_->versions().size()) return;
  // A copy, since its size is still needed after the window has closed.
  const VPVersion version = model_->versions().at(row);

  const QString folder = chooseRestoreFolder(runController_.mainWindow());
  if (folder.isEmpty()) return;  // the window stays open
  if (!isWritableRestoreFolder(folder)) {
    showPermissionDeniedSheet(runController_.mainWindow());
    return;
  }
  // The list names the file by its whole remote path under "/", and the tool places it at that
  // path inside the folder: a name from the service that would climb out of the folder (".."
  // components, the characters that stand for "." and "/", a link on the way) is refused, as
  // every other restore list refuses it.
  const QString path = pathForShowVersion();
  // The first test judges the name alone, the second the name together with the chosen folder;
  // failing either one stops the restore.
  if (!run::RestoreEnumerator::isSafeRemoteName(path) || !run::RestoreListWriter::staysInside(folder, path)) {
    runController_.trace(
        QStringLiteral("Refused the entry '%1': it would leave the restore folder '%2'").arg(path, folder));
    alert(QStringLiteral("The selected file cannot be restored: its name would place it outside the chosen folder."),
          false);
    return;
  }
  run_.setRestoreFilePath(folder);
  const InteractiveRestoreRun::Account account = runController_.account();
  run_.prepareEngines(account, false);  // versions never go through the tunnel
  run_.startSessionFile();
  runController_.trace(QStringLiteral("Start of version Restore  "));
  runController_.setSessionRecordPath(run_.sessionRecordFolder());
  if (run_.isRestoreFromSearchPanel()) searchPanel_.orderOutPrefsPanel();

  // Read after prepareEngines, as the paths belong to the engines' settings.
  const run::RunPaths& paths = run_.engines().settings().paths;
  const QString marker = appfile::pathForApplicationFile(appfile::ApplicationRootFolderPath, account.accountName) +
                         QStringLiteral("/restore_start.vprs");
  platform::writeFileAtomically(marker, "\n");
  const int number = version.versionID.toInt();
  const QString listFile = paths.versionList;
  QString error;
  if (!platform::writeFileAtomically(listFile, versionListFileContents(path, number), &error))
    runController_.trace(QStringLiteral("The version list could not be written: %1").arg(error));

  run_.setRestoreRunning(true);
  // When Restore was clicked in the modal window, this code runs inside the window's exec loop.
  // Closing only tells that loop to end, so the rest of the start below is done before exec
  // returns to versionHistory.
  closeVersionHistoryWindow();
  run_.setFilesEnumerationDone(true);  // the list is complete from the start
  runController_.prepareProgressWindowForRestore();
  run_.loadRestoreDefaults();
  run_.sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account.accountName));
  const QString selected = QStringLiteral("File selected for Restore: %1 (version: %2)").arg(path).arg(number);
  if (!run_.sessionFilePath().isEmpty()) KVLogger::writeSessionLog(selected, run_.sessionFilePath());
  runController_.appendOperationMessage(selected);
  run_.showRestoreProgressWindow();
  // The run's figures start afresh with its window: the version's size is the whole restore.
  run_.setTotalRestoreFileSize(version.mSizeInBytes);
  runController_.startRSyncOperation();
  // Comes last, when the list file has been dealt with, the run is marked as running with its
  // enumeration done, and the progress window is up.
  run_.engines().firstStart(1, listFile);
}

void VersionHistoryController::closeVersionHistoryWindow() {
  if (!window_) return;
  // exec returns only when the dialog is finished, so a visible modal window is ended with done.
  // If the user has already dismissed it, it is no longer visible and done is not called a second
  // time.
  if (modal_ && window_->isVisible()) window_->done(QDialog::Rejected);
  window_->close();
  modal_ = false;
}

}  // namespace runs
