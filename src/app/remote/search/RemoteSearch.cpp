/*
 * Runs the transfer tool to find stored files by name and passes what matches to a search window.
 * A run goes from performSearch to startEngine, which executes the tool on its own thread and
 * posts the output back to the main thread. There searchRunFinished classifies the errors, then
 * retries, reports maintenance or filters the output into the window. Runs share the stop and
 * cancel flags, the pattern, the key file path and a generation number that tells the current run
 * from replaced ones. Empty Trash takes a separate blocking path that ends in a deletion instead
 * of a signal.
 */
#include "app/remote/search/RemoteSearch.h"

#include "app/session/AccountFiles.h"
#include "app/session/SessionAccount.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/run/EngineErrors.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QLineEdit>
#include <QStyle>

#include <thread>

namespace {

// Looked for in the tool's error text with a case-sensitive match, so it has to stay exactly as
// the tool words it and must not be localized.
const QString kMaintenanceText = QStringLiteral("account is under maintenance");
const QString kMaintenanceAlert = QStringLiteral("Your account is under maintenance. Try later.");

// The error classification of the run core, for the search runner (engine 0).
class SearchErrorsHost : public run::EngineErrors::Host {
 public:
  // Sends the classification's lines to the interactive trace, where the retry lines of
  // searchRunFinished go as well.
  void trace(const QString& line, bool flush) override {
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, flush);
  }
  // A search is no run: it keeps no session file or record and shows no progress window, and its
  // runner has ended when its texts are read, so only the trace and the flags the search reads
  // (its retry, maintenance) come of them. An account state found in them was handled by the
  // classification itself (schedules and logged-in line); the search then shows what it found.
  void sessionFileLine(const QString&) override {}
  void operationMessage(const QString&) override {}
  void closeBackupProgressWindow() override {}
  void stopEngines() override {}
  void cleanUpSection() override {}
  void accountEnded() override {}
  void accountClosed(const QString&) override {}
  // Only a scheduled run looks the servers up again.
  void lookUpServers(bool) override {}
};

// Where the search's reports go before its window is set: nowhere. The program sets the window as
// soon as it makes the search; a search started before that has no window to show in.
class NoWindow final : public remotesearch::SearchWindow {
 public:
  void orderFrontSearchPanelForWindow(QWidget*, const QString&) override {}
  void orderOutPrefsPanel() override {}
  void performSearch() override {}
  void cleanUpSearchWindow() override {}
  void clearSearchedItems() override {}
  void setSearchingProgressHidden(bool) override {}
  void setSearchingFolderName(const QString&) override {}
  void addSearchedObject(const QVariantMap&) override {}
  void setTryLaterFlag(bool) override {}
  void searchDidFinish(bool) override {}
};

}  // namespace

QString RemoteSearch::Host::executerPath() const { return account().executerPath(); }

RemoteSearch::RemoteSearch(std::unique_ptr<Host> host, QObject* parent)
    : QObject(parent), host_(std::move(host)), noWindow_(std::make_unique<NoWindow>()) {
  // window_ points at an object from the start, so the methods call it without a null check.
  window_ = noWindow_.get();
  searchMenu_.setTitle(QStringLiteral("Search Menu"));
}

RemoteSearch::~RemoteSearch() {
  *alive_ = false;
  // Each tool still running is killed (also one about to start) and its thread joined: the thread
  // would otherwise hand its result to an application that may be gone by then.
  for (EngineThread& t : engineThreads_) {
    // A thread whose flag is set has finished with its tool and needs no kill. It still has to be
    // joined, because destroying a joinable std::thread terminates the program.
    if (!*t.ended) t.engine->killProcess();
    t.thread.join();
  }
}

bool RemoteSearch::isTAV() const { return host_->account().isTAVUser(); }

// Read from the account at each run, so a retry uses the login and server that are current by
// then.
remotesearch::SearchTarget RemoteSearch::target() const {
  return {host_->account().currentTransferLogin(), host_->account().currentDerivudServer()};
}

