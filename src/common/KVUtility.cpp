/*
 * Answers questions about paths, adds up file and folder sizes, turns byte counts into text, and
 * holds smaller helpers for exclusions, remote listings, e-mail texts and the system. Folder sizes
 * come by two routes: getFolderSize runs at full speed and counts non-folder entries, while
 * calculateSizeOfFile walks with pauses, counts folders too and can apply an account's exclusions.
 * Both turn to the volume's used space for "/" and mount points. The remote-listing methods share
 * two process-wide checklists, which have to be filled before a lookup finds anything. Users,
 * processes, windows and volumes are passed on to the platform layer.
 */
#include "common/KVUtility.h"

#include "common/text/CollectionExtensions.h"
#include "common/text/StringExtensions.h"
#include "common/text/Wildcard.h"
#include "platform/FileNames.h"
#include "platform/FrontWindow.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These texts are lookup keys in the account dictionaries: with a changed spelling the lookup
// finds nothing and the exclusions silently stop applying.
const QString kDefaultExclusion = QStringLiteral("Default Exclusion");
const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kExcludeHiddenFiles = QStringLiteral("enableExcludeHiddenFilesKey");
const QString kTimeMachineFolder = QStringLiteral("Backups.backupdb");
const QString kFilePath = QStringLiteral("filePath");

// Qt's ordinary file-name encoding, used for the system calls here; isFileExistsForAutoSync goes
// through the name codec instead.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Describes a link itself, where statPath describes what the link points to. A dangling link
// therefore passes here and fails there.
bool lstatPath(const QString& path, struct stat* st) { return ::lstat(native(path).constData(), st) == 0; }

bool statPath(const QString& path, struct stat* st) { return ::stat(native(path).constData(), st) == 0; }

// The root already ends in "/", so "/" and "x" give "/x" and not "//x".
QString joined(const QString& folder, const QString& name) {
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

// ---- Folder walks ---------------------------------------------------------------------------

// Sums the sizes of the non-folder entries below the open folder `fd` (which it closes).
quint64 sumFolder(int fd) {
  // On success the stream owns `fd`, and closing the stream closes it; on failure `fd` is still
  // ours and has to be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  quint64 total = 0;
  const int dfd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    bool folder = entry->d_type == DT_DIR;
    struct stat st {};
    bool statted = false;
    // Some file systems do not report entry types, so the type then comes from fstatat. `statted`
    // keeps that result for the size below and saves a second call.
    if (entry->d_type == DT_UNKNOWN) {
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      statted = true;
      folder = S_ISDIR(st.st_mode);
    }
    if (folder) {
      // O_NOFOLLOW matters if the entry is swapped for a link after it was read: the open then
      // fails and the walk stays inside the tree. A folder that cannot be opened adds 0. Each
      // nesting level keeps one descriptor open until its subfolders are done.
      const int child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total += sumFolder(child);
    } else if (statted || ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      total += quint64(st.st_size);
    }
  }
  ::closedir(dir);
  return total;
}

using ExcludeTest = bool (*)(const QString& path, const QVariantMap& account);

// The plain walk: every item below `folder`, folders included, adds its own size; links are
// not followed. It pauses after each item so that a long walk leaves the machine responsive.
quint64 walkFolder(const QString& folder, const QVariantMap* account) {
  // Hidden and System are needed for dot files and for entries such as dangling links and sockets,
  // which QDir otherwise leaves out.
  QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  quint64 total = 0;
  for (const QFileInfo& info : entries) {
    const QString path = info.filePath();
    // Skipping a folder here also skips everything below it, since the recursion is never reached.
    // A null `account` means that no exclusions apply.
    if (account &&
        (KVUtility::shouldExcludeUserFile(path, *account) || KVUtility::shouldExcludeHiddenFile(path, *account)))
      continue;
    struct stat st {};
    if (lstatPath(path, &st)) {
      // A folder's own entry size is added before its contents, so this total can exceed the one
      // sumFolder gives for the same tree.
      total += quint64(st.st_size);
      if (S_ISDIR(st.st_mode)) total += walkFolder(path, account);
    }
    // The pause sets a lower bound on the running time: 1,000 counted items take at least 10
    // seconds. Keep this walk off a thread that must stay responsive.
    QThread::msleep(10);
  }
  return total;
}

