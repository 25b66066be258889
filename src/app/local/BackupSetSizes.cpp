/*
 * Keeps a byte size for each entry of the backup set and turns the table held by LocalSetModel
 * into a total, size cells and a quota level. writeSizeHandOff stores the entries in the size file
 * and then writes the flag; pollBackupSetChange later reads back the folder sizes found there and
 * merges them into the table. Exclusion changes reload the rules first, because the later steps
 * consult them. Dropped items take another path: worker threads measure them and queue their
 * results back to this object, and stopDraggedSizing must join those threads before the object
 * goes.
 */
#include "app/local/BackupSetSizes.h"

#include "app/account/LinkFormat.h"
#include "app/local/LocalSetModel.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/FilePath.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"
#include "platform/ClockTimer.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace fn = platform::filenames;
namespace pk = settings::prefkeys;

namespace {

constexpr int kFolderSizeColumns = 6;

session::Session* controller() { return session::current(); }

// The attribute size of what is at the path, links not followed; 0 when there is none.
quint64 attributeSize(const QString& path) {
  struct stat st {};
  if (::lstat(fn::nativePath(path).constData(), &st) != 0) return 0;
  return quint64(st.st_size);
}

// The comparison is on the exact path, so a folder inside a mounted volume does not match and is
// measured by walking.
bool isRootOrVolume(const QString& path) {
  return path == QLatin1String("/") || platform::volumes::mountedVolumePaths().contains(path);
}

// Every item below `folder`, folders included, depth first; `visit` answers false to stop.
template <typename Visit>
bool walk(const QString& folder, Visit& visit) {
  // A folder that cannot be listed counts as empty and the walk goes on; only a false from `visit`
  // ends it, and that false is passed up through every level of the recursion.
  const std::optional<QStringList> names = fn::entries(folder);
  if (!names) return true;
  for (const QString& name : *names) {
    const QString path = filepath::child(folder, name);
    struct stat st {};
    if (::lstat(fn::nativePath(path).constData(), &st) != 0) continue;
    if (!visit(path, st)) return false;
    // The status comes from lstat, so a symbolic link to a folder is not a directory here. The
    // walk therefore does not descend through links and cannot circle back on itself.
    if (S_ISDIR(st.st_mode) && !walk(path, visit)) return false;
  }
  return true;
}

// The exclusion list's chosen paths added up: a file by its size, a folder by every item below it.
quint64 chosenPathsTotal(const QVariantMap& list) {
  quint64 total = 0;
  for (auto it = list.cbegin(); it != list.cend(); ++it) {
    // The map holds path -> chosen. An entry set to false stays in the map after an item is
    // included again, so being present is not enough to count.
    if (!it.value().toBool()) continue;
    const fn::Status st = fn::status(it.key());
    if (!st.exists) continue;
    if (!st.isFolder) {
      total += quint64(st.size);
      continue;
    }
    auto add = [&total](const QString&, const struct stat& s) {
      total += quint64(s.st_size);
      return true;
    };
    walk(it.key(), add);
  }
  return total;
}

}  // namespace

// Only totalShown is tested before it is called. The other three functions of `side` are called
// directly, and an empty std::function throws, so the caller has to supply them.
BackupSetSizes::BackupSetSizes(LocalSetModel& set, Side side) : set_(set), side_(std::move(side)) {}

BackupSetSizes::~BackupSetSizes() { stopDraggedSizing(); }

// Both are held as QPointer, so a widget deleted elsewhere reads as null and
// updateTotalBackupsetSizeUI passes over it.
void BackupSetSizes::setDisplay(QLabel* totalText, QProgressBar* totalLevel) {
  totalText_ = totalText;
  totalLevel_ = totalLevel;
}

QString BackupSetSizes::accountName() const {
  session::Session* c = controller();
  if (!c) return {};
  return ::isVudizuvApplication() ? c->account().currentVudizuvUserName() : c->account().currentTransferLogin();
}

// Empty without a session. writeSizeFile and writeFlag test for that and then write nothing.
QString BackupSetSizes::sizeFilePath() const {
  session::Session* c = controller();
  return c ? c->pathForApplicationFile(appfile::BackupsetSizePath) : QString();
}

