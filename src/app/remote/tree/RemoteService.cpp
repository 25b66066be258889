/*
 * Runs the account's listing, quota, folder-size and snapshot requests and carries their results
 * to the tree, the main window and the preferences. The longer requests gather their inputs first,
 * send from a detached thread through the shared transport and return to the main thread, where a
 * QPointer shows whether the service still exists. Listings and quota replies also carry a
 * generation number, which endSessionRequests raises so that late replies are dropped. isClassic
 * divides the work between web scripts and the tool. Silent listings, folder sizes and
 * disableSnapshot block their caller instead.
 */
#include "app/remote/tree/RemoteService.h"

#include "app/account/TavQuotaCheck.h"
#include "app/remote/search/RemoteSearch.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteListingSheet.h"
#include "app/remote/tree/SnapshotSheet.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/settings/PreferenceController.h"
#include "app/views/MainWindow.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/ComputerName.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "widgets/KVOutlineView.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <thread>

using remote::ServiceReply;

namespace {

const QString kFilePath = QStringLiteral("filePath");
const QString kInProgress = QStringLiteral("Recalculating in progress…");
// This and the next string are keys of marks in the local database, not text for the user, so
// changing them would lose marks already stored.
const QString kShouldPerformListing = QStringLiteral("Should perform listing for recalculate");
const QString kIsListingDone = QStringLiteral("Is listing done for recalculate");

// Without buttons the alert gets a single OK. The result is the alert's answer, which
// displayQuotaExceedOnLogin compares with the first button's code.
int tell(const QString& message, const QStringList& buttons = {}, bool sheet = true) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = message;
  request.buttons = buttons.isEmpty() ? QStringList{localizedString(QStringLiteral("OK"))} : buttons;
  request.sheet = sheet;
  return platform::runAlert(request);
}

bool showHiddenFiles() { return platform::UserDefaults::standard().boolValue(settings::prefkeys::kShowHiddenFiles); }

// A panel format of the string table with its "%@" and "%ld" placeholders filled in order.
QString fillFormat(const QString& format, const QStringList& values) {
  // The format is walked once, so a "%@" inside an inserted folder name is not filled in turn.
  // Surplus values are ignored; when the values run out, the remaining placeholders stay in the
  // text as they are.
  QString text;
  int next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const bool object = format.mid(i, 2) == QLatin1String("%@");
    const bool number = format.mid(i, 3) == QLatin1String("%ld");
    if ((object || number) && next < values.size()) {
      text += values[next++];
      // The loop's own ++i takes the last character: 1 + 1 skips "%@" and 2 + 1 skips "%ld".
      i += object ? 1 : 2;
    } else {
      text += format[i];
    }
  }
  return text;
}

// Without the dot this is wider than the test in showRemoteFolderSize, which asks for
// "/BackUp_nightly.".
bool isSnapshotPath(const QString& path) { return path.startsWith(QLatin1String("/BackUp_nightly")); }

}  // namespace

// What a listing thread hands to the main thread.
struct RemoteService::Listed {
  // runListing sets this on its failure paths and leaves `entries` empty there, so an empty list
  // with `failed` false means a folder that really has no entries to show.
  bool failed = false;
  QString message;      // the alert of a failure outside the silent mode
  QString sessionLine;  // the session-log line of a failure
  // Set by tool listings, together with `failed`. It takes precedence in applyListing, where it
  // replaces the general alert.
  bool wrongKey = false;
  // Also a tool failure; listFolderSilently acts on it by ending the program.
  bool protocolMismatch = false;
  QVariantList entries;
};

namespace {

// The toolbar and the upgrade offer, from the controller's own parts.
class ControllerNeighbours : public RemoteService::Neighbours {
 public:
  // Only the controller pointer is kept, and its services are looked up at each call. The
  // controller must outlive this object.
  explicit ControllerNeighbours(session::Session* controller) : controller_(controller) {}
  void setupToolbar() override { controller_->setupToolbar(); }
  void upgradeAccount() override { controller_->services().loginWindow->upgradeAccount(); }

 private:
  session::Session* controller_;
};

// The sizes side as the controller's backup set answers for it.
class ControllerBackupSetSizes : public session::BackupSetSizes {
 public:
  explicit ControllerBackupSetSizes(session::Session* controller) : controller_(controller) {}
  void pollBackupSetChange() override { controller_->services().backupSet->pollBackupSetChange(); }
  // Either result pointer may be null. The backup set takes the folder last and fills references,
  // so local strings stand between the two forms.
  void getRemoteFolderSize(const QString& folder, QString* size, QString* fileCount) override {
    QString sizeText, countText;
    controller_->services().backupSet->getRemoteFolderSize(sizeText, countText, folder);
    if (size) *size = sizeText;
    if (fileCount) *fileCount = countText;
  }

 private:
  session::Session* controller_;
};

}  // namespace

// Passing null for `neighbours` or `sizes` selects the controller's own parts; other
// implementations can be given instead. The sheet's callback captures `this`, which holds because
// the service owns the sheet.
RemoteService::RemoteService(session::Session* controller, std::shared_ptr<remote::RemoteTransport> transport,
                             std::unique_ptr<Neighbours> neighbours, std::unique_ptr<session::BackupSetSizes> sizes)
    : controller_(controller),
      transport_(std::move(transport)),
      neighbours_(neighbours ? std::move(neighbours) : std::make_unique<ControllerNeighbours>(controller)),
      sizes_(sizes ? std::move(sizes) : std::make_unique<ControllerBackupSetSizes>(controller)),
      listingSheet_(std::make_unique<RemoteListingSheet>([this] { cancelFetchFromServer(); })),
      snapshotSheet_(std::make_unique<SnapshotSheet>()) {
  // Both the controller and its window may be missing, and then no button is connected here. A
  // click counts as the user's request, which is why it passes true.
  if (MainWindow* window = controller ? controller->mainWindow() : nullptr)
    connect(window->recalculateButton(), &QPushButton::clicked, this, [this] { recalculateQuota(true); });
}

RemoteService::~RemoteService() { *alive_ = false; }

// The tree may be null; each use of tree_ in this code tests it first.
void RemoteService::setTree(RemoteFileTree* tree) { tree_ = tree; }

// This and isClassic dereference controller_, so a null controller has to be ruled out before
// either is called.
const SessionAccount& RemoteService::account() const { return controller_->account(); }
bool RemoteService::isClassic() const { return !account().isTAVUser(); }

