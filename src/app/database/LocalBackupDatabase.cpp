/*
 * Records transfers and deletions through a record queue, and serves searches and quota figures to
 * the window. A deletion fills deletedFolders_, deleteFilesFromLDB() applies it, and for classic
 * accounts a worker then recomputes the used quota and posts it to the main thread for display. At
 * most one search thread and one quota thread exist, and each is joined before its successor
 * starts. scriptRunning_ keeps the quota view on its recalculating text until fresh figures
 * arrive. fetchSubaccountPath() has to run before initializeListing(), which writes the root it
 * found into the details plist.
 */
#include "app/database/LocalBackupDatabase.h"

#include "app/database/LDBReaders.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/database/DaemonFlagPlist.h"
#include "common/database/LDBDetails.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace {

const QString kRecalculatingText = QStringLiteral("Recalculating in progress…");

}  // namespace

LocalBackupDatabase::LocalBackupDatabase(std::unique_ptr<ldb::Neighbours> neighbours)
    : neighbours_(std::move(neighbours)) {
  // The queue gets a function instead of fixed values, so folder, account and key rules are read
  // from the session whenever it asks, not when this object is built.
  queue_ = std::make_unique<ldb::LDBRecordQueue>(
      [this] {
        ldb::LDBRecordQueue::Location location;
        location.databaseFolder = databaseFolder();
        location.account = accountName();
        location.keyRules = keyRules();
        // A run killed before its commit keeps its records: the daemon replays the journal.
        location.journalRecords = true;
        location.backupSet = [this] { return neighbours_->backupSetPaths(); };
        return location;
      },
      [](const QString& line) { KVLogger::logInteractiveTrace(line); });
}

// Clearing alive_ first turns main-thread calls that are still queued into no-ops. The joins are
// required because destroying a joinable std::thread ends the process. The quota worker has no
// stop flag, so this can wait for its whole computation.
LocalBackupDatabase::~LocalBackupDatabase() {
  *alive_ = false;
  isSearchStopped_ = true;
  waitForWorkers();
}

// Repeated calls do no harm, since a joined thread is no longer joinable. It does not set the stop
// flag, so a running search is waited for to its end unless it was stopped before. It must not be
// called from a worker, because a thread cannot join itself.
void LocalBackupDatabase::waitForWorkers() {
  if (searchThread_.joinable()) searchThread_.join();
  if (quotaThread_.joinable()) quotaThread_.join();
}

void LocalBackupDatabase::trace(const QString& line) const { KVLogger::logInteractiveTrace(line); }

