// A file that takes the place of an earlier one only once it is complete. What is written
// goes to a temporary file beside it, in the same folder, which is renamed over it at the end:
// a reader finds the earlier file or the new one whole, never a part. The temporary file is
// removed when the run gives it up, and on Linux also when a signal (SIGINT, SIGTERM, SIGHUP)
// ends the process; a process killed outright leaves it behind, under the name
// "<file>.<process id>.tmp".
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tj::report {

class ReplacingFile {
 public:
  // Makes the temporary file beside `path` (UTF-8). Fails with the system's reason when it
  // cannot be made, as when the folder is missing or may not be written.
  static Result<std::unique_ptr<ReplacingFile>> create(const std::string& path);
  // Removes the temporary file unless it took the file's place.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends `text`. A write that fails is kept for commit() to tell, and the writes after it
  // are dropped.
  void write(std::string_view text);
  // Writes the rest out to the disk and puts the file in the place of the earlier one. Fails
  // with the reason of the first write that failed, or of this step; the earlier file is then
  // left as it was.
  Status commit();

 private:
  ReplacingFile(std::filesystem::path path, std::filesystem::path temporary, std::FILE* file);
  // Keeps the first failure: the step that failed and the system's reason.
  void keepFailure(std::string_view step, const std::string& reason);
  void remove();

  const std::filesystem::path path_;
  const std::filesystem::path temporary_;
  std::FILE* file_;
  std::optional<Error> failure_;  // the first step that failed, if one did
  bool placed_ = false;           // the file took the earlier one's place
};

}  // namespace tj::report
