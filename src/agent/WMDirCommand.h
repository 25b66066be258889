#pragma once
// "dir": a window of a folder's entries for the web site's browser, or at the top level the
// volumes and the shortcuts to the recent console user's folders.
#include "agent/WMCommand.h"

#include <QStringList>

// The folder listed last, kept for the agent's life so that paging through one folder with
// several requests works on one listing. Used on the worker thread only.
class DirEnumerator {
 public:
  static DirEnumerator& sharedDirEnumerator();
  // 1 when `folder` is the one listed last (its list is kept), else 0 after listing it anew
  // (names as bytes through the file-name codec, in the system's order, dot names included).
  int enumerate(const QString& folder);
  const QStringList& fileList() const { return fileList_; }

 private:
  QString enumerationPath_ = QStringLiteral("//");
  QStringList fileList_;
};

// What the web site never sees.
class ExcludeFiles {
 public:
  static ExcludeFiles& sharedExcludeFiles();
  // Names that begin with ".".
  bool shouldExclude(const QString& name) const;
  bool shouldExcludePath(const QString&) const { return false; }
  // The part of a web path from its first "/"; null without one.
  static QString pathWithoutVolumeName(const QString& path);
  // True when that part begins (as plain text) with one of the system's top-level items.
  bool shouldExcludeRootPath(const QString& webPath) const;
  // The same test for a place on this machine, named by its web path and its local path, applied
  // also to where the local path really leads: a link in the home folder to /etc is /etc.
  bool shouldExcludePlace(const QString& webPath, const QString& localPath) const;
  static const QStringList& rootItems();
};

class WMDirCommand : public WMCommand {
 public:
  using WMCommand::WMCommand;
  QString postXmlData() override;

  // The recent console user's shortcuts as local paths: Desktop, home, Applications, Documents,
  // Videos (for Movies), Music, Pictures.
  static QStringList shortLinkList();

 private:
  QString folderItems(const QString& webFolder, qsizetype first, qsizetype last);
  QString topLevelItems(qsizetype first, qsizetype last);
  static QString fileItem(const QString& webPath, const QString& localPath);
};