void LocalBackupDatabase::onMainThread(std::function<void()> work) {
  // The closure shares ownership of the flag, so the flag can still be read after this object is
  // gone. It is tested on the main thread, where the object is also used and ended, so the object
  // cannot disappear between the test and the work.
  platform::runOnMainThread([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

// ---- Session -----------------------------------------------------------------------------------

QString LocalBackupDatabase::accountName() const { return neighbours_->account().currentVudizuvUserName(); }
QString LocalBackupDatabase::databaseFolder() const { return neighbours_->pathForApplicationFile(appfile::LDBFolder); }
QString LocalBackupDatabase::detailsPath() const {
  return neighbours_->pathForApplicationFile(appfile::LDBDetailsFilePath);
}
QString LocalBackupDatabase::masterPath() const { return ldb::masterFilePath(readerLocation()); }

// Returns copies, which lets a worker keep using them while the session changes.
ldb::ReaderLocation LocalBackupDatabase::readerLocation() const {
  return {databaseFolder(), neighbours_->pathForApplicationFile(appfile::LDBTempFolderPath), accountName()};
}

// Undoes what uninitializeLDB() left behind: the stop flag is lowered again and a new observer
// replaces the former one.
void LocalBackupDatabase::initLDB() {
  deletedFolders_.clear();
  isSearchStopped_ = false;
  // Nothing in the four programs posts it yet; the observer is the database's way in for a
  // program that learns of a quota change.
  quotaObserver_ = std::make_unique<platform::DistributedNotificationObserver>(
      kQuotaDidChangeNotification, [this](const QString&, const QVariantMap&) { updateQuotaDetailsFromLDB(); });
}

void LocalBackupDatabase::observeOwnQuotaNotificationsOnly() {
  if (quotaObserver_) quotaObserver_->observeOnlyThisProcess();
}

void LocalBackupDatabase::uninitializeLDB() {
  // The observer goes before the join; otherwise a notification could start another quota worker
  // after the wait.
  quotaObserver_.reset();
  isSearchStopped_ = true;
  waitForWorkers();
  deletedFolders_.clear();
}

// Leaves one of three results in ldbSubaccountPath_: empty when the request failed or the reply
// was refused, "/" for a reply with too few components, or "/name/". The request is made on the
// calling thread, which waits for the reply.
void LocalBackupDatabase::fetchSubaccountPath() {
  // Cleared before the request, so a failure cannot leave the root of an earlier account in the
  // keys.
  ldbSubaccountPath_.clear();
  const SessionAccount& account = neighbours_->account();
  const QUrl url(QStringLiteral("https://%1/cgi-bin/get_subaccount_rootpath.cgi?user=%2")
                     .arg(account.webDAVServerName(),
                          stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account.currentVudizuvUserName())));
  bool failed = false;
  const QByteArray reply = neighbours_->fetch(url, &failed);
  if (failed) {
    trace(QStringLiteral("Sub-account root request failed"));
    return;
  }
  const QString text = QString::fromUtf8(reply).trimmed();
  if (text == QLatin1String("Invalid account.")) return;
  // The leading slash makes the first part empty: "/a/b/c/d/team" splits into six parts, and part
  // 5 gives "/team/", while "/a/b/c/d" has only five and gives "/".
  const QStringList parts = text.split(QLatin1Char('/'));
  if (parts.size() <= 5) {
    ldbSubaccountPath_ = QStringLiteral("/");
    return;
  }
  // The root becomes one component of every key: a name that is no single component is refused.
  const QString root = parts.at(5);
  if (root.isEmpty() || root == QLatin1String(".") || root == QLatin1String("..")) {
    trace(QStringLiteral("Sub-account root refused: %1").arg(text));
    return;
  }
  ldbSubaccountPath_ = QStringLiteral("/%1/").arg(root);
}

// Fills the details plist and then queues the account with "list". Without a details path neither
// happens.
void LocalBackupDatabase::initializeListing() {
  const QString path = detailsPath();
  if (path.isEmpty()) return;
  platform::makeDirectories(QFileInfo(path).path());
  const SessionAccount& account = neighbours_->account();
  const bool tav = account.isTAVUser();
  const bool secondBrandRoot = !isVudizuvApplication() && !ldbSubaccountPath_.isEmpty();
  // Worked out before the update, so the callback only inserts values. The entry is written for
  // TAV accounts only; for others it is left untouched.
  const QString encryptionKey =
      tav ? (neighbours_->isDefaultKeySet() ? QStringLiteral("NA") : SessionAccount::fetchDecryptedPvtKeyFilePath())
          : QString();
  const bool written = settings::updateSharedDictionary(
      path,
      [&](QVariantMap& details) {
        details.insert(ldb::kLDBDetailUserNameKey, account.currentTransferLogin());
        details.insert(ldb::kLDBDetailPasswordKey, encryptedString(account.currentDerivudUserPassword()));
        details.insert(ldb::kLDBDetailServerAddressKey, account.currentQuotaServer());
        details.insert(ldb::kLDBDetailWebDAVServerKey, account.webDAVServerName());
        details.insert(ldb::kLDBDetailServerIP, account.currentDerivudServer());
        details.insert(ldb::kLDBAccountTypeKey, tav);
        if (tav) details.insert(ldb::kLDBEncryptionKey, encryptionKey);
        // quotaDisplay() reads this pair: as long as either flag is true, it may show a
        // percentage.
        details.insert(ldb::kRecalculateListingKey, true);
        details.insert(ldb::kRecalculateListingDoneKey, false);
        if (secondBrandRoot) details.insert(ldb::kLDBDetailSubaccountPathKey, ldbSubaccountPath_);
        return true;
      },
      [this](const QString& line) { trace(line); });
  // The daemon drops a queued account whose details hold no password: the account is queued
  // only once they are written.
  if (written)
    notifyDaemonWithOpCode(QStringLiteral("list"));
  else
    trace(QStringLiteral("The database details could not be written: %1").arg(path));
}

void LocalBackupDatabase::notifyDaemonWithOpCode(const QString& opCode) {
  // The ldb:: prefix is needed: without it the name would resolve to this method, which hides the
  // free function.
  if (!ldb::notifyDaemonWithOpCode(neighbours_->pathForApplicationFile(appfile::BGFilePath), accountName(), opCode,
                                   neighbours_->backupSetPaths(), [this](const QString& line) { trace(line); }))
    trace(QStringLiteral("The daemon flag file could not be changed for \"%1\"").arg(opCode));
}

void LocalBackupDatabase::setLDBDetail(const QVariant& value, const QString& key) {
  ldb::setLDBDetail(detailsPath(), value, key, [this](const QString& line) { trace(line); });
}

// Looks the value up in the plist on each call; this class holds no copy that could go stale when
// the file changes.
QVariant LocalBackupDatabase::ldbDetailForKey(const QString& key) { return ldb::ldbDetailForKey(detailsPath(), key); }

QString LocalBackupDatabase::subAccountPath() {
  const QVariant value = ldbDetailForKey(ldb::kLDBDetailSubaccountPathKey);
  return value.isValid() ? value.toString() : QString();
}

QString LocalBackupDatabase::stringByRemovingSubaccountPath(const QString& path) {
  return ldb::stringByRemovingSubaccountPath(path, subAccountPath());
}

bool LocalBackupDatabase::isAutosyncEnabledForUser(const QString& account) {
  if (account.isEmpty()) return false;
  // A missing account entry or a missing key yields an invalid QVariant, which reads as false, so
  // automatic sync counts as off by default.
  return settings::prefkeys::accountDictionary(platform::UserDefaults::standard(), account)
      .value(settings::prefkeys::kAutomaticSync)
      .toBool();
}

// ---- Keys --------------------------------------------------------------------------------------

ldb::KeyRules LocalBackupDatabase::keyRules() const {
  // The folder name is asked for only when the multiple-PC setting is on. The root used here is
  // the one fetched in this session, whereas subAccountPath() reads the one stored in the details
  // plist; the two can differ until initializeListing() has written it.
  const bool multipleMac = neighbours_->isMultiplePCEnabled();
  return ldb::keyRulesFor(multipleMac, multipleMac ? neighbours_->multiplePCFolderName() : QString(),
                          !isVudizuvApplication(), ldbSubaccountPath_);
}

QString LocalBackupDatabase::ldbWindowsPathWithString(const QString& path, bool forBackup) const {
  return ldb::ldbWindowsPathWithString(path, forBackup, keyRules());
}

// ---- Recording ---------------------------------------------------------------------------------

void LocalBackupDatabase::insertRecord(const QVariantMap& record, Engine engine, bool flush) {
  queue_->insertRecord(record, engine, flush);
}

// A null path with flush set only flushes. Removals are queued unflushed even when flush is true,
// since the final call with a null path does the flushing once.
void LocalBackupDatabase::deleteRecord(const QString& remotePath, bool flush) {
  if (!remotePath.isNull()) {
    // Folder keys end in a slash, so "/a/docs" becomes "/a/docs/" when the path is judged a
    // directory; a path that already ends in one is not given a second.
    const bool folder = KVUtility::isRemoteDirectory(remotePath) && !remotePath.endsWith(QLatin1Char('/'));
    queue_->deleteRecord(folder ? remotePath + QLatin1Char('/') : remotePath, false);
  }
  if (!flush) return;
  // These are the last stored figures in megabytes, not a new computation, so the view is
  // refreshed without waiting for a worker.
  const QVariantMap cached =
      settings::QuotaDetails::getQuotaDetails(neighbours_->pathForApplicationFile(appfile::UserDetailsPath));
  updateUIForTotalQuota(cached.value(settings::QuotaDetails::kTotalKey).toDouble(),
                        cached.value(settings::QuotaDetails::kUsedKey).toDouble());
  queue_->deleteRecord(QString(), true);
}

// ---- Deletions ---------------------------------------------------------------------------------

namespace {

// The deleted path of a classic reply line, from `from` on: cut to begin at its first "//",
// every "//" made one "/".
QString deletedPath(const QString& line, int from) {
  // For "unlink /x//home//docs/a.txt" with `from` 7, the text "/x//home//docs/a.txt" is cut to
  // "//home//docs/a.txt" and ends as "/home/docs/a.txt". A path without "//" comes back unchanged.
  QString path = line.mid(from);
  const qsizetype cut = path.indexOf(QLatin1String("//"));
  if (cut >= 0) path = path.mid(cut);
  path.replace(QLatin1String("//"), QLatin1String("/"));
  return path;
}

// Sends one line to three places: the session log, the operation's session file and the online
// log. `flush` concerns only the first two.
void sessionLine(const QString& line, const QString& sessionFile, bool flush) {
  KVBackupProgressLogger::progressLogger().logDerivudSession(line, flush);
  KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFile, flush);
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
}

}  // namespace

// Reads the buffer in one of two forms. For TAV accounts each line is a bare path; for classic
// accounts it is a script reply whose opening words decide what is done. Database removals share
// one transaction, and the tree, logs and quota follow from the same pass.
bool LocalBackupDatabase::deleteFilesFromLDB(const LDBDeletionContext& context) {
  // An empty buffer changes nothing, not even scriptRunning_, and the search-panel flag is handed
  // back as it came.
  if (deletedFolders_.isEmpty()) return context.isDeleteFromSearchPanel;
  // From here on the quota view shows its recalculating text. Each way out has to lower the flag
  // again, either below or in the worker's closing call.
  scriptRunning_ = true;
  neighbours_->clearMainWindowLaunched();
  const bool tav = neighbours_->account().isTAVUser();

  // In stateless mode a sequence cut off at the end of the buffer counts as an error instead of
  // being kept for a next call.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // The decoding takes place in this conversion to QString, so hasError() means something only
  // afterwards. A single bad sequence makes the whole buffer unreadable, and none of its lines is
  // applied.
  const QString text = decoder.decode(deletedFolders_);
  const bool readable = !decoder.hasError();
  if (context.isSync) neighbours_->addNodeChildrenToDeleteList();
  bool recomputing = false;
  if (readable) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    VPDatabaseWrapper* db = queue_->openEngineOne();
    if (db) db->beginTransaction();
    OnlineLogController::sharedOnlineLogController().setSessionPath(
        QStringLiteral("%1/SessionUpload/Int").arg(neighbours_->pathForApplicationFile(appfile::RootUserFolder)));
    const bool hasSelection = neighbours_->hasSelectedRemoteItem();
    // Without an open database each removal reports an error instead of using a null pointer. The
    // key is built with forBackup false, the same way remoteKey() builds it.
    const auto removeKey = [&](const QString& path, QString* error) {
      if (!db) {
        *error = QStringLiteral("no database file for the removals");
        return false;
      }
      return db->deleteRecord(ldbWindowsPathWithString(path, false), false, false, error);
    };
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
      const QString& line = lines.at(i);
      if (tav) {
        // An empty first line ends the loop for TAV accounts, while empty lines further down are
        // merely skipped.
        if (i == 0 && line.isEmpty()) break;
        if (context.isTrashSelected || line.isEmpty()) continue;
        QString error;
        // Unlike the classic branch below, a failed removal here does not skip the line: the tree
        // is still updated.
        if (!removeKey(line, &error)) trace(QStringLiteral("deleteFilesFromLDB Error : %1").arg(error));
        if (context.isDeleteFromSearchPanel) continue;
        if (hasSelection && !context.isSync) neighbours_->recordSelectedItemForDeletion(line);
        neighbours_->removeNodesFromTree(line);
      } else if (line.startsWith(QLatin1String("unlink")) && line.size() > 8) {
        // The path starts after "unlink" and one separator. The length test leaves it at least two
        // characters: "unlink /a" has nine and gives "/a".
        const QString path = deletedPath(line, 7);
        sessionLine(QStringLiteral("Deleted: %1").arg(path), context.sessionFilePath, false);
        QString error;
        if (!removeKey(path, &error)) {
          trace(QStringLiteral("deleteFilesFromLDB Error : %1").arg(error));
          continue;
        }
        // Counts only rows that left the database, so the summary can be lower than the number of
        // "Deleted:" lines, which are logged before the removal is tried.
        ++count;
        if (!context.isDeleteFromSearchPanel && hasSelection && !context.isSync) {
          neighbours_->recordSelectedItemForDeletion(path);
          neighbours_->removeNodesFromTree(path);
        }
      } else if (line.startsWith(QLatin1String("Successfully deleted")) && line.size() >= 23) {
        // "Successfully deleted" is 20 characters long, so the path starts at 21. Such a line only
        // updates the tree; it touches no row and is not counted.
        if (!context.isDeleteFromSearchPanel && hasSelection) neighbours_->removeNodesFromTree(deletedPath(line, 21));
      }
    }
    // Only the classic branch raises the count, so TAV accounts get no summary line.
    if (count > 0) {
      const QString summary = context.isSync ? QStringLiteral("[Synced File(s): %1]").arg(count)
                                             : QStringLiteral("Number of files deleted: %1").arg(count);
      sessionLine(summary, context.sessionFilePath, true);
    }
    // Every line of the step is in its session file now (a null line writes out what is buffered).
    KVBackupProgressLogger::progressLogger().writeSessionLog(QString(), context.sessionFilePath, true);
    // Finished before the recomputation starts, because that worker reads the database files from
    // disk through a connection of its own.
    queue_->finishEngineOne();
    if (!tav && !context.cancelled) {
      updateQuotaDetailsFromLDB();
      // Hands the duty of clearing scriptRunning_ to the worker, which does so on the main thread
      // once its figures are ready.
      recomputing = true;
    }
  }
  // The buffer is used once, also when it could not be read.
  deletedFolders_.clear();
  // No recomputation follows: the quota view must not wait for one.
  if (!recomputing) scriptRunning_ = false;

  if (!context.isTrashSelected) {
    neighbours_->clearAllSelectedNodes();
    neighbours_->reloadRemoteTree();
  }
  // Classic accounts end here with false; what follows concerns TAV accounts only.
  if (!tav) return false;
  // updateQuotaDetailsFromLDB() returns at once for TAV accounts, so their quota is asked for this
  // way instead.
  if (!context.cancelled && !context.isTrashSelected) neighbours_->calculateQuota();
  if (context.cancelled) {
    OnlineLogController::sharedOnlineLogController().appendOperationMessage(QStringLiteral("Operation canceled."));
    OnlineLogController::sharedOnlineLogController().setOperationStatus(QStringLiteral("Failure"));
  }
  // The empty-trash flag is tested first, so it decides the name when both trash flags are set.
  const QString opType = context.isEmptyTrashSelected ? QStringLiteral("Empty Trash")
                         : context.isTrashSelected    ? QStringLiteral("Trash Delete")
                                                      : QStringLiteral("Delete");
  neighbours_->sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), opType}});
  return context.isDeleteFromSearchPanel;
}

