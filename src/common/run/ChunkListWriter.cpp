#include "common/run/ChunkListWriter.h"

#include "common/text/FilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace run {

namespace fn = platform::filenames;

namespace {

// A line break inside a name would split it into two list lines, each of which may name another
// file: such a path is never listed.
bool holdsLineBreak(const QString& path) { return path.contains(u'\r') || path.contains(u'\n'); }

}  // namespace

ChunkListWriter::ChunkListWriter(Host& host, const ExclusionRules& rules, Options options, std::atomic<int>& chunkCount)
    : host_(host), rules_(rules), options_(std::move(options)), chunkCount_(chunkCount) {}

ChunkListWriter::Result ChunkListWriter::run(const QStringList& paths) {
  result_ = Result();
  writeFailed_ = false;
  writeFailureReported_ = false;
  failedChunk_.clear();
  writeError_.clear();
  lists_[0] = List();
  lists_[1] = List();
  chunkCount_.store(0);

  if (rules_.hasPartialWords()) {
    host_.trace(QStringLiteral("Files/Folders exclusion based on full/partial name:"));
    for (const QString& key : rules_.exclusionKeys()) host_.trace(key);
    host_.trace(QStringLiteral(" "));
  }

  for (const QString& path : rules_.topLevelPaths(paths)) {
    if (host_.isCancelled()) {
      reportWriteFailure();
      host_.stoppedByCancel(1);
      result_.ending = Ending::Cancelled;
      return result_;
    }
    if (host_.isQuotaExceeded()) {
      reportWriteFailure();
      host_.stoppedByQuota();
      result_.ending = Ending::QuotaExceeded;
      return result_;
    }
    if (options_.skipMissingTopLevel && !fn::exists(path)) continue;
    // A given path is walked when it leads to a folder, through a link too; inside a walk links
    // are listed, never entered.
    if (fn::isFolder(path)) {
      if (walkFolder(path) == Walk::Stop) return result_;
      continue;
    }
    // A file given directly.
    if (holdsLineBreak(path)) {
      result_.skippedFiles << path;
      continue;
    }
    if (rules_.shouldExcludeUserFile(path) || rules_.shouldExcludeHiddenFile(path) ||
        rules_.shouldExcludeDefaultFile(path)) {
      result_.fileExcluded = true;
      continue;
    }
    deal(fn::nativePath(path));
  }

  host_.totalFileCountChanged(result_.totalFileCount);
  if (flush(1, true)) flush(2, true);
  // A chunk could not be written: the rest of the set was only counted, and the run hears now
  // how many files are in no chunk.
  if (writeFailed_) {
    reportWriteFailure();
    return result_;
  }
  if (options_.beforeListDone) options_.beforeListDone();
  // Only now: an engine that ends while the last chunks are being written finds them once they
  // are counted, instead of taking the list for finished and ending the run without them.
  host_.enumerationDone();
  if (chunkCount_.load() == 0) {
    result_.ending = Ending::NoChunk;
    host_.finishedWithoutChunk();
  }
  return result_;
}

namespace {

// What a walk knows of a folder once, for all of its names: its path as text and as the bytes a
// name is appended to, and the two rules that hold for every name below it when they hold for
// the folder (a hidden ancestor, a line break).
struct FolderPrefix {
  explicit FolderPrefix(const QString& folder) : FolderPrefix(folder, fn::nativePath(folder)) {}
  // `native` is the folder's path as bytes, nativePath(folder).
  FolderPrefix(const QString& folder, QByteArray native)
      : text(folder),
        bytes(std::move(native)),
        hidden(isChildOfHiddenFolder(folder)),
        lineBreak(holdsLineBreak(folder)) {
    if (!folder.endsWith(u'/')) bytes += '/';
  }
  // The child's path as text, as filepath::child() gives it.
  QString childText(QByteArrayView name) const { return filepath::child(text, fn::toText(name.data(), name.size())); }
  QByteArray childBytes(QByteArrayView name) const { return QByteArray(bytes).append(name); }

