#include "app/runs/InteractiveRestoreRun.h"

#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/run/AccountValues.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QFile>

#include <sys/stat.h>

namespace runs {

namespace {

constexpr int kRestoreOperation = 2;

}  // namespace

void InteractiveRestoreRun::Controller::trace(const QString& line) { KVLogger::logInteractiveTrace(line); }

InteractiveRestoreRun::InteractiveRestoreRun(Controller& controller, SearchPanel& searchPanel, run::EnginePair& engines)
    : controller_(controller), searchPanel_(searchPanel), engines_(engines) {}

InteractiveRestoreRun::~InteractiveRestoreRun() {
  mIsBackupCancel = true;  // a writer still going stops at its next file
  isRestore_ = false;
  waitForListWriter();
}

// ---- The Restore button ------------------------------------------------------------------------

void InteractiveRestoreRun::OnRestoreButton(bool fromSearchPanel) {
  if (controller_.isJobsInProgress()) return;
  mIsRestoreFromSearchPanel = fromSearchPanel;
  if (!fromSearchPanel) mRestoreSelectedFiles = controller_.fetchItemsSelectedForRestore();
  controller_.killPreviousDerivudIntRsyncExcutables();
  controller_.cleanupLogFiles();
  controller_.startRSyncOperation();
  if (!controller_.saveRestoreSet(mRestoreSelectedFiles.isEmpty())) return;

  const QString folder = chooseRestoreFolder(controller_.mainWindow());
  if (folder.isEmpty()) {
    if (mIsRestoreFromSearchPanel) searchPanel_.orderFrontSearchPanelForWindow(controller_.mainWindow(), QString());
    return;
  }
  if (!isWritableRestoreFolder(folder)) {
    account_ = controller_.account();
    startSessionFile();
    sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
    sessionLine(kNoWritePermission);
    showPermissionDeniedSheet(controller_.mainWindow());
    return;
  }
  mRestoreFilePath = folder;
  ExecuteRestore();
}

void InteractiveRestoreRun::executeRestorezForSearchedItems(const QStringList& paths) {
  searchPanel_.orderOutPrefsPanel();
  const QStringList kept = mRestoreSelectedFiles;
  mRestoreSelectedFiles = paths;
  OnRestoreButton(true);
  mRestoreSelectedFiles.clear();
  if (!kept.isEmpty()) mRestoreSelectedFiles = kept;
}

QString InteractiveRestoreRun::startSessionFile() {
  const QString folder = appfile::pathForApplicationFile(appfile::SessionLogsFolderPath, account_.accountName);
  if (folder.isEmpty()) return mSessionFilePath = QString();
  platform::makeDirectories(folder);
  mSessionFilePath = folder + u'/' + KVLogger::constructSessionFileNameforOperarion(kRestoreOperation);
  return mSessionFilePath;
}

QString InteractiveRestoreRun::sessionRecordFolder() const {
  return appfile::pathForApplicationFile(appfile::RootUserFolder, account_.accountName) +
         QStringLiteral("/SessionUpload/Int");
}

void InteractiveRestoreRun::sessionLine(const QString& line) {
  KVLogger::logDerivudSession(line);
  if (!mSessionFilePath.isEmpty()) KVLogger::writeSessionLog(line, mSessionFilePath);
}

// ---- Preparation -------------------------------------------------------------------------------

void InteractiveRestoreRun::ExecuteRestore() {
  if (controller_.isJobsInProgress()) return;
  controller_.prepareProgressWindowForRestore();
  mNOSpaceLeft = false;
  mIsBackupCancel = false;
  mAccountUnderMaintananceErrFlag = false;
  isRestore_ = false;
  mFilesEnumerationDone = true;
  controller_.startRSyncOperation();
  platform::postDistributedNotification(QStringLiteral("ShowRestoreProgress"));
  if (controller_.isJobsInProgress()) return;

  account_ = controller_.account();
  controller_.deleteProcessFileList();
  startSessionFile();
  isRestore_ = true;
  controller_.enablePreferencesSnapshotItemChanged();
  if (mRestoreSelectedFiles.isEmpty()) {
    // Nothing to restore: the run does not stay marked as running.
    isRestore_ = false;
    return;
  }
  loadRestoreDefaults();
  // The engines are set up before the window shows: the run's end starts with the window and
  // takes the connection from them.
  const bool tunnel = !account_.tav && settings::DaemonPreferences::useSSLTunnel();
  prepareEngines(account_, tunnel);
  controller_.showRestoreProgressWindow();
  snapshots_ = controller_.reConstructFilesForSnapshot(mRestoreSelectedFiles);
  if (tunnel) controller_.launchStunnel();
  writeRestoreObjectsToFile(snapshots_.paths);
}

void InteractiveRestoreRun::loadRestoreDefaults() {
  controller_.resetProgressPanelForRestore();
  mTotalFileCount = 0;
  mTotalRestoreFileSize = 0;
}

void InteractiveRestoreRun::prepareEngines(const Account& account, bool tunnel) {
  account_ = account;
  const run::RunPaths paths = interactiveRunPaths(account.accountName);
  engines_.resetForRun();
  run::EnginePair::Settings& s = engines_.settings();
  s.paths = paths;
  s.direction = run::Direction::Restore;
  s.password = account.password;
  s.bandwidthArguments = {};
  run::CommandValues& v = s.values;
  v = run::accountCommandValues(account, paths, tunnel);
  v.restoreInto = mRestoreFilePath;
  v.fromSearchWindow = mIsRestoreFromSearchPanel;

  // The run folder holds the plain key while the run lasts: owner-only, whatever mode it had.
  if (paths.processFolder.isEmpty()) return;
  platform::makeDirectories(paths.processFolder);
  ::chmod(QFile::encodeName(paths.processFolder).constData(), 0700);
  if (account.tav && !account.defaultKey) {
    QString error;
    if (!platform::writeFileAtomically(paths.privateKeyFile, account.privateKey.toUtf8(), &error))
      trace(QStringLiteral("The key file could not be written: %1").arg(error));
  }
}

// ---- The list writer ---------------------------------------------------------------------------

void InteractiveRestoreRun::waitForListWriter() { writer_.wait(); }

void InteractiveRestoreRun::writeRestoreObjectsToFile(const QStringList& selection) {
  writer_.start([this, selection] { runListWriter(selection); });
}

void InteractiveRestoreRun::logRestoreSet(const QStringList& selection) {
  QStringList shown = selection;
  if (snapshots_.hadSnapshotPath)
    for (QString& path : shown) {
      const qsizetype at = snapshots_.numberedPaths.indexOf(path);
      if (at >= 0 && at < snapshots_.snapshotPaths.size()) path = snapshots_.snapshotPaths.at(at);
    }
  sessionLine(QStringLiteral("Contents of the Restore set: ") + shown.join(QStringLiteral("; ")) + u'\n');
}

void InteractiveRestoreRun::runListWriter(QStringList selection) {
  mNOSpaceLeft = false;
  mFilesEnumerationComplete = false;
  mFilesEnumerationDone = false;
  mTotalRestoreFileSize = 0;
  mTotalFileCount = 0;
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile"));
  sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
  const QString recordFolder = sessionRecordFolder();
  platform::runOnMainThreadAndWait([&] { controller_.setSessionRecordPath(recordFolder); });
  logRestoreSet(selection);

  RestoreListWriter::Options options;
  options.paths = engines_.settings().paths;
  options.tav = account_.tav;
  options.snapshotFolders = snapshots_.numberedPaths;
  options.restoreFolder = mRestoreFilePath;
  RestoreListWriter writer(*this, options, engines_.mBackupsetFileCount);
  listResult_ = writer.run(selection);
  mTotalFileCount = listResult_.totalFileCount;

  switch (listResult_.ending) {
    case RestoreListWriter::Ending::Maintenance:
      stopForMaintenance();
      return;
    case RestoreListWriter::Ending::Cancelled:
      stopAfterCancel();
      return;
    case RestoreListWriter::Ending::NothingFound:
      finishWithNothingFound(listResult_.enumerationFailed);
      break;
    case RestoreListWriter::Ending::Normal:
      break;
  }
  mFilesEnumerationComplete = true;
  mFilesEnumerationDone = true;
  trace(QStringLiteral("Exit of writeBackupsetObjectsToFile"));
  platform::runOnMainThreadAndWait([this] { controller_.restoreListWritten(); });
}

void InteractiveRestoreRun::stopEnginesForRestore() {
  engines_.engine(1).stopProcessForRestore();
  engines_.engine(2).stopProcessForRestore();
}

void InteractiveRestoreRun::stopAfterCancel() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    trace(QStringLiteral("Set to retry counts zero called from write restore set objects to file function"));
    controller_.resetRetries();
    if (engines_.engine(1).isRunning() || engines_.engine(2).isRunning()) stopEnginesForRestore();
  });
}

