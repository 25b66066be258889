/*
 * Finds entries that the account holds but this computer does not, and offers them for deletion.
 * onSync reduces the tree selection to folders on the main thread; after Continue a detached
 * worker calls prepareSyncList for each folder, which asks the server through runRSyncForPath or
 * runTAVSyncForPath depending on the account kind. The merged list returns to the main thread in
 * syncSelectedFolder, which shows it and passes it to Host::deleteForSync only when the user
 * accepts. A finder that fails returns no entries, so the doubtful case offers nothing. The cancel
 * flag is polled between the slow steps, and engineMutex_ guards the pointer through which a
 * running search is stopped.
 */
#include "app/remote/sync/SyncOperation.h"

#include "app/remote/search/SearchResultModel.h"
#include "app/remote/sync/SyncAlertWindow.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"
#include "platform/ChildStart.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/MainThread.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// The wait follows each failed attempt, the tenth included, so a folder that keeps failing takes
// at least ten minutes before it is given up.
constexpr int kClassicAttempts = 10;
constexpr qint64 kClassicRetryWaitUs = 60LL * 1000 * 1000;
// The wait comes before the check for the last run, so three "try later" answers mean 300 seconds
// of waiting before the user is told.
constexpr int kTAVRuns = 3;
constexpr qint64 kTAVTryLaterWaitUs = 100LL * 1000 * 1000;
// Both texts are searched for, case-sensitively, within the tool's error text, so they must match
// its wording exactly.
const QString kTryLater = QStringLiteral("failed to retrieve the information. try later");
const QString kMaintenance = QStringLiteral("account is under maintenance");

// The message doubles as the localization key. Code on the worker thread has to come through
// alertOnMain instead of calling this directly.
int tell(const QString& message, QWidget* window) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = window != nullptr;
  request.window = window;
  return platform::runAlert(request);
}

