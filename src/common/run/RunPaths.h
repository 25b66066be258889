#pragma once
// The files of one transfer run, as plain paths: each program fills them from its own
// string-table keys (the main application's interactive keys, the daemon's scheduler keys), so the
// run core never knows which program it serves. They are also everything the run owns: the
// account's "Interactive" folder holds the main application's lists beside the daemon's and the
// pause and throttle files every program's tools read, so a program removes its run's files by
// these names (removeRunFiles), never by clearing the folder.
#include <QString>
#include <QStringList>

#include <array>

namespace run {

// 1 or 2; the two engines of a run. Any other number stands for engine 2, as the entry points
// that take a number have always treated it.
inline int engineIndex(int engine) { return engine == 1 ? 0 : 1; }

// The entries of one chunk file: the share of the run's list an engine takes at a time, for a
// backup's and a restore's lists alike.
constexpr int kChunkEntries = 950;

struct EngineFiles {
  QString sourceList;  // the tool's "--files-from=" list, one path per line
  QString errorFile;   // the tool's "--errlog-from=" file
  // The dry run's results beside the source list: the tool writes the source list's path plus
  // ".reqlist", ".increqlist" and ".reqsize".
  QString requestList() const { return sourceList + QStringLiteral(".reqlist"); }
  QString requestIncrementList() const { return sourceList + QStringLiteral(".increqlist"); }
  QString requestSize() const { return sourceList + QStringLiteral(".reqsize"); }
};

struct RunPaths {
  QString processFolder;  // where the chunk files lie
  QString chunkTemplate;  // a chunk file's path with one "%d" for its number
  std::array<EngineFiles, 2> engines;
  QString cancelFile;      // "--chk-cancel="
  QString tempFolder;      // the TAV tool's "--temp="
  QString privateKeyFile;  // the plain key given to the TAV tool of a private-key account
  QString versionList;     // the one-entry list of a version restore

  const EngineFiles& engine(int engine) const { return engines[engineIndex(engine)]; }
  // The path of chunk number `number`.
  QString chunkPath(int number) const {
    QString path = chunkTemplate;
    return path.replace(QStringLiteral("%d"), QString::number(number));
  }
  // The chunk files lying in the chunk template's folder now (any number).
  QStringList chunkFiles() const;
  // The files the run owns by name: both engines' source lists with the request files their dry
  // runs write beside them, their error files, the plain key file and the version list. The
  // chunk files come from chunkFiles(); the cancel file is the program's for all its runs and the
  // pause and throttle files are the person's, so neither is among them.
  QStringList ownFiles() const;
};

// Removes the run's chunk files and own files, then its process folder once that is empty (the
// other program's lists may keep it).
void removeRunFiles(const RunPaths& paths);

}  // namespace run
