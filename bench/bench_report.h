// The figures of one contender over the runs of a bench, and the printed tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tj::bench {

struct Contender {
  std::string name;
  std::vector<double> seconds{};  // one per run that passed every check
  int failed = 0;                 // runs left out of the figures
  std::string failure{};          // why the last of them failed
  std::int64_t peakRssKiB = 0;    // the largest of the runs
  int connections = 0;            // the most the server saw in one run
  std::size_t requests = 0;       // the server saw in the last run
  std::int64_t success = -1;      // the totals of the last run; -1 when not counted
  std::int64_t filtered = -1;
  long roundTrips = -1;   // through the delay relay: in the last run; -1 without the relay
  double lateMaxUs = 0;   // through the delay relay: the latest a piece went out past its due
                          // time, in any run
  double lateMeanUs = 0;  // through the delay relay: how late a piece went out on average, in
                          // the worst run

  // Over the passing runs; 0 when none passed.
  double median() const;
};

// Prints the table, then a loud line for every contender with failed runs. The totals column
// compares the last run's totals with the expected ones.
void printTable(const std::string& title, const std::vector<Contender>& rows,
                std::int64_t expectedSuccess, std::int64_t expectedFiltered);

// The table of walks through the delay relay: times, requests and round trips per walk.
void printRelayTable(const std::string& title, const std::vector<Contender>& rows);

// "tj/floor 1.234", or "tj/floor n/a" when either side has no passing run.
std::string ratio(const std::string& label, const Contender& top, const Contender& bottom);

}  // namespace tj::bench