void RemoteSearch::alert(const QString& message) {
  // Empty Trash calls this from its worker, so the alert is moved to the main thread. The wait
  // also keeps the captured reference to the message valid.
  platform::runOnMainThreadAndWait([&] {
    platform::AlertRequest request;
    request.title = localizedString(QStringLiteral("ApplicationName"));
    request.text = localizedString(message);
    request.buttons = {localizedString(QStringLiteral("OK"))};
    platform::runAlert(request);
  });
}

// ---- Search runs --------------------------------------------------------------------------------

void RemoteSearch::performSearch(const QString& pattern) {
  // The flags of the previous search are reset first: sink() reads the stop and cancel flags, and
  // one left set would end the new filter at once. Retries pass through here too, which is why
  // searchRetryCount_ is not reset here.
  isSearch_ = true;
  isSearchStopped_ = false;
  deletionCancel_ = false;
  // An empty pattern starts no tool, but the window still gets its end report.
  if (pattern.isEmpty()) {
    alert(QStringLiteral("Enter the file/folder name that you want to search"));
    window_->searchDidFinish(false);
    return;
  }
  window_->setSearchingProgressHidden(false);
  keyStringToSearch_ = pattern;

  const remotesearch::SearchTarget where = target();
  QStringList arguments;
  if (!isTAV()) {
    // The classic arguments carry no pattern. The matching is done when the run ends, with the
    // pattern kept in keyStringToSearch_.
    arguments = remotesearch::classicSearchArguments(where, localizedString(QStringLiteral("NonSSLPort")));
  } else {
    // The tool stops at a "3" a cancelled run left in the cancel file: this run goes on.
    settings::CancelFile::startRSyncOperation();
    // A run this one replaces never reaches its end: its key file goes now.
    if (!privateKeyFilePath_.isEmpty()) accountfiles::deletePvtKeySessionFile(privateKeyFilePath_);
    // The plain key goes to disk only for an account with a key of its own.
    privateKeyFilePath_ = host_->isDefaultKeySet() ? QString() : host_->pvtKeySessionFileForUser();
    remotesearch::TAVSearchOptions options;
    options.pattern = pattern;
    options.trash = isTrashSelected_;
    options.folderSearch = shouldSearchSelectedFolder_;
    // The tree's selection is read only for a folder search; otherwise the option keeps its
    // default.
    if (options.folderSearch) options.selectedFolder = host_->selectedRemotePath();
    options.ignoreCase = platform::UserDefaults::standard().boolValue(settings::prefkeys::kShouldIgnoreCaseInSearch);
    options.proxyArgument = host_->proxyArgument();
    options.keyFile = privateKeyFilePath_;
    arguments = remotesearch::tavSearchArguments(where, options);
  }
  startEngine(host_->executerPath(), arguments);
}

void RemoteSearch::startEngine(const QString& program, const QStringList& arguments) {
  // One search run counts at a time: a newer one stops the tool of the older one.
  if (engineSearch_) engineSearch_->stopProcess();
  auto engine = std::make_shared<VPCommandExecuter>();
  engine->setCommandString(program);
  engine->setCommandArguments(arguments);
  engine->setPassword(host_->account().currentDerivudUserPassword(),
                      isTAV() ? transfertool::Tool::Tav : transfertool::Tool::Classic);
  engineSearch_ = engine;
  // Each run remembers its own number. If run 4 starts while the end of run 3 is still queued,
  // generation_ is 4 when that end arrives, so it is dropped and cannot report old results or
  // delete the new run's key file.
  const int generation = ++generation_;
  ++runsStarted_;
  engineRunning_ = true;
  QPointer<RemoteSearch> self(this);
  // Joins the finished threads and drops their entries, so the list does not grow with each
  // search. Threads still running stay in it for the destructor.
  std::erase_if(engineThreads_, [](EngineThread& t) {
    if (!*t.ended) return false;
    t.thread.join();
    return true;
  });
  // Shared by the thread and its list entry, so the flag stays valid when the vector moves or
  // erases entries.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  const auto run = [engine, generation, self, ended] {
    RunEnd end;
    qint64 pid = 0;
    end.output = engine->execute(&end.error, &pid);
    end.terminationStatus = engine->terminationStatus();
    platform::runOnMainThread([self, generation, end] {
      if (!self || generation != self->generation_) return;
      // Cleared before the end is handled, because searchRunFinished may start a retry that sets
      // it again. In the other order a running retry would look finished.
      self->engineRunning_ = false;
      self->searchRunFinished(end);
    });
    *ended = true;
  };
  // The entry also holds the engine, so the destructor can kill a replaced run that engineSearch_
  // no longer points to.
  engineThreads_.push_back({std::thread(run), engine, ended});
}

