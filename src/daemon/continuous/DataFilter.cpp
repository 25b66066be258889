/*
 * Decides for each changed path whether the watcher's filter lets it through. The setters turn
 * string lists into bytes and build the test structures: folder lists, balanced trees of file
 * types and plain pattern lists. fileChangeEvent then runs one FileRef through them in a fixed
 * order and stops at the first rejection. The folder lists remember their last hit between paths,
 * so testing a path changes the filter's state.
 */
#include "daemon/continuous/DataFilter.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cstring>

namespace {

QList<QByteArray> bytesOf(const QStringList& texts) {
  QList<QByteArray> bytes;
  bytes.reserve(texts.size());
  for (const QString& text : texts) bytes.append(platform::filenames::nativePath(text));
  return bytes;
}

// Byte order, a shorter string before the longer one it begins. Only a positive common length
// reaches memcmp (a negative one would turn into an immense size).
int compareBytes(const char* a, qsizetype aLength, const QByteArray& b) {
  const qsizetype common = std::min(aLength, b.size());
  const int order = common > 0 ? std::memcmp(a, b.constData(), static_cast<size_t>(common)) : 0;
  if (order != 0) return order;
  return aLength < b.size() ? -1 : (aLength > b.size() ? 1 : 0);
}

}  // namespace

// A negative index throws as well, and so does one equal to the length.
char CStr::characterAtIndex(qsizetype index) const {
  if (index < 0 || index >= cString_.size()) throw IndexOutOfBound();
  return cString_.at(index);
}

// Keeps the pointer, not a copy: the caller's bytes must stay valid and unchanged while this path
// is tested. The file type's place is found once here, for both tree lookups.
void FileRef::file(const char* path, qsizetype length) {
  file_ = path;
  length_ = length;
  fileTypeLocation_ = locateFileType(path, length);
}

// For "/a/b.txt" this is 3. A path ending in "/" gives its own length, an empty name, and one
// without "/" gives 0.
qsizetype FileRef::nameLocation() const {
  for (qsizetype i = length_ - 1; i >= 0; --i) {
    if (file_[i] == '/') return i + 1;
  }
  return 0;
}

// In "/a.b/c" the "/" at 4 is met before the "." at 2, so the result is -1 and a folder's dot
// never counts as a file type.
qsizetype FileRef::locateFileType(const char* path, qsizetype length) {
  for (qsizetype i = length - 1; i >= 0; --i) {
    if (path[i] == '.') return i;
    if (path[i] == '/') return -1;
  }
  return 0;
}

FolderPath::FolderPath(const QList<QByteArray>& folders) {
  // Trailing slashes must go because compareFolder expects the separator just after the folder:
  // "/a/b/" would look for it at index 5 of "/a/b/c" and find "c". A lone "/" is kept.
  for (QByteArray folder : folders) {
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    if (!folder.isEmpty()) folderList_.append(CStr(folder));
  }
}

bool FolderPath::compareFolder(const QByteArray& folder, const char* path, qsizetype length) {
  const qsizetype size = folder.size();
  if (size > length) return false;
  // The root already ends in the separator, so the check at path[size] below would fail for "/a".
  if (size == 1 && folder.at(0) == '/') return path[0] == '/';
  // From the end of the folder: folders of one tree share their beginnings.
  for (qsizetype i = size - 1; i >= 0; --i) {
    if (folder.at(i) != path[i]) return false;
  }
  // The equal length is tested first, so path[size] is read only when the path goes on.
  return length == size || path[size] == '/';
}

int FolderPath::compare(const FileRef& path) {
  const int count = static_cast<int>(folderList_.size());
  for (int step = 0; step < count; ++step) {
    // With three folders and a last hit at 2, the order is 2, 0, 1. An empty list skips the loop,
    // so there is no division by zero.
    const int index = (iterateIndex_ + step) % count;
    if (compareFolder(folderList_.at(index).cString(), path.cString(), path.length())) {
      iterateIndex_ = index;
      return index;
    }
  }
  return -1;
}

std::unique_ptr<FileTypeNode> FileTypeNode::createTree(QList<QByteArray> strings) {
  // treeLookUp relies on this order agreeing with compareBytes; a different sort would send
  // lookups down the wrong branch.
  std::sort(strings.begin(), strings.end());
  if (strings.isEmpty()) return nullptr;
  return build(strings, 0, strings.size() - 1, nullptr);
}

std::unique_ptr<FileTypeNode> FileTypeNode::build(const QList<QByteArray>& sorted, qsizetype first, qsizetype last,
                                                  FileTypeNode* parent) {
  if (first > last) return nullptr;
  auto node = std::make_unique<FileTypeNode>();
  // The middle becomes the node and each half a subtree: indexes 0 to 3 give root 1, left 0, and
  // right 2 with 3 below it.
  const qsizetype middle = (first + last) / 2;
  node->data_.setCString(sorted.at(middle));
  node->parent_ = parent;
  node->lChild_ = build(sorted, first, middle - 1, node.get());
  node->rChild_ = build(sorted, middle + 1, last, node.get());
  return node;
}

