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

// Byte order, a shorter string before the longer one it begins.
int compareBytes(const char* a, qsizetype aLength, const QByteArray& b) {
  const qsizetype common = std::min(aLength, b.size());
  const int order = common == 0 ? 0 : std::memcmp(a, b.constData(), static_cast<size_t>(common));
  if (order != 0) return order;
  return aLength < b.size() ? -1 : (aLength > b.size() ? 1 : 0);
}

}  // namespace

char CStr::characterAtIndex(qsizetype index) const {
  if (index < 0 || index >= mCString.size()) throw IndexOutOfBound();
  return mCString.at(index);
}

void FileRef::File(const char* path, qsizetype length) {
  mFile = path;
  mLength = length;
  mFileTypeLocation = LocateFileType(path, length);
}

qsizetype FileRef::nameLocation() const {
  for (qsizetype i = mLength - 1; i >= 0; --i) {
    if (mFile[i] == '/') return i + 1;
  }
  return 0;
}

qsizetype FileRef::LocateFileType(const char* path, qsizetype length) {
  for (qsizetype i = length - 1; i >= 0; --i) {
    if (path[i] == '.') return i;
    if (path[i] == '/') return -1;
  }
  return 0;
}

FolderPath::FolderPath(const QList<QByteArray>& folders) {
  for (QByteArray folder : folders) {
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    if (!folder.isEmpty()) mFolderList.append(CStr(folder));
  }
}

bool FolderPath::CompareFolder(const QByteArray& folder, const char* path, qsizetype length) {
  const qsizetype size = folder.size();
  if (size > length) return false;
  if (size == 1 && folder.at(0) == '/') return path[0] == '/';
  // From the end of the folder: folders of one tree share their beginnings.
  for (qsizetype i = size - 1; i >= 0; --i) {
    if (folder.at(i) != path[i]) return false;
  }
  return length == size || path[size] == '/';
}

int FolderPath::Compare(const FileRef& path) {
  const int count = static_cast<int>(mFolderList.size());
  for (int step = 0; step < count; ++step) {
    const int index = (mIterateIndex + step) % count;
    if (CompareFolder(mFolderList.at(index).CString(), path.CString(), path.length())) {
      mIterateIndex = index;
      return index;
    }
  }
  return -1;
}

std::unique_ptr<FileTypeNode> FileTypeNode::CreateTree(QList<QByteArray> strings) {
  std::sort(strings.begin(), strings.end());
  if (strings.isEmpty()) return nullptr;
  return build(strings, 0, strings.size() - 1, nullptr);
}

std::unique_ptr<FileTypeNode> FileTypeNode::build(const QList<QByteArray>& sorted, qsizetype first,
                                                  qsizetype last, FileTypeNode* parent) {
  if (first > last) return nullptr;
  auto node = std::make_unique<FileTypeNode>();
  const qsizetype middle = (first + last) / 2;
  node->mData.SetCString(sorted.at(middle));
  node->mParent = parent;
  node->mLChild = build(sorted, first, middle - 1, node.get());
  node->mRChild = build(sorted, middle + 1, last, node.get());
  return node;
}

bool FileTypeNode::TreeLookUp(const FileRef& path) const {
  const qsizetype from = path.FileTypeLocation();
  if (from == -1) return false;
  const char* tail = path.CString() + from;
  const qsizetype tailLength = path.length() - from;
  const Node* node = this;
  while (node) {
    const int order = compareBytes(tail, tailLength, node->Data().CString());
    if (order == 0) return true;
    node = node->child(order < 0);
  }
  return false;
}

std::atomic<int> BasicRegex::caseDelta_{0};

bool BasicRegex::Match(const char* path, qsizetype length, qsizetype from) const {
  const int delta = caseDelta_;
  const auto fold = [delta](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - delta) : c; };
  const qsizetype size = mRegex.size();
  qsizetype p = 0;
  qsizetype s = from;
  while (p < size) {
    if (mRegex.at(p) == '.' && p + 1 < size && mRegex.at(p + 1) == '*') {
      p += 2;
      if (p == size) return true;  // the rest of the path, whatever it is
      const char next = mRegex.at(p) == '\\' && p + 1 < size ? mRegex.at(p + 1) : mRegex.at(p);
      while (s < length && fold(path[s]) != next) ++s;
      if (s == length) return false;
      continue;
    }
    if (mRegex.at(p) == '\\' && p + 1 < size) ++p;
    if (s >= length || fold(path[s]) != mRegex.at(p)) return false;
    ++p;
    ++s;
  }
  return true;
}

bool BasicRegex::MatchList(const QList<BasicRegex>& patterns, const FileRef& path, qsizetype from) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const BasicRegex& pattern) { return pattern.Match(path.CString(), path.length(), from); });
}

DataFilter::DataFilter() = default;
DataFilter::~DataFilter() = default;

void DataFilter::SetFolderWatchList(const QStringList& paths) {
  mFolderWatchList = paths.isEmpty() ? nullptr : std::make_unique<FolderPath>(bytesOf(paths));
}

void DataFilter::SetIncludeFileTypes(const QStringList& types) { mFileWatchList = FileTypeNode::CreateTree(bytesOf(types)); }

void DataFilter::SetExcludeFiles(const QStringList& names) { mExcludeFiles = FileTypeNode::CreateTree(bytesOf(names)); }

void DataFilter::SetExcludeAbsPathList(const QStringList& paths) {
  mExcludeAbsPathList = paths.isEmpty() ? nullptr : std::make_unique<FolderPath>(bytesOf(paths));
}

void DataFilter::SetExcludeFileNamePattern(const QStringList& patterns) {
  mFileNamePatternEx.clear();
  for (const QByteArray& pattern : bytesOf(patterns)) mFileNamePatternEx.append(BasicRegex(pattern));
}

void DataFilter::SetExcludeFolderPattern(const QStringList& patterns) {
  mFolderPatternEx.clear();
  for (const QByteArray& pattern : bytesOf(patterns)) mFolderPatternEx.append(BasicRegex(pattern));
}

int DataFilter::FileChangeEvent(const FileRef& path) {
  bool tested = false;
  if (mFolderWatchList) {
    tested = true;
    if (mFolderWatchList->Compare(path) < 0) return -1;
  }
  if (mFileWatchList) {
    tested = true;
    if (!mFileWatchList->TreeLookUp(path)) return -1;
  }
  if (mExcludeAbsPathList) {
    tested = true;
    if (mExcludeAbsPathList->Compare(path) >= 0) return -1;
  }
  if (mExcludeFiles) {
    tested = true;
    if (mExcludeFiles->TreeLookUp(path)) return -1;
  }
  if (!mFileNamePatternEx.isEmpty()) {
    tested = true;
    if (BasicRegex::MatchList(mFileNamePatternEx, path, path.nameLocation())) return -1;
  }
  if (!mFolderPatternEx.isEmpty()) {
    tested = true;
    if (BasicRegex::MatchList(mFolderPatternEx, path, 0)) return -1;
  }
  return tested ? 1 : -1;
}
