// Counts one phrase in a stream with memmem, including occurrences that straddle two reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class StreamPhraseCount {
 public:
  explicit StreamPhraseCount(std::string_view phrase) : phrase_(phrase) {}
  void feed(const char* data, std::size_t size);
  void reset() { tail_.clear(); }
  std::int64_t count() const { return count_; }

 private:
  std::string_view phrase_;
  std::string tail_;  // last bytes of the stream after the last match, shorter than the phrase
  std::int64_t count_ = 0;
};

// The closing line of a replay, which the bench reads:
//   requests N success S filtered F statuses 200:x 207:y ...
void printReplaySummary(std::size_t requests, const StreamPhraseCount& success,
                        const StreamPhraseCount& filtered, const std::map<long, int>& statuses);