// ---- Listing ------------------------------------------------------------------------------------

std::unique_ptr<remote::RemoteListing> RemoteService::treeListing() {
  class Listing : public remote::RemoteListing {
   public:
    // The adapter can outlive the service. Its QPointer then reads null: a fetch does nothing, and
    // a silent listing answers with an unsuccessful outcome.
    explicit Listing(RemoteService* service) : service_(service) {}
    void fetchFilesFromServer(const QString& remotePath) override {
      if (service_) service_->fetchFilesFromServer(remotePath);
    }
    void listFolderSilently(const QString& remotePath,
                            std::function<void(const remote::ListingOutcome&)> done) override {
      // The listing runs to its end inside this call, so `done` is called before the function
      // returns and on the caller's thread.
      done(service_ ? service_->listFolderSilently(remotePath) : remote::ListingOutcome{});
    }

   private:
    QPointer<RemoteService> service_;
  };
  return std::make_unique<Listing>(this);
}

QString RemoteService::prepareKeyFile() const {
  // An empty result means that no key argument is given to the tool. That holds for classic
  // accounts, which do not use it, and for accounts with the default key.
  if (isClassic() || controller_->services().loginWindow->isDefaultKeySet()) return {};
  return controller_->pvtKeySessionFileForUser();
}

// The proxy settings are read again for each tool listing, so a changed setting applies from the
// next one.
QString RemoteService::proxyArgument() const {
  return ProxyController::initWithProxyDetailsFilePath(controller_->pathForApplicationFile(appfile::ProxySetting))
      .proxyArgument();
}

// Reads no state of the service: everything it needs comes in as a parameter, because
// fetchFilesFromServer calls it from a worker thread. It reports failure through the result and
// shows no alert itself.
RemoteService::Listed RemoteService::runListing(const SessionAccount& account, const QString& path,
                                                const QString& keyFile, const QString& toolPath, const QString& proxy,
                                                bool showHidden, remote::RemoteTransport& transport) {
  Listed listed;
  const auto dropped = [](const QString& line) { interactiveTrace(line); };
  if (!account.isTAVUser()) {
    const ServiceReply reply = transport.send(remoterequests::classicListingRequest(account, path));
    if (!reply.succeeded()) {
      listed.failed = true;
      listed.message = localizedString(QStringLiteral("Unable to retrieve files.Try again."));
      // A transport failure has its own text and code; otherwise the HTTP status serves as both.
      // Status 503 gives "Reason:HTTP status 503 (error code=503)".
      const QString reason = reply.failed ? reply.errorText : QStringLiteral("HTTP status %1").arg(reply.statusCode);
      listed.sessionLine = QStringLiteral("Couldn't retrieve file/folder  Reason:%1 (error code=%2)")
                               .arg(reason)
                               .arg(reply.failed ? reply.errorCode : reply.statusCode);
      return listed;
    }
    const QString text = remoterequests::decodeListingReply(reply.body);
    if (!remoterequests::isClassicListingReply(text)) {
      listed.failed = true;
      listed.message = localizedString(QStringLiteral("Unable to retrieve files.Try again."));
      // The log line takes at most the first 80 characters, with line breaks and runs of blanks
      // collapsed, so a whole HTML page does not end up in the session log.
      listed.sessionLine =
          QStringLiteral("Couldn't retrieve file/folder  Reason:the service's reply is not a file listing (%1)")
              .arg(text.left(80).simplified());
      return listed;
    }
    listed.entries = remoterequests::parseClassicListing(text, path, dropped);
    return listed;
  }

  const QStringList arguments = remoterequests::tavListingArguments(account, proxy, keyFile, path);
  remote::ToolRun run;
  // Up to three runs, with two seconds before the second and the third. A run counts as good only
  // with output and without error text. The calling thread is held for all of it, up to 4 seconds
  // of waiting besides the runs themselves.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) platform::Clock::sleepMicroseconds(2'000'000);
    run = transport.runTool(toolPath, arguments, account.currentDerivudUserPassword());
    if (!run.output.isEmpty() && run.error.isEmpty()) break;
  }
  // The key file goes only after the last attempt, since the arguments of each attempt name it.
  accountfiles::deletePvtKeySessionFile(keyFile);
  // Error text voids the output even when some lines arrived. A partial listing would otherwise be
  // shown as the whole folder.
  if (!run.error.isEmpty()) {
    interactiveTrace(QStringLiteral("Unable to retrieve file/folder. Reason: %1").arg(run.error));
    run.output.clear();
  }
  if (run.output.isEmpty() || run.error.contains(QLatin1String("encryption verification failed"))) {
    listed.failed = true;
    listed.sessionLine = QStringLiteral("Couldn't retrieve file/folder");
    listed.wrongKey = run.error.contains(QLatin1String("encryption verification failed"));
    listed.protocolMismatch = run.error.contains(QLatin1String("@ERROR: protocol version mismatch"));
    listed.message = run.error.contains(QLatin1String("account is under maintenance"))
                         ? localizedString(QStringLiteral("Your account is under maintenance. Try later."))
                         : localizedString(QStringLiteral("Unable to retrieve files.Try again."));
    return listed;
  }
  listed.entries = remoterequests::parseTAVListing(run.output, path, showHidden, dropped);
  return listed;
}