QString BackupSetSizes::flagFilePath() const {
  session::Session* c = controller();
  return c ? c->pathForApplicationFile(appfile::BackupsetSizeFlagPath) : QString();
}

bool BackupSetSizes::isRestore() const {
  session::Session* c = controller();
  return c && c->services().runs && c->services().runs->runFlags().isRestore;
}

// ---- Exclusions -------------------------------------------------------------------------------

void BackupSetSizes::reloadExclusions() {
  session::Session* c = controller();
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.synchronize();
  account_ = pk::accountDictionary(defaults, c ? c->account().currentVudizuvUserName() : QString());
  const QVariant hidden = defaults.value(pk::kEnableExcludeHiddenFiles);
  rules_ = run::ExclusionRules(account_, hidden.isValid() ? hidden.toBool() : true);
}

void BackupSetSizes::preferenceChangedNotification() {
  // The rules come first: the outline, the table cells and the total that follow are all worked
  // out after the new rules are in place.
  reloadExclusions();
  side_.reloadLocalExclusions();
  side_.reloadTable();
  calculateFolderSizeForAllFoldersInBackupSet();
}

void BackupSetSizes::setUserExclusion(const QString& path, bool excluded) {
  session::Session* c = controller();
  const QString account = c ? c->account().currentVudizuvUserName() : QString();
  if (!account.isEmpty()) {
    pk::updateUserDefaults(platform::UserDefaults::standard(), [&](platform::UserDefaults& d) {
      // toMap() gives a copy, so the changed inner map has to go back into the account's
      // dictionary, and the dictionary back into the defaults. Leaving out either step would lose
      // the change.
      QVariantMap dictionary = pk::accountDictionary(d, account);
      QVariantMap user = dictionary.value(pk::kUserExclusion).toMap();
      user.insert(path, excluded);
      dictionary.insert(pk::kUserExclusion, user);
      d.setValue(account, dictionary);
    });
  }
  reloadExclusions();
  side_.reloadLocalExclusions();
  // Only an entry of the set itself gets the 0. An excluded item deeper inside a folder of the set
  // has no row in the size table to change.
  if (excluded && set_.entries().contains(path))
    set_.changeSizes([&](QHash<QString, QVariant>& sizes) { sizes.insert(path, QVariant::fromValue(quint64(0))); });
  side_.reloadTable();
  calculateTotalBackupSize();
}

quint64 BackupSetSizes::totalSizeOfDefaultExclusion(const QVariantMap& accountDictionary) {
  return chosenPathsTotal(accountDictionary.value(pk::kDefaultExclusion).toMap());
}

quint64 BackupSetSizes::totalSizeOfUserExclusion(const QVariantMap& accountDictionary) {
  return chosenPathsTotal(accountDictionary.value(pk::kUserExclusion).toMap());
}

// ---- The hand-off -----------------------------------------------------------------------------

void BackupSetSizes::saveBackupSetForSizeCalculation() { writeSizeHandOff(false); }

void BackupSetSizes::saveBackupSetForSizeCalculationDuringBackup() { writeSizeHandOff(true); }

void BackupSetSizes::writeSizeHandOff(bool duringBackup) {
  const QString path = sizeFilePath();
  // During a backup nothing is read, so each folder's lookup falls back to "--". Otherwise a
  // folder keeps its text from the last file: with "/Docs" -> "2048" stored, "/Docs" is written as
  // "2048" again, while a newly added "/New" is written as "--".
  const QVariantMap old = duringBackup ? QVariantMap() : platform::plist::readDictionary(path);
  QVariantMap sizes;
  totalBackupSize_ = 0;
  // Works on a copy of the entries, and builds a fresh map, so entries that have left the set also
  // drop out of the size file.
  for (const QString& entry : set_.entriesCopy()) {
    if (fn::isFolder(entry)) {
      sizes.insert(entry, old.value(entry, kUnknownSize).toString());
      // A folder measured before keeps its size in the total until the daemon measures it
      // again: a Backup Now asks for every folder anew, and neither the total shown nor the
      // total the run counts against may fall back to the loose files alone meanwhile.
      if (!shouldExclude(entry)) totalBackupSize_ += knownSize(entry);
      continue;
    }
    const quint64 size = attributeSize(entry);
    sizes.insert(entry, QString::number(size));
    totalBackupSize_ += size;
  }
  // When a backup starts and nothing is known yet, the total is 0 and the display is left as it
  // was instead of being blanked. Outside a backup a 0 is shown, as the set may really be empty.
  if (!duringBackup || totalBackupSize_ != 0) {
    updateTotalBackupsetSizeUI();
    side_.reloadTable();
  }
  writeSizeFile(sizes, 1);
}

