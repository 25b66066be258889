#pragma once
// The files of one transfer run, as plain paths: each program fills them from its own
// string-table keys (the main application's interactive keys, the daemon's scheduler keys), so the
// run core never knows which program it serves.
#include <QString>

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

  const EngineFiles& engine(int engine) const { return engines[engineIndex(engine)]; }
  // The path of chunk number `number`.
  QString chunkPath(int number) const {
    QString path = chunkTemplate;
    return path.replace(QStringLiteral("%d"), QString::number(number));
  }
};

}  // namespace run
