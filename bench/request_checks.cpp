/*
 * Compares two lists of server records through the text describe() makes of each, so the
 * connection plays no part in whether two requests are equal. One check goes by position, the
 * other by how often each text occurs; both return a message for the first difference, or an empty
 * string.
 */
#include "request_checks.h"

#include <algorithm>
#include <map>
#include <set>

namespace tj::bench {

std::string describe(const test::AccessRecord& record) {
  return record.method + " " + record.target + " " + std::to_string(record.status);
}

std::string differentRequests(const std::vector<test::AccessRecord>& expected,
                              const std::vector<test::AccessRecord>& seen) {
  // Running to the longer list lets a missing or an extra request at the end show up as "nothing".
  for (std::size_t i = 0; i < std::max(expected.size(), seen.size()); ++i) {
    std::string want = i < expected.size() ? describe(expected[i]) : "nothing";
    std::string got = i < seen.size() ? describe(seen[i]) : "nothing";
    if (want != got) {
      return "request " + std::to_string(i + 1) + " was " + got + ", tj's first walk sent " + want;
    }
  }
  return "";
}

std::string differentRequestCounts(const std::vector<test::AccessRecord>& expected,
                                   const std::vector<test::AccessRecord>& seen) {
  std::map<std::string, long> wanted;
  std::map<std::string, long> got;
  for (const test::AccessRecord& record : expected) ++wanted[describe(record)];
  for (const test::AccessRecord& record : seen) ++got[describe(record)];
  for (const auto* records : {&expected, &seen}) {
    for (const test::AccessRecord& record : *records) {
      const std::string request = describe(record);
      // operator[] adds a request missing from one map with count 0, so it differs from any
      // request the other list holds.
      if (wanted[request] == got[request]) continue;
      return request + ": " + std::to_string(got[request]) + " in this run, " +
             std::to_string(wanted[request]) + " in tj's first walk (" +
             std::to_string(seen.size()) + " requests, " + std::to_string(expected.size()) +
             " in tj's first walk)";
    }
  }
  return "";
}

// Connections are told apart by their identifier alone, so repeats and order do not matter.
int distinctConnections(const std::vector<test::AccessRecord>& records) {
  std::set<std::string> connections;
  for (const test::AccessRecord& record : records) connections.insert(record.connection);
  return static_cast<int>(connections.size());
}

}  // namespace tj::bench