void RemoteService::fetchFilesFromServer(const QString& remotePath) {
  // While jobs run the request is dropped, not queued; no sheet appears and the tree gets no
  // answer.
  if (!controller_ || controller_->isJobsInProgress()) return;
  session::RunFlags& flags = controller_->services().runs->runFlags();
  // The flags belong to the controller's runs and may be left from earlier work; isBackupCancel,
  // for one, is set when the user cancels the listing sheet.
  flags.transferError = false;
  flags.isBackupCancel = false;
  flags.isRestore = false;
  // Decided before the thread starts, because isCreateChildren_ can change while the listing runs.
  // "/docs" is always a folder listing; "/" is one only while isCreateChildren_ is set.
  const bool forParent = isCreateChildren_ || remotePath != QLatin1String("/");
  // Pairs with the decrement in the reply below. With two listings under way the count goes 2, 1,
  // 0, and only the last one takes the sheet down.
  ++listingsRunning_;
  if (MainWindow* window = controller_->mainWindow()) listingSheet_->begin(window);

  // The account is copied and the key file, proxy and preference are resolved here, so the worker
  // thread does not have to reach into the controller.
  const SessionAccount account = controller_->account();
  const QString keyFile = prepareKeyFile();
  const QString toolPath = account.executerPath();
  const QString proxy = account.isTAVUser() ? proxyArgument() : QString();
  const bool showHidden = showHiddenFiles();
  std::shared_ptr<remote::RemoteTransport> transport = transport_;
  QPointer<RemoteService> self(this);
  // The number of the session that asked, compared on return with the current one to recognise a
  // listing that outlived a log-out.
  const int session = sessionGeneration_;
  std::thread([=] {
    const Listed listed = runListing(account, remotePath, keyFile, toolPath, proxy, showHidden, *transport);
    // The thread waits until the main thread has run this, which is what makes it valid to capture
    // the local `listed` by reference.
    platform::runOnMainThreadAndWait([&] {
      if (!self) return;
      // The sheet goes before the tree changes or a failure is told; it stays while another
      // listing still runs.
      if (--self->listingsRunning_ == 0) self->listingSheet_->end();
      // A listing of an earlier session (sent before a log-out) is that account's: the next
      // session's tree, machine folders and alerts are not made from it.
      if (session != self->sessionGeneration_) return;
      self->applyListing(remotePath, forParent, listed);
    });
  }).detach();
}

// Blocks the caller for the whole listing, including the tool's retries. It raises no sheet and
// does not count in listingsRunning_.
remote::ListingOutcome RemoteService::listFolderSilently(const QString& remotePath) {
  remote::ListingOutcome outcome;
  if (!controller_) return outcome;
  const Listed listed =
      runListing(controller_->account(), remotePath, prepareKeyFile(), controller_->account().executerPath(),
                 isClassic() ? QString() : proxyArgument(), showHiddenFiles(), *transport_);
  if (listed.protocolMismatch) {
    // An outdated client cannot list anything: it says so and ends in order, on the main thread.
    QPointer<RemoteService> self = this;
    // Posted without waiting, so the unsuccessful outcome is returned before the program ends. The
    // service can go away in between, hence the test of the QPointer inside.
    platform::runOnMainThread([self] {
      TavQuotaCheck::reportProtocolMismatch([self](int status) {
        if (self && self->controller_) self->controller_->exitProgram(status);
      });
    });
    return outcome;
  }
  if (!listed.failed) {
    // Success includes an empty folder. Classic entries get the login name in their snapshot
    // names, the same form the tree shows.
    outcome.succeeded = true;
    outcome.entries = listed.entries;
    if (isClassic())
      remoterequests::replaceSnapshotFolderWithVudizuvUsername(outcome.entries, isSnapshotPath(remotePath), account());
  } else if (isClassic()) {
    KVLogger::logDerivudSession(QStringLiteral("Couldn't retrieve file/folder"));
  }
  return outcome;
}

// Runs on the main thread, after the sheet's count has been settled. `forParent` is the choice
// made when the listing was asked for, not the present state of isCreateChildren_.
void RemoteService::applyListing(const QString& path, bool forParent, const Listed& listed) {
  if (listed.failed) {
    // A wrong key has its own alert, and the stored key path file is removed. Neither the session
    // log nor the quota alert follows.
    if (listed.wrongKey) {
      tell(QStringLiteral("Enter a valid encryption key"), {QStringLiteral("OK")}, false);
      QFile::remove(controller_->pathForApplicationFile(appfile::EncKeyPath));
      return;
    }
    tell(listed.message);
    KVLogger::logDerivudSession(listed.sessionLine);
    // The "Remote Error" alert, once dismissed, gives the upgrade offer its chance.
    if (controller_->isMainWindowLaunched() && isVudizuvApplication()) displayQuotaExceedOnLogin();
    return;
  }
  QVariantList entries = listed.entries;
  if (!isClassic()) {
    // The disconnect flag works once: it is cleared and this listing is thrown away, and the next
    // one is shown again. Only tool accounts look at it here.
    if (controller_->isDisconnect()) {
      controller_->setIsDisconnect(false);
      return;
    }
    // Tool accounts try this after each successful listing, of the root or of a folder. Classic
    // accounts do it in applyClassicRoot, and only for new users.
    settleMachineFolder(true);
    if (forParent)
      applyFolder(path, entries);
    else
      applyTAVRoot(std::move(entries));
    return;
  }
  if (forParent)
    applyFolder(path, std::move(entries));
  else
    applyClassicRoot(std::move(entries));
  // Comes last because the quota alert waits for an answer; by then the tree already shows the new
  // listing.
  if (controller_->isMainWindowLaunched() && isVudizuvApplication()) displayQuotaExceedOnLogin();
}

// Returns without effect for an old classic account, when a folder name is already stored, or when
// no remote name is found for this computer.
void RemoteService::settleMachineFolder(bool anyAccount) {
  if (!anyAccount && !account().isNewUser()) return;
  session::MultipleMac& multipleMac = *controller_->services().multipleMac;
  const std::optional<QString> stored =
      settings::MultipleMacState::multipleMacFolderNameFromFile(account().currentVudizuvUserName());
  // A missing value and an empty stored name are treated alike: both count as no machine folder
  // chosen yet.
  if (stored && !stored->isEmpty()) return;
  const QString machine = multipleMac.getRemoteFolderName(platform::computerName());
  if (machine.isEmpty()) return;
  // The folder becomes the session's first, so that the preference records it as the machine
  // folder: a backup reads its destination from there.
  multipleMac.takeMachineFolder(machine);
  PreferenceController::setMultipleMacBackupPreference(true);
  // Once the name is stored, the test at the top of later calls ends them early, so the folder is
  // settled once per user name.
  multipleMac.writeUserEnteredFolderNameToFile(machine);
}