void InteractiveRestoreRun::stopForMaintenance() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    trace(QStringLiteral("Unable to continue  restore operation"));
    controller_.resetRetries();
    if (engines_.engine(1).isRunning() || engines_.engine(2).isRunning())
      stopEnginesForRestore();
    else
      isRestore_ = false;
  });
  sessionLine(QStringLiteral("Account under maintenance"));
  alert(QStringLiteral("Your account is under maintenance. Try later."));
}

void InteractiveRestoreRun::finishWithNothingFound(bool enumerationFailed) {
  trace(QStringLiteral("Closing Window 011"));
  platform::runOnMainThreadAndWait([&] {
    controller_.closeBackupProgressWindow();
    controller_.logFileTransferCounts();
    if (controller_.failureCount() == 0 && !enumerationFailed) {
      sessionLine(QStringLiteral("Restore completed"));
    } else {
      KVLogger::logDerivudSession(QStringLiteral("Restore could not be completed"));
      if (!mSessionFilePath.isEmpty())
        KVLogger::writeSessionLog(QStringLiteral("Restore  could not be completed"), mSessionFilePath);
    }
    controller_.logoutStr();
    controller_.deleteProcessFileList();
    isRestore_ = false;
    controller_.resetRetries();
    trace(QStringLiteral("Set to retry counts zero called from write restore set objects to file1 function"));
  });
}

