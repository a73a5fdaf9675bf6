#include "bench_report.h"

#include <algorithm>
#include <cstdio>

namespace tj::bench {
namespace {

void printFailures(const std::vector<Contender>& rows) {
  for (const Contender& row : rows) {
    if (row.failed == 0) continue;
    std::printf("!!! FAILED: %d of %zu runs of %s, left out of every figure; last: %s\n",
                row.failed, row.seconds.size() + static_cast<std::size_t>(row.failed),
                row.name.c_str(), row.failure.c_str());
  }
}

}  // namespace

double Contender::median() const {
  if (seconds.empty()) return 0;
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  std::size_t middle = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

void printTable(const std::string& title, const std::vector<Contender>& rows,
                std::int64_t expectedSuccess, std::int64_t expectedFiltered) {
  std::printf("\n== %s\n", title.c_str());
  std::printf("%-28s %9s %7s %7s %12s %12s %9s %9s %9s  %s\n", "", "median s", "passed", "failed",
              "peak RSS", "connections", "requests", "success", "filtered", "totals");
  for (const Contender& row : rows) {
    const char* totals = row.success < 0 ? "-"
                         : row.success == expectedSuccess && row.filtered == expectedFiltered
                             ? "as expected"
                             : "DIFFERENT";
    std::printf("%-28s %9.3f %7zu %7d %8.1f MiB %12d %9zu %9lld %9lld  %s\n", row.name.c_str(),
                row.median(), row.seconds.size(), row.failed,
                static_cast<double>(row.peakRssKiB) / 1024.0, row.connections, row.requests,
                static_cast<long long>(row.success), static_cast<long long>(row.filtered), totals);
  }
  std::printf("expected totals: success %lld filtered %lld\n",
              static_cast<long long>(expectedSuccess), static_cast<long long>(expectedFiltered));
  printFailures(rows);
}

void printRelayTable(const std::string& title, const std::vector<Contender>& rows) {
  std::printf("\n== %s\n", title.c_str());
  std::printf("%-28s %9s %7s %7s %12s %9s %12s %20s\n", "", "median s", "passed", "failed",
              "connections", "requests", "round trips", "late mean/max µs");
  for (const Contender& row : rows) {
    std::printf("%-28s %9.3f %7zu %7d %12d %9zu %12ld %13.1f/%.0f\n", row.name.c_str(),
                row.median(), row.seconds.size(), row.failed, row.connections, row.requests,
                row.roundTrips, row.lateMeanUs, row.lateMaxUs);
  }
  printFailures(rows);
}

std::string ratio(const std::string& label, const Contender& top, const Contender& bottom) {
  char text[128];
  if (top.seconds.empty() || bottom.seconds.empty()) {
    std::snprintf(text, sizeof text, "%s n/a", label.c_str());
  } else {
    std::snprintf(text, sizeof text, "%s %.3f", label.c_str(), top.median() / bottom.median());
  }
  return text;
}

}  // namespace tj::bench
