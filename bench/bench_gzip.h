// The memory bench's gzip case: a large log gzip-coded at about 1000:1, the way a share may
// send it, and zlib alone inflating that coded body, as the floor for tj's time.
#pragma once

#include <cstdint>
#include <string>

namespace tj::bench {

struct CodedLog {
  std::string coded;  // one gzip member
  std::int64_t decodedSize = 0;
  std::int64_t success = 0;  // markers in the decoded text
  std::int64_t filtered = 0;
};

// At least `size` bytes of log: blocks of 1 MiB, each five marker lines followed by blank
// lines. The runs of blank lines are what deflate codes at its best ratio (about 1000:1).
CodedLog makeCodedLog(std::int64_t size);

// Seconds zlib takes to inflate `log.coded` into a 64 KiB scratch buffer, reused for every
// piece as tj reuses its read buffer. Throws when the decoded size is not the log's.
double zlibInflateSeconds(const CodedLog& log);

}  // namespace tj::bench