// ---- Hosts -------------------------------------------------------------------------------------

bool InteractiveRestoreRun::isRemoteDirectory(const QString& path) { return KVUtility::isRemoteDirectory(path); }

double InteractiveRestoreRun::remoteFileSize(const QString& path) {
  return KVUtility::remoteFileSize(path).toDouble();
}

RestoreEnumerator::Result InteractiveRestoreRun::expandFolder(const QString& folder) {
  RestoreEnumerator::Account a;
  a.tool = account_.executerPath;
  a.user = account_.user;
  a.server = account_.server;
  a.password = account_.password;
  a.tav = account_.tav;
  a.defaultKey = account_.defaultKey;
  a.tunnel = engines_.settings().values.tunnel;
  a.tunnelPort = account_.tunnelPort;
  a.directPort = account_.directPort;
  a.proxyArgument = account_.proxyArgument;
  RestoreEnumerator enumerator(a, *this);
  RestoreEnumerator::Result result = enumerator.remoteRestoreEnumeratorAtPath(folder, snapshots_.numberedPaths);
  if (result.maintenance) mAccountUnderMaintananceErrFlag = true;
  return result;
}

void InteractiveRestoreRun::startEngine(int engine, const QString& chunkPath) {
  platform::runOnMainThreadAndWait([&] {
    if (!isRestore_) return;  // the run ended meanwhile
    const QString name = engine == 1 ? QStringLiteral("fireBackupProcessForEnginge1WithFile")
                                     : QStringLiteral("fireBackupProcessForEnginge2WithFile");
    trace(QStringLiteral("%1: %2").arg(name, chunkPath));
    engines_.firstStart(engine, chunkPath);
  });
}

void InteractiveRestoreRun::totalsChanged(qint64 files, double bytes) {
  mTotalFileCount = files;
  mTotalRestoreFileSize = bytes;
}

void InteractiveRestoreRun::alert(const QString& text) {
  platform::runOnMainThreadAndWait([&] {
    platform::AlertRequest request;
    request.title = KVLocalizedString(QStringLiteral("ApplicationName"));
    request.text = KVLocalizedString(text);
    request.buttons = {KVLocalizedString(QStringLiteral("OK"))};
    platform::runAlert(request);
  });
}

QString InteractiveRestoreRun::createKeyFile() {
  QString path;
  platform::runOnMainThreadAndWait([&] { path = controller_.pvtKeySessionFileForUser(); });
  return path;
}

void InteractiveRestoreRun::removeKeyFile(const QString& path) { accountfiles::deletePvtKeySessionFile(path); }

}  // namespace runs