bool isRootOrVolume(const QString& path) {
  // The text is compared exactly, so another spelling of a mount point is treated as an ordinary
  // path.
  return path == QLatin1String("/") || KVUtility::listMountedVolumesPaths().contains(path);
}

quint64 sizeOfFileOrFolder(const QString& path) {
  struct stat st {};
  // Links are followed, and a path that cannot be examined counts as 0 so that one missing item
  // does not spoil a sum.
  if (!statPath(path, &st)) return 0;
  return S_ISDIR(st.st_mode) ? KVUtility::getFolderSize(path) : quint64(st.st_size);
}

quint64 exclusionTotal(const QString& user, const QVariantMap& exclusions, const QString& key) {
  // The levels are account, exclusion group, then path to flag. A missing level turns into an
  // empty map, which gives a total of 0.
  const QVariantMap paths = exclusions.value(user).toMap().value(key).toMap();
  quint64 total = 0;
  for (auto it = paths.cbegin(); it != paths.cend(); ++it)
    if (flagValue(it.value())) total += sizeOfFileOrFolder(it.key());
  return total;
}

// ---- Size texts -----------------------------------------------------------------------------

enum class Rounding { Up, Nearest };

// value / divisor in decimal arithmetic, rounded to `decimals` places, in its shortest form.
QString quotient(quint64 value, quint64 divisor, int decimals, Rounding rounding) {
  // 128 bits are needed because a value near the top of the 64-bit range would overflow once
  // multiplied by 10 or 100.
  unsigned __int128 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const unsigned __int128 numerator = (unsigned __int128)value * scale;
  unsigned __int128 q = numerator / divisor;
  const unsigned __int128 rest = numerator % divisor;
  // Rounding happens on the scaled number, before it is split, so a carry reaches the whole part
  // by itself. With one decimal, 1,048,575 / 1,024 gives 10,239 and a remainder; rounded up that
  // is 10,240, written "1024".
  if (rounding == Rounding::Up ? rest > 0 : rest * 2 >= divisor) ++q;
  const quint64 whole = quint64(q / scale);
  quint64 fraction = quint64(q % scale);
  QString text = QString::number(whole);
  if (fraction == 0) return text;
  // The leading zeros have to be restored: 1,072 / 1,024 with two decimals rounds to 105, so whole
  // is 1 and fraction is 5, which must read "1.05" and not "1.5".
  QString digits = QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
  while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
  return text + QLatin1Char('.') + digits;
}

bool isNone(const QVariant& size) { return !size.isValid() || size.isNull(); }

constexpr quint64 kKiB = 1024;
constexpr quint64 kMiB = 1024 * kKiB;
constexpr quint64 kGiB = 1024 * kMiB;
constexpr quint64 kTiB = 1024 * kGiB;

// ---- Remote caches --------------------------------------------------------------------------

QString recordPath(const QVariant& record) { return record.toMap().value(kFilePath).toString(); }

}  // namespace

// ---- Files and folders ------------------------------------------------------------------------

QString KVUtility::userPreferencePath() {
  return platform::paths::applicationSupportFolder() + QStringLiteral("/Preferences/");
}

bool KVUtility::isWritableFileAtPath(const QString& path) {
  const QByteArray p = native(path);
  // Both checks must pass. access() tests with the real user id, not the effective one.
  return ::access(p.constData(), W_OK) == 0 && ::access(p.constData(), R_OK) == 0;
}

bool KVUtility::isDirectory(const QString& path) {
  struct stat st {};
  return statPath(path, &st) && S_ISDIR(st.st_mode);
}

bool KVUtility::isMacDirectory(const QString& path) {
  if (isDirectory(path)) return false;
  return isFileExists(path);
}

bool KVUtility::isFileExists(const QString& path) {
  struct stat st {};
  // Links are followed, so a dangling link counts as missing here, unlike in
  // isFileExistsForAutoSync.
  return !path.isEmpty() && statPath(path, &st);
}