void RemoteSearch::stopSearch() {
  // Set before the tool is stopped, so the end of the run sees it and does not retry. The
  // generation stays the same, so that end still arrives and the window is told the search was
  // stopped.
  isSearchStopped_ = true;
  if (engineSearch_) engineSearch_->stopProcess();
}

void RemoteSearch::searchRunFinished(const RunEnd& end) {
  // Deleted before a retry can start, since performSearch asks for a new key file for each
  // storage-service run.
  if (!privateKeyFilePath_.isEmpty()) accountfiles::deletePvtKeySessionFile(privateKeyFilePath_);
  privateKeyFilePath_.clear();

  SearchErrorsHost errorsHost;
  run::EngineErrors::Settings settings;
  settings.tav = isTAV();
  settings.executorPath = host_->executerPath();
  run::EngineErrors errors(errorsHost, settings);
  errors.mIsSearch = true;
  // The error text is classified only when there is some, while parseError runs after each run.
  // The flags tested below come from these two calls.
  if (!end.error.isEmpty()) errors.getError(end.error, 0, end.terminationStatus);
  errors.parseError();

  // Allows three retries: the count goes 0 to 1, 1 to 2 and 2 to 3, and at 3 the test fails, so a
  // search that keeps failing runs the tool four times. A stopped search or one marked as a
  // restore from the search panel is not retried.
  if (errors.mIsErrorInTransferFlag && searchRetryCount_ <= 2 && !isRestoreFromSearchPanel_ && !isSearchStopped_) {
    ++searchRetryCount_;
    interactiveTrace(QStringLiteral("Search retry %1").arg(searchRetryCount_));
    performSearch(keyStringToSearch_);
    return;
  }
  // Reached when no retry follows, so the next search has its full number of retries again.
  searchRetryCount_ = 0;
  if (engineSearch_) engineSearch_->stopProcessForRestore();

  // Under maintenance the output is not filtered. The window gets its end report before the alert,
  // and searchFiltered is still sent for those waiting on it.
  if (isTAV() && errors.mAccountUnderMaintenanceErrFlag) {
    window_->searchDidFinish(isSearchStopped_);
    alert(kMaintenanceAlert);
    Q_EMIT searchFiltered();
    return;
  }
  if (isTAV()) {
    filterOnWorker(end.output);
    return;
  }
  remotesearch::filterClassicSearch(end.output, keyStringToSearch_, sink());
  window_->searchDidFinish(isSearchStopped_);
  Q_EMIT searchFiltered();
}

remotesearch::FilterSink RemoteSearch::sink() {
  remotesearch::FilterSink sink;
  // Asked by the filter while it works, so a stop or a cancelled deletion takes effect in the
  // middle of a long output.
  sink.stopped = [this] { return isSearchStopped_ || deletionCancel_; };
  // The window is fixed when the sink is made, so a later setSearchWindow does not split one
  // search's results between two windows.
  remotesearch::SearchWindow* window = window_;
  sink.addSearchedObject = [window](const QVariantMap& record) { window->addSearchedObject(record); };
  sink.searchingFolder = [window](const QString& folder) { window->setSearchingFolderName(folder); };
  return sink;
}

void RemoteSearch::filterOnWorker(const QString& output) {
  // Counted before the thread starts, so isSearchRunning() has no gap on the main thread between
  // the end of the tool and the start of the filter.
  ++filtersRunning_;
  // Copied on the main thread, because a new search may change the member while this filter still
  // runs.
  const QString pattern = keyStringToSearch_;
  const bool collect = isSearchingToEmptyTrash_;
  QPointer<RemoteSearch> self(this);
  auto alive = alive_;
  remotesearch::FilterSink filterSink = sink();
  remotesearch::SearchWindow* window = window_;
  Host* host = host_.get();
  std::thread([=, this] {
    window->setTryLaterFlag(false);
    const remotesearch::FilterResult result = remotesearch::filterTAVSearch(output, pattern, collect, filterSink);
    if (!*alive) return;
    if (result.tryLater) window->setTryLaterFlag(true);
    window->searchDidFinish(isSearchStopped_);
    // Only a complete list goes to the deletion: a stopped filter or a cancel leaves the trash as
    // it is. The running count drops after this call, so the search counts as running until the
    // hand-over returns.
    if (collect && !result.stopped && !deletionCancel_) host->deleteTAVFiles(result.deleteList);
    --filtersRunning_;
    platform::runOnMainThread([self] {
      if (self) Q_EMIT self->searchFiltered();
    });
  }).detach();
}