// ---- Readers -----------------------------------------------------------------------------------

bool LocalBackupDatabase::shouldUseLDB() {
  if (neighbours_->account().isTAVUser()) return false;
  const ldb::ReaderLocation location = readerLocation();
  if (!QFileInfo::exists(ldb::masterFilePath(location))) return false;
  VPDatabaseWrapper db;
  const QString name = location.account + QStringLiteral(".kv");
  if (!db.openDatabaseAtPath(location.databaseFolder, name)) return false;
  QString key, date, size;
  bool folder = false;
  const bool anyRow = db.findFirst(QStringLiteral("*"), &key, &date, &size, &folder, false);
  db.closeDatabase();
  return anyRow || !neighbours_->remoteTreeHasItems();
}

void LocalBackupDatabase::performSearchFromLDB(const QString& text) {
  // The order is essential: raise the flag, wait for the old search, then lower it. Lowering it
  // before the join would let the old search run on. Assigning to searchThread_ while it is still
  // joinable would end the process.
  isSearchStopped_ = true;
  if (searchThread_.joinable()) searchThread_.join();
  isSearchStopped_ = false;
  const QString pattern = ldb::searchPatternForText(text);
  // Blank text therefore just ends the previous search; no new thread starts and no finish call
  // comes from here.
  if (pattern.isEmpty()) return;
  const QString key = ldbWindowsPathWithString(pattern, false);
  const bool cut = !isVudizuvApplication();
  const QString subaccount = cut ? subAccountPath() : QString();
  // Location and sub-account root are captured as copies on the calling thread, so the worker does
  // not read the session itself.
  searchThread_ = std::thread(
      [this, location = readerLocation(), key, cut, subaccount] { doSearch(location, key, cut, subaccount); });
}