void BackupSetSizes::writeSizeFile(const QVariantMap& sizes, int attempt) {
  // Only a first attempt starts a new generation; retries carry the number they began with. If a
  // retry of generation 4 is waiting when the set changes, the new write makes it 5, and the old
  // retry finds 4 != 5 and gives up, so it cannot overwrite the newer set.
  if (attempt == 1) ++writeGeneration_;
  const quint64 generation = writeGeneration_;
  const QString path = sizeFilePath();
  if (path.isEmpty()) return;
  QString error;
  // Attempts 1 and 2 schedule another try on failure and return before the flag is touched;
  // attempt 3 is the last.
  if (!platform::plist::writeFile(path, sizes, &error) && attempt < kSizeFileAttempts) {
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(
        QStringLiteral("Size file %1 not written (%2)").arg(path, error), false);
    // The next attempt waits on the clock's timer; a newer set's write replaces it.
    platform::ClockTimer::singleShot(kSizeFileRetryMs, this, [this, sizes, attempt, generation] {
      if (generation == writeGeneration_) writeSizeFile(sizes, attempt + 1);
    });
    return;
  }
  // The flag follows the size file, so that a reader woken by the flag finds the new set and not
  // the previous one.
  writeFlag(accountName());
}

void BackupSetSizes::writeFlag(const QString& text) {
  const QString path = flagFilePath();
  if (!path.isEmpty()) platform::writeFileAtomically(path, text.toUtf8());
}

void BackupSetSizes::pollBackupSetChange() {
  const QVariant stored = platform::plist::readFile(sizeFilePath());
  // The type is tested before totalBackupSize_ is reset, so a missing or unreadable file leaves
  // the total, the table and the display as they are.
  if (stored.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap sizes = stored.toMap();
  const QStringList entries = set_.entriesCopy();
  totalBackupSize_ = 0;
  QHash<QString, QVariant> found;
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
    const QString value = it.value().toString();
    // The file can be older than the set or the rules. Entries removed or excluded since it was
    // written are left out of the total, and their rows in the table are not touched.
    if (!entries.contains(it.key()) || shouldExclude(it.key())) continue;
    // Not measured again yet: the size measured before still counts (the table keeps it too).
    if (value == kUnknownSize) {
      totalBackupSize_ += knownSize(it.key());
      continue;
    }
    const quint64 size = value.toULongLong();
    totalBackupSize_ += size;
    found.insert(it.key(), QVariant::fromValue(size));
  }
  // The sizes are gathered first and stored in a single change. Inserting them one by one, without
  // clearing the table, keeps the earlier size of folders still marked "--".
  set_.changeSizes([&](QHash<QString, QVariant>& table) {
    for (auto it = found.cbegin(); it != found.cend(); ++it) table.insert(it.key(), it.value());
  });
  updateTotalBackupsetSizeUI();
  side_.reloadTable();
}

// The being-sized mark is itself a large number, 9999999999999, so it is turned into 0 here; added
// as it stands, it would swamp the total.
quint64 BackupSetSizes::knownSize(const QString& path) const {
  const auto it = set_.sizes().constFind(path);
  if (it == set_.sizes().constEnd()) return 0;
  const quint64 size = KVUtility::formattedFileSize(*it);
  return size == kSizeCalculation ? 0 : size;
}

// An empty flag instead of an account name; the size file itself stays as it is.
void BackupSetSizes::resetSizeCalculationSettings() { writeFlag(QString()); }

// ---- Totals -----------------------------------------------------------------------------------