  QString text;
  QByteArray bytes;  // ends in "/"
  bool hidden;
  bool lineBreak;
};

bool nameHoldsLineBreak(QByteArrayView name) { return name.contains('\r') || name.contains('\n'); }

}  // namespace

ChunkListWriter::Walk ChunkListWriter::walkFolder(const QString& top) {
  std::optional<fn::RawEntries> topEntries = fn::rawEntriesWithKinds(fn::nativePath(top));
  if (!topEntries) result_.permissionDeniedFolders << top;
  if (rules_.shouldExcludeUserFile(top)) {
    result_.fileExcluded = true;
    return Walk::Continue;
  }
  const qint64 filesBefore = result_.totalFileCount;

  // Depth first, a folder's entries before the next sibling of the folder; one folder's entries
  // per level. Names stay bytes: a file's list line is its folder's bytes and its name's, and its
  // text is made only when an exclusion needs it or it is reported.
  struct Level {
    FolderPrefix folder;
    fn::RawEntries entries;
    qsizetype next = 0;
  };
  std::vector<Level> stack;
  if (topEntries && !topEntries->isEmpty()) stack.push_back({FolderPrefix(top), std::move(*topEntries), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const qsizetype index = level.next++;
    const QByteArrayView name = level.entries.name(index);
    const bool isFolder = level.entries.isFolder(index);
    const FolderPrefix& folder = level.folder;

    if (!host_.isBackupRunning()) {
      result_.ending = Ending::Abandoned;
      return Walk::Stop;
    }
    if (host_.retriesExhausted() || host_.isQuotaExceeded()) host_.enumerationDone();
    if (host_.isCancelled()) {
      reportWriteFailure();
      host_.stoppedByCancel(2);
      result_.ending = Ending::Cancelled;
      return Walk::Stop;
    }
    // Excluded items are not entered either. A path holds "/." when its folder does or its name
    // begins with "."; it holds a line break when its folder or its name does.
    QString text;  // the path as text, made once when it is needed
    const auto pathText = [&]() -> const QString& {
      if (text.isNull()) text = folder.childText(name);
      return text;
    };
    const bool hidden = rules_.excludesHiddenFiles() && (folder.hidden || name.startsWith('.'));
    if (hidden || (rules_.hasPathExclusions() &&
                   (rules_.shouldExcludeUserFile(pathText()) || rules_.shouldExcludeDefaultFile(pathText())))) {
      result_.fileExcluded = true;
      continue;
    }
    if (folder.lineBreak || nameHoldsLineBreak(name)) {
      result_.skippedFiles << pathText();
      continue;
    }

    if (!isFolder) {
      // A link to a folder is not followed (its folder may hold the set itself); the tool would
      // pass it over without a word, so it is left out here and the run's log names it.
      if (level.entries.isLink(index)) {
        struct stat st {};
        if (::stat(folder.childBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
          result_.linkedFolders << pathText();
          continue;
        }
      }
      deal(folder.bytes, name);
      host_.totalFileCountChanged(result_.totalFileCount);
      continue;
    }
    const QByteArray native = folder.childBytes(name);
    std::optional<fn::RawEntries> entries = fn::rawEntriesWithKinds(native);
    if (!entries) result_.permissionDeniedFolders << pathText();
    if (!entries || entries->isEmpty()) {
      if (options_.listEmptySubfolders) addToList(0, folder.bytes, name);
      continue;
    }
    FolderPrefix child(pathText(), native);
    stack.push_back({std::move(child), std::move(*entries), 0});  // `level` is not used after this
  }

  // A folder from which nothing was taken is listed itself, unless something was left out.
  if (result_.totalFileCount == filesBefore && !result_.fileExcluded) {
    if (holdsLineBreak(top))
      result_.skippedFiles << top;
    else
      addToList(0, top);
  }
  return Walk::Continue;
}

void ChunkListWriter::addToList(int index, const QString& path) {
  addToList(index, QByteArrayView(fn::nativePath(path)));
}

void ChunkListWriter::addToList(int index, QByteArrayView folder, QByteArrayView name) {
  if (writeFailed_) return;  // no list is written any more
  List& list = lists_[index];
  if (list.entries++) list.text += '\n';
  list.text += folder;
  list.text += name;
}

void ChunkListWriter::deal(QByteArrayView folder, QByteArrayView name) {
  ++result_.totalFileCount;
  // After a chunk that could not be written no file reaches a list: it is only counted, as a
  // file not sent.
  if (writeFailed_) {
    ++result_.unlistedFiles;
    return;
  }
  if (options_.listedBytes) {
    // The bytes of the files listed: the run's real total, once the walk is over.
    pathBuffer_.truncate(0);
    pathBuffer_.append(folder);
    pathBuffer_.append(name);
    struct stat st {};
    if (::lstat(pathBuffer_.constData(), &st) == 0) *options_.listedBytes += qint64(st.st_size);
  }
  addToList(result_.totalFileCount % 2 == 1 ? 0 : 1, folder, name);
  if (flush(1, false)) flush(2, false);
}

bool ChunkListWriter::flush(int engine, bool always) {
  if (writeFailed_) return false;
  List& list = lists_[engineIndex(engine)];
  if (list.entries == 0 || (!always && list.entries < kChunkEntries)) return true;
  const int number = chunkCount_.load();
  const QString chunk = options_.paths.chunkPath(number);
  if (!writeChunk(chunk, list)) return false;
  // Emptied, its buffer kept for the next chunk.
  list.text.truncate(0);
  list.entries = 0;
  bool& started = result_.enginesStarted[engineIndex(engine)];
  if (!started) {
    started = true;
    // An engine's first chunk is counted only once that engine has it. Counted before, the
    // other engine, ending meanwhile, would take it as its next chunk, and the first start would
    // then move the queue past the chunk written after it, which no engine would ever send.
    host_.startEngine(engine, chunk);
  }
  // Published only now, so an engine never looks for a chunk that is still being written.
  chunkCount_.store(number + 1);
  return true;
}

QString ChunkListWriter::linkedFolderLine(const QString& path) {
  return QStringLiteral("Not backed up: %1 is a link to a folder. Links to folders are not followed; to back up what "
                        "it leads to, add that folder to the backup set.")
      .arg(path);
}

QString ChunkListWriter::writeFailureLine(const QString& chunkPath, const QString& error) {
  return QStringLiteral("Error: %1 Reason: the file list could not be written (%2). The backup stopped before the rest "
                        "of the backup set.")
      .arg(chunkPath, error);
}

bool ChunkListWriter::writeChunk(const QString& path, const List& list) {
  QString error;
  for (int attempt = 1; attempt <= std::max(1, options_.chunkWriteAttempts); ++attempt) {
    if (platform::makeDirectories(options_.paths.processFolder, &error) &&
        platform::writeFileAtomically(path, list.text, platform::Durability::Unsynced, &error))
      return true;
    host_.trace(
        QStringLiteral("In writeFile -- file (%1) couldn't be written due to following error (%2)").arg(path, error));
    // A busy disk or a short lack of file handles may pass: a moment later the write is tried again.
    if (attempt < options_.chunkWriteAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
  }
  // The files of this chunk, and those dealt into the other list since its last chunk, would
  // reach no engine. No further chunk is written: the walk goes on only to count the rest of the
  // set, so the run's counts cover every file it was given.
  result_.ending = Ending::WriteFailed;
  result_.unlistedFiles = lists_[0].entries + lists_[1].entries;  // neither list was written yet
  lists_[0] = List();
  lists_[1] = List();
  writeFailed_ = true;
  failedChunk_ = path;
  writeError_ = error;
  return false;
}

void ChunkListWriter::reportWriteFailure() {
  if (!writeFailed_ || writeFailureReported_) return;
  writeFailureReported_ = true;
  // Every file dealt is counted: the run's total holds every file it counts as not sent.
  host_.totalFileCountChanged(result_.totalFileCount);
  host_.chunkWriteFailed(failedChunk_, writeError_, result_.unlistedFiles);
  host_.enumerationDone();
}

}  // namespace run
