#include "bench_report.h"

#include <algorithm>
#include <cstdio>

namespace tj::bench {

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
  std::printf("%-28s %9s %7s %12s %12s %9s %9s %9s  %s\n", "", "median s", "runs", "peak RSS",
              "connections", "requests", "success", "filtered", "totals");
  for (const Contender& row : rows) {
    const char* totals = row.success < 0 ? "-"
                         : row.success == expectedSuccess && row.filtered == expectedFiltered
                             ? "as expected"
                             : "DIFFERENT";
    std::printf("%-28s %9.3f %7zu %8.1f MiB %12d %9zu %9lld %9lld  %s\n", row.name.c_str(),
                row.median(), row.seconds.size(), static_cast<double>(row.peakRssKiB) / 1024.0,
                row.connections, row.requests, static_cast<long long>(row.success),
                static_cast<long long>(row.filtered), totals);
  }
  std::printf("expected totals: success %lld filtered %lld\n",
              static_cast<long long>(expectedSuccess), static_cast<long long>(expectedFiltered));
}

void printRatios(const Contender& tool, const Contender& limit, const Contender& reference) {
  std::printf("tj/limit %.3f   tj/curl %.3f   limit/curl %.3f\n", tool.median() / limit.median(),
              tool.median() / reference.median(), limit.median() / reference.median());
}

}  // namespace tj::bench
