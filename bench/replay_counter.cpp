/*
 * Finds a phrase in data that arrives in arbitrary pieces, by carrying the end of one piece over
 * to the next, and prints the totals. A reset drops the carried bytes but not the count, so one
 * counter can add up many replies without joining them.
 */
#include "replay_counter.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

void StreamPhraseCount::feed(const char* data, std::size_t size) {
  const std::size_t keep = phrase_.size() - 1;
  std::size_t from = 0;
  if (!tail_.empty()) {
    // Only a match that begins in the tail and ends in this read is new here.
    std::string joint = tail_;
    joint.append(data, std::min(size, keep));
    const void* hit = memmem(joint.data(), joint.size(), phrase_.data(), phrase_.size());
    if (hit) {
      ++count_;
      // With phrase "abcd", tail "ab" and data "cdx" this gives 0 + 4 - 2 = 2, the first byte
      // after the match.
      from = static_cast<const char*>(hit) - joint.data() + phrase_.size() - tail_.size();
    }
  }
  std::size_t end = from;  // just after the last match in this read
  while (end < size) {
    const void* hit = memmem(data + end, size - end, phrase_.data(), phrase_.size());
    if (!hit) break;
    ++count_;
    end = static_cast<const char*>(hit) - data + phrase_.size();
  }
  if (size - end >= keep) {
    tail_.assign(data + size - keep, keep);
  } else if (end > 0) {
    tail_.assign(data + end, size - end);
  } else {
    // A short read without a match extends the tail, so a phrase may span more than two reads.
    tail_.append(data, size);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
}

void printReplaySummary(std::size_t requests, const StreamPhraseCount& success,
                        const StreamPhraseCount& filtered, const std::map<long, int>& statuses) {
  std::ostringstream line;
  line << "requests " << requests << " success " << success.count() << " filtered "
       << filtered.count() << " statuses";
  for (auto [status, count] : statuses) line << ' ' << status << ':' << count;
  std::printf("%s\n", line.str().c_str());
}