void RemoteService::applyClassicRoot(QVariantList entries) {
  // The names are rewritten before anything else, because the snapshot list, the tree and the
  // machine folders below all take the entries in the login-name form.
  remoterequests::replaceSnapshotFolderWithVudizuvUsername(entries, false, account());
  remoteFoldersListArr_.clear();
  settleMachineFolder(false);
  if (account().isNewUser() && platform::UserDefaults::standard().boolValue(settings::prefkeys::kShowSnapshots)) {
    // Rebuilt from scratch, so a snapshot that is gone from the server does not linger in the
    // list.
    snapshotFoldersArr_.clear();
    for (const QVariant& entry : std::as_const(entries))
      if (entry.toMap().value(kFilePath).toString().startsWith(QLatin1String("BackUp_nightly")))
        snapshotFoldersArr_ << entry;
    // The order is that of text, not of numbers: "BackUp_nightly.10_ann" comes before
    // "BackUp_nightly.2_ann".
    std::sort(snapshotFoldersArr_.begin(), snapshotFoldersArr_.end(), [](const QVariant& a, const QVariant& b) {
      return a.toMap().value(kFilePath).toString() < b.toMap().value(kFilePath).toString();
    });
  }
  remoteFoldersListArr_ = entries;
  // The tree is filled before the search panel returns, so the panel comes back over the new
  // listing.
  if (tree_) tree_->loadRootListing(entries);
  if (search_) search_->reopenSearchPanelAfterRootListing();
  controller_->services().multipleMac->setRemoteFoldersList(entries);
  // The check runs a second later, after this function has returned, and so tests controller_ once
  // more.
  platform::ClockTimer::singleShot(1000, this, [this] {
    if (controller_) controller_->services().multipleMac->checkForMultiplePCFlag();
  });
}

// Unlike the classic root, this one has no snapshot names to rewrite and no snapshot list to fill,
// and it checks for several computers at once instead of a second later.
void RemoteService::applyTAVRoot(QVariantList entries) {
  remoteFoldersListArr_ = entries;
  if (tree_) tree_->loadRootListing(entries);
  if (search_) search_->reopenSearchPanelAfterRootListing();
  controller_->services().multipleMac->setRemoteFoldersList(entries);
  controller_->services().multipleMac->checkForMultiplePCFlag();
}

void RemoteService::applyFolder(const QString& path, QVariantList entries) {
  // An empty classic listing or a tool listing leaves isCreateChildren_ as it was. For a path such
  // as "/BackUp_nightly.3_ann/docs" every entry is rewritten; elsewhere only names with the
  // snapshot prefix are.
  if (isClassic() && !entries.isEmpty()) {
    isCreateChildren_ = false;
    remoterequests::replaceSnapshotFolderWithVudizuvUsername(entries, isSnapshotPath(path), account());
  }
  // The tree is told even when there are no entries, so it learns that the folder is empty.
  if (tree_) tree_->folderListed(path, entries);
}

void RemoteService::refreshRemoteServer() {
  if (!controller_ || controller_->isJobsInProgress()) return;
  // Cleared first, because fetchFilesFromServer would otherwise take "/" for a folder listing and
  // leave the root as it was.
  isCreateChildren_ = false;
  fetchFilesFromServer(QStringLiteral("/"));
}

void RemoteService::cancelFetchFromServer() {
  // A listing already under way still completes and updates the tree; only its sheet goes.
  if (controller_) controller_->services().runs->runFlags().isBackupCancel = true;
  // listingsRunning_ is not lowered here. The running thread still does that when it returns, and
  // counting twice would upset the sheet of a later listing.
  listingSheet_->end();
  // A listing asked for by a deletion or put back from the search window gives the window back,
  // unless the session is ending.
  if (search_ && controller_ && !controller_->isDisconnect()) search_->reopenSearchPanelAfterRootListing();
}

// ---- Quota --------------------------------------------------------------------------------------

QString RemoteService::quotaFile() const { return controller_->pathForApplicationFile(appfile::UserDetailsPath); }

// Reads the file at each call, which lets the used and total replies arrive separately and each
// build on what the other has stored.
QVariantMap RemoteService::storedQuota() const { return settings::QuotaDetails::getQuotaDetails(quotaFile()); }

void RemoteService::loadQuotaDetails() {
  if (!controller_ || controller_->isJobsInProgress()) return;
  const bool stored = QFileInfo::exists(quotaFile());
  // A stored use of 0 is not trusted for a classic account and starts a recalculation; a tool
  // account shows it as it is. Without a file, both recalculate.
  if (stored && (storedQuota().value(settings::QuotaDetails::kUsedKey).toDouble() > 0 || !isClassic()))
    updateQuotaUIWithInfo(std::nullopt);
  else
    recalculateQuota(false);
}

void RemoteService::reloadQuotaDetails() {
  // std::nullopt picks the overload that can also show the progress text. The overload without
  // arguments builds its view by other rules.
  updateQuotaUIWithInfo(std::nullopt);
  sizes_->pollBackupSetChange();
}

void RemoteService::setRecalculateButtonEnable(bool enabled) {
  // The state is kept even when there is no window to show it on.
  recalculateEnabled_ = enabled;
  if (MainWindow* window = controller_ ? controller_->mainWindow() : nullptr)
    window->recalculateButton()->setEnabled(enabled);
}

void RemoteService::showRecalculationSpinner(bool shown) {
  if (MainWindow* window = controller_ ? controller_->mainWindow() : nullptr)
    window->quotaCalculationProgress()->setVisible(shown);
}

void RemoteService::showQuotaView(const quotarules::QuotaView& view) {
  showQuotaFigures(view.totalText, view.usedText, view.level, view.percentText);
}

void RemoteService::showQuotaFigures(const QString& totalText, const QString& usedText, int level,
                                     const QString& percentText) {
  // Level and text are stored before the window is looked for, so they are right even while no
  // window exists.
  level_ = level;
  // The test is for a null string: null keeps the previous text, while an empty but non-null one
  // replaces it.
  if (!percentText.isNull()) percentText_ = percentText;
  MainWindow* window = controller_ ? controller_->mainWindow() : nullptr;
  if (!window || !window->quotaLevelIndicator()) return;
  QProgressBar* bar = window->quotaLevelIndicator();
  // QProgressBar ignores a value outside its range, so `level` has to lie between 0 and 100 for
  // the bar to follow it.
  bar->setRange(0, 100);
  bar->setValue(level);
  bar->setFormat(percentText_);
  bar->setToolTip(QStringLiteral("%1 / %2").arg(usedText, totalText));
  window->usedQuotaField()->setText(usedText);
  window->totalQuotaField()->setText(totalText);
  bar->setStyleSheet(level >= quotarules::kCriticalLevel ? QStringLiteral("QProgressBar { color: white; }")
                                                         : QStringLiteral("QProgressBar { color: #404040; }"));
}