bool KVUtility::isEmptyFolder(const QString& path) {
  DIR* dir = ::opendir(native(path).constData());
  if (!dir) return true;
  bool empty = true;
  // The first entry besides "." and ".." settles the answer, so a large folder is not read to its
  // end.
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    empty = false;
    break;
  }
  ::closedir(dir);
  return empty;
}

bool KVUtility::hasReadPermissionForFile(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString prefix;
  // Tests each prefix in turn: for "/a/b" first "/a", then "/a/b". Parts that cannot be examined
  // are passed over, so a missing path yields true. The path is taken as absolute even without a
  // leading "/".
  for (const QString& part : parts) {
    prefix += QLatin1Char('/') + part;
    struct stat st {};
    if (statPath(prefix, &st) && ::access(native(prefix).constData(), R_OK) != 0) return false;
  }
  return true;
}

bool KVUtility::isFileExistsForAutoSync(const QString& path) {
  // The name's own bytes (the lossless name codec): a name that is not UTF-8 is still found.
  const QByteArray encoded = platform::filenames::nativePath(path);
  struct stat st {};
  if (::lstat(encoded.constData(), &st) == 0) return true;
  // ENOTDIR means that a parent on the way is not a folder, so nothing can exist below it. Other
  // errors, such as a denied parent, leave the question open and must not look like a deletion.
  return errno != ENOENT && errno != ENOTDIR;
}

void KVUtility::removeFile(const QString& path) {
  struct stat st {};
  // lstat lets a dangling link get through to be removed; a stat would report it as missing.
  if (path.isEmpty() || !lstatPath(path, &st)) return;
  // A last component of "." or ".." names a folder that holds other items (the folder itself or
  // its parent): like rm, such a path is never removed.
  const QString last = lastPathComponent(path);
  if (last == QLatin1String(".") || last == QLatin1String("..")) return;
  // The path is made absolute and cleaned before the comparison, so that other spellings of the
  // root, such as "//", are caught too.
  if (QDir::cleanPath(QFileInfo(standardizedPath(path)).absoluteFilePath()) == QLatin1String("/"))
    return;  // the whole file system is never a thing to remove
  std::error_code ignored;
  // remove_all deletes links without following them. The error code keeps file system errors from
  // being thrown; a removal that stops partway is not reported, so a caller that must know has to
  // look again.
  std::filesystem::remove_all(std::filesystem::path(native(path).toStdString()), ignored);
}

void KVUtility::removeFolder(const QString& path) {
  if (path == QLatin1String(".") || path == QLatin1String("..")) return;
  removeFile(path);
}

bool KVUtility::isSupportedImageFile(const QString& path, const QStringList& extensions) {
  const QString last = lastPathComponent(path);
  const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts a hidden name, not an extension: "photo.PNG" gives "png", but
  // ".png" has none. `extensions` must be in lower case to match.
  const QString extension = dot > 0 ? last.mid(dot + 1).toLower() : QString::fromLatin1("");
  return extensions.contains(extension);
}

void KVUtility::filterUndeletableFiles(QStringList& paths) {
  static const QStringList marks = {QStringLiteral(";"), QStringLiteral("="), QStringLiteral(".."),
                                    QStringLiteral("./"), QStringLiteral("././")};
  // The marks are matched anywhere in the text, so "a..b" and "notes./x" are dropped as well as
  // real parent references.
  paths.removeIf([](const QString& path) {
    for (const QString& mark : marks)
      if (path.contains(mark)) return true;
    return false;
  });
}

// ---- Sizes ------------------------------------------------------------------------------------

quint64 KVUtility::fastFolderSizeAtFSRef(const QString& folder) {
  // There is no O_NOFOLLOW at the top: a link given as the starting folder is followed, while
  // links met below it are not.
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : sumFolder(fd);
}

quint64 KVUtility::getFolderSize(const QString& path) {
  if (isRootOrVolume(path)) return platform::volumes::usedSpace(path);
  return fastFolderSizeAtFSRef(path);
}

quint64 KVUtility::calculateTotalSizeInArray(const QStringList& paths) {
  quint64 total = 0;
  // Paths are added independently, so a folder and a file inside it, both listed, count the file
  // twice.
  for (const QString& path : paths) total += sizeOfFileOrFolder(path);
  return total;
}