void RemoteSearch::performSearchToEmptyTrash() {
  QString keyFile;
  QString proxy;
  QString program;
  QString password;
  remotesearch::SearchTarget where;
  // The account and host values are gathered in one visit to the main thread, and the tool then
  // runs on this worker with the copies.
  platform::runOnMainThreadAndWait([&] {
    keyFile = host_->isDefaultKeySet() ? QString() : host_->pvtKeySessionFileForUser();
    proxy = host_->proxyArgument();
    program = host_->executerPath();
    password = host_->account().currentDerivudUserPassword();
    where = target();
  });
  isSearchingToEmptyTrash_ = true;
  isAccUnderMaintenanceOnEmptyTrash_ = false;  // this run's answer only
  // A local engine, outside engineSearch_ and the generation count: execute blocks here and the
  // result is used directly, with no end posted to searchRunFinished.
  VPCommandExecuter engine;
  engine.setCommandString(program);
  engine.setCommandArguments(remotesearch::emptyTrashSearchArguments(where, keyFile, proxy));
  engine.setPassword(password, transfertool::Tool::Tav);
  QString error;
  qint64 pid = 0;
  const QString output = engine.execute(&error, &pid);
  processId_ = pid;
  // Removed before the results are looked at, so the early returns below leave no key file behind.
  if (!keyFile.isEmpty()) accountfiles::deletePvtKeySessionFile(keyFile);

  // Has to come before the next test, which accepts any error text and would cancel without the
  // maintenance flag and alert.
  if (!output.contains(QLatin1String("ERROR")) && output.isEmpty() && error.contains(kMaintenanceText)) {
    isAccUnderMaintenanceOnEmptyTrash_ = true;
    platform::runOnMainThreadAndWait([&] { host_->onCancelDeletion(); });
    alert(kMaintenanceAlert);
    return;
  }
  // Output with exactly three line breaks splits into four pieces and counts as nothing to delete;
  // "a\nb\nc\n" does so, its last piece being empty. Any error text also cancels, even when there
  // is output.
  if (output.split(u'\n').size() == 4 || !error.isEmpty()) {
    platform::runOnMainThreadAndWait([&] { host_->onCancelDeletion(); });
    return;
  }
  // Clears a stop left by an earlier search, which would end the filter below through sink(). The
  // deletion's cancel flag is not reset, so a cancel made while the tool ran still prevents the
  // deletion.
  isSearchStopped_ = false;
  // The trash items go to the window, then to the deletion (this thread stays the worker).
  const remotesearch::FilterResult result = remotesearch::filterTAVSearch(output, QStringLiteral("*"), true, sink());
  if (result.tryLater) window_->setTryLaterFlag(true);
  window_->searchDidFinish(isSearchStopped_);
  if (!result.stopped && !deletionCancel_) host_->deleteTAVFiles(result.deleteList);
}

// ---- Entry points -------------------------------------------------------------------------------

void RemoteSearch::connectSearchField(QLineEdit* field) {
  field_ = field;
  if (!field) return;
  connect(field, &QLineEdit::returnPressed, this, [this] {
    // field_ is a QPointer and becomes null when the field is deleted, hence the test here and in
    // the menu action.
    if (field_) search(field_->text());
  });
  QAction* recent = field->addAction(
      QIcon::fromTheme(QStringLiteral("edit-find"), field->style()->standardIcon(QStyle::SP_FileDialogContentsView)),
      QLineEdit::LeadingPosition);
  recent->setObjectName(QStringLiteral("recentSearchesButton"));
  recent->setToolTip(localizedString(QStringLiteral("Recent Searches")));
  connect(recent, &QAction::triggered, this, [this] {
    // Opens at the field's lower left corner. The menu holds what updateSearchMenu last put in it.
    if (field_) searchMenu_.popup(field_->mapToGlobal(QPoint(0, field_->height())));
  });
}