void RemoteService::updateQuotaUIWithInfo(const std::optional<QVariantMap>& details) {
  if (!controller_) return;
  // Details passed in win over the stored ones; nothing is written to the file here.
  const QVariantMap quota = details ? *details : storedQuota();
  quotarules::QuotaView view =
      quotarules::viewForDetails(quota.value(settings::QuotaDetails::kTotalKey).toDouble(),
                                 quota.value(settings::QuotaDetails::kUsedKey).toDouble(), !isVudizuvApplication());
  if (isClassic()) {
    session::LocalDatabase& database = *controller_->services().localDatabase;
    // The database's recalculation marks only count for accounts that use the database.
    const bool databasePending = database.shouldUseLDB() && !database.ldbDetailForKey(kShouldPerformListing).toBool() &&
                                 !database.ldbDetailForKey(kIsListingDone).toBool();
    // recalculateQuota sets both database marks to false when it starts a recalculation, so both
    // being false reads as still pending. Only the percent text gives way to the progress text;
    // the used and total figures stay visible.
    if (scriptRunning_ || databasePending) view.percentText = kInProgress;
  }
  showQuotaView(view);
}

// Shows the stored figures alone, without looking at scriptRunning_ or the database marks, so it
// does not bring up the progress text.
void RemoteService::updateQuotaUIWithInfo() {
  if (!controller_) return;
  const QVariantMap quota = storedQuota();
  showQuotaView(quotarules::viewForStoredDetails(quota.value(settings::QuotaDetails::kTotalKey).toDouble(),
                                                 quota.value(settings::QuotaDetails::kUsedKey).toDouble()));
}

// `fromButton` tells a click from an automatic start. Clicks on a classic account are answered
// with an alert, automatic starts are silent. Tool accounts take the same route in both cases.
void RemoteService::recalculateQuota(bool fromButton) {
  if (!controller_) return;
  if (controller_->isJobsInProgress()) {
    scriptRunning_ = false;
    return;
  }
  // Set for tool accounts only. It covers the second before exequotacmd and the calculation
  // itself, so a repeated request cannot start another.
  if (isRecalculateClicked_) return;
  session::LocalDatabase& database = *controller_->services().localDatabase;
  const QString alreadyRunning = localizedString(QStringLiteral(
      "Recalculation is already in progress.\n\nNote: Based on the size of your account and number of files, "
      "recalculation process may take some time. Your quota and other listings will get updated automatically on "
      "completion of recalculation."));
  const QString mayTakeTime = localizedString(
      QStringLiteral("Recalculating quota may take some time based on your account size. The quota field will "
                     "automatically update when it is complete."));
  if (!isClassic()) {
    isRecalculateClicked_ = true;
    showRecalculationSpinner(true);
    setRecalculateButtonEnable(false);
    // Going through the timer returns to the event loop, which can paint the spinner and the
    // disabled button before exequotacmd occupies the thread.
    platform::ClockTimer::singleShot(1000, this, [this] { exequotacmd(); });
    return;
  }
  // An automatic start notifies the daemon in either case, but sends the quota requests only when
  // scriptRunning_ is false.
  if (!fromButton) {
    if (scriptRunning_) {
      scriptRunning_ = false;
    } else {
      percentText_ = kInProgress;
      sendQuotaRequests();
    }
    database.notifyDaemonWithOpCode(QStringLiteral("quta"));
    return;
  }
  if (database.shouldUseLDB()) {
    // One mark being true means that no recalculation is pending in the database, so a new one may
    // begin, provided the script is not running either.
    if ((database.ldbDetailForKey(kShouldPerformListing).toBool() ||
         database.ldbDetailForKey(kIsListingDone).toBool()) &&
        !scriptRunning_) {
      tell(mayTakeTime, {}, false);
      // The marks are cleared before the daemon is notified; from then on updateQuotaUIWithInfo
      // reads them as a pending recalculation.
      database.setLDBDetail(false, kShouldPerformListing);
      database.setLDBDetail(false, kIsListingDone);
      database.notifyDaemonWithOpCode(QStringLiteral("quta"));
    } else {
      percentText_ = kInProgress;
      tell(alreadyRunning, {}, false);
    }
    // The stored total is in MB. A missing one reads as 0.0 and, like anything under 10, leads to
    // asking the server for it.
    if (storedQuota().value(settings::QuotaDetails::kTotalKey).toDouble() < 10.0) {
      if (!isVudizuvApplication()) {
        sendQuotaRequests();
        showRecalculationSpinner(true);
      } else {
        // Uses the current generation instead of a new one: sendQuotaRequests would raise it and
        // so discard the reply of a used-quota request still under way.
        sendTotalQuotaRequest(quotaRequestsGeneration_);
      }
    } else {
      showRecalculationSpinner(false);
    }
    database.updateQuotaDetailsFromLDB();
  } else if (scriptRunning_) {
    percentText_ = kInProgress;
    tell(alreadyRunning, {}, false);
  } else {
    tell(mayTakeTime, {}, false);
    sendQuotaRequests();
    percentText_ = kInProgress;
    database.notifyDaemonWithOpCode(QStringLiteral("quta"));
  }
  // Reached only after a click on a classic account. It lets onRecalculationReply show one alert
  // if the request fails; automatic starts leave it unset and fail silently.
  shouldAlertForQuotaError_ = true;
}

void RemoteService::sendQuotaRequests() {
  // Raising the number makes replies to earlier quota requests stale, so at most the newest pair
  // is applied.
  const int generation = ++quotaRequestsGeneration_;
  const SessionAccount& a = account();
  const URLRequest used([&] {
    URLRequest r(QUrl(QStringLiteral("https://%1/cgi-bin/recalculate_mac.cgi?USER=%2&PASSWD=%3")
                          .arg(a.currentQuotaServer(), remoterequests::formValue(a.currentTransferLogin()),
                               remoterequests::formValue(a.currentDerivudUserPassword())),
                      QUrl::StrictMode));
    // The reply comes only when the script has gone through the account, hence a timeout of 900
    // seconds, or 15 minutes.
    r.timeoutSeconds = 900;
    return r;
  }());
  // Both flags are set before the thread starts, because the reply handler is what clears them.
  scriptRunning_ = true;
  usedQuotaRequestPending_ = true;
  std::shared_ptr<remote::RemoteTransport> transport = transport_;
  QPointer<RemoteService> self(this);
  std::thread([=] {
    const ServiceReply reply = transport->send(used);
    // Posted without waiting, so the reply is captured by copy: the thread and its locals may be
    // gone before the main thread gets to it.
    platform::runOnMainThread([=] {
      if (self && generation == self->quotaRequestsGeneration_) self->onRecalculationReply(reply);
    });
  }).detach();
  // The two requests run side by side and may finish in either order. Otherwise the total comes
  // with the recalculation reply itself.
  if (isVudizuvApplication()) sendTotalQuotaRequest(generation);
}