// Runs on searchThread_. It reaches neighbours_ only inside work posted to the main thread. The
// finish call is posted after a stop or a failed opening too, so the feed is not left waiting.
void LocalBackupDatabase::doSearch(const ldb::ReaderLocation& location, const QString& patternKey, bool cutSubaccount,
                                   const QString& subaccount) {
  ldb::SearchSink sink;
  sink.pathForKey = [cutSubaccount, subaccount](const QString& key) {
    const QString path = ldb::ldbMacPathForString(key);
    return cutSubaccount && !subaccount.isNull() ? ldb::stringByRemovingSubaccountPath(path, subaccount) : path;
  };
  sink.addSearchedObject = [this](const QVariantMap& entry) {
    // The entry is captured by value because the reference ends before the queued call runs. The
    // feed is looked up at delivery and may be null by then, in which case the row is dropped.
    onMainThread([this, entry] {
      if (ldb::SearchFeed* feed = neighbours_->searchFeed()) feed->addSearchedObject(entry);
    });
  };
  // The pause of 100 microseconds after each row means 10,000 rows take at least one second, which
  // spreads out the calls queued on the main thread.
  ldb::searchDatabase(location, patternKey, sink, isSearchStopped_, kSearchPauseMicroseconds,
                      [this](const QString& line) { trace(line); });
  onMainThread([this] {
    if (ldb::SearchFeed* feed = neighbours_->searchFeed()) feed->searchDidFinish();
  });
}

