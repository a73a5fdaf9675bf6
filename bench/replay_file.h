// The request file tj_replay and tj_floor read: records "<G|-> <length>\n" followed by
// <length> bytes of one HTTP/1.1 request; "G" marks a request whose reply body is counted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::bench {

struct ReplayRecord {
  bool counted = false;
  std::string bytes;
};

// Ends the process with a message on standard error when the file cannot be read whole.
std::vector<ReplayRecord> readReplayFile(const char* path, const char* program);

// One request of the file taken apart: what a client library is told to send.
struct ParsedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as written
  std::string body;                                          // de-chunked
  bool chunked = false;

  // First value of the header (name compared case-insensitively), "" if none.
  std::string header(std::string_view name) const;
};

// Throws std::runtime_error on a request it cannot read.
ParsedRequest parseRequest(std::string_view bytes);

inline constexpr std::string_view kSuccessMarker = "文件上传成功！";
inline constexpr std::string_view kFilteredMarker = "已经上传过，过滤";

}  // namespace tj::bench