// The caller passes the generation, so this request can join a pair or run alone. It logs in with
// the account's own user name and password, not with the transfer login that the recalculation
// script takes.
void RemoteService::sendTotalQuotaRequest(int generation) {
  totalQuotaRequestPending_ = true;
  const SessionAccount& a = account();
  const URLRequest total(QUrl(localizedString(QStringLiteral("AccountServiceURL")) +
                                  QStringLiteral("/cgi-bin/vudizuve_get_derivud_and_vudizuv_new?user=%1&pass=%2")
                                      .arg(remoterequests::formValue(a.currentVudizuvUserName()),
                                           remoterequests::formValue(a.currentVudizuvUserPassword())),
                              QUrl::StrictMode));
  std::shared_ptr<remote::RemoteTransport> transport = transport_;
  QPointer<RemoteService> self(this);
  std::thread([=] {
    const ServiceReply reply = transport->send(total);
    platform::runOnMainThread([=] {
      if (self && generation == self->quotaRequestsGeneration_) self->onTotalQuotaReply(reply);
    });
  }).detach();
}

void RemoteService::onRecalculationReply(const ServiceReply& reply) {
  // Cleared first: onTotalQuotaReply reads it to decide whether it is the one to end the
  // recalculation.
  usedQuotaRequestPending_ = false;
  showRecalculationSpinner(false);
  if (reply.failed) {
    interactiveTrace(
        QStringLiteral("Call to recalculate_mac.cgi Failed due to following reason (%1) ").arg(reply.errorText), false);
    setRecalculateButtonEnable(true);
    // A failed request ends the pending recalculation, so the next click starts a new one.
    scriptRunning_ = false;
    // The flag is lowered before the alert appears, so one click leads to at most one failure
    // alert, and none while jobs run.
    if (!controller_->isJobsInProgress() && shouldAlertForQuotaError_) {
      shouldAlertForQuotaError_ = false;
      tell(localizedString(QStringLiteral("Unable to retrieve the quota details. Try again later.")),
           {QStringLiteral("OK")});
    }
    interactiveTrace(QStringLiteral("End of connection didFailWithError "), true);
    return;
  }
  const quotarules::RecalculationReply parsed = quotarules::parseRecalculationReply(reply.body);
  // Stays unset when the reply cannot be used. The quota file and the shown figures are then left
  // as they were.
  std::optional<QVariantMap> stored;
  using Status = quotarules::RecalculationReply::Status;
  if (parsed.status == Status::Empty) {
    interactiveTrace(QStringLiteral("Call to recalculate_mac.cgi Failed due to quotaString(%1) is invalid reason  ")
                         .arg(parsed.text),
                     false);
  } else if (parsed.status == Status::WrongShape) {
    interactiveTrace(
        QStringLiteral("Call to recalculate_mac.cgi Failed either due to values are not proper or  quotaString(%1) "
                       "is invalid reason  ")
            .arg(parsed.text),
        false);
  } else {
    // A negative figure is traced but does not stop the update; the parsed value is stored as
    // usual.
    if (parsed.usedWasNegative)
      interactiveTrace(
          QStringLiteral("Call to recalculate_mac.cgi Failed  due invalid Used Quota Value  (%1) -- Quota String (%2) ")
              .arg(QString::asprintf("%lf", 0.0), parsed.text),
          false);
    // Starts from the stored details, so replacing one figure keeps the others. Where the total
    // has its own request, the total in the file is left to onTotalQuotaReply.
    QVariantMap details = storedQuota();
    details.insert(settings::QuotaDetails::kUsedKey, QString::asprintf("%lf", parsed.usedMB));
    if (!isVudizuvApplication())
      details.insert(settings::QuotaDetails::kTotalKey, QString::asprintf("%lf", parsed.totalMB));
    stored = settings::QuotaDetails::updateQuotaDetails(quotaFile(), details);
  }
  setRecalculateButtonEnable(true);
  // Must precede the view update, which puts the progress text in place of the percentage as long
  // as this is true.
  scriptRunning_ = false;
  // The recalculation has ended: the view shows its figures rather than "in progress".
  if (stored) updateQuotaUIWithInfo(stored);
  // Comes after the new figures are stored, because the check reads them back from the file.
  if (controller_->isMainWindowLaunched() && isVudizuvApplication()) displayQuotaExceedOnLogin();
  interactiveTrace(QString(), true);
}

void RemoteService::onTotalQuotaReply(const ServiceReply& reply) {
  totalQuotaRequestPending_ = false;
  // A failed total leaves scriptRunning_ and the spinner alone; ending those is left to the
  // used-quota reply.
  if (reply.failed) {
    interactiveTrace(QStringLiteral("End of connection didFailWithError "), true);
    return;
  }
  if (reply.body.isEmpty()) return;
  const std::optional<QString> bytes = quotarules::totalQuotaBytes(reply.body);
  // No value means that the reply held no usable total; the stored total then stays in place.
  if (!bytes) {
    interactiveTrace(
        QStringLiteral("Call to recalculate_mac.cgi  failed. Error: Unable to connect to the Server. Incorrect "
                       "Username and/or Password."),
        true);
    return;
  }
  controller_->account().setCurrentVudizuvQuota(*bytes);
  interactiveTrace(QStringLiteral("In recalculateQuota totalQuotaString is (%1)").arg(*bytes), false);
  // Bytes to MB: "5368709120" divided by 1048576 is 5120 and is stored as "5120.00". The account
  // object keeps the value in bytes.
  const double totalMB = bytes->toDouble() / 1048576.0;
  QVariantMap details = storedQuota();
  details.insert(settings::QuotaDetails::kTotalKey, QString::asprintf("%0.2lf", totalMB));
  settings::QuotaDetails::updateQuotaDetails(quotaFile(), details);
  interactiveTrace(
      QStringLiteral("In recalculateQuota -- total Quota Size is %1 MB").arg(QString::asprintf("%lf", totalMB)), false);
  // Whichever reply comes last ends the recalculation. If the used figure is still awaited, the
  // spinner and the progress text stay until onRecalculationReply.
  if (!usedQuotaRequestPending_) {
    showRecalculationSpinner(false);
    scriptRunning_ = false;
  }
  updateQuotaUIWithInfo(std::nullopt);
  interactiveTrace(QString(), true);
}

