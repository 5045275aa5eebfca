/*
 * Prints one summary line per benchmark run. The latencies are sorted first, and p50 and p99 are
 * read from them by nearest rank.
 */
#include "latency.h"

#include <algorithm>
#include <cmath>

namespace tavu::service::bench {
namespace {

// Nearest-rank percentile over an already sorted vector, with 0 for an empty one. For example,
// with 200 values and p = 99, the rank is ceil(198) = 198, so the result is sorted[197]. A rank of
// 0 is clamped to index 0, and any rank past the end is clamped to the last element.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size()));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace

void report(Run run) {
  std::sort(run.latencies_ms.begin(), run.latencies_ms.end());
  const auto count = run.latencies_ms.size();
  std::printf("%-36s %7zu requests %6.1f s %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  failures %zu\n",
              run.name.c_str(), count, run.seconds, run.seconds > 0 ? count / run.seconds : 0.0,
              percentile(run.latencies_ms, 50), percentile(run.latencies_ms, 99), run.failures);
}

}  // namespace tavu::service::bench