void BackupSetSizes::calculateTotalBackupSize() {
  totalBackupSize_ = 0;
  const QHash<QString, QVariant>& table = set_.sizes();
  // Every entry of the set counts, however many sizes are known yet.
  for (const QString& path : set_.entries()) {
    if (set_.isChanging()) break;
    const auto it = table.constFind(path);
    // An entry without a size adds nothing, and neither does one that still carries the
    // being-sized mark.
    if (it == table.constEnd()) continue;
    const quint64 size = KVUtility::formattedFileSize(*it);
    if (size != kSizeCalculation) totalBackupSize_ += size;
  }
  // In restore mode totalBackupSize_ is still recomputed, but totalSize_, the widgets and the
  // totalShown callback keep their last values, because only updateTotalBackupsetSizeUI changes
  // them.
  if (!isRestore()) updateTotalBackupsetSizeUI();
}

double BackupSetSizes::quotaBytes() const {
  session::Session* c = controller();
  if (!c) return 0;
  const QVariantMap quota =
      settings::QuotaDetails::getQuotaDetails(c->pathForApplicationFile(appfile::UserDetailsPath));
  // The stored quota is scaled by 1024 * 1024 to bytes: a value of 10240 becomes 10737418240. A
  // missing value converts to 0, which the caller treats as no quota.
  return quota.value(settings::QuotaDetails::kTotalKey).toDouble() * 1024.0 * 1024.0;
}

void BackupSetSizes::updateTotalBackupsetSizeUI() {
  // Set before the callback runs, so code reached through totalShown that asks for totalSize()
  // already gets the new value.
  totalSize_ = totalBackupSize_;
  if (side_.totalShown) side_.totalShown(totalSize_);
  const double quota = quotaBytes();
  // With a quota of 10737418240 bytes, a total of 5368709120 gives 50. Anything over the quota is
  // cut to exactly 100.0, which is why the equality test for the white text below works. The level
  // drops the fraction, so 99.9 shows as 99 with black text.
  const double percent = quota > 0 ? std::min(100.0, double(totalBackupSize_) / quota * 100.0) : 0.0;
  if (totalLevel_) totalLevel_->setValue(int(percent));
  if (totalText_) {
    QPalette palette = totalText_->palette();
    palette.setColor(QPalette::WindowText, percent == 100.0 ? Qt::white : Qt::black);
    totalText_->setPalette(palette);
    totalText_->setText(totalBackupSize_ == 0
                            ? QString()
                            : KVUtility::formattedFileSizeAsString(QVariant::fromValue(totalBackupSize_)));
  }
}

void BackupSetSizes::calculateFolderSizeForAllFoldersInBackupSet() {
  // Sizes and ticks are forgotten before the total is added up, so that an emptied set leaves
  // nothing behind to count.
  if (set_.entries().isEmpty()) side_.forgetSizesAndTicks();
  calculateTotalBackupSize();
}

// ---- Cells and commands -----------------------------------------------------------------------

QString BackupSetSizes::sizeText(int row) const {
  const QStringList& paths = set_.entries();
  // Tested before the size lookup, so a row the user excluded reads as zero even when its folder
  // was never measured or no longer exists. A row out of range falls through to "--".
  if (row >= 0 && row < paths.size() && rules_.shouldExcludeUserFile(paths[row]))
    return KVUtility::formattedFileSizeAsString(QVariant::fromValue(quint64(0)));
  if (row < 0 || row >= paths.size()) return kUnknownSize;
  const QString& path = paths[row];
  const auto it = set_.sizes().constFind(path);
  if (it == set_.sizes().constEnd() || !fn::exists(path)) return kUnknownSize;
  const quint64 size = KVUtility::formattedFileSize(*it);
  if (size == kSizeCalculation) return kUnknownSize;
  return KVUtility::formattedFileSizeAsString(QVariant::fromValue(size));
}

// The whole English sentence, double spaces included, is what localizedString receives, so a
// change to the spacing changes the text being looked up.
QString BackupSetSizes::folderSizeMessage(const QString& path, const QString& sizeText, bool fromBackupSetTable) const {
  const bool excluded = rules_.shouldExcludeUserFile(path);
  QString format;
  if (fromBackupSetTable)
    format = excluded ? QStringLiteral("Size of folder (%@)  is %@. \nThis folder is excluded from the Backup set.")
                      : QStringLiteral("Size of folder (%@)  is %@ ");
  else
    format = excluded ? QStringLiteral("Size of folder (%@) is %@. \nThis folder is excluded from the Backup set.")
                      : QStringLiteral("Size of folder (%@) is %@.");
  // The path goes in without its "%" signs, as values only: no text of the user is a format.
  QString shown = path;
  // A folder "/a/50%@x" is shown as "/a/50@x"; left in, its "%@" could be mistaken for a
  // placeholder.
  shown.remove(QLatin1Char('%'));
  return linkformat::format(localizedString(format), {shown, sizeText});
}