quint64 KVUtility::calculateSizeOfFile(const QString& path) {
  if (isRootOrVolume(path)) return platform::volumes::usedSpace(path);
  struct stat st {};
  if (!statPath(path, &st)) return 0;
  return S_ISDIR(st.st_mode) ? walkFolder(path, nullptr) : quint64(st.st_size);
}

QString KVUtility::calculateSizeOfFile(const QString& path, const QString& user, const QVariantMap& exclusions) {
  // An unknown account gives an empty dictionary: no user exclusions apply, but the hidden-item
  // test does, since its setting is missing.
  const QVariantMap account = exclusions.value(user).toMap();
  quint64 size = 0;
  if (isRootOrVolume(path)) {
    const quint64 used = platform::volumes::usedSpace(path);
    const quint64 excluded =
        totalSizeOfDefaultExclusionForUser(user, exclusions) + totalSizeOfUserExclusionForUser(user, exclusions);
    // The sizes are unsigned, so a plain subtraction would wrap to a huge number whenever the
    // exclusions exceed the used space.
    size = used > excluded ? used - excluded : 0;
  } else {
    struct stat st {};
    if (statPath(path, &st)) size = S_ISDIR(st.st_mode) ? walkFolder(path, &account) : quint64(st.st_size);
  }
  return formattedFileSizeAsString(QVariant::fromValue(size));
}

quint64 KVUtility::totalSizeOfDefaultExclusionForUser(const QString& user, const QVariantMap& exclusions) {
  return exclusionTotal(user, exclusions, kDefaultExclusion);
}

quint64 KVUtility::totalSizeOfUserExclusionForUser(const QString& user, const QVariantMap& exclusions) {
  return exclusionTotal(user, exclusions, kUserExclusion);
}

quint64 KVUtility::formattedFileSize(const QVariant& size) { return isNone(size) ? 0 : size.toULongLong(); }

// ---- Size texts -------------------------------------------------------------------------------

QString KVUtility::formattedFileSizeAsString(const QVariant& size) {
  if (isNone(size)) return QStringLiteral("0 bytes");
  const quint64 v = size.toULongLong();
  if (v < kKiB) return QString::number(v) + QStringLiteral(" bytes");
  // Rounding up means that anything past a whole unit shows: 1,025 bytes become "1.1 KB", while
  // exactly 1,024 become "1 KB".
  if (v < kMiB) return quotient(v, kKiB, 1, Rounding::Up) + QStringLiteral(" KB");
  if (v < kGiB) return quotient(v, kMiB, 1, Rounding::Up) + QStringLiteral(" MB");
  return quotient(v, kGiB, 1, Rounding::Up) + QStringLiteral(" GB");
}

QString KVUtility::formattedFileSizeAsStringWithDecimalTruncated(const QVariant& size) {
  if (isNone(size)) return QStringLiteral("0 bytes");
  const quint64 v = size.toULongLong();
  if (v < kKiB) return QString::number(v) + QStringLiteral(" bytes");
  if (v < kMiB) return quotient(v, kKiB, 1, Rounding::Nearest) + QStringLiteral(" KB");
  // The division drops any part of a MiB. For 5,242,880,000 bytes the count is 5,000, so the
  // divisor 1,048,576,000 gives "5 GB", where kGiB would give "4.9 GB".
  const bool decimal = (v / kMiB) % 1000 == 0;
  if (v < kGiB) return quotient(v, decimal ? 1024000ull : kMiB, 1, Rounding::Nearest) + QStringLiteral(" MB");
  // The limit is 1,000 GiB, not 1,024, so TB starts before a full TiB is reached.
  if (v < 1073741824000ull)
    return quotient(v, decimal ? 1048576000ull : kGiB, 1, Rounding::Nearest) + QStringLiteral(" GB");
  return quotient(v, decimal ? 1048576000000ull : kTiB, 1, Rounding::Nearest) + QStringLiteral(" TB");
}

