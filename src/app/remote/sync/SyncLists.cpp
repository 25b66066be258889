/*
 * Works out which server entries have no local counterpart, for Sync. One route builds a dry run,
 * cuts the entries out of its output with listedEntries and sorts them into folders and files with
 * collectRemoteOnly; the other reads search output with remoteOnlyFromSearch. Both put each local
 * path through passesLocalGuards before testing existence, so that an unmounted volume or
 * unreadable folder is not mistaken for missing files. Local access goes through the functions in
 * LocalSide, which lets a caller replace the file system.
 */
#include "app/remote/sync/SyncLists.h"

#include "app/remote/search/SearchFilters.h"
#include "common/KVUtility.h"
#include "common/text/StringExtensions.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "platform/Volumes.h"

#include <QFileInfo>

namespace synclists {

// With -n nothing is transferred, and --ignore-existing skips files already present locally. The
// slash after the remote folder makes rsync list its contents, so entries are relative to that
// folder, as collectRemoteOnly expects.
QStringList dryRunArguments(const QString& port, const QString& errorFile, const QString& userAtServer,
                            const QString& remoteFolder, const QString& localFolder) {
  return {QStringLiteral("-v"),
          QStringLiteral("-r"),
          QStringLiteral("-z"),
          QStringLiteral("-t"),
          QStringLiteral("-n"),
          QStringLiteral("--ignore-existing"),
          QStringLiteral("--timeout=300"),
          QStringLiteral("--port=") + port,
          QStringLiteral("--errlog-from=") + errorFile,
          userAtServer + remoteFolder + u'/',
          localFolder + u'/'};
}

// The first line is skipped, and a "./" after it. For "header", "./", "a.txt", "", "sent 10 bytes"
// the start is 2, the blank line is at 3 and the result is "a.txt". With more than two lines but
// no closing summary the answer is nullopt, which callers must keep apart from an empty list.
std::optional<QStringList> listedEntries(const QStringList& lines) {
  if (lines.size() <= 2) return QStringList();
  const int first = lines.value(1) == QLatin1String("./") ? 2 : 1;
  for (int i = first; i < lines.size(); ++i) {
    const QString next = lines.value(i + 1);
    if (lines[i].isEmpty() && (next.contains(QLatin1String("sent")) || next.contains(QLatin1String("wrote"))))
      return lines.mid(first, i - first);
  }
  return std::nullopt;
}

// True only when "rsync error:" appears and none of the listed phrases does; a single listed
// phrase anywhere in the text rules the retry out.
bool errorFileAsksForRetry(const QString& errorText) {
  QString text = errorText;
  while (!text.isEmpty() && (text.endsWith(u'\n') || text.endsWith(u'\r'))) text.chop(1);
  while (!text.isEmpty() && (text.startsWith(u'\n') || text.startsWith(u'\r'))) text.remove(0, 1);
  if (text.isEmpty() || !text.contains(QLatin1String("rsync error:"))) return false;
  for (const char* word : {"failed: No such file or directory", "File name too long", "SFERROR", "IOERROR",
                           "some files could not be transferred", "mkstemp"})
    if (text.contains(QLatin1String(word))) return false;
  return true;
}

LocalSide LocalSide::fileSystem() {
  LocalSide side;
  // exists() follows links, so the second test lets a link with a missing target count as present.
  side.exists = [](const QString& p) { return QFileInfo::exists(p) || QFileInfo(p).isSymLink(); };
  side.isDirectory = [](const QString& p) { return QFileInfo(p).isDir(); };
  side.isReadable = [](const QString& p) { return KVUtility::hasReadPermissionForFile(p); };
  side.mountedVolumes = [] { return platform::volumes::mountedVolumePaths(); };
  side.volumeRoots = [] { return platform::volumes::volumeRoots(); };
  return side;
}

bool passesLocalGuards(const QString& localPath, const LocalSide& local) {
  for (const QString& root : local.volumeRoots()) {
    // Only paths strictly below a volume root need a mounted volume. With root "/Volumes",
    // "/Volumes/Disk/a" fails while Disk is not mounted.
    if (!isAtOrInsideFolder(root, localPath) || localPath == root) continue;
    bool mounted = false;
    // "/" contains every absolute path and would make this test always succeed.
    for (const QString& volume : local.mountedVolumes())
      if (volume != QLatin1String("/") && isAtOrInsideFolder(volume, localPath)) mounted = true;
    if (!mounted) return false;
  }
  // Every existing ancestor must be readable.
  QString ancestor = localPath;
  for (;;) {
    const qsizetype slash = ancestor.lastIndexOf(u'/');
    // For "/a/b/c" this checks "/a/b" and "/a", then stops before the root itself.
    if (slash <= 0) break;
    ancestor.truncate(slash);
    if (local.exists(ancestor) && !local.isReadable(ancestor)) return false;
  }
  return !local.isDirectory(localPath);
}

void collectRemoteOnly(const QString& remoteFolder, const QString& localBase, const QStringList& entries,
                       const LocalSide& local, QStringList* folders, QStringList* files) {
  for (const QString& line : entries) {
    if (!remotesearch::isSafeServerPath(line) || line.isEmpty()) continue;
    const QString localPath = localBase + u'/' + line;
    const QString remote = remoteFolder + u'/' + line;
    if (!passesLocalGuards(localPath, local)) continue;
    bool inside = false;
    // Listed folders end in a slash, so "/r/docs/" covers "/r/docs/a" but not "/r/docs2". This
    // works only if a folder's entry precedes its contents; folders already in the caller's list
    // count too.
    for (const QString& listed : *folders)
      if (remote.startsWith(listed)) inside = true;
    if (inside) continue;
    QString plainLocal = localPath;
    // Without the slash, a local entry of that name counts whatever its kind.
    if (plainLocal.endsWith(u'/')) plainLocal.chop(1);
    if (local.exists(plainLocal)) continue;
    if (line.endsWith(u'/'))
      *folders << remote;
    else
      *files << remote;
  }
}

QStringList remoteOnlyFromSearch(const QString& output, const std::function<QString(const QString&)>& localPathOf,
                                 const LocalSide& local) {
  QStringList found;
  SearchData data;
  for (const QString& line : output.split(u'\n')) {
    if (KVSYNCParser::parseLineStr(line, data, 1) != 0) continue;
    const QString path = data.filePath();
    // Folder entries are dropped, so the result holds file paths as the server printed them.
    if (path.isEmpty() || path == u'.' || path.endsWith(u'/') || !remotesearch::isSafeServerPath(path)) continue;
    const QString localPath = localPathOf(path);
    if (!passesLocalGuards(localPath, local)) continue;
    if (!local.exists(localPath)) found << path;
  }
  return found;
}

bool isDescendantOfMultipleMacFolder(const QString& path, const QString& folderName, QString* localPath) {
  const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  if (folderName.isEmpty() || parts.isEmpty() || parts.first() != folderName) return false;
  // For folder name "Mac", "/Mac/Users/a" gives "/Users/a" and "/Mac" alone gives "/". On a false
  // answer the output is left untouched.
  if (localPath) *localPath = u'/' + parts.mid(1).join(u'/');
  return true;
}

}  // namespace synclists
