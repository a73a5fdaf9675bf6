// The figures of one contender over the runs of a bench, and the printed tables. Every figure
// comes from runs that passed their checks (exit status, the expected totals and, where
// checked, requests); a failed run is counted and reported, and fails the bench.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tj::bench {

// What one run measured.
struct RunFigures {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the program
  std::int64_t peakRssKiB = 0;
  int connections = 0;
  std::size_t requests = 0;
  std::int64_t success = -1;  // -1 when not counted
  std::int64_t filtered = -1;
  long roundTrips = -1;   // through the delay relay; -1 without it
  double lateMaxUs = 0;   // through the delay relay: the latest a piece went out past its due
  double lateMeanUs = 0;  // and how late on average
};

struct Contender {
  std::string name;
  std::vector<double> seconds{};     // one per run that passed every check
  std::vector<double> cpuSeconds{};  // the same runs' CPU time (user and system)
  int failed = 0;                    // runs left out of the figures
  std::string failure{};             // why the last of them failed
  std::int64_t peakRssKiB = 0;       // the largest of the passing runs
  int connections = 0;               // the most the server saw in one passing run
  std::size_t requests = 0;          // the server saw in the last passing run
  std::int64_t success = -1;         // the totals of the last passing run; -1 when not counted
  std::int64_t filtered = -1;
  long roundTrips = -1;   // through the delay relay: in the last passing run; -1 without it
  double lateMaxUs = 0;   // through the delay relay: the latest a piece went out past its due
                          // time, in any passing run
  double lateMeanUs = 0;  // through the delay relay: how late a piece went out on average, in
                          // the worst passing run

  bool anyPassed() const { return !seconds.empty(); }
  // Over the passing runs; call only when anyPassed().
  double median() const;
  double medianCpu() const;
};

// Takes one run into the contender: its figures when `failure` is empty, otherwise only the
// count of failed runs and the reason, which is also written at once to standard error.
void takeRun(Contender& row, const RunFigures& run, const std::string& failure);

// Failed runs over the whole bench so far.
int failedRuns();

// The median in seconds ("1.234"), or "n/a" when no run passed.
std::string medianText(const Contender& row);

// Prints the table, then a loud line for every contender with failed runs. The totals column
// compares the totals of the last passing run with the expected ones.
void printTable(const std::string& title, const std::vector<Contender>& rows,
                std::int64_t expectedSuccess, std::int64_t expectedFiltered);

// The table of walks through the delay relay: times, requests and round trips per walk.
void printRelayTable(const std::string& title, const std::vector<Contender>& rows);

// "tj/floor 1.234", or "tj/floor n/a" when either side has no passing run.
std::string ratio(const std::string& label, const Contender& top, const Contender& bottom);
// The same of the median CPU times.
std::string cpuRatio(const std::string& label, const Contender& top, const Contender& bottom);

}  // namespace tj::bench
