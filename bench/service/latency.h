#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tavu::service::bench {

// Latencies of one run, summarised as requests per second, p50 and p99.
struct Run {
  std::string name;
  std::vector<double> latencies_ms;
  double seconds = 0;
  std::size_t failures = 0;
};

void report(Run run);

}  // namespace tavu::service::bench
