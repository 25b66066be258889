#pragma once
// The file-system watcher's filter: which changed paths the continuous backup hears of. A path
// passes when it lies in a watched folder (or is a watched file), has an included file type,
// lies in no excluded folder, has no excluded name or type and matches no excluded name or folder
// pattern; each test is off while its list is empty, and with every list empty nothing passes.
//
// Paths are tested as bytes (the kernel's); one FileRef is reused for every path, without a copy.
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <atomic>
#include <memory>
#include <stdexcept>

// An owned byte string; reading past its end throws.
class CStr {
 public:
  class IndexOutOfBound : public std::out_of_range {
   public:
    IndexOutOfBound() : std::out_of_range("Index out of bound") {}
    static const char* name() { return "Indexoutofbound"; }
  };

  CStr() = default;
  explicit CStr(QByteArray bytes) : mCString(std::move(bytes)) {}
  void SetCString(const QByteArray& bytes) { mCString = bytes; }
  const QByteArray& CString() const { return mCString; }
  qsizetype length() const { return mCString.size(); }
  char characterAtIndex(qsizetype index) const;

 private:
  QByteArray mCString;
};

// A path under test: its bytes, their count and where its file type begins (the last "." of the
// last component, -1 when that has none).
class FileRef {
 public:
  void File(const char* path, qsizetype length);
  bool isFile() const { return mFileTypeLocation != -1; }
  qsizetype length() const { return mLength; }
  const char* CString() const { return mFile; }
  qsizetype FileTypeLocation() const { return mFileTypeLocation; }
  char characterAtIndex(qsizetype index) const { return mFile[index]; }
  // The start of the last component.
  qsizetype nameLocation() const;

  // Scanning back from the end: the last "." before any "/" (-1 when a "/" comes first, 0 when the
  // start is reached).
  static qsizetype LocateFileType(const char* path, qsizetype length);

 private:
  const char* mFile = "";
  qsizetype mLength = 0;
  qsizetype mFileTypeLocation = -1;
};

// Folders a path may lie in. A folder covers itself and what lies below it: "/a/b" covers
// "/a/b/c" but not "/a/bc". The search starts at the folder that matched last.
class FolderPath {
 public:
  explicit FolderPath(const QList<QByteArray>& folders);
  bool isEmpty() const { return mFolderList.isEmpty(); }
  // The index of a folder holding `path`, or -1.
  int Compare(const FileRef& path);

  static bool CompareFolder(const QByteArray& folder, const char* path, qsizetype length);

 private:
  QList<CStr> mFolderList;
  int mIterateIndex = 0;
};

// A node of a balanced search tree of byte strings.
class Node {
 public:
  virtual ~Node() = default;
  const CStr& Data() const { return mData; }
  const Node* child(bool left) const { return left ? mLChild.get() : mRChild.get(); }

 protected:
  Node* mParent = nullptr;
  std::unique_ptr<Node> mLChild, mRChild;
  CStr mData;
};

// A tree of names and file types (".DS_Store", ".txt"): a path is found when its tail from its
// file-type location equals one of them.
class FileTypeNode : public Node {
 public:
  // The balanced tree of `strings` sorted; null for none.
  static std::unique_ptr<FileTypeNode> CreateTree(QList<QByteArray> strings);
  bool TreeLookUp(const FileRef& path) const;

 private:
  static std::unique_ptr<FileTypeNode> build(const QList<QByteArray>& sorted, qsizetype first, qsizetype last,
                                             FileTypeNode* parent);
};

// A simple pattern: "\" makes the next character literal; ".*" stands for any run of characters
// and ends at the first later occurrence of the character that follows it. A pattern matches when
// all of it matched from the index given (the path may go on).
class BasicRegex {
 public:
  explicit BasicRegex(QByteArray pattern) : mRegex(std::move(pattern)) {}
  bool Match(const char* path, qsizetype length, qsizetype from) const;
  static bool MatchList(const QList<BasicRegex>& patterns, const FileRef& path, qsizetype from);
  // The case rule shared by all patterns: YES compares exactly, NO turns the path's letters a to z
  // into upper case before they are compared (for upper-case patterns).
  static void SetCaseInsensitiveL(bool exact) { caseDelta_ = exact ? 0 : 32; }

 private:
  QByteArray mRegex;
  static std::atomic<int> caseDelta_;
};

class DataFilter {
 public:
  DataFilter();
  ~DataFilter();
  void SetFolderWatchList(const QStringList& paths);
  void SetIncludeFileTypes(const QStringList& types);
  void SetExcludeFiles(const QStringList& names);
  void SetExcludeAbsPathList(const QStringList& paths);
  void SetExcludeFileNamePattern(const QStringList& patterns);
  void SetExcludeFolderPattern(const QStringList& patterns);
  bool hasWatchList() const { return mFolderWatchList && !mFolderWatchList->isEmpty(); }

  // 1 when the path passes, -1 when it is rejected.
  int FileChangeEvent(const FileRef& path);

 private:
  std::unique_ptr<FolderPath> mFolderWatchList;
  std::unique_ptr<FileTypeNode> mFileWatchList;
  std::unique_ptr<FileTypeNode> mExcludeFiles;
  std::unique_ptr<FolderPath> mExcludeAbsPathList;
  QList<BasicRegex> mFileNamePatternEx;
  QList<BasicRegex> mFolderPatternEx;
};
