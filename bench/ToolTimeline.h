#pragma once
// The stand-in tool's runs as a timeline, read from its run log (one JSON line per run with
// "started" and "time", both UTC with milliseconds): where a run's wall time went besides the
// transfers themselves.
#include "BenchRounds.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

struct ToolRun {
  double start = 0, end = 0;  // seconds since the epoch
  bool dryRun = false;        // a quota dry run ("-j"/"-J") or any "--dry-run"/"-n" listing
  QString list;               // its "--files-from=" list, which names the engine for a run's own runs
};

// The runs logged after the first `skip` lines of `log`.
inline std::vector<ToolRun> toolRuns(const QString& log, int skip = 0) {
  std::vector<ToolRun> out;
  const QList<QByteArray> lines = platform::readWholeFile(log).split('\n');
  for (int i = skip; i < lines.size(); ++i) {
    const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
    if (o.isEmpty()) continue;
    ToolRun run;
    run.start =
        double(QDateTime::fromString(o.value("started").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch()) / 1000;
    run.end = double(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch()) / 1000;
    for (const QJsonValue& a : o.value("argv").toArray()) {
      const QString arg = a.toString();
      if (arg == "-j" || arg == "-J" || arg == "-n" || arg == "--dry-run") run.dryRun = true;
      if (arg.startsWith("--files-from=")) run.list = arg.mid(13);
    }
    out.push_back(run);
  }
  std::sort(out.begin(), out.end(), [](const ToolRun& a, const ToolRun& b) { return a.start < b.start; });
  return out;
}

inline int logLines(const QString& log) { return int(platform::readWholeFile(log).count('\n')); }

struct Timeline {
  int transfers = 0, dryRuns = 0;
  double span = 0;        // first start to last end
  double dryRunBusy = 0;  // seconds in which a dry run ran
  double noTransfer = 0;  // seconds of the span in which no transfer ran
  double medianGap = 0;   // a transfer's end to the next start on the same list (the engine's next chunk)
};

inline Timeline timeline(const std::vector<ToolRun>& runs) {
  Timeline t;
  if (runs.empty()) return t;
  double first = runs.front().start, last = 0;
  std::vector<std::pair<double, int>> transferEdges, dryEdges;
  QMap<QString, std::vector<const ToolRun*>> byList;
  for (const ToolRun& r : runs) {
    last = std::max(last, r.end);
    auto& edges = r.dryRun ? dryEdges : transferEdges;
    edges.push_back({r.start, +1});
    edges.push_back({r.end, -1});
    (r.dryRun ? t.dryRuns : t.transfers)++;
    byList[r.list].push_back(&r);
  }
  t.span = last - first;
  // Seconds covered by at least one interval, from sorted edges.
  const auto covered = [](std::vector<std::pair<double, int>> edges) {
    std::sort(edges.begin(), edges.end());
    double total = 0, since = 0;
    int open = 0;
    for (const auto& [at, step] : edges) {
      if (open == 0 && step > 0) since = at;
      open += step;
      if (open == 0 && step < 0) total += at - since;
    }
    return total;
  };
  t.dryRunBusy = covered(dryEdges);
  t.noTransfer = t.span - covered(transferEdges);
  std::vector<double> gaps;
  for (const auto& list : byList) {
    for (size_t i = 0; i + 1 < list.size(); ++i)
      if (!list[i]->dryRun) {
        // The next run on the same list, the dry run before the transfer included.
        gaps.push_back(std::max(0.0, list[i + 1]->start - list[i]->end));
      }
  }
  t.medianGap = median(gaps);
  return t;
}

inline void printTimeline(const char* what, const Timeline& t) {
  std::printf("    %-30s %3d transfers, %3d dry runs; span %6.2f s, no transfer running %5.2f s, dry runs %5.2f s, "
              "median end -> next start on an engine %4.0f ms\n",
              what, t.transfers, t.dryRuns, t.span, t.noTransfer, t.dryRunBusy, t.medianGap * 1000);
}

}  // namespace bench