void BackupSetSizes::showFolderSize(const QString& path, bool fromBackupSetTable) {
  if (path.isEmpty() || !fn::exists(path)) return;
  // The root and mounted volumes are answered from the volume's used space, which avoids going
  // through every file on them.
  const quint64 size =
      isRootOrVolume(path) ? platform::volumes::usedSpace(path) : KVUtility::fastFolderSizeAtFSRef(path);
  platform::AlertRequest alert;
  alert.title = localizedString(QStringLiteral("ApplicationName"));
  alert.text =
      folderSizeMessage(path, KVUtility::formattedFileSizeAsString(QVariant::fromValue(size)), fromBackupSetTable);
  alert.buttons = {localizedString(QStringLiteral("OK"))};
  platform::runAlert(alert);
}

// The results go out through `size` and `fileCount`. On failure only `size` is set, to a negative
// marker, and `fileCount` keeps what the caller put in it.
void BackupSetSizes::getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder) {
  session::Session* c = controller();
  if (!c) {
    size = QStringLiteral("-1");
    return;
  }
  const SessionAccount& account = c->account();
  // The key copy goes whatever the outcome.
  struct KeyFile {
    QString path;
    ~KeyFile() {
      if (!path.isEmpty()) QFile::remove(path);
    }
  } key{c->pvtKeySessionFileForUser()};
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("--get-size"), QStringLiteral("--timeout=900")};
  const QString proxy =
      ProxyController::initWithProxyDetailsFilePath(c->pathForApplicationFile(appfile::ProxySetting)).proxyArgument();
  if (!proxy.isEmpty()) arguments << proxy;
  arguments << QStringLiteral("--xml-output") << localserver::portNumber();
  // The key option is passed only for an account that is not on the default key, and only when a
  // key file was obtained.
  if (!c->services().loginWindow->isDefaultKeySet() && !key.path.isEmpty())
    arguments << transfertool::privateKeyOption(key.path);
  // The folder is appended with no separator: "/Docs" gives user@server::derivud/Docs.
  arguments << account.currentTransferLogin() + QLatin1Char('@') + account.currentDerivudServer() +
                   QStringLiteral("::derivud") + folder;
  VPCommandExecuter executer;
  executer.setCommandString(account.executerPath());
  executer.setCommandArguments(arguments);
  executer.setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
  QString error;
  const QString output = executer.execute(&error, nullptr);
  const bool failed = executer.didCrash() || executer.terminationStatus() != 0;
  // Text in the error output counts as a failure even when the tool ends with status 0.
  if (!error.trimmed().isEmpty() || failed) {
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(
        QStringLiteral("Unable to fetch folder size. Reason: %1").arg(error), true);
    size = error.contains(QLatin1String("account is under maintenance")) ? QStringLiteral("-2") : QStringLiteral("-1");
    return;
  }
  // Lines that do not parse or carry no folder size are skipped, and a later record replaces an
  // earlier one. If no line fits, `size` is left as the caller passed it.
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    FolderSizeData record;
    if (KVSYNCParser::parseLineStr(line, record, kFolderSizeColumns) != 0) continue;
    if (record.folderSize().isEmpty()) continue;
    size = record.folderSize();
    if (!record.totalFilesCount().isEmpty()) fileCount = record.totalFilesCount();
  }
}

// ---- Dropped items ----------------------------------------------------------------------------

namespace {

// Without a session or its run service there are no run flags to object, so sizing is allowed.
bool dropsMayBeSized() {
  session::Session* c = controller();
  if (!c || !c->services().runs) return true;
  const session::RunFlags& flags = c->services().runs->runFlags();
  return !flags.isBackupCancel && !flags.maintenanceError;
}

}  // namespace

