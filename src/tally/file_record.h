// What the walk tells a report of the run about each file line it prints: the file's paths,
// what came of its move and its read, its counts and its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tj::tally {

// What came of one step taken on a file: its move or its read.
struct Step {
  enum class Outcome : std::uint8_t {
    NotNeeded,       // a move: the path holds no ".log"
    Done,            // the move or the read succeeded
    Failed,          // see `status` and `error`
    LeftOut,         // a move in a trial run
    AlreadyHandled,  // a read: the file's path was handled before, it is not read again
  };
  Outcome outcome = Outcome::NotNeeded;
  std::optional<int> status{};  // a failure: the share's status, when its answer was the failure
  std::string error{};          // a failure: the error's text, as the console line shows it

  static Step failed(const Error& error);
};

struct FileRecord {
  std::string_view listedPath;  // the path the listing gave, before any renaming
  std::string_view readPath{};  // the path it was read under: after renaming (in a trial run
                                // the ".log" path where it lies)
  Step move{};
  Step read{};
  std::int64_t success = 0;  // the markers counted; 0 unless the read is done
  std::int64_t filtered = 0;
  std::optional<std::int64_t> bytes{};  // the bytes the read delivered, when it is done
};

// Told of every file line the walk prints, on the walk's own thread, in the order of the
// lines, once the walk is done with that file.
class FileRecordSink {
 public:
  virtual ~FileRecordSink() = default;
  virtual void record(const FileRecord& file) = 0;
};

}  // namespace tj::tally
