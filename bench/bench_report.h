// The figures of one contender over the runs of a bench, and the printed table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tj::bench {

struct Contender {
  std::string name;
  std::vector<double> seconds{};  // one per run
  std::int64_t peakRssKiB = 0;    // the largest of the runs
  int connections = 0;            // the most the server saw in one run
  std::size_t requests = 0;       // the server saw in the last run
  std::int64_t success = -1;      // the totals of the last run; -1 when not counted
  std::int64_t filtered = -1;

  double median() const;
};

// Prints the table; `tool` and `limit`/`reference` name rows of `rows` for the ratios.
void printTable(const std::string& title, const std::vector<Contender>& rows,
                std::int64_t expectedSuccess, std::int64_t expectedFiltered);

// Ratio line: "tj/limit 1.07  tj/curl 0.43".
void printRatios(const Contender& tool, const Contender& limit, const Contender& reference);

}  // namespace tj::bench