void RemoteService::exequotacmd() {
  if (!controller_) return;
  QString fileCount;
  QString error;
  // Runs on this thread and returns when done. The button, the guard and the spinner that
  // recalculateQuota set are then put back whatever the result was.
  controller_->services().loginWindow->calculateQuota(&fileCount, &error);
  setRecalculateButtonEnable(true);
  isRecalculateClicked_ = false;
  showRecalculationSpinner(false);
}

void RemoteService::displayQuotaExceedOnLogin() {
  if (!controller_) return;
  const QVariantMap quota = storedQuota();
  if (!quotarules::isQuotaExhausted(quota.value(settings::QuotaDetails::kUsedKey).toDouble(),
                                    quota.value(settings::QuotaDetails::kTotalKey).toDouble()) ||
      !controller_->isMainWindowLaunched())
    return;
  // Lowered before the alert, which waits for the user: a reply handled meanwhile would otherwise
  // open a second one. The offer therefore appears once for each time the flag is set.
  controller_->setMainWindowLaunched(false);
  const int answer =
      tell(QStringLiteral("You have utilized the allocated quota. For further backups, upgrade your account."),
           {localizedString(QStringLiteral("Upgrade")), localizedString(QStringLiteral("Cancel"))}, false);
  // "Upgrade" was passed as the first button, so its position in the list above decides what this
  // test means.
  if (answer == platform::kAlertFirstButtonReturn) neighbours_->upgradeAccount();
}

void RemoteService::endSessionRequests() {
  // Replies of requests and listings sent before the log-out are dropped.
  ++quotaRequestsGeneration_;
  // Quota replies and listings are counted apart, since a new quota request makes older quota
  // replies stale but must not discard a listing.
  ++sessionGeneration_;
  // The dropped replies never reach the handlers that clear these flags, so it has to happen here
  // or the next session would start as if still busy. listingsRunning_ is left alone because a
  // returning listing lowers it before its session is compared.
  usedQuotaRequestPending_ = totalQuotaRequestPending_ = false;
  scriptRunning_ = false;
  isRecalculateClicked_ = false;
  isCreateChildren_ = false;
  setRecalculateButtonEnable(true);
  showRecalculationSpinner(false);
  listingSheet_->end();
}

// ---- Folder size --------------------------------------------------------------------------------

double RemoteService::getRemoteFolderSize(const QString& remotePath) {
  // Blocks until the script answers. The result is in kilobytes, and -1.0 stands for a failed
  // request as well as for an unreadable reply.
  const ServiceReply reply = transport_->send(remoterequests::folderSizeRequest(account(), remotePath));
  if (!reply.succeeded()) return -1.0;
  return remoterequests::parseFolderSizeReply(reply.body);
}

void RemoteService::showRemoteFolderSize(const QString& remotePath) {
  if (!controller_ || remotePath.isEmpty()) return;
  QString display = remotePath;
  // Percent signs are taken out of the shown name only; the request below still uses the full
  // path.
  display.remove(u'%');
  const auto failure = [](const QString& message) { tell(message); };
  const QString unable =
      localizedString(QStringLiteral("Unable to retrieve the file size at this moment. Try again later. "));
  session::LocalDatabase& database = *controller_->services().localDatabase;
  // Numbered snapshot folders skip the database and are measured by the script or the tool below,
  // even when the account uses the database.
  if (database.shouldUseLDB() && !remotePath.startsWith(QLatin1String("/BackUp_nightly."))) {
    qint64 count = 0;
    const double size = database.getRemoteFolderSizeFromLDB(database.remoteKey(remotePath), &count);
    if (size == -1.0) return failure(unable);
    // Both the database's size and the script's are multiplied by 1024 before formatting: 2048
    // becomes 2097152.
    tell(fillFormat(localizedString(QStringLiteral("Size of folder '%@'  is %@.\nContains : %ld  file(s)")),
                    {display, KVUtility::formattedFileSizeAsString(size * 1024.0), QString::number(count)}),
         {}, false);
    return;
  }
  double size = -1.0;
  QString count = QStringLiteral("0");
  if (!isClassic()) {
    QString sizeText = QStringLiteral("0");
    sizes_->getRemoteFolderSize(remotePath, &sizeText, &count);
    // The tool's size is formatted as it comes, without the factor of 1024. Text that is no number
    // gives 0.
    size = sizeText.toDouble();
  } else {
    size = getRemoteFolderSize(remotePath);
  }
  // Tested before the general case below, which would catch -2.0 too and hide the maintenance
  // message.
  if (size == -2.0) return failure(localizedString(QStringLiteral("Your account is under maintenance. Try later.")));
  if (size < 0) return failure(unable);
  const QString format = isClassic()
                             ? localizedString(QStringLiteral("Size of folder '%@'  is %@."))
                             : localizedString(QStringLiteral("Size of folder '%@'  is %@\nContains: %@ files"));
  // The classic format has no place for a file count; fillFormat ignores the surplus value, so
  // both formats can share this call.
  tell(fillFormat(format, {display, KVUtility::formattedFileSizeAsString(isClassic() ? size * 1024.0 : size),
                           numberFormat(count.isEmpty() ? QStringLiteral("0") : count)}),
       {}, false);
}

// ---- Snapshots ----------------------------------------------------------------------------------

bool RemoteService::isSnapshotEnabled() {
  return platform::UserDefaults::standard().boolValue(settings::prefkeys::kShowSnapshots);
}

// With `flip` false the preference stays as it is and the server is only asked again for the state
// it already names.
void RemoteService::switchSnapshots(bool flip) {
  interactiveTrace(QStringLiteral("Start of onSnapshotButtonClick:  "));
  if (!controller_ || controller_->isJobsInProgress()) return;
  isSnapshotInProgress_ = true;
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  if (flip) {
    // The preference changes before the server has answered, and the request is derived from it.
    // finishSnapshotSwitch corrects it when the server does not agree.
    defaults.setValue(settings::prefkeys::kShowSnapshots, !defaults.boolValue(settings::prefkeys::kShowSnapshots));
    defaults.synchronize();
  }
  const bool enable = defaults.boolValue(settings::prefkeys::kShowSnapshots);
  snapshotSheet_->open(controller_->mainWindow(), localizedString(enable ? QStringLiteral("Loading File Snapshots...")
                                                                         : QStringLiteral("Hiding File Snapshots...")));
  const URLRequest request = remoterequests::snapshotRequest(account(), enable);
  interactiveTrace(
      QStringLiteral("Snapshot urlString  is (%1)").arg(remoterequests::snapshotTraceAddress(account(), enable)));
  std::shared_ptr<remote::RemoteTransport> transport = transport_;
  QPointer<RemoteService> self(this);
  // `enable` travels with the request, so the answer is judged against what was asked and not
  // against the preference at that later moment.
  std::thread([=] {
    const ServiceReply reply = transport->send(request);
    platform::runOnMainThread([=] {
      if (self) self->finishSnapshotSwitch(enable, reply);
    });
  }).detach();
}