void BackupSetSizes::spawnSizeCalculatorThreadForDraggedFolder(const QString& path) {
  if (!dropsMayBeSized()) return;
  const auto known = set_.sizes().constFind(path);
  // An item already measured is not walked again; only the sum is refreshed, since the dragged
  // paths may have changed.
  if (known != set_.sizes().constEnd() && KVUtility::formattedFileSize(*known) != kSizeCalculation) {
    calculateTotalBackupSizeOfDraggedFiles();
    return;
  }
  // The mark goes in before the thread starts, so until the result arrives the totals leave this
  // item out instead of counting a wrong size.
  set_.changeSizes([&](QHash<QString, QVariant>& sizes) { sizes.insert(path, QVariant::fromValue(kSizeCalculation)); });
  // An earlier stopDraggedSizing leaves the flag set; without this reset the new walk would end at
  // its first item.
  stopDrops_ = false;
  // The rules are a value: the thread takes its own copy, and the walk reads nothing else of the
  // main thread's. The result goes back as a queued call, never waited for.
  dropThreads_.emplace_back([this, path, rules = rules_, account = account_] {
    const quint64 size = calculateSizeOfDraggedFile(path, rules, account, stopDrops_);
    if (stopDrops_) return;
    QMetaObject::invokeMethod(
        this,
        [this, path, size] {
          // Checked again on the main thread, because a stop or a change of the dragged paths can
          // come between queuing the result and its arrival.
          if (stopDrops_ || !set_.draggedPaths().contains(path)) return;
          set_.changeSizes([&](QHash<QString, QVariant>& sizes) { sizes.insert(path, QVariant::fromValue(size)); });
          calculateTotalBackupSizeOfDraggedFiles();
        },
        Qt::QueuedConnection);
  });
}

// The flag is set before joining so that a folder walk ends at its next item; the caller waits
// until then. Workers only queue their results, so they cannot be waiting for this thread in turn.
// Finished threads also stay in the vector until they are joined here, as destroying a joinable
// std::thread ends the program.
void BackupSetSizes::stopDraggedSizing() {
  stopDrops_ = true;
  for (std::thread& t : dropThreads_)
    if (t.joinable()) t.join();
  dropThreads_.clear();
}

void BackupSetSizes::calculateTotalBackupSizeOfDraggedFiles() {
  if (!dropsMayBeSized()) return;
  quint64 total = 0;
  const QHash<QString, QVariant>& table = set_.sizes();
  for (const QString& path : set_.draggedPaths()) {
    const auto it = table.constFind(path);
    if (it == table.constEnd()) continue;
    const quint64 size = KVUtility::formattedFileSize(*it);
    if (size != kSizeCalculation) total += size;
  }
  // Assigned only once the sum is complete, so the getter does not return a partial total.
  totalBackupSizeOfDraggedFiles_ = total;
}

quint64 BackupSetSizes::calculateSizeOfDraggedFile(const QString& path, const run::ExclusionRules& rules,
                                                   const QVariantMap& accountDictionary,
                                                   const std::atomic<bool>& cancelled) {
  if (isRootOrVolume(path)) {
    const quint64 used = platform::volumes::usedSpace(path);
    if (path != QLatin1String("/")) return used;
    const quint64 excluded =
        totalSizeOfDefaultExclusion(accountDictionary) + totalSizeOfUserExclusion(accountDictionary);
    // The subtraction is unsigned, so it is guarded: with 100 used and 130 excluded the result is
    // 0 and not a huge wrapped number.
    return used > excluded ? used - excluded : 0;
  }
  const fn::Status st = fn::status(path);
  // A single file is returned without consulting the rules; a path that no longer exists gives 0.
  if (!st.isFolder) return st.exists ? quint64(st.size) : 0;
  quint64 total = 0;
  auto add = [&](const QString& item, const struct stat& s) {
    if (cancelled) return false;
    // An excluded folder is not counted, but the walk still enters it and each item inside is
    // tested by its own path. Returning false here would end the entire walk, not just skip that
    // folder.
    if (!rules.shouldExcludeUserFile(item) && !rules.shouldExcludeHiddenFile(item)) total += quint64(s.st_size);
    return true;
  };
  walk(path, add);
  return total;
}