QString KVUtility::formattedFileSizeInBits(const QVariant& size) {
  if (isNone(size)) return QStringLiteral("1 bytes");
  quint64 bits = size.toULongLong() * 8;
  // A size of 0 is shown as 51,200 / 1,024, which is "50 Kb".
  if (bits == 0) bits = 51200;
  if (bits < kKiB) return QString::number(bits) + QStringLiteral(" bytes");
  if (bits < kMiB) return quotient(bits, kKiB, 2, Rounding::Nearest) + QStringLiteral(" Kb");
  if (bits < kGiB) return quotient(bits, kMiB, 2, Rounding::Nearest) + QStringLiteral(" Mb");
  return quotient(bits, kGiB, 2, Rounding::Nearest) + QStringLiteral(" Gb");
}

QString KVUtility::formattedFileSizeForOutlineView(const QVariant& size) {
  const double v = size.toDouble();
  if (v < double(kKiB)) return QString::asprintf("%.0lf bytes", v);
  if (v < double(kMiB)) return QString::asprintf("%.2lf KB", v / double(kKiB));
  if (v < double(kGiB)) return QString::asprintf("%.2lf MB", v / double(kMiB));
  return QString::asprintf("%.2lf GB", v / double(kGiB));
}

// ---- Tests ------------------------------------------------------------------------------------

bool KVUtility::shouldExcludeUserFile(const QString& path, const QVariantMap& userDictionary) {
  const QVariantMap excluded = userDictionary.value(kUserExclusion).toMap();
  // An entry that is switched off stays in the dictionary without effect, so its flag is tested
  // before its path.
  for (auto it = excluded.cbegin(); it != excluded.cend(); ++it)
    if (flagValue(it.value()) && isAtOrInsideFolder(it.key(), path)) return true;
  return false;
}

bool KVUtility::shouldExcludeHiddenFile(const QString& path, const QVariantMap& userDictionary) {
  // constFind tells a missing setting from one that is switched off; missing leaves the
  // hidden-item test on.
  const auto setting = userDictionary.constFind(kExcludeHiddenFiles);
  if (setting != userDictionary.cend() && !flagValue(*setting)) return false;
  return isChildOfHiddenFolder(path);
}

bool KVUtility::isStringMatchesPattern(const QString& name, const QString& pattern) {
  return wildcardMatch(name, pattern, WildcardSyntax::Shell);
}

bool KVUtility::isStringContainsKeyString(const QString& text, const QString& key) {
  // The test for an empty key is needed because QString::contains finds an empty text in every
  // string.
  return !text.isNull() && !key.isEmpty() && text.contains(key);
}

// ---- Remote caches ----------------------------------------------------------------------------

bool KVUtility::isRemoteDirectory(const QString& remotePath) {
  // False covers both a recorded non-folder and a path with no record; remoteDirectoryState tells
  // the two apart.
  return uDirectoryChecklist().value(remotePath) == QLatin1String("directory");
}

void KVUtility::setRemoteDirectoryState(const QString& state, const QString& remotePath) {
  uDirectoryChecklist().setValue(remotePath, state);
}

QString KVUtility::remoteDirectoryState(const QString& remotePath) { return uDirectoryChecklist().value(remotePath); }

QVariant KVUtility::remoteFileSize(const QString& remotePath) {
  const QString size = uSizeChecklist().value(remotePath);
  return size.isNull() ? QVariant() : QVariant(size);
}

void KVUtility::setRemoteSize(const QVariant& size, const QString& remotePath) {
  uSizeChecklist().setValue(remotePath, size.toString());
}

// ---- Listings ---------------------------------------------------------------------------------

QString KVUtility::snapshotVersion(const QString& name) {
  if (!name.contains(QLatin1String("BackUp_nightly."))) return QString::fromLatin1("");
  // "BackUp_nightly.3" splits at "_" into "BackUp" and "nightly.3"; the second piece splits at "."
  // and leaves "3".
  const QString piece = name.section(QLatin1Char('_'), 1, 1);
  return piece.section(QLatin1Char('.'), 1, 1);
}

void KVUtility::moveSnapshotFoldersToTop(QVariantList& records) {
  QVariantList snapshots, macFolders, rest;
  // The snapshot test comes first, so a record that also ends in "_MAC" stays with the snapshots.
  // Appending in reading order keeps each group's own order.
  for (const QVariant& record : records) {
    const QString path = recordPath(record);
    if (path.startsWith(QLatin1String("BackUp_nightly")))
      snapshots.append(record);
    else if (path.endsWith(QLatin1String("_MAC")))
      macFolders.append(record);
    else
      rest.append(record);
  }
  records = snapshots + macFolders + rest;
}

