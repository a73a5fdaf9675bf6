// Counts the two marker phrases in a file's content as it streams in, finding
// occurrences that straddle the boundary between two pieces.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tj::tally {

inline constexpr std::string_view kSuccessMarker = "文件上传成功！";
inline constexpr std::string_view kFilteredMarker = "已经上传过，过滤";

// Counts non-overlapping occurrences of one phrase across pieces of a stream.
class PhraseCounter {
 public:
  explicit PhraseCounter(std::string_view phrase) : phrase_(phrase) {}
  void feed(std::string_view piece);
  std::int64_t count() const { return count_; }

 private:
  std::string_view phrase_;
  std::string carry_;  // the stream's last bytes after the last match, shorter than the phrase
  std::int64_t count_ = 0;
};

class MarkerCounter {
 public:
  void feed(std::span<const char> piece) {
    std::string_view text(piece.data(), piece.size());
    success_.feed(text);
    filtered_.feed(text);
  }
  std::int64_t success() const { return success_.count(); }
  std::int64_t filtered() const { return filtered_.count(); }

 private:
  PhraseCounter success_{kSuccessMarker};
  PhraseCounter filtered_{kFilteredMarker};
};

}  // namespace tj::tally
