/*
 * Runs upkeep passes over the queued accounts' local databases. A timer tick claims the single
 * pass slot, picks an account and queues updateDatabase on the upkeep thread, which checks the
 * master, merges finished runs, calls the sync hooks and, when listingDue agrees, rebuilds the
 * master from a server listing. The two atomics tie the threads together: inProgress_ keeps a tick
 * from starting a second pass, and quitting_ cuts the long waits short. Server and tool access
 * goes through the hooks, and a missing hook makes its step do nothing or fail. initLDB must come
 * before poll for passes to leave the caller's thread.
 */
#include "daemon/database/LDBUpkeep.h"

#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBDetails.h"
#include "common/network/ServerNames.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/LDBListing.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeepAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <sqlite3.h>

namespace daemonldb {
namespace {

// Shared by listingDue, which parses the login date, and performListingUsingCGIScript, which
// writes it. If the two differed, the date would be invalid and the listing due on every pass.
const QString kLoginDateFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
// Retries after the first request, so a listing request is sent at most seven times, with 18
// minutes of waiting between them.
constexpr int kListingRetries = 6;
constexpr int kRetryWaitSeconds = 180;
constexpr int kReadinessPasses = 3;
constexpr int kReadinessWaitSeconds = 300;
// With kReadinessWaitSeconds between polls this allows 25 * 300 s, a little over two hours, for
// the server to finish the listing.
constexpr int kReadyPolls = 25;
constexpr int kDownloadTries = 4;
constexpr int kScriptTimeoutSeconds = 900;
constexpr int kListingTimeoutSeconds = 7200;

// Percent-encodes a query value, so that an account or password holding "&" or "=" cannot split
// the query: "a&b" becomes "a%26b".
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// The number of columns of FILE_TABLE in `master`; -1 when it cannot be read.
int columnCount(const QString& master) {
  FMDatabase db(master);
  if (!db.open(SQLITE_OPEN_READONLY)) return -1;
  // No row is stepped: the column count belongs to the statement, so an empty table is counted as
  // well.
  std::unique_ptr<FMResultSet> rs = db.executeQuery(QStringLiteral("select * from FILE_TABLE"));
  const int count = rs ? rs->numberOfColumns() : -1;
  // The result set holds a statement of `db` and must be gone before the connection closes.
  rs.reset();
  db.close();
  return count;
}

// Why the account's database at `master` is damaged; empty when it is sound, or when it cannot
// be judged now (busy, no permission), which is no sign of damage. Opened for writing, so a
// journal left by an interrupted merge is rolled back first.
QString masterDamage(const QString& master) {
  FMDatabase db(master);
  db.setLogsErrors(false);
  const auto damaged = [&db]() -> QString {
    // The mask reduces an extended result code to its primary one: SQLITE_CORRUPT_INDEX, 779,
    // becomes 11, which is SQLITE_CORRUPT. Codes such as SQLITE_BUSY give an empty text, so a
    // locked database is not moved away.
    const int code = db.lastErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? db.lastErrorMessage() : QString();
  };
  if (!db.open()) return damaged();
  std::unique_ptr<FMResultSet> check = db.executeQuery(QStringLiteral("PRAGMA quick_check"));
  if (!check || !check->next()) return damaged();
  const QString result = check->stringForColumnIndex(0);
  check.reset();
  // SQLite answers a single row "ok" for a sound file; otherwise the first row describes a problem
  // and goes into the reason.
  if (result != QLatin1String("ok")) return QStringLiteral("quick_check: ") + result;
  // A file of zero bytes is a valid empty database to SQLite and passes quick_check, so the table
  // itself has to be looked for.
  if (db.intForQuery(
          QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'FILE_TABLE'")) != 1)
    return QStringLiteral("no FILE_TABLE");
  return {};
}

}  // namespace

// "x:yes:3" is a yes, while "yes" alone has a single field and is not. A null reply from a failed
// request also splits into one field, so failure reads as not ready.
bool readinessReplySaysYes(const QByteArray& reply) {
  const QStringList parts = QString::fromUtf8(reply).trimmed().split(QLatin1Char(':'));
  return parts.size() >= 2 && parts.at(1) == QLatin1String("yes");
}

bool upgradeSixColumnMaster(const QString& master) {
  const int columns = columnCount(master);
  // An unreadable table (-1) or one with fewer than six columns answers false, and one with more
  // than six answers true untouched. Only exactly six goes on to the ALTER statements.
  if (columns != 6) return columns > 6;
  FMDatabase db(master);
  if (!db.open()) return false;
  const bool upgraded =
      db.executeUpdate(QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN BKSET_LMD char(50) DEFAULT 'NA'")) &&
      db.executeUpdate(QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN SYNC_DATE char(50) DEFAULT 'NA'"));
  db.close();
  return upgraded;
}

// The tests run in order of precedence. A missing master or an absent or unreadable login date
// makes any account with details due; past those, a TAV account is not due. A classic account last
// dated eight days ago is due whatever its flags say, while one dated three days ago is due only
// if neither recalculation flag is set.
bool listingDue(bool detailsExist, bool masterExists, const QVariantMap& details, const QDateTime& now) {
  if (!detailsExist) return false;
  // This is what turns a master moved away by keepDamagedMasterAside into a rebuild within the
  // same pass.
  if (!masterExists) return true;
  const QString loginText = details.value(ldb::kLDBDetailLoginDateKey).toString();
  if (loginText.isEmpty()) return true;
  const bool tav = details.value(ldb::kLDBAccountTypeKey).toBool();
  const QDateTime login = QDateTime::fromString(loginText, kLoginDateFormat);
  if (!login.isValid()) return true;
  if (login.addDays(7) < now) return !tav;
  // A successful listing sets this flag together with a fresh login date, which holds off the next
  // listing until the date is more than seven days old.
  if (details.value(ldb::kRecalculateListingDoneKey).toBool()) return false;
  if (details.value(ldb::kRecalculateListingKey).toBool()) return false;
  return !tav;
}

// The login data of one account, gathered once per listing step so that its requests use the same
// values. The password is held decrypted; `w2` selects the script names without "_long".
struct LDBUpkeep::Server {
  QString account, password, host, webdav, ip;
  bool w2 = false;
};

LDBUpkeep::LDBUpkeep(DaemonLocalDatabase& database, Hooks hooks, Trace trace, QObject* parent)
    : QObject(parent), database_(database), hooks_(std::move(hooks)), trace_(std::move(trace)) {
  connect(&pollTimer_, &platform::ClockTimer::timeout, this, &LDBUpkeep::poll);
}

// The queued pass captures `this`, so the thread has to be joined before the members go.
LDBUpkeep::~LDBUpkeep() { uninitializeLDB(); }

void LDBUpkeep::trace(const QString& line) const {
  if (trace_) trace_(line);
}

// May be called again after uninitializeLDB, which is why quitting_ is cleared. While the thread
// still runs, a second call only restarts the timer.
void LDBUpkeep::initLDB() {
  quitting_ = false;
  if (!thread_.isRunning()) {
    // The worker has no code of its own: it is the context object whose thread affinity makes
    // queued calls run on thread_.
    worker_ = std::make_unique<QObject>();
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("LDBUpkeep"));
    thread_.start();
  }
  pollTimer_.start(kPollTimeMs, true);
}

void LDBUpkeep::uninitializeLDB() {
  pollTimer_.stop();
  // Must be set before the join. quit() takes effect only once the running pass returns to the
  // event loop, and without this flag that pass could sit in its waits for hours while wait()
  // blocks.
  quitting_ = true;
  if (thread_.isRunning()) {
    thread_.quit();
    thread_.wait();
  }
  // Deleted only after the thread has ended, so no pass can be running through it.
  worker_.reset();
}

void LDBUpkeep::poll() {
  bool idle = false;
  // Claims the pass slot in one atomic step; a tick that finds it taken does nothing. The claim
  // has to be given back on every early return below, and otherwise by updateDatabase at its end.
  if (!inProgress_.compare_exchange_strong(idle, true)) return;
  // A run of a program killed meanwhile (the main application, say) left its per-run files with
  // their journals: they are finished and queued for a pass, so its records are merged.
  database_.recoverPerRunFiles(kAbandonedFileAgeSeconds);
  const QString account = database_.firstQueuedUser();
  const QString scrambled =
      account.isEmpty() ? QString() : database_.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString();
  if (account.isEmpty() || scrambled.isEmpty()) {
    if (!account.isEmpty()) database_.removeUser(account);
    inProgress_ = false;
    return;
  }
  if (hooks_.uploadInProgress && hooks_.uploadInProgress()) {
    trace(QStringLiteral("The upkeep of %1 waits for the upload in progress").arg(account));
    inProgress_ = false;
    return;
  }
  // Without initLDB there is no worker, and the pass runs to its end inside this call. With one,
  // the call returns at once and the hooks used by the pass run on the upkeep thread, not on the
  // caller's.
  if (!worker_) {
    updateDatabase(account);
    return;
  }
  QMetaObject::invokeMethod(
      worker_.get(), [this, account] { updateDatabase(account); }, Qt::QueuedConnection);
}

void LDBUpkeep::updateDatabase(const QString& account) {
  // Already set when poll started the pass; a direct caller has not claimed the slot, and this
  // keeps ticks away meanwhile.
  inProgress_ = true;
  trace(QStringLiteral("Start of updateDatabase : %1").arg(account));
  const QString master = masterPath(database_.pathOf(), account);
  keepDamagedMasterAside(account, master);
  // A database from before BKSET_LMD and SYNC_DATE existed has six columns: it gets both
  // columns, so the merges below can write them. (The old system's branch that skipped the
  // merge of such a database depended on a system version this daemon never runs on.)
  if (QFileInfo::exists(master) && columnCount(master) == 6 && !upgradeSixColumnMaster(master))
    trace(QStringLiteral("updateDatabase: the six-column database %1 could not be upgraded").arg(master));
  // Finished runs go in before the sync hooks are called, so the hooks find their rows in the
  // master. The second merge further down takes runs that finished meanwhile, and those that had
  // no master to go into until the listing made one.
  if (QFileInfo::exists(master)) database_.mergePerRunFiles(account);

  const auto detail = [&](const QString& key) { return database_.ldbDetailForKey(account, key); };
  if (detail(QStringLiteral("ISAutosyncEnabled")).toBool() && detail(QStringLiteral("IsScheduleBackupRun")).toBool() &&
      QFileInfo::exists(master) && hooks_.performAutosync)
    hooks_.performAutosync(account);
  if (QFileInfo::exists(master) && hooks_.performAutosyncForTimeMachine) hooks_.performAutosyncForTimeMachine(account);

  // These details are reset only after the sync hooks have run. An LDBPaths built from here on
  // reads multiple-Mac backup as off and would key paths without the machine folder.
  database_.setLDBDetail(account, false, QStringLiteral("IsScheduleBackupRun"));
  database_.setLDBDetail(account, false, ldb::kLDBDetailMultiplePCEnabledKey);
  database_.setLDBDetail(account, QVariant(), ldb::kLDBDetailMultiplePCNameKey);
  database_.setLDBDetail(account, QVariant(), QStringLiteral("ISAutosyncEnabled"));

  const QString detailsPath = database_.pathOf()(daemonfile::LDBDetailsFilePath, account);
  const bool detailsExist = database_.detailsExist(account);
  const QVariantMap details = detailsExist ? settings::readSharedDictionary(detailsPath) : QVariantMap();
  // Quitting skips only the listing; the shorter steps after it still run, so the pass ends in
  // order.
  if (listingDue(detailsExist, QFileInfo::exists(master), details, platform::Clock::now()) && !quitting_)
    performListingUsingCGIScript(account);

  if (QFileInfo::exists(master)) database_.mergePerRunFiles(account);
  if (hooks_.systemInfoUpdate) hooks_.systemInfoUpdate(account);
  // The account leaves the queue only near the end, so a pass killed halfway is taken up again
  // later. A failed listing does not keep it queued.
  database_.removeUser(account);
  if (!database_.ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool()) database_.updateLDBForSize(account);
  database_.setLDBDetail(account, QVariant(), QStringLiteral("BKPTimestamp"));
  trace(QStringLiteral("Exit of updateDatabase : %1").arg(account));
  // Cleared before the signal, so a directly connected slot can already start the next pass.
  inProgress_ = false;
  Q_EMIT passFinished(account);
}

void LDBUpkeep::keepDamagedMasterAside(const QString& account, const QString& master) {
  if (master.isEmpty() || !QFileInfo::exists(master)) return;
  const QString damage = masterDamage(master);
  if (damage.isEmpty()) return;
  QString keptAs, error;
  // `keptAs` receives the name really used, which may differ from the wanted one when an older
  // copy exists. The side files below take their names from it, because SQLite finds a journal by
  // the database's name plus a suffix. If the move fails, the master and its journals stay where
  // they are.
  if (!platform::keepFileAsideWithoutReplacing(master, master + QStringLiteral(".corrupt"), &keptAs, &error)) {
    trace(QStringLiteral("The local database %1 is damaged (%2) and cannot be kept aside: %3")
              .arg(master, damage, error));
    return;
  }
  // A journal beside it belongs to the damaged file: left in place, it would be applied to the
  // database the listing makes.
  for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
    if (QFileInfo::exists(master + suffix)) QFile::rename(master + suffix, keptAs + suffix);
  // With no database the listing is due: the pass below rebuilds it from the service's listing,
  // as the weekly re-listing does, and then merges the runs waiting.
  trace(QStringLiteral("The local database of %1 is damaged (%2): kept as %3; it is rebuilt from the service's listing")
            .arg(account, damage, keptAs));
}

// ---- server listing ----

LDBUpkeep::Server LDBUpkeep::serverOf(const QString& account) const {
  Server server;
  server.account = account;
  server.password = decryptedString(database_.ldbDetailForKey(account, ldb::kLDBDetailPasswordKey).toString());
  server.host =
      servernames::listingHost(database_.ldbDetailForKey(account, ldb::kLDBDetailServerAddressKey).toString());
  server.webdav = database_.ldbDetailForKey(account, ldb::kLDBDetailWebDAVServerKey).toString();
  server.ip = database_.ldbDetailForKey(account, ldb::kLDBDetailServerIP).toString();
  server.w2 = hooks_.isW2Account && hooks_.isW2Account(account);
  return server;
}

// Sleeps in steps of one second, so quitting is noticed within about a second even in a
// five-minute wait. False means the daemon is quitting, and callers must give up instead of
// sending another request.
bool LDBUpkeep::waitSeconds(int seconds) {
  for (int i = 0; i < seconds && !quitting_; ++i) platform::Clock::sleepMicroseconds(1000000);
  return !quitting_;
}

// "delete_mac%LONG%_1206.cgi" becomes "delete_mac_long_1206.cgi", or "delete_mac_1206.cgi" for a
// w2 account. In the first case the final remove finds nothing left to do.
QString LDBUpkeep::script(const QString& name, const Server& server) const {
  QString file = name;
  if (!server.w2) file.replace(QStringLiteral("%LONG%"), QStringLiteral("_long"));
  file.remove(QStringLiteral("%LONG%"));
  return file;
}

// Called before a listing is requested, so that a file from an earlier one is not mistaken for the
// new one, and again once the download is done. The reply is ignored: a failed deletion does not
// stop the listing.
void LDBUpkeep::deleteListingFilesFromServer(const Server& server) {
  if (!hooks_.script) return;
  // The four values go into one arg() call, which replaces the markers in a single pass. With
  // chained calls a "%20" in an encoded password could be taken for a marker.
  hooks_.script(QStringLiteral("https://%1/cgi-bin/%2?user=%3&password=%4&path1=filelist_final.ldb&path2=filelist.ldb")
                    .arg(server.webdav, script(QStringLiteral("delete_mac%LONG%_1206.cgi"), server),
                         encoded(server.account), encoded(server.password)),
                kScriptTimeoutSeconds);
}

bool LDBUpkeep::sendListingRequest(const Server& server) {
  const QString url = QStringLiteral("https://%1/cgi-bin/%2?user=%3&passwd=%4")
                          .arg(server.host, script(QStringLiteral("localdb_list_files_server%LONG%.cgi"), server),
                               encoded(server.account), encoded(server.password));
  for (int attempt = 0; hooks_.script && !quitting_; ++attempt) {
    // A fresh reply for every request: an earlier reply never decides this one.
    const QByteArray reply = hooks_.script(url, kListingTimeoutSeconds);
    // Only a null reply counts as a failed request and is retried. Any other reply is final, even
    // an empty one, which counts as accepted because it lacks "Invalid".
    if (!reply.isNull()) return !QString::fromUtf8(reply).trimmed().contains(QStringLiteral("Invalid"));
    if (attempt >= kListingRetries) break;
    trace(QStringLiteral("Listing Retrying : %1").arg(attempt + 1));
    if (!waitSeconds(kRetryWaitSeconds)) return false;
  }
  return false;
}

bool LDBUpkeep::readinessSaysYes(const Server& server, int num) {
  if (!hooks_.script) return false;
  return readinessReplySaysYes(hooks_.script(QStringLiteral("https://%1/cgi-bin/ldb_file_present.cgi?user=%2&num=%3")
                                                 .arg(server.host, encoded(server.account))
                                                 .arg(num),
                                             kScriptTimeoutSeconds));
}

bool LDBUpkeep::checkForListingInitiation(const Server& server) {
  for (int pass = 0; pass < kReadinessPasses && !quitting_; ++pass) {
    // The second question is asked only when the first is not answered with yes. Three rounds with
    // a wait after each give the server about 15 minutes to show that it has started.
    if (readinessSaysYes(server, 1) || readinessSaysYes(server, 2)) return true;
    if (!waitSeconds(kReadinessWaitSeconds)) return false;
  }
  return false;
}

bool LDBUpkeep::downloadLDFUsingRSync(const Server& server) {
  const PathOf& pathOf = database_.pathOf();
  const QString account = server.account;
  const QString source = pathOf(daemonfile::LDBSource, account);
  const QString destination = pathOf(daemonfile::LDBDestination, account);
  const QString errors = pathOf(daemonfile::LDBError, account);
  // Owner-only like everything the programs keep; the error file is made here (empty) so that
  // the tool, which truncates it, keeps its mode.
  if (!platform::makeDirectories(pathOf(daemonfile::LDBFolder, account)) || !platform::makeDirectories(destination) ||
      !platform::writeFileAtomically(source, QByteArrayLiteral("filelist_final.ldb")) ||
      !platform::writeFileAtomically(errors, QByteArray(), platform::Durability::Unsynced))
    return false;
  // The file to fetch is named in the list passed by --files-from, not on the command line. The
  // password is handed to runTool separately and must stay out of these arguments.
  const QStringList arguments{QStringLiteral("--compress"),
                              QStringLiteral("-v"),
                              QStringLiteral("-t"),
                              QStringLiteral("--timeout=200"),
                              QStringLiteral("--port=%1").arg(localizedString(QStringLiteral("NonSSLPort"))),
                              QStringLiteral("--errlog-from=%1").arg(errors),
                              QStringLiteral("--progress"),
                              QStringLiteral("--block-size=30720"),
                              QStringLiteral("--files-from=%1").arg(source),
                              QStringLiteral("--chk-cancel=%1").arg(pathOf(daemonfile::LDBRSyncCancelPath, account)),
                              QStringLiteral("%1@%2::derivud/").arg(account, server.ip),
                              destination};
  for (int attempt = 0; attempt < kDownloadTries && hooks_.runTool && !quitting_; ++attempt) {
    QString output;
    if (hooks_.runTool(arguments, server.password, &output) == 0) {
      // The tool gives the file the mode it has on the service; here it is owner-only like
      // everything else the programs keep.
      QFile::setPermissions(QDir(destination).filePath(QStringLiteral("filelist_final.ldb")),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      return true;
    }
    // There is no wait after the last try, so four tries include three waits, nine minutes in all.
    if (attempt + 1 < kDownloadTries && !waitSeconds(kRetryWaitSeconds)) return false;
  }
  return false;
}

// Runs after successful and failed listings alike; a file that was never made is simply not
// removed. The folders stay for the next listing.
void LDBUpkeep::cleanupLDBFiles(const QString& account) {
  const PathOf& pathOf = database_.pathOf();
  QFile::remove(pathOf(daemonfile::LDBSource, account));
  QFile::remove(QDir(pathOf(daemonfile::LDBDestination, account)).filePath(QStringLiteral("filelist_final.ldb")));
  QFile::remove(pathOf(daemonfile::LDBError, account));
}

// Builds a fresh listing database in its own folder and swaps it in only at the end. `built` turns
// true only after a complete source was read, so the failures on the way fall through to the same
// cleanup and leave the user's database alone.
void LDBUpkeep::performListingUsingCGIScript(const QString& account) {
  trace(QStringLiteral("Start of performListingUsingCGIScript : %1").arg(account));
  const PathOf& pathOf = database_.pathOf();
  const QString listingFolder = pathOf(daemonfile::LDBListingFolder, account);
  const QString ldbFolder = pathOf(daemonfile::LDBFolder, account);
  LDBListingBuilder builder(listingFolder, account, trace_);
  // Comes before any server work: without a listing database to fill, no listing is requested.
  if (!builder.create()) return;
  const Server server = serverOf(account);
  bool built = false;
  if (database_.ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool()) {
    const QVariantMap machines =
        settings::readSharedDictionary(pathOf(daemonfile::MultiplePCStateFilePath, account)).value(account).toMap();
    // With the folder "Mac1" enabled the tool lists "/Mac1", otherwise the whole account from "/".
    const QString root = machines.value(QStringLiteral("EnableMultipleMacBackupKey")).toInt() > 0
                             ? QLatin1Char('/') + machines.value(QStringLiteral("MultipleMacFolderName")).toString()
                             : QStringLiteral("/");
    const std::optional<QString> listing = hooks_.tavListing ? hooks_.tavListing(account, root) : std::nullopt;
    if (listing) builder.syncSearchTheTAVFile(*listing);
    // Quitting while the text was read in counts as not built, so the result is not merged.
    built = listing && !quitting_;
  } else {
    deleteListingFilesFromServer(server);
    if (sendListingRequest(server) && checkForListingInitiation(server)) {
      bool ready = false;
      for (int poll = 0; poll < kReadyPolls && !quitting_; ++poll) {
        // The initiation check also accepts a yes to number 1; the download must wait for a yes to
        // number 2.
        if ((ready = readinessSaysYes(server, 2))) break;
        if (!waitSeconds(kReadinessWaitSeconds)) break;
      }
      if (ready && downloadLDFUsingRSync(server)) {
        deleteListingFilesFromServer(server);
        const QString file =
            QDir(pathOf(daemonfile::LDBDestination, account)).filePath(QStringLiteral("filelist_final.ldb"));
        built = builder.parseAndCreateLDBFile(file) == LDBListingBuilder::ParseResult::Parsed;
        if (built) deleteListingFilesFromLDB(ldbFolder, account);
      } else if (ready) {
        trace(QStringLiteral("The listing of %1 could not be downloaded; its database is kept").arg(account));
      }
    }
  }
  // The flag and the date are written only after the merge has succeeded. A failure leaves both as
  // they were, so a later pass judges the listing by the old values, and the half-made listing
  // folder is removed.
  if (built && mergeFinalLDBtoLocalLDB(listingFolder, ldbFolder, account)) {
    database_.setLDBDetail(account, true, ldb::kRecalculateListingDoneKey);
    database_.setLDBDetail(account, platform::Clock::now().toString(kLoginDateFormat), ldb::kLDBDetailLoginDateKey);
  } else if (QFileInfo::exists(listingFolder)) {
    QDir(listingFolder).removeRecursively();
  }
  cleanupLDBFiles(account);
  trace(QStringLiteral("Exit of performListingUsingCGIScript : %1").arg(account));
}

}  // namespace daemonldb