// Returns units of 1024 bytes: 3,145,728 bytes become 3072. The calling thread does all the work,
// including a local merge when per-run files are waiting.
double LocalBackupDatabase::getRemoteFolderSizeFromLDB(const QString& folderKey, qint64* count) {
  return ldb::folderSizeBytes(readerLocation(), folderKey, count, [this](const QString& line) { trace(line); }) /
         1024.0;
}

void LocalBackupDatabase::updateQuotaDetailsFromLDB() {
  if (neighbours_->account().isTAVUser()) return;
  // A running computation is waited for, not cancelled, so the caller can block here. The join
  // also has to precede the assignment, because a joinable thread must not be replaced.
  if (quotaThread_.joinable()) quotaThread_.join();
  quotaThread_ = std::thread([this, location = readerLocation(),
                              quotaPath = neighbours_->pathForApplicationFile(appfile::UserDetailsPath),
                              rootPath = subAccountPath()] { updateLDBForSize(location, quotaPath, rootPath); });
}

void LocalBackupDatabase::updateLDBForSize(const ldb::ReaderLocation& location, const QString& quotaPath,
                                           const QString& rootPath) {
  // Without a master there is nothing to sum: the flag is lowered and the stored details are
  // loaded instead.
  if (!QFileInfo::exists(ldb::masterFilePath(location))) {
    onMainThread([this] {
      scriptRunning_ = false;
      neighbours_->loadQuotaDetails();
    });
    return;
  }
  const QVariantMap cached = settings::QuotaDetails::getQuotaDetails(quotaPath);
  const QVariant total = cached.value(settings::QuotaDetails::kTotalKey);
  const double usedBytes = ldb::usedQuotaBytes(location, rootPath, [this](const QString& line) { trace(line); });
  // Multiplying by 2 to the power of -20 turns bytes into megabytes: 5,242,880 bytes give 5.
  const double usedMB = usedBytes != 0 ? usedBytes * std::ldexp(1.0, -20) : 0;
  // An absent details file is not created here. The total is written back as it was read; only the
  // used value is new.
  if (QFileInfo::exists(quotaPath))
    settings::QuotaDetails::updateQuotaDetails(
        quotaPath, {{settings::QuotaDetails::kTotalKey, total}, {settings::QuotaDetails::kUsedKey, usedMB}});
  // The view gets whole megabytes while the file keeps the exact value: 1536.4 is stored as it is
  // but shown from 1536.
  const QString usedText = QString::asprintf("%0.0lf", usedMB);
  const QString totalText = QString::asprintf("%0.0lf", total.toDouble());
  onMainThread([this, usedText, totalText] {
    // Cleared first, so the view shows the new level rather than "Recalculating".
    scriptRunning_ = false;
    updateUIForTotalQuota(totalText.toDouble(), usedText.toDouble());
  });
}