void RemoteService::finishSnapshotSwitch(bool enable, const ServiceReply& reply) {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const QString text = QString::fromUtf8(reply.body);
  if (!reply.failed) {
    interactiveTrace(QStringLiteral("Snapshot result: %1").arg(text));
    interactiveTrace(QStringLiteral("Completed Sending  Snapshot Call with data (%1)").arg(text));
    interactiveTrace(QStringLiteral(" response statusCode is(%1)").arg(reply.statusCode), false);
  }
  // Shared ending for the cases where the server gave an answer. The sheet and the progress flag
  // go first, then the root is listed again if wanted, and the toolbar is set up last. The lambda
  // is copied into the timer below.
  const auto end = [this](bool reload) {
    snapshotSheet_->close();
    isSnapshotInProgress_ = false;
    if (reload) refreshRemoteServer();
    neighbours_->setupToolbar();
    interactiveTrace(QStringLiteral("Exit of onSnapshotButtonClick:  "));
  };
  switch (remoterequests::judgeSnapshotReply(text, reply.statusCode, reply.failed)) {
    case remoterequests::SnapshotAnswer::Failed:
      // The sheet is taken down before the alert, so the two do not cover the same window
      // together. This path ends here, without a new listing.
      snapshotSheet_->close();
      isSnapshotInProgress_ = false;
      tell(localizedString(
          QStringLiteral("An error has occurred while enabling/disabling the \"Snapshots\" feature. Try again.")));
      defaults.setValue(settings::prefkeys::kShowSnapshots, !enable);
      defaults.synchronize();
      return;
    case remoterequests::SnapshotAnswer::Refused:
      tell(localizedString(QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later.")));
      // A refusal leaves snapshots off, whichever way the switch was going. It is stored before
      // end() so that the toolbar is set up with the final value.
      defaults.setValue(settings::prefkeys::kShowSnapshots, false);
      defaults.synchronize();
      return end(false);
    case remoterequests::SnapshotAnswer::NotConfigured:
      if (!isVudizuvApplication()) tell(localizedString(QStringLiteral("SnapshotsNotConfigured")));
      // The same outcome as a refusal; only the message differs, and it is not shown in every
      // application.
      defaults.setValue(settings::prefkeys::kShowSnapshots, false);
      defaults.synchronize();
      return end(false);
    // The preference already holds the wanted value. The sheet stays up for the extra second,
    // because end() is what closes it.
    case remoterequests::SnapshotAnswer::Accepted:
      // The server needs a moment before the snapshot folders are listed.
      platform::ClockTimer::singleShot(1000, this, [end] { end(true); });
      return;
  }
}

// The quiet counterpart of switchSnapshots: it has no sheet and no alert, sends on the caller's
// thread and blocks until the reply. The result goes to the trace alone.
void RemoteService::disableSnapshot() {
  if (!controller_ || !isClassic()) return;
  interactiveTrace(
      QStringLiteral("Snapshot urlString  is (%1)").arg(remoterequests::snapshotTraceAddress(account(), false)));
  const ServiceReply reply = transport_->send(remoterequests::snapshotRequest(account(), false));
  const QString text = QString::fromUtf8(reply.body);
  switch (remoterequests::judgeSnapshotReply(text, reply.statusCode, reply.failed)) {
    case remoterequests::SnapshotAnswer::Failed:
      interactiveTrace(QStringLiteral("An error has occurred while disabling the Snapshots feature. Try again."));
      break;
    case remoterequests::SnapshotAnswer::Accepted:
      interactiveTrace(QStringLiteral("disabled 'Snapshots'"));
      break;
    case remoterequests::SnapshotAnswer::NotConfigured:
      if (!isVudizuvApplication()) interactiveTrace(localizedString(QStringLiteral("SnapshotsNotConfigured")));
      break;
    case remoterequests::SnapshotAnswer::Refused:
      interactiveTrace(QStringLiteral("Failed to disable 'Snapshots'. Try again later."));
      break;
  }
  // Turned off whatever the server answered, so the views stop showing snapshots even when the
  // request failed.
  platform::UserDefaults::standard().setValue(settings::prefkeys::kShowSnapshots, false);
  platform::UserDefaults::standard().synchronize();
}

// ---- Search and Sync ----------------------------------------------------------------------------

void RemoteService::setSearchAndSync(RemoteSearch* search, SyncOperation* sync) {
  // Either pointer may be null. The calls below then do nothing, and the two questions about a
  // running search or sync answer false.
  search_ = search;
  sync_ = sync;
}

bool RemoteService::isSearchRunning() { return search_ && search_->isSearchRunning(); }
bool RemoteService::isSyncRunning() { return sync_ && sync_->isSyncRunning(); }

void RemoteService::initSyncOperation() {
  if (sync_) sync_->initSyncOperation();
}

void RemoteService::updateSearchMenu() {
  if (search_) search_->updateSearchMenu();
}

void RemoteService::cancelSyncOperation() {
  // Tests for a running sync first, so calling this with nothing under way has no effect.
  if (sync_ && sync_->isSyncRunning()) sync_->cancelSyncOperation();
}

void RemoteService::showSelectedFolderSize() {
  if (!tree_) return;
  // With nothing selected no alert appears; showRemoteFolderSize likewise ignores an empty path.
  if (const SimpleTreeNode* node = tree_->selectedNode()) showRemoteFolderSize(node->nodePath());
}

void RemoteService::refreshSelectedRemoteFolder() {
  if (tree_) tree_->refreshSelectedRemoteFolder(false);
}

void RemoteService::searchSelectedRemoteFolder(bool inTrash) {
  if (search_) search_->searchSelectedRemoteFolder(inTrash);
}

void RemoteService::onSync() {
  if (sync_) sync_->onSync();
}