// Runs the dry run with its standard output written to `outputPath` (owner-only); the exit
// status, or -1 when it could not be started.
int runToFile(const QString& program, const QStringList& arguments, const QString& password,
              const QString& outputPath) {
  // The mode 0600 takes effect only when the file is created; runRSyncForPath removes the old file
  // first, so that is the normal case. O_CLOEXEC keeps the descriptor from leaking into programs
  // that other code starts meanwhile.
  const int fd =
      ::open(platform::filenames::nativePath(outputPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The password travels in the environment and not in the arguments, which the caller writes to
  // the trace. The insert replaces an inherited RSYNC_PASSWORD.
  environment.remove(QStringLiteral("TAV_PASSWORD"));
  environment.insert(QStringLiteral("RSYNC_PASSWORD"), password);
  QList<QByteArray> entries;
  for (const QString& entry : environment.toStringList()) entries << entry.toLocal8Bit();
  const pid_t pid =
      platform::startChild(platform::filenames::nativePath(program), platform::byteArguments(arguments), entries, fd);
  ::close(fd);
  if (pid < 0) return -1;
  int status = 0;
  // A signal can end the wait early with EINTR. Without the repeat, status would still be 0 and
  // read as a successful exit while the child is running.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128 plus the signal number, for example 143 for signal 15, so
  // it cannot be confused with the -1 of a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
QString readUtf8(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

bool SyncOperation::Host::isRemoteDirectory(const QString& path) { return KVUtility::isRemoteDirectory(path); }

SyncOperation::SyncOperation(std::unique_ptr<Host> host, QObject* parent) : QObject(parent), host_(std::move(host)) {}

SyncOperation::~SyncOperation() {
  isSyncCanceled_ = true;
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (tavEngine_) tavEngine_->stopProcess();
}

bool SyncOperation::isTAV() const { return host_->account().isTAVUser(); }

void SyncOperation::initSyncOperation() {
  restoreSelectedFiles_.clear();
  foundPaths_.clear();
  isSyncOperation_ = false;
  isSyncCanceled_ = false;
}

// Last step of an accepted Sync: syncSelectedFolder leaves isSyncOperation_ set when it hands over
// the paths, so isSyncRunning() stays true during the deletion until this call.
void SyncOperation::endSync() {
  foundPaths_.clear();
  isSyncOperation_ = false;
  host_->closeBackupProgressWindow();
}

// ---- Multiple-Mac folder ------------------------------------------------------------------------

QString SyncOperation::mpcName() const {
  // The entry is read from the stored state on each call, so that state has to exist first. An
  // empty result means there is no machine folder, which onSync tests for.
  settings::MultipleMacState::createIfMissing();
  const QString name = settings::MultipleMacState::accountEntry(host_->account().currentVudizuvUserName())
                           .value(settings::MultipleMacState::kFolderNameKey)
                           .toString();
  return name.isEmpty() ? QString() : name;
}

bool SyncOperation::isDescendantOfMultipleMacFolder(const QString& path, QString* localPath) const {
  return synclists::isDescendantOfMultipleMacFolder(path, mpcName(), localPath);
}

// With the multiple-Mac setting on and a machine folder "Mac1", "/Mac1/Users/a" becomes
// "/Users/a". In the other cases the remote path is itself the local path.
QString SyncOperation::localPathFor(const QString& remotePath) const {
  QString local;
  if (settings::MultipleMacState::isMultipleMacEnabled(host_->account().currentVudizuvUserName()) &&
      isDescendantOfMultipleMacFolder(remotePath, &local))
    return local;
  return remotePath;
}

// ---- The alert window ---------------------------------------------------------------------------

void SyncOperation::onSync() {
  if (host_->isJobsInProgress()) return;
  // Clears a cancel left over from an earlier run, which would otherwise end the new worker before
  // its first folder.
  isSyncCanceled_ = false;
  if (!host_->remoteTreeHasItems()) {
    tell(QStringLiteral("No file/folder has been backed up to your Diviviz era Zid account yet or you have deleted all "
                        "the backed up data."),
         host_->mainWindow());
    return;
  }
  interactiveTrace(QStringLiteral("onSync"));
  isSyncOperation_ = true;
  restoreSelectedFiles_ = host_->selectedRemotePaths();

  const QString machineFolder = mpcName();
  if (!machineFolder.isEmpty() &&
      settings::MultipleMacState::isMultipleMacEnabled(host_->account().currentVudizuvUserName())) {
    const QString entry = u'/' + machineFolder;
    // The machine folder itself corresponds to the local root, which initializeSyncFlags does not
    // accept as a counterpart. Its children, such as "/Mac1/Users", have usable local paths, so
    // they take its place. When no children are returned the entry stays.
    if (restoreSelectedFiles_.contains(entry) && host_->isRemoteDirectory(entry)) {
      const QStringList children = host_->childrenOfRemoteFolder(entry);
      if (!children.isEmpty()) {
        restoreSelectedFiles_.removeAll(entry);
        restoreSelectedFiles_ << children;
      }
    }
  }
  foundPaths_.clear();
  // Must follow the replacement above and precede the next lines: it drops files from the
  // selection and sets the two flags that decide whether Continue is offered.
  initializeSyncFlags();
  continueOffered_ = !restoreSelectedFiles_.isEmpty() && isDirectorySelected_ && isMirrorPathPresent_;
  const mainwindowtables::SyncAlertTableModel::Selection selection{
      restoreSelectedFiles_, isDirectorySelected_, isMirrorPathPresent_,
      [this](const QString& path) { return host_->isRemoteDirectory(path); }};
  mainwindowtables::SyncAlertTableModel rows;
  rows.setSelection(selection);
  alertRows_ = rows.messages();

  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("Sync");
  request.text = alertRows_.join(u'\n');
  request.buttons = continueOffered_ ? QStringList{QStringLiteral("Continue"), QStringLiteral("Close")}
                                     : QStringList{QStringLiteral("Close")};
  // The request describes the dialog as text and buttons, while the lambda shows the real window;
  // both are built from the same selection and Continue decision.
  const int answer = platform::runModalSession(request, [&] {
    SyncAlertWindow window(selection, continueOffered_, host_->mainWindow());
    return window.exec() == QDialog::Accepted ? platform::kModalResponseOK : platform::kModalResponseCancel;
  });
  if (continueOffered_ && answer == platform::kModalResponseOK)
    onSyncAlertContinue();
  else
    onSyncAlertClose();
}

// One folder with a local counterpart is enough to offer Continue. If "/a.txt", "/Docs" and "/Old"
// are selected and only "/Docs" exists locally, both folders stay in the selection and both flags
// become true; prepareSyncList later returns nothing for "/Old".
void SyncOperation::initializeSyncFlags() {
  isDirectorySelected_ = false;
  isMirrorPathPresent_ = false;
  QStringList folders;
  for (const QString& path : restoreSelectedFiles_) {
    if (!host_->isRemoteDirectory(path)) continue;
    folders << path;
    isDirectorySelected_ = true;
    const QString local = localPathFor(path);
    if (local != QLatin1String("/") && local_.isDirectory(local)) isMirrorPathPresent_ = true;
  }
  // Assigned only after the loop, because the loop iterates over this same member.
  restoreSelectedFiles_ = folders;
}

void SyncOperation::onSyncAlertClose() { isSyncOperation_ = false; }

// The thread is detached and nobody joins it; its end is announced by syncFinished, after a cancel
// as well as after a result.
void SyncOperation::onSyncAlertContinue() {
  host_->showProgressSheet(QStringLiteral("Sync is in progress..."));
  QPointer<SyncOperation> self(this);
  std::thread([self] {
    if (self) self->performSync();
  }).detach();
}

// ---- The worker ---------------------------------------------------------------------------------

void SyncOperation::performSync() {
  QStringList found;
  for (const QString& folder : QStringList(restoreSelectedFiles_)) {
    // The cancel is consumed here: the flag is cleared before syncFinished is queued, so the next
    // run does not start out cancelled.
    if (isSyncCanceled_) {
      isSyncCanceled_ = false;
      QPointer<SyncOperation> self(this);
      platform::runOnMainThread([self] {
        if (self) Q_EMIT self->syncFinished();
      });
      return;
    }
    for (const QString& entry : prepareSyncList(folder)) {
      // An entry inside a folder listed already goes with it.
      bool inside = false;
      // The trailing slash marks a folder and keeps the prefix test exact: "/A/Old/" covers
      // "/A/Old/x" but not "/A/Old2". A folder found twice, through overlapping selections, is
      // dropped as well because it starts with itself.
      for (const QString& listed : std::as_const(found))
        if (listed.endsWith(u'/') && entry.startsWith(listed)) inside = true;
      if (!inside) found << entry;
    }
  }
  // Catches a cancel during the last folder. The finders return nothing when cancelled, but
  // entries from earlier folders would otherwise still reach the list sheet.
  if (isSyncCanceled_) {
    isSyncCanceled_ = false;
    QPointer<SyncOperation> self(this);
    platform::runOnMainThread([self] {
      if (self) Q_EMIT self->syncFinished();
    });
    return;
  }
  syncSelectedFolder(found);
}

QStringList SyncOperation::prepareSyncList(const QString& remoteFolder) {
  const QString localBase = localPathFor(remoteFolder);
  // Without a local folder to compare with, every stored entry would look deleted, so such a
  // folder contributes nothing.
  if (!local_.isDirectory(localBase)) return {};
  QStringList found;
  if (isTAV()) {
    found = runTAVSyncForPath(remoteFolder).value_or(QStringList());
  } else {
    const std::optional<QStringList> lines = runRSyncForPath(remoteFolder);
    // Splitting an empty output file still gives one line, so the count and not emptiness shows
    // that there is too little output to hold entries.
    if (!lines || lines->size() <= 2) return {};
    const std::optional<QStringList> entries = synclists::listedEntries(*lines);
    if (!entries) {
      interactiveTrace(
          QStringLiteral("Sync: the dry run of %1 ended without its summary; nothing is offered").arg(remoteFolder));
      return {};
    }
    QStringList folders, files;
    synclists::collectRemoteOnly(remoteFolder, localBase, *entries, local_, &folders, &files);
    // Folders go first because performSync compares an entry only with those already accepted, and
    // so has to meet a folder before the files inside it.
    found = folders + files;
  }
  // Applies to the results of both finders, so paths with this ending are not offered for either
  // account kind.
  found.removeIf([](const QString& path) { return path.endsWith(QLatin1String(".vpxlist")); });
  return found;
}

// Returns the raw output lines, or nullopt after a cancel or when all attempts failed. The error
// file decides success: a non-zero exit status alone does not cause another attempt.
std::optional<QStringList> SyncOperation::runRSyncForPath(const QString& remoteFolder) {
  const QString errorFile = host_->pathForApplicationFile(appfile::SyncErrorFile);
  const QString outputFile = host_->pathForApplicationFile(appfile::SyncCommandOutput);
  const SessionAccount& account = host_->account();
  isSSL_ = account.isSSL();
  for (int attempt = 1; attempt <= kClassicAttempts; ++attempt) {
    // Removed before each attempt so that text from the previous one cannot be taken for this
    // one's answer.
    QFile::remove(errorFile);
    QFile::remove(outputFile);
    // The copy holds one mode for the whole attempt, so that the tunnel, port, host name and
    // clean-up agree.
    const bool ssl = isSSL_;
    if (ssl) platform::runOnMainThreadAndWait([this] { host_->launchStunnel(); });
    const QString port = localizedString(ssl ? QStringLiteral("SSLPort") : QStringLiteral("NonSSLPort"));
    // Through the tunnel the tool talks to this computer, giving "user@localhost::derivud";
    // otherwise the account's server stands after the "@".
    const QString destination = account.currentTransferLogin() + u'@' +
                                (ssl ? QStringLiteral("localhost") : account.currentDerivudServer()) +
                                QStringLiteral("::derivud");
    const QStringList arguments =
        synclists::dryRunArguments(port, errorFile, destination, remoteFolder, localPathFor(remoteFolder));
    interactiveTrace(host_->executerPath() + u' ' + arguments.join(u' '));
    const int status = runToFile(host_->executerPath(), arguments, account.currentDerivudUserPassword(), outputFile);
    if (isSyncCanceled_) return std::nullopt;
    if (status != -1 && !synclists::errorFileAsksForRetry(readUtf8(errorFile))) {
      const QStringList lines = readUtf8(outputFile).split(u'\n');
      QFile::remove(errorFile);
      QFile::remove(outputFile);
      return lines;
    }
    interactiveTrace(QStringLiteral("Sync Retry:%1").arg(attempt));
    if (ssl) platform::runOnMainThreadAndWait([this] { host_->cleanExecutables(); });
    // The remaining attempts go without the tunnel, and the stored preference is changed to match
    // unless it is already false.
    isSSL_ = false;
    if (settings::DaemonPreferences::read().value(settings::DaemonPreferences::kUseSSLTunnelKey) != QVariant(false))
      settings::DaemonPreferences::setUseSSLTunnel(false);
    platform::Clock::sleepMicroseconds(kClassicRetryWaitUs);
    // A cancel during the wait is noticed here, before another tool process is started.
    if (isSyncCanceled_) return std::nullopt;
  }
  isSyncOperation_ = false;
  interactiveTrace(QStringLiteral("all Retry fail"));
  return std::nullopt;
}

std::optional<QStringList> SyncOperation::runTAVSyncForPath(const QString& remoteFolder) {
  accountUnderMaintenanceErrFlag_ = false;
  QString keyFile, proxy;
  // The host is asked on the main thread. The worker blocks until the call is done, so the
  // captured locals are filled and still alive.
  platform::runOnMainThreadAndWait([&] {
    keyFile = host_->isDefaultKeySet() ? QString() : host_->pvtKeySessionFileForUser();
    proxy = host_->proxyArgument();
  });
  const SessionAccount& account = host_->account();
  const QString destination =
      account.currentTransferLogin() + u'@' + account.currentDerivudServer() + QStringLiteral("::derivud");
  QStringList arguments{QStringLiteral("--search"), QStringLiteral("--case"), QStringLiteral("--port=443")};
  if (!proxy.isEmpty()) arguments << proxy;
  if (!keyFile.isEmpty()) arguments << QStringLiteral("--pvt-key=") + keyFile;
  arguments << destination + u'/' + remoteFolder + QStringLiteral("/*.*") << QStringLiteral("--xml-output");

  std::optional<QStringList> result;
  QString output, error;
  for (int run = 1; run <= kTAVRuns; ++run) {
    auto engine = std::make_shared<VPCommandExecuter>();
    engine->setCommandString(host_->executerPath());
    engine->setCommandArguments(arguments);
    engine->setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
    {
      // The lock covers only the pointer, not the run itself, so that a cancel can take it and
      // stop the engine while execute is busy. The shared ownership keeps the engine alive for
      // both sides.
      std::lock_guard<std::mutex> lock(engineMutex_);
      tavEngine_ = engine;
    }
    // Checked after the engine is published: a cancel that came too early to find an engine has
    // already set the flag.
    if (isSyncCanceled_) break;
    error.clear();
    output = engine->execute(&error, nullptr);
    {
      std::lock_guard<std::mutex> lock(engineMutex_);
      tavEngine_.reset();
    }
    // Only the "try later" answer repeats the search; success and other errors leave the loop at
    // once.
    if (!error.contains(kTryLater)) break;
    platform::Clock::sleepMicroseconds(kTAVTryLaterWaitUs);
    if (run == kTAVRuns) {
      interactiveTrace(QStringLiteral("Failed to retrieve the information."));
      platform::runOnMainThreadAndWait([this] { host_->closeBackupProgressWindow(); });
      alertOnMain(QStringLiteral("Failed to retrieve the information. Try later"));
      if (!keyFile.isEmpty()) accountfiles::deletePvtKeySessionFile(keyFile);
      return std::nullopt;
    }
  }
  // Done before the cancel and error checks so that the key session file is removed on those ways
  // out too.
  if (!keyFile.isEmpty()) accountfiles::deletePvtKeySessionFile(keyFile);
  if (isSyncCanceled_) return std::nullopt;
  if (error.contains(kMaintenance)) {
    platform::runOnMainThreadAndWait([this] { host_->closeBackupProgressWindow(); });
    alertOnMain(QStringLiteral("Your account is under maintenance. Try later."));
    accountUnderMaintenanceErrFlag_ = true;
    return std::nullopt;
  }
  // Output that came with an error may be partial, so it is dropped and the empty-output branch
  // below reports the failure.
  if (!error.isEmpty()) {
    interactiveTrace(QStringLiteral("Error in runSyncForPath: %1").arg(error));
    output.clear();
  }
  // An empty listing counts as a failed search here, not as a folder without files.
  if (output.trimmed().isEmpty() || output.trimmed() == QLatin1String("encryption verification failed")) {
    platform::runOnMainThreadAndWait([this] { host_->closeBackupProgressWindow(); });
    alertOnMain(QStringLiteral("Unable to retrieve files.Try again."));
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(QStringLiteral("Couldn't retrieve file/folder"), true);
    return std::nullopt;
  }
  const bool enabled = settings::MultipleMacState::isMultipleMacEnabled(account.currentVudizuvUserName());
  QString ignored;
  const bool inMachineFolder = enabled && isDescendantOfMultipleMacFolder(remoteFolder, &ignored);
  // Length of "/" plus the machine name, worked out once for all results. For "Mac1" it is 5,
  // which turns "/Mac1/Users/a.txt" into "/Users/a.txt"; a cut of 0 leaves the path unchanged.
  const qsizetype cut = inMachineFolder ? 1 + mpcName().size() : 0;
  return synclists::remoteOnlyFromSearch(
      output, [cut](const QString& remote) { return remote.mid(cut); }, local_);
}

void SyncOperation::alertOnMain(const QString& message) {
  platform::runOnMainThreadAndWait([&] { tell(message, host_->mainWindow()); });
}

// ---- The result ---------------------------------------------------------------------------------

void SyncOperation::syncSelectedFolder(QStringList found) {
  QPointer<SyncOperation> self(this);
  // The worker waits here until the user has answered, which is what allows the lambda to capture
  // the list by reference.
  platform::runOnMainThreadAndWait([&] {
    if (!self) return;
    host_->closeBackupProgressWindow();
    if (found.isEmpty()) {
      // In the maintenance case the user has already been told, and an empty list then says
      // nothing about whether the folders match.
      if (!accountUnderMaintenanceErrFlag_)
        tell(QStringLiteral("The contents of the folder(s) selected for the sync operation in your Diviviz era Zid "
                            "account match that on your local computer."),
             host_->mainWindow());
      isSyncOperation_ = false;
      host_->cleanExecutables();
      interactiveTrace(QStringLiteral("Sync complete1"));
    } else {
      // Set before listSheetText is called, since that builds the sheet's text from foundPaths_.
      foundPaths_ = found;
      restoreSelectedFiles_ = found;
      platform::AlertRequest request;
      request.kind = platform::AlertRequest::Kind::Modal;
      request.title = localizedString(QStringLiteral(
          "List of files/folders present in your Vudizuv account but not on your local computer. Click 'Sync' to delete "
          "them permanently from your account."));
      request.text = listSheetText();
      request.buttons = {QStringLiteral("Sync"), QStringLiteral("Cancel")};
      request.sheet = true;
      request.window = host_->mainWindow();
      const int answer = platform::runModalSession(request, [&] {
        QDialog sheet(host_->mainWindow());
        auto* layout = new QVBoxLayout(&sheet);
        auto* title = new QLabel(request.title, &sheet);
        title->setWordWrap(true);
        auto* text = new QPlainTextEdit(request.text, &sheet);
        text->setReadOnly(true);
        auto* buttons = new QDialogButtonBox(&sheet);
        QObject::connect(buttons->addButton(QStringLiteral("Sync"), QDialogButtonBox::AcceptRole),
                         &QPushButton::clicked, &sheet, &QDialog::accept);
        QObject::connect(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole),
                         &QPushButton::clicked, &sheet, &QDialog::reject);
        layout->addWidget(title);
        layout->addWidget(text, 1);
        layout->addWidget(buttons);
        return sheet.exec() == QDialog::Accepted ? platform::kModalResponseOK : platform::kModalResponseCancel;
      });
      if (answer == platform::kModalResponseOK) {
        // isSyncOperation_ is left set on this way out; endSync clears it once the deletion is
        // over.
        host_->deleteForSync(found);
      } else {
        isSyncOperation_ = false;
      }
    }
    Q_EMIT syncFinished();
  });
}

// Machine names are removed for display only; foundPaths_ and the list given to the deletion keep
// the full remote paths.
QString SyncOperation::listSheetText() const {
  QStringList lines;
  const bool machineNames = host_->shouldDisplayMachineName();
  for (const QString& path : foundPaths_)
    lines << (machineNames ? path : SearchResultModel::removeMachineNameInFilePath(path));
  return lines.join(u'\n');
}

void SyncOperation::cancelSyncOperation() {
  foundPaths_.clear();
  isSyncOperation_ = false;
  // Set before the engine is stopped, so that when execute returns, runTAVSyncForPath leaves as
  // cancelled and does not report a failed search.
  isSyncCanceled_ = true;
  host_->closeBackupProgressWindow();
  host_->cleanExecutables();
  std::lock_guard<std::mutex> lock(engineMutex_);
  // The pointer is null when no search has been published, for example during a classic dry run.
  if (tavEngine_) tavEngine_->stopProcess();
}
