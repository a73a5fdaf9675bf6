/*
 * Gathers the outcome of each run into its contender and prints the results as tables and ratios.
 * Runs enter through takeRun, which either adds their figures to the row or counts a failure. The
 * printing functions then read the filled rows and change nothing in them. Medians are worked out
 * from the stored times on demand and need at least one passing run, so the text helpers test for
 * that first and print "n/a" otherwise.
 */
#include "bench_report.h"

#include <algorithm>
#include <cstdio>

namespace tj::bench {
namespace {

// Sums failures across all contenders, as each row knows only its own; takeRun raises it and
// nothing resets it.
int failedRunsSoFar = 0;

void printFailures(const std::vector<Contender>& rows) {
  for (const Contender& row : rows) {
    if (row.failed == 0) continue;
    // The times hold one entry per passing run, so adding the failures gives all runs: 4 times and
    // 1 failure print "1 of 5 runs".
    std::printf("!!! FAILED: %d of %zu runs of %s, left out of every figure; last: %s\n",
                row.failed, row.seconds.size() + static_cast<std::size_t>(row.failed),
                row.name.c_str(), row.failure.c_str());
  }
}

// A figure of the passing runs, or "n/a" when none passed.
std::string figure(const Contender& row, const char* format, double value) {
  // The caller has already computed the value by now, so this check can't protect a median taken
  // in the argument.
  if (!row.anyPassed()) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A marker count of the passing runs: "-" when not counted.
std::string counted(const Contender& row, std::int64_t count) {
  // A row without passing runs also has a count of -1, but goes to figure and shows "n/a" rather
  // than "-".
  return row.anyPassed() && count < 0 ? "-" : figure(row, "%.0f", static_cast<double>(count));
}

// Sorts its own copy, so the row keeps its run order. An even count averages the middle two: 4, 1,
// 2, 3 gives 2.5. The list must not be empty, or the index before the middle would wrap around.
double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string ratioText(const std::string& label, bool known, double top, double bottom) {
  char text[128];
  if (!known) {
    std::snprintf(text, sizeof text, "%s n/a", label.c_str());
  } else {
    std::snprintf(text, sizeof text, "%s %.3f", label.c_str(), top / bottom);
  }
  return text;
}

}  // namespace

double Contender::median() const {
  return medianOf(seconds);
}

double Contender::medianCpu() const {
  return medianOf(cpuSeconds);
}

void takeRun(Contender& row, const RunFigures& run, const std::string& failure) {
  // Returning before any figure is touched keeps the two time lists equal in length and failed
  // runs out of the maxima.
  if (!failure.empty()) {
    ++row.failed;
    ++failedRunsSoFar;
    row.failure = failure;
    std::fprintf(stderr, "!!! %s failed: %s\n", row.name.c_str(), failure.c_str());
    return;
  }
  row.seconds.push_back(run.seconds);
  row.cpuSeconds.push_back(run.cpuSeconds);
  row.peakRssKiB = std::max(row.peakRssKiB, run.peakRssKiB);
  row.connections = std::max(row.connections, run.connections);
  row.requests = run.requests;
  row.success = run.success;
  row.filtered = run.filtered;
  row.roundTrips = run.roundTrips;
  row.lateMaxUs = std::max(row.lateMaxUs, run.lateMaxUs);
  row.lateMeanUs = std::max(row.lateMeanUs, run.lateMeanUs);
}

int failedRuns() {
  return failedRunsSoFar;
}

std::string medianText(const Contender& row) {
  // The test must come before median() is called, since figure would check too late.
  return row.anyPassed() ? figure(row, "%.3f", row.median()) : "n/a";
}

void printTable(const std::string& title, const std::vector<Contender>& rows,
                std::int64_t expectedSuccess, std::int64_t expectedFiltered) {
  std::printf("\n== %s\n", title.c_str());
  std::printf("%-28s %9s %9s %7s %7s %12s %12s %9s %9s %9s  %s\n", "", "median s", "CPU s",
              "passed", "failed", "peak RSS", "connections", "requests", "success", "filtered",
              "totals");
  for (const Contender& row : rows) {
    // A negative success count alone marks the totals as not counted; otherwise both counts must
    // match.
    const char* totals = !row.anyPassed() || row.success < 0 ? "-"
                         : row.success == expectedSuccess && row.filtered == expectedFiltered
                             ? "as expected"
                             : "DIFFERENT";
    // Column widths repeat those of the heading above, so change both together. Memory is
    // converted from KiB: 1536 prints as "1.5 MiB".
    std::printf("%-28s %9s %9s %7zu %7d %12s %12s %9s %9s %9s  %s\n", row.name.c_str(),
                medianText(row).c_str(),
                figure(row, "%.3f", row.anyPassed() ? row.medianCpu() : 0).c_str(),
                row.seconds.size(), row.failed,
                figure(row, "%.1f MiB", static_cast<double>(row.peakRssKiB) / 1024.0).c_str(),
                figure(row, "%.0f", row.connections).c_str(),
                figure(row, "%.0f", static_cast<double>(row.requests)).c_str(),
                counted(row, row.success).c_str(), counted(row, row.filtered).c_str(), totals);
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
    std::string late =
        figure(row, "%.1f", row.lateMeanUs) + "/" + figure(row, "%.0f", row.lateMaxUs);
    std::printf("%-28s %9s %7zu %7d %12s %9s %12s %20s\n", row.name.c_str(),
                medianText(row).c_str(), row.seconds.size(), row.failed,
                figure(row, "%.0f", row.connections).c_str(),
                figure(row, "%.0f", static_cast<double>(row.requests)).c_str(),
                figure(row, "%.0f", static_cast<double>(row.roundTrips)).c_str(), late.c_str());
  }
  printFailures(rows);
}

std::string ratio(const std::string& label, const Contender& top, const Contender& bottom) {
  const bool known = top.anyPassed() && bottom.anyPassed();
  // The 0 and 1 only stand in for medians that can't be taken and are never printed. Medians of
  // 3.0 and 2.4 give 1.250.
  return ratioText(label, known, known ? top.median() : 0, known ? bottom.median() : 1);
}

std::string cpuRatio(const std::string& label, const Contender& top, const Contender& bottom) {
  // Checking the wall times is enough here, because takeRun adds a CPU time with each of them.
  const bool known = top.anyPassed() && bottom.anyPassed();
  return ratioText(label, known, known ? top.medianCpu() : 0, known ? bottom.medianCpu() : 1);
}

}  // namespace tj::bench
