#pragma once
// The Sync command's decisions, free of threads and windows: the dry-run command line, which
// lines of its output are entries, which remote entries have no local counterpart (with the
// guards that keep a file on an unmounted volume or below an unreadable folder from ever being
// offered), the error-file rule, the storage-service search's parse, and the multiple-Mac
// folder's local path.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace synclists {

// The dry run's arguments (the executable not among them). `userAtServer` is the destination
// ("user@host::derivud"), `localFolder` the local counterpart of `remoteFolder`.
QStringList dryRunArguments(const QString& port, const QString& errorFile, const QString& userAtServer,
                            const QString& remoteFolder, const QString& localFolder);

// The listed entries of a dry run's output lines: line 0 (the header) is never one, "./" is
// skipped, and the list ends before the first empty line followed by a "sent" or "wrote" line.
// nullopt when the output has no such closing summary (nothing is offered then).
std::optional<QStringList> listedEntries(const QStringList& lines);

// YES when the error file asks for another attempt.
bool errorFileAsksForRetry(const QString& errorText);

// What the local side looks like; the real one reads the file system.
struct LocalSide {
  std::function<bool(const QString& path)> exists;
  std::function<bool(const QString& path)> isDirectory;
  std::function<bool(const QString& path)> isReadable;
  // The mount points of the mounted volumes, and the folders volumes are mounted under.
  std::function<QStringList()> mountedVolumes;
  std::function<QStringList()> volumeRoots;
  static LocalSide fileSystem();
};

// False when the local path must not be offered: on a volume that is not mounted, below an
// unreadable existing folder, or an existing local folder.
bool passesLocalGuards(const QString& localPath, const LocalSide& local);

// The remote-only entries of one classic folder: folders go to `folders`, files to `files`
// (remote paths "<remoteFolder>/<entry>"); an entry inside a folder already in `folders` is left
// out. `localBase` is the folder's local path.
void collectRemoteOnly(const QString& remoteFolder, const QString& localBase, const QStringList& entries,
                       const LocalSide& local, QStringList* folders, QStringList* files);

// The storage-service search's result: files without a local counterpart, as remote paths.
// `localPathOf` gives a remote path's local path.
QStringList remoteOnlyFromSearch(const QString& output, const std::function<QString(const QString&)>& localPathOf,
                                 const LocalSide& local);

// Whether `path` lies in the multiple-Mac folder `folderName`; `localPath` gets "/" and the rest.
bool isDescendantOfMultipleMacFolder(const QString& path, const QString& folderName, QString* localPath);

}  // namespace synclists
