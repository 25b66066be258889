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
  explicit CStr(QByteArray bytes) : cString_(std::move(bytes)) {}
  void setCString(const QByteArray& bytes) { cString_ = bytes; }
  const QByteArray& cString() const { return cString_; }
  qsizetype length() const { return cString_.size(); }
  char characterAtIndex(qsizetype index) const;

 private:
  QByteArray cString_;
};

// A path under test: its bytes, their count and where its file type begins (the last "." of the
// last component, -1 when that has none).
class FileRef {
 public:
  void file(const char* path, qsizetype length);
  bool isFile() const { return fileTypeLocation_ != -1; }
  qsizetype length() const { return length_; }
  const char* cString() const { return file_; }
  qsizetype fileTypeLocation() const { return fileTypeLocation_; }
  char characterAtIndex(qsizetype index) const { return file_[index]; }
  // The start of the last component.
  qsizetype nameLocation() const;

  // Scanning back from the end: the last "." before any "/" (-1 when a "/" comes first, 0 when the
  // start is reached).
  static qsizetype locateFileType(const char* path, qsizetype length);

 private:
  const char* file_ = "";
  qsizetype length_ = 0;
  qsizetype fileTypeLocation_ = -1;
};

// Folders a path may lie in. A folder covers itself and what lies below it: "/a/b" covers
// "/a/b/c" but not "/a/bc". The search starts at the folder that matched last.
class FolderPath {
 public:
  explicit FolderPath(const QList<QByteArray>& folders);
  bool isEmpty() const { return folderList_.isEmpty(); }
  // The index of a folder holding `path`, or -1.
  int compare(const FileRef& path);

  static bool compareFolder(const QByteArray& folder, const char* path, qsizetype length);

 private:
  QList<CStr> folderList_;
  int iterateIndex_ = 0;
};

// A node of a balanced search tree of byte strings.
class Node {
 public:
  virtual ~Node() = default;
  const CStr& data() const { return data_; }
  const Node* child(bool left) const { return left ? lChild_.get() : rChild_.get(); }

 protected:
  Node* parent_ = nullptr;
  std::unique_ptr<Node> lChild_, rChild_;
  CStr data_;
};

// A tree of names and file types (".DS_Store", ".txt"): a path is found when its tail from its
// file-type location equals one of them.
class FileTypeNode : public Node {
 public:
  // The balanced tree of `strings` sorted; null for none.
  static std::unique_ptr<FileTypeNode> createTree(QList<QByteArray> strings);
  bool treeLookUp(const FileRef& path) const;

 private:
  static std::unique_ptr<FileTypeNode> build(const QList<QByteArray>& sorted, qsizetype first, qsizetype last,
                                             FileTypeNode* parent);
};

// A simple pattern: "\" makes the next character literal; ".*" stands for any run of characters
// and ends at the first later occurrence of the character that follows it. A pattern matches when
// all of it matched from the index given (the path may go on).
class BasicRegex {
 public:
  explicit BasicRegex(QByteArray pattern) : regex_(std::move(pattern)) {}
  bool match(const char* path, qsizetype length, qsizetype from) const;
  static bool matchList(const QList<BasicRegex>& patterns, const FileRef& path, qsizetype from);
  // The case rule shared by all patterns: YES compares exactly, NO turns the path's letters a to z
  // into upper case before they are compared (for upper-case patterns).
  static void setCaseInsensitiveL(bool exact) { caseDelta_ = exact ? 0 : 32; }

 private:
  QByteArray regex_;
  static std::atomic<int> caseDelta_;
};

class DataFilter {
 public:
  DataFilter();
  ~DataFilter();
  void setFolderWatchList(const QStringList& paths);
  void setIncludeFileTypes(const QStringList& types);
  void setExcludeFiles(const QStringList& names);
  void setExcludeAbsPathList(const QStringList& paths);
  void setExcludeFileNamePattern(const QStringList& patterns);
  void setExcludeFolderPattern(const QStringList& patterns);
  bool hasWatchList() const { return folderWatchList_ && !folderWatchList_->isEmpty(); }

  // 1 when the path passes, -1 when it is rejected.
  int fileChangeEvent(const FileRef& path);

 private:
  std::unique_ptr<FolderPath> folderWatchList_;
  std::unique_ptr<FileTypeNode> fileWatchList_;
  std::unique_ptr<FileTypeNode> excludeFiles_;
  std::unique_ptr<FolderPath> excludeAbsPathList_;
  QList<BasicRegex> fileNamePatternEx_;
  QList<BasicRegex> folderPatternEx_;
};
