#pragma once
// The home folder a user backs up in the end-to-end test: text files and images in nested
// folders, a 50 MiB file, names with blanks, quotes, "$(x)", a newline and invalid UTF-8 bytes,
// a file whose path is nearly 4,000 bytes long, and the files of a run with errors. Names are bytes: the helpers work
// on encoded paths.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace e2e {

class FixtureHome {
 public:
  // Builds the tree below `home` (which exists). A small home has the same folders and names
  // with small large files and without the long path, for scenarios that only look.
  enum class Size { Full, Small };
  explicit FixtureHome(const QString& home, Size size = Size::Full);

  QString home() const { return home_; }
  // Folders and files the scenario ticks and unticks.
  QString documents() const { return home_ + QStringLiteral("/Documents"); }
  QString notes() const { return documents() + QStringLiteral("/notes"); }
  QString leftOutNote() const { return notes() + QStringLiteral("/draft.txt"); }
  QString pictures() const { return home_ + QStringLiteral("/Pictures"); }
  QString holiday() const { return pictures() + QStringLiteral("/holiday"); }
  QString media() const { return home_ + QStringLiteral("/Media"); }
  QString bigFile() const { return media() + QStringLiteral("/big.bin"); }
  QString odd() const { return home_ + QStringLiteral("/Odd names"); }
  // The file whose name holds a newline: the run leaves it out.
  QString newlineName() const { return odd() + QStringLiteral("/new\nline.txt"); }
  // Two folders for a run with errors, ticked in this order: two large new files, then the
  // files that fail: two removed while the large ones move, and one the tool cannot read.
  QString recordings() const { return home_ + QStringLiteral("/Recordings"); }
  QString scans() const { return home_ + QStringLiteral("/Scans"); }
  QStringList removedMidRun() const {
    return {scans() + QStringLiteral("/receipt 1.txt"), scans() + QStringLiteral("/receipt 2.txt")};
  }
  QString unreadable() const { return scans() + QStringLiteral("/locked.txt"); }
  // The long path (encoded).
  QByteArray longPath() const { return longPath_; }

  // Every regular file below `folder` (encoded paths), sorted, following no links.
  static std::vector<std::string> filesBelow(const QByteArray& folder);
  static QByteArray contents(const std::string& path);
  // Bytes that do not compress, so the link's pace decides how long their transfer takes.
  static QByteArray noise(qint64 size, quint32 seed);
  // Removes a folder and everything below it, whatever the names' bytes (the temporary
  // folders' own clean-up reads names as text and leaves invalid UTF-8 ones behind).
  static void removeTree(const QString& folder);
  // Writes `bytes` to the encoded path, making its folders; false on failure.
  static bool write(const QByteArray& path, const QByteArray& bytes);
  // A folder `name` for the tests' state root that lies outside the folders every account leaves
  // out of its backups by default (/tmp among them), as a user's home does: beside the build when
  // the build itself lies outside them (a checkout under /tmp does not), else in the home folder.
  static QString unexcludedFolder(const QString& buildFolder, const QString& name);

  static constexpr qint64 kBigFileSize = 50 * 1024 * 1024;
  static constexpr qint64 kSmallBigFileSize = 2 * 1024 * 1024;
  // The stand-in stores a file below its own folder and the account's machine folder, and a
  // path there must stay below the system's 4,096 bytes: the local path is a little shorter.
  static constexpr int kLongPathBytes = 3900;

 private:
  QString home_;
  QByteArray longPath_;
};

}  // namespace e2e