void RemoteSearch::search(const QString& text) {
  if (host_->isJobsInProgress()) return;
  host_->clearEncryptionFailures();
  isTrashSelected_ = false;
  host_->clearApplicationDisconnected();
  // Used only to refuse blank text; the window receives the text as typed, with its outer spaces.
  const QString trimmed = text.trimmed();
  // A folder search ignores the typed text, so it also runs with an empty field. The window gets
  // the folder path without its first character: "/Docs/a" becomes "Docs/a".
  if (shouldSearchSelectedFolder_) {
    isSearch_ = true;
    window_->clearSearchedItems();
    window_->orderFrontSearchPanelForWindow(host_->mainWindow(), host_->selectedRemotePath().mid(1));
    window_->performSearch();
    return;
  }
  if (trimmed.isEmpty()) return;
  isSearch_ = true;
  window_->clearSearchedItems();
  window_->orderFrontSearchPanelForWindow(host_->mainWindow(), text);
  window_->performSearch();
}

void RemoteSearch::showSearchPanel() {
  if (host_->isJobsInProgress()) return;
  isSearch_ = true;
  // No search starts here, so a progress display left from before is hidden.
  window_->setSearchingProgressHidden(true);
  window_->orderFrontSearchPanelForWindow(host_->mainWindow(), field_ ? field_->text() : QString());
}

void RemoteSearch::onTrash() {
  if (host_->isJobsInProgress()) return;
  host_->clearEncryptionFailures();
  // performSearch passes this on as the trash option; search() sets it back to false.
  isTrashSelected_ = true;
  window_->cleanUpSearchWindow();
  window_->orderFrontSearchPanelForWindow(host_->mainWindow(), QStringLiteral("*"));
  window_->performSearch();
}

void RemoteSearch::searchSelectedRemoteFolder(bool inTrash) {
  // Stays set after the search, until setShouldSearchSelectedFolder(false). While it is set,
  // search() takes its folder branch.
  shouldSearchSelectedFolder_ = true;
  isTrashSelected_ = inTrash;
  window_->cleanUpSearchWindow();
  window_->orderFrontSearchPanelForWindow(host_->mainWindow(), QStringLiteral("*"));
  window_->performSearch();
}

void RemoteSearch::reopenSearchPanelAfterRootListing() {
  // The request is good for one listing: the flag is cleared below, so later root listings do not
  // bring the window up again.
  if (!isDeleteFromSearchPanel_) return;
  window_->orderFrontSearchPanelForWindow(host_->mainWindow(), deletionCancel_ ? QString()
                                                               : field_        ? field_->text()
                                                                               : QStringLiteral(""));
  isSearch_ = true;
  isDeleteFromSearchPanel_ = false;
}

// ---- Recent searches ----------------------------------------------------------------------------

void RemoteSearch::updateSearchMenu() {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.synchronize();
  // The menu is rebuilt from the preferences each time, so a changed list shows only after this
  // call.
  searchMenu_.clear();
  for (const QVariant& item : defaults.value(settings::prefkeys::kRecentSearchedItems).toList()) {
    const QString title = item.toString();
    QAction* action = searchMenu_.addAction(title);
    connect(action, &QAction::triggered, this, [this, title] { change(title); });
  }
  searchMenu_.addSeparator();
  QAction* clear = searchMenu_.addAction(QStringLiteral("Clear Recent Searches"));
  connect(clear, &QAction::triggered, this, &RemoteSearch::clearRecent);
}

void RemoteSearch::change(const QString& title) {
  // Only fills the field. setText does not emit returnPressed, so the search waits for the user to
  // press Return.
  if (field_) field_->setText(title);
}

void RemoteSearch::clearRecent() {
  platform::UserDefaults::standard().remove(settings::prefkeys::kRecentSearchedItems);
  // Rebuilds the menu from the now missing preference, which leaves just the separator and the
  // clear item.
  updateSearchMenu();
}
