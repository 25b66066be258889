#include "common/run/RestoreListWriter.h"

#include "common/KVUtility.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace run {

namespace {

QString parentFolder(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return QString();
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The real path of an existing path ("" when it cannot be resolved), as bytes.
QByteArray realPath(const QByteArray& path) {
  char* resolved = ::realpath(path.constData(), nullptr);
  if (!resolved) return {};
  QByteArray result(resolved);
  ::free(resolved);
  return result;
}

bool isAtOrBelow(const QByteArray& path, const QByteArray& folder) {
  if (folder == "/") return path.startsWith('/');
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

}  // namespace

RestoreListWriter::RestoreListWriter(Host& host, Options options, std::atomic<int>& chunkCount)
    : host_(host), options_(std::move(options)), chunkCount_(chunkCount) {}

QString RestoreListWriter::baseFolderOfFile(const QString& path) {
  QString base = parentFolder(path);
  const QString version = KVUtility::snapshotVersion(path);
  if (!version.isEmpty()) base.prepend(version);
  return base.isEmpty() ? QStringLiteral("/") : base;
}

bool RestoreListWriter::staysInside(const QString& folder, const QString& entry) {
  const QByteArray root = platform::filenames::nativePath(folder);
  QList<QByteArray> kept;
  for (const QByteArray& component : platform::filenames::nativePath(entry).split('/')) {
    if (component.isEmpty() || component == ".") continue;
    if (component == "..") {
      if (kept.isEmpty()) return false;
      kept.removeLast();
    } else {
      kept << component;
    }
  }
  if (kept.isEmpty()) return false;
  // Links that already exist on the way (the last name included) must lead back inside.
  const QByteArray realRoot = realPath(root);
  QByteArray path = root;
  for (const QByteArray& component : std::as_const(kept)) {
    if (!path.endsWith('/')) path += '/';
    path += component;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) break;  // nothing further exists yet
    if (!S_ISLNK(info.st_mode)) continue;
    const QByteArray target = realPath(path);
    if (realRoot.isEmpty() || target.isEmpty() || !isAtOrBelow(target, realRoot)) return false;
  }
  return true;
}

QString RestoreListWriter::refusalLine(const QString& name) {
  QString shown = name;
  shown.replace(u'\n', QLatin1String("\\n"))
      .replace(u'\r', QLatin1String("\\r"))
      .replace(QChar(0), QLatin1String("\\0"));
  const QString why =
      RestoreEnumerator::isSafeRemoteName(name)
          ? QStringLiteral("it would be written outside the chosen folder (a link there leads out of it)")
          : QStringLiteral("its name could place it outside the chosen folder or break the restore list (a \"..\" "
                           "part, a line break or a NUL)");
  return QStringLiteral("Error: %1 Reason: %2. It was not restored.").arg(shown, why);
}

RestoreListWriter::Result RestoreListWriter::run(const QStringList& selection) {
  result_ = Result();
  lists_[0] = List();
  lists_[1] = List();
  dealt_ = 0;
  presentFolderPath_.clear();
  chunkCount_.store(0);

  QStringList folders, files;
  for (const QString& path : selection) {
    if (!RestoreEnumerator::isSafeRemoteName(path)) {
      host_.trace(QStringLiteral("Refused the remote name '%1'").arg(path));
      result_.refused << path;
      continue;
    }
    (host_.isRemoteDirectory(path) ? folders : files) << path;
  }
  std::stable_sort(files.begin(), files.end());

  if (expandFolders(folders) == Step::Stop) return result_;
  flushAll();
  dealFiles(files);
  flushAll();
  result_.totalFileCount = dealt_;
  host_.totalsChanged(dealt_, result_.totalBytes);
  // A cancel that came while the last entries were dealt: no engine is started once the run has
  // stopped, so the run ends as cancelled, not as a list written whole or one that found nothing.
  if (host_.isCancelled())
    result_.ending = Ending::Cancelled;
  else if (dealt_ == 0)
    result_.ending = Ending::NothingFound;
  return result_;
}

RestoreListWriter::Step RestoreListWriter::expandFolders(const QStringList& folders) {
  for (const QString& folder : folders) {
    if (host_.isNoSpaceLeft()) break;
    if (host_.isCancelled()) {
      result_.ending = Ending::Cancelled;
      return Step::Stop;
    }
    // Classic entries are full paths (base ""), or paths inside a snapshot whose version is the
    // base; TAV entries are full paths read from the root.
    if (options_.tav)
      presentFolderPath_ = QStringLiteral("/");
    else if (options_.snapshotFolders.contains(folder))
      presentFolderPath_ = folder.section(u'/', 0, 0);
    else
      presentFolderPath_.clear();
    qint64 listed = 0;
    bool stopped = false;
    const auto take = [&](const RestoreEntry& entry) {
      if (host_.isCancelled() || host_.isUnderMaintenance()) {
        stopped = true;
        return false;
      }
      ++listed;
      if (deal(entry.path)) {
        result_.totalBytes += entry.size.toDouble();
        flushIfFull();
      }
      return true;
    };
    const RestoreEnumerator::Result expansion = host_.expandFolder(folder, take);
    if (!expansion.error.isEmpty()) result_.enumerationFailed = true;
    result_.refused << expansion.refused;
    if (expansion.maintenance) {
      result_.ending = Ending::Maintenance;
      return Step::Stop;
    }
    // A cancel ends the listing's tool: what it left unlisted is no empty folder and no failed
    // connection, and no later folder is listed.
    if (stopped || host_.isCancelled()) {
      result_.ending = Ending::Cancelled;
      return Step::Stop;
    }
    if (host_.isUnderMaintenance()) {
      result_.ending = Ending::Maintenance;
      return Step::Stop;
    }
    for (const RestoreEntry& entry : expansion.entries) {
      if (take(entry)) continue;
      result_.ending = Ending::Cancelled;
      return Step::Stop;
    }
    if (listed == 0) {
      // A listing that came back without an error found the folder empty: no connection failed.
      const bool ioError = expansion.error.contains(QLatin1String("IOERROR"), Qt::CaseInsensitive);
      host_.sessionLine(ioError || expansion.error.isEmpty()
                            ? QStringLiteral("No items found in '%1'").arg(folder)
                            : QStringLiteral("No items found in '%1' Reason: Unable to connect to server").arg(folder));
      continue;
    }
    host_.totalsChanged(dealt_, result_.totalBytes);
    flushAll();  // no chunk mixes folders
  }
  return Step::Continue;
}

void RestoreListWriter::dealFiles(const QStringList& files) {
  for (qsizetype i = 0; i < files.size(); ++i) {
    const QString& path = files.at(i);
    presentFolderPath_ = baseFolderOfFile(path);
    if (deal(lastComponent(path))) result_.totalBytes += host_.remoteFileSize(path);
    const QString next = i + 1 < files.size() ? baseFolderOfFile(files.at(i + 1)) : presentFolderPath_;
    for (int list = 0; list < 2; ++list)
      if (lists_[list].entries > 0 && (lists_[list].entries >= kChunkEntries || next != presentFolderPath_))
        flush(list);
  }
}

bool RestoreListWriter::deal(const QString& entry) {
  // A selected file's entry is its name, read in its base folder. The vptav tool places a file at
  // its full remote path (the base folder, then the entry); the classic tool at the entry.
  QString full = entry;
  if (!entry.startsWith(u'/'))
    full = (presentFolderPath_.endsWith(u'/') ? presentFolderPath_ : presentFolderPath_ + u'/') + entry;
  const QString placed = options_.tav ? full : entry;
  if (!options_.restoreFolder.isEmpty() && !staysInside(options_.restoreFolder, placed)) {
    host_.trace(QStringLiteral("Refused the entry '%1': it would leave the restore folder '%2'")
                    .arg(entry, options_.restoreFolder));
    result_.refused << full;
    return false;
  }
  List& list = lists_[dealt_ % 2];
  if (list.entries++) list.text += '\n';
  list.text += platform::filenames::nativePath(entry);
  ++dealt_;
  return true;
}

void RestoreListWriter::flushIfFull() {
  for (int list = 0; list < 2; ++list)
    if (lists_[list].entries >= kChunkEntries) flush(list);
}

void RestoreListWriter::flushAll() {
  for (int list = 0; list < 2; ++list)
    if (lists_[list].entries > 0) flush(list);
}

void RestoreListWriter::flush(int list) {
  const int number = chunkCount_.load();
  const QString chunk = options_.paths.chunkPath(number);
  writeChunk(number, lists_[list]);
  lists_[list] = List();
  // List A goes to engine 1 first, list B to engine 2 first; once both run, the chunk waits for
  // the engine that finishes first.
  const int order[2][2] = {{1, 2}, {2, 1}};
  for (int engine : order[list]) {
    bool& started = result_.enginesStarted[run::engineIndex(engine)];
    if (started) continue;
    started = true;
    // Counted only once its engine has it: the other engine, ending meanwhile, must not take it.
    host_.startEngine(engine, chunk);
    break;
  }
  // Published only now, so an engine never looks for a chunk that is still being written.
  chunkCount_.store(number + 1);
}

void RestoreListWriter::writeChunk(int number, const List& list) {
  const QString path = options_.paths.chunkPath(number);
  QByteArray text = platform::filenames::nativePath(presentFolderPath_);
  text += '\n';
  text += list.text;
  QString error;
  if (!platform::makeDirectories(options_.paths.processFolder, &error) ||
      !platform::writeFileAtomically(path, text, platform::Durability::Unsynced, &error))
    host_.trace(
        QStringLiteral("In writeFile -- file (%1) couldn't be written due to following error (%2)").arg(path, error));
}

}  // namespace run