QVariantList& KVUtility::sortMacFoldersInSnapshots(QVariantList& records) {
  QVariantList macFolders, rest;
  for (const QVariant& record : records)
    (recordPath(record).endsWith(QLatin1String("_MAC")) ? macFolders : rest).append(record);
  // The caller's list is rewritten in place and the returned reference is that same list, not a
  // copy.
  records = macFolders + rest;
  return records;
}

// ---- Users, processes, windows, text ----------------------------------------------------------

QString KVUtility::currentConsoleUserName() { return platform::system::currentConsoleUserName(); }

QString KVUtility::lastConsoleUserName() { return platform::system::lastConsoleUserName(); }

bool KVUtility::isApplicationRunningForUser(const QString& processName, const QString& user) {
  return platform::system::isProcessRunningForUser(processName, user);
}

void KVUtility::killProcess(qint64 pid) { platform::system::killProcess(pid); }

// Without the null test, a null `window` would count as in front whenever the platform reports no
// front window.
bool KVUtility::isFrontWindow(const QObject* window) { return window != nullptr && platform::frontWindow() == window; }

qsizetype KVUtility::locateCharacter(const QString& text, QChar unit) { return text.indexOf(unit); }

bool KVUtility::parseError(const QString& errorLine, QString* fileName) {
  if (!errorLine.contains(QLatin1Char(']'))) return false;
  // "[a][b][c][d][e]" splits into "[a", "[b", "[c", "[d" and "[e"; the third piece yields "c". On
  // failure `fileName` is left untouched.
  const QStringList pieces = errorLine.split(QLatin1Char(']'), Qt::SkipEmptyParts);
  if (pieces.size() < 5) return false;
  const qsizetype open = pieces[2].indexOf(QLatin1Char('['));
  if (open < 0) return false;
  if (fileName) *fileName = pieces[2].mid(open + 1);
  return true;
}

QString KVUtility::timeDisplayFormatHour(int hour, int minute, int seconds) {
  // Values are padded but not carried over: 1, 2 and 90 give "01:02:90".
  auto two = [](int v) { return v > 9 ? QString::number(v) : QString(QLatin1Char('0') + QString::number(v)); };
  return two(hour) + QLatin1Char(':') + two(minute) + QLatin1Char(':') + two(seconds);
}

bool KVUtility::isEmailID(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('@'));
  if (text.isEmpty() || parts.size() != 2) return false;
  const QStringList domain = parts[1].split(QLatin1Char('.'));
  return domain.size() >= 2 && !domain[0].isEmpty();
}

bool KVUtility::isValidEmailID(const QString& text) {
  if (!isEmailID(text)) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool allowed =
        (u >= 'a' && u <= 'z') || (u >= '@' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
    if (!allowed) return false;
  }
  return true;
}

// ---- Volumes and system -----------------------------------------------------------------------

QStringList KVUtility::listMountedVolumesPaths() { return platform::volumes::mountedVolumePaths(); }

QStringList KVUtility::timeMachineFolders() {
  QStringList folders;
  for (const QString& volume : listMountedVolumesPaths()) {
    // The volume list includes "/", which is why the path is built with joined.
    const QString folder = joined(volume, kTimeMachineFolder);
    if (isDirectory(folder)) folders.append(folder);
  }
  return folders;
}

bool KVUtility::isTimeMachineFolderPresent() { return !timeMachineFolders().isEmpty(); }

bool KVUtility::isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList& backupSet) {
  const QStringList folders = timeMachineFolders();
  // Without such a folder on a mounted volume the answer is false, even if a backup-set path
  // contains the name.
  if (folders.isEmpty()) return false;
  for (const QString& path : backupSet)
    if (path.contains(kTimeMachineFolder) || folders.contains(path)) return true;
  return false;
}

QString KVUtility::macOsVersionWithBugfix() { return platform::system::systemVersion(); }