// ---- Quota display -----------------------------------------------------------------------------

ldb::QuotaDisplay LocalBackupDatabase::quotaDisplay(double totalMB, double usedMB) {
  ldb::QuotaDisplay display;
  // A total of 0 gives 0 percent and avoids the division. Otherwise 512 of 2048 gives 25, and 3000
  // of 2048 gives 146, which the clamp below limits to 100.
  long percent = totalMB == 0 ? 0 : std::lround(usedMB / totalMB * 100.0);
  display.percent = int(std::clamp(percent, 0L, 100L));
  // Changes only the displayed total: the second brand shows 1 MB instead of 0, while the
  // percentage above still comes from the real total.
  const double shownTotal = (!isVudizuvApplication() && totalMB == 0) ? 1.0 : totalMB;
  // Negative input is raised to 0 first, because converting a negative double to an unsigned
  // integer is undefined.
  const auto bytes = [](double mb) { return QVariant::fromValue<quint64>(quint64(std::max(0.0, mb) * 1024 * 1024)); };
  display.totalText = KVUtility::formattedFileSizeAsString(bytes(shownTotal));
  display.usedText = KVUtility::formattedFileSizeAsString(bytes(usedMB));
  const bool listingKnown = ldbDetailForKey(ldb::kRecalculateListingKey).toBool() ||
                            ldbDetailForKey(ldb::kRecalculateListingDoneKey).toBool();
  // A number appears only when a listing was requested or done and no deletion is being worked
  // through. Otherwise classic accounts see the recalculating text, and for TAV accounts
  // percentText stays as QuotaDisplay initialises it.
  if (listingKnown && !scriptRunning_)
    display.percentText = QString::number(display.percent);
  else if (!neighbours_->account().isTAVUser())
    display.percentText = localizedString(kRecalculatingText);
  return display;
}

void LocalBackupDatabase::updateUIForTotalQuota(double totalMB, double usedMB) {
  neighbours_->showQuota(quotaDisplay(totalMB, usedMB));
}