bool FileTypeNode::treeLookUp(const FileRef& path) const {
  const qsizetype from = path.fileTypeLocation();
  // A last component without a dot is in no tree, so an include list rejects it and an exclude
  // list lets it through.
  if (from == -1) return false;
  const char* tail = path.cString() + from;
  const qsizetype tailLength = path.length() - from;
  const Node* node = this;
  while (node) {
    const int order = compareBytes(tail, tailLength, node->data().cString());
    if (order == 0) return true;
    node = node->child(order < 0);
  }
  return false;
}

std::atomic<int> BasicRegex::caseDelta_{0};

bool BasicRegex::match(const char* path, qsizetype length, qsizetype from) const {
  // Read once, so a change of the shared case rule can't take effect halfway through a match. Only
  // the path is folded, not the pattern.
  const int delta = caseDelta_;
  const auto fold = [delta](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - delta) : c; };
  const qsizetype size = regex_.size();
  qsizetype p = 0;
  qsizetype s = from;
  while (p < size) {
    if (regex_.at(p) == '.' && p + 1 < size && regex_.at(p + 1) == '*') {
      p += 2;
      if (p == size) return true;  // the rest of the path, whatever it is
      // The character is only found here, not consumed: the next round compares it, after skipping
      // any backslash. "a.*c" on "abcd" moves s from 1 to 2, then matches "c". There is no
      // backtracking, so ".*ab" fails on "aab".
      const char next = regex_.at(p) == '\\' && p + 1 < size ? regex_.at(p + 1) : regex_.at(p);
      while (s < length && fold(path[s]) != next) ++s;
      if (s == length) return false;
      continue;
    }
    if (regex_.at(p) == '\\' && p + 1 < size) ++p;
    if (s >= length || fold(path[s]) != regex_.at(p)) return false;
    ++p;
    ++s;
  }
  return true;
}

bool BasicRegex::matchList(const QList<BasicRegex>& patterns, const FileRef& path, qsizetype from) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const BasicRegex& pattern) { return pattern.match(path.cString(), path.length(), from); });
}

DataFilter::DataFilter() = default;
DataFilter::~DataFilter() = default;

void DataFilter::setFolderWatchList(const QStringList& paths) {
  // Null switches the test off. A list whose folders all came out empty still makes a FolderPath,
  // which matches nothing, so every path is rejected.
  folderWatchList_ = paths.isEmpty() ? nullptr : std::make_unique<FolderPath>(bytesOf(paths));
}

void DataFilter::setIncludeFileTypes(const QStringList& types) {
  fileWatchList_ = FileTypeNode::createTree(bytesOf(types));
}

void DataFilter::setExcludeFiles(const QStringList& names) { excludeFiles_ = FileTypeNode::createTree(bytesOf(names)); }

void DataFilter::setExcludeAbsPathList(const QStringList& paths) {
  excludeAbsPathList_ = paths.isEmpty() ? nullptr : std::make_unique<FolderPath>(bytesOf(paths));
}

void DataFilter::setExcludeFileNamePattern(const QStringList& patterns) {
  fileNamePatternEx_.clear();
  for (const QByteArray& pattern : bytesOf(patterns)) fileNamePatternEx_.append(BasicRegex(pattern));
}

void DataFilter::setExcludeFolderPattern(const QStringList& patterns) {
  folderPatternEx_.clear();
  for (const QByteArray& pattern : bytesOf(patterns)) folderPatternEx_.append(BasicRegex(pattern));
}

int DataFilter::fileChangeEvent(const FileRef& path) {
  bool tested = false;
  if (folderWatchList_) {
    tested = true;
    if (folderWatchList_->compare(path) < 0) return -1;
  }
  if (fileWatchList_) {
    tested = true;
    if (!fileWatchList_->treeLookUp(path)) return -1;
  }
  if (excludeAbsPathList_) {
    tested = true;
    if (excludeAbsPathList_->compare(path) >= 0) return -1;
  }
  if (excludeFiles_) {
    tested = true;
    if (excludeFiles_->treeLookUp(path)) return -1;
  }
  if (!fileNamePatternEx_.isEmpty()) {
    tested = true;
    // Name patterns start at the last component, folder patterns below at the first byte of the
    // path.
    if (BasicRegex::matchList(fileNamePatternEx_, path, path.nameLocation())) return -1;
  }
  if (!folderPatternEx_.isEmpty()) {
    tested = true;
    if (BasicRegex::matchList(folderPatternEx_, path, 0)) return -1;
  }
  // Without any active test the path is rejected, so an unconfigured filter reports nothing.
  return tested ? 1 : -1;
}
