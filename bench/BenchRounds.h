#pragma once
// Rounds for benchmarks that compare two ways of doing the same work. Both are measured the same
// way and alternately (a then b, then b then a, ...), so a machine that gets busier or quieter
// during the run, or a cache that warms up, weighs on both alike; the figure printed is the
// median of the rounds, which one disturbed round does not move.
#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Units per second of `work`, which returns how many units it did; 0 when no time could be seen.
template <typename Work>
double rate(Work work) {
  const auto start = std::chrono::steady_clock::now();
  const double done = double(work());
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return seconds.count() > 0 ? done / seconds.count() : 0;
}

struct PairedRounds {
  std::vector<double> a, b;
  // Per round, a's figure divided by b's.
  std::vector<double> ratios() const {
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(b[i] != 0 ? a[i] / b[i] : 0);
    return out;
  }
};

// Runs `rounds` rounds of both measurements, alternating which goes first. Each measurement
// returns its figure for the round (a rate or a time).
template <typename MeasureA, typename MeasureB>
PairedRounds alternate(int rounds, MeasureA measureA, MeasureB measureB) {
  PairedRounds out;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      out.a.push_back(measureA());
      out.b.push_back(measureB());
    } else {
      out.b.push_back(measureB());
      out.a.push_back(measureA());
    }
  }
  return out;
}

}  // namespace bench
