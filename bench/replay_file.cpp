/*
 * Loads recorded HTTP requests from a file and takes single ones apart. Reading goes by the stored
 * length and never looks into the bytes, while parsing walks one request with a position that
 * line() moves forward. Errors are handled differently: the file reader ends the process, the
 * parser throws.
 */
#include "replay_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tj::bench {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The text up to the next CRLF; `at` moves past it.
std::string_view line(std::string_view bytes, std::size_t& at) {
  std::size_t end = bytes.find("\r\n", at);
  if (end == std::string_view::npos) throw std::runtime_error("request line without CRLF");
  std::string_view text = bytes.substr(at, end - at);
  at = end + 2;
  return text;
}

}  // namespace

std::vector<ReplayRecord> readReplayFile(const char* path, const char* program) {
  std::ifstream in(path, std::ios::binary);
  auto die = [&](const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::exit(1);
  };
  if (!in) die(std::string("cannot read ") + path);
  std::vector<ReplayRecord> records;
  char flag = 0;
  std::size_t length = 0;
  while (in >> flag >> length) {
    // Exactly one byte is dropped here, since the request begins right after it and may hold any
    // bytes.
    in.get();  // the newline
    ReplayRecord record{flag == 'G', std::string(length, '\0')};
    if (!in.read(record.bytes.data(), static_cast<std::streamsize>(length))) die("short record");
    records.push_back(std::move(record));
  }
  // The loop also stops at a length that is not a number; end of file tells the normal end from
  // that.
  if (!in.eof()) die(std::string("unreadable record in ") + path);
  return records;
}

std::string ParsedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return "";
}

ParsedRequest parseRequest(std::string_view bytes) {
  ParsedRequest request;
  std::size_t at = 0;
  std::string_view first = line(bytes, at);
  // The target is what lies between the first and the last blank: in "GET /a HTTP/1.1" they are at
  // 3 and 6, which leaves "/a". A line with a single blank is refused.
  std::size_t blank = first.find(' ');
  std::size_t second = first.rfind(' ');
  if (blank == std::string_view::npos || second == blank) throw std::runtime_error("bad request");
  request.method = first.substr(0, blank);
  request.target = first.substr(blank + 1, second - blank - 1);
  // The empty line ends the headers and leaves `at` on the first byte of the body.
  for (std::string_view text = line(bytes, at); !text.empty(); text = line(bytes, at)) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw std::runtime_error("bad header line");
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(text.substr(0, colon), value);
  }
  request.chunked = sameName(request.header("Transfer-Encoding"), "chunked");
  if (!request.chunked) {
    request.body = bytes.substr(at);
    return request;
  }
  for (;;) {
    // strtoul stops at the first character that is not a hex digit, so "1a;x" gives 26.
    std::size_t size = std::strtoul(std::string(line(bytes, at)).c_str(), nullptr, 16);
    if (size == 0) break;
    if (at + size > bytes.size()) throw std::runtime_error("short chunk");
    request.body += bytes.substr(at, size);
    at += size;
    // Skips the CRLF that closes the chunk's data.
    line(bytes, at);
  }
  return request;
}

}  // namespace tj::bench
