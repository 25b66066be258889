#pragma once
// The chunk lists a run would hand its engines, written by the run's own list writer, for the
// benchmarks' baselines that run the transfer tool directly on them.
#include "RunHostDoubles.h"
#include "common/run/ChunkListWriter.h"
#include "common/run/ExclusionRules.h"

#include <QDir>
#include <QStringList>

#include <atomic>

namespace bench {

struct ChunkLists {
  run::RunPaths paths;  // the lists are paths.chunkPath(0 ... count - 1)
  int count = 0;
};

// Writes the lists of `sources` (nothing excluded, hidden files included) into `folder` as
// "Chunk_<n>.txt".
inline ChunkLists writeChunkLists(const QString& folder, const QStringList& sources) {
  ChunkLists lists;
  lists.paths.processFolder = folder;
  lists.paths.chunkTemplate = folder + QStringLiteral("/Chunk_%d.txt");
  QDir().mkpath(folder);
  vztest::QuietListHost host;
  std::atomic<int> written{0};
  const run::ExclusionRules rules({}, false);
  run::ChunkListWriter::Options options;
  options.paths = lists.paths;
  run::ChunkListWriter writer(host, rules, options, written);
  writer.run(sources);
  lists.count = written.load();
  return lists;
}

}  // namespace bench
