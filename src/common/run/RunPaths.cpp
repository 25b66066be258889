/*
 * Works out which files on disk belong to a run and deletes them: chunk files are found by a
 * folder search, the others named from the path fields.
 */
#include "common/run/RunPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace run {

QStringList RunPaths::chunkFiles() const {
  const QFileInfo chunk(chunkTemplate);
  QString pattern = chunk.fileName();
  // An empty template would otherwise resolve to the current directory.
  if (chunkTemplate.isEmpty() || !pattern.contains(QLatin1String("%d"))) return {};
  const QDir folder = chunk.absoluteDir();
  QStringList out;
  // A template name like part%d.txt searches for part*.txt, so the star matches any text, not only
  // digits.
  for (const QString& name : folder.entryList({pattern.replace(QLatin1String("%d"), QLatin1String("*"))},
                                              QDir::Files | QDir::Hidden | QDir::System))
    out << folder.filePath(name);
  return out;
}

QStringList RunPaths::ownFiles() const {
  QStringList out;
  for (const EngineFiles& files : engines) {
    // With an empty source list the request names would shrink to bare suffixes such as
    // ".reqlist".
    if (!files.sourceList.isEmpty())
      out << files.sourceList << files.requestList() << files.requestIncrementList() << files.requestSize();
    if (!files.errorFile.isEmpty()) out << files.errorFile;
  }
  for (const QString& path : {privateKeyFile, versionList})
    if (!path.isEmpty()) out << path;
  return out;
}

void removeRunFiles(const RunPaths& paths) {
  for (const QString& path : paths.chunkFiles() + paths.ownFiles()) QFile::remove(path);
  // Removed only when empty: what stays belongs to another program's run or to the person.
  if (!paths.processFolder.isEmpty()) QDir().rmdir(paths.processFolder);
}

}  // namespace run
