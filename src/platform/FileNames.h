#pragma once
// File names are bytes; the windows and the property lists hold text. One lossless codec turns a
// name's bytes into text and back:
//   - well-formed UTF-8 maps to the characters it encodes;
//   - every other byte B maps to the private-use character U+F700 + B;
//   - a well-formed sequence that encodes one of those 256 characters is escaped byte by byte too,
//     so such a character in text always stands for one raw byte.
// bytes -> text -> bytes is the identity for every byte string. Qt's own conversions
// (QFile::encodeName, QDir) drop or replace what is not UTF-8, so paths that came through this
// codec are handed to the system only through nativePath() and the functions below.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform::filenames {

inline constexpr char16_t kEscapeBase = 0xF700;  // U+F700 .. U+F7FF stand for the bytes 0 .. 255

QString toText(const QByteArray& bytes);
QString toText(const char* bytes, qsizetype length);
QByteArray toBytes(const QString& text);
// The bytes to give the system for a path held as text.
inline QByteArray nativePath(const QString& path) { return toBytes(path); }

// The names in a folder, one level, in the order the system lists them, without "." and "..";
// nullopt when the folder cannot be read.
std::optional<QStringList> entries(const QString& folder);

// The same with each entry's kind, read with the names where the file system gives it: a folder
// is a real folder, links are not followed (a link to a folder is not one).
struct Entry {
  QString name;
  bool isFolder = false;
};
std::optional<QList<Entry>> entriesWithKinds(const QString& folder);
// The same for a folder given by its bytes, with each name as its bytes: for walks that hand
// paths to the system or write them out as bytes and need a name's text only now and then. A
// folder's names are kept one after another in one buffer, not one allocation each.
class RawEntries {
 public:
  qsizetype size() const { return items_.size(); }
  bool isEmpty() const { return items_.isEmpty(); }
  QByteArrayView name(qsizetype index) const {
    const Item& item = items_.at(index);
    return QByteArrayView(names_.constData() + item.offset, item.length);
  }
  bool isFolder(qsizetype index) const { return items_.at(index).isFolder; }
  // The name is a link (never a folder then, wherever it leads).
  bool isLink(qsizetype index) const { return items_.at(index).isLink; }
  void append(const char* name, qsizetype length, bool isFolder, bool isLink = false);

 private:
  struct Item {
    qsizetype offset;
    qsizetype length;
    bool isFolder;
    bool isLink;
  };
  QByteArray names_;
  QList<Item> items_;
};
std::optional<RawEntries> rawEntriesWithKinds(const QByteArray& nativeFolder);

// The names in a folder with what is at each as status() tells it, links followed: the kind comes
// with the name where the file system gives it, and only a link or a name of no given kind is
// looked up, so a folder of many files costs no call per file. At most `atMost` names, all with a
// negative `atMost`, in the order the system lists them; nullopt when the folder cannot be read.
struct Listed {
  QString name;
  bool exists = false;  // false: a dangling link, or the name went away meanwhile
  bool isFolder = false;
};
std::optional<QList<Listed>> listing(const QString& folder, qsizetype atMost = -1);

struct Status {
  bool exists = false;
  bool isFolder = false;
  qint64 size = 0;
  QDateTime modified;  // UTC
};
// What is at the path, links followed (a dangling link does not exist).
Status status(const QString& path);
inline bool isFolder(const QString& path) { return status(path).isFolder; }
inline bool exists(const QString& path) { return status(path).exists; }

}  // namespace platform::filenames
