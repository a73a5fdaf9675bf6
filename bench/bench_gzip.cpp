/*
 * Builds a highly compressible gzip log in memory together with the totals a reader should find in
 * it, then times zlib inflating it. The recorded decoded size links the two steps: the timing
 * counts only if inflation reaches exactly that size.
 */
#include "bench_gzip.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "gzip_bytes.h"

namespace tj::bench {
namespace {

constexpr std::int64_t kBlockSize = 1 << 20;
constexpr std::size_t kPiece = 64 * 1024;

// Five lines as makeLogText writes them: three uploads, one filtered, one neither.
std::string markerLines(std::int64_t block) {
  std::string lines;
  char line[160];
  for (int i = 0; i < 5; ++i) {
    // Numbering runs on across blocks: block 2 gets 10 to 14.
    long long n = block * 5 + i;
    if (i < 3) {
      std::snprintf(line, sizeof line, "2024/04/01 08:00:01 img_%06lld.jpg 文件上传成功！\n", n);
    } else if (i == 3) {
      std::snprintf(line, sizeof line, "2024/04/01 08:02:00 doc_%06lld.pdf 已经上传过，过滤\n", n);
    } else {
      std::snprintf(line, sizeof line, "2024/04/01 08:03:00 scan %06lld 文件上传成功 pending\n", n);
    }
    lines += line;
  }
  return lines;
}

}  // namespace

CodedLog makeCodedLog(std::int64_t size) {
  CodedLog log;
  test::GzipWriter writer;
  std::string block;
  // Whole blocks only, so the size rounds up: 1.5 MiB asked gives 2 MiB.
  for (std::int64_t n = 0; log.decodedSize < size; ++n) {
    block = markerLines(n);
    block.resize(kBlockSize, '\n');
    writer.add(block);
    log.decodedSize += kBlockSize;
    // These counts must match the mix in markerLines.
    log.success += 3;
    log.filtered += 1;
  }
  log.coded = writer.finish();
  return log;
}

double zlibInflateSeconds(const CodedLog& log) {
  static std::array<char, kPiece> scratch;
  auto start = std::chrono::steady_clock::now();
  z_stream z{};
  // 15 is the largest window, 32 KiB; adding 16 makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(log.coded.data()));
  z.avail_in = static_cast<uInt>(log.coded.size());
  int rc = Z_OK;
  // Output is overwritten each pass. Truncated input ends the loop with Z_BUF_ERROR, so it cannot
  // spin.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = static_cast<uInt>(scratch.size());
    rc = inflate(&z, Z_NO_FLUSH);
  }
  const auto decoded = static_cast<std::int64_t>(z.total_out);
  inflateEnd(&z);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Checked after inflateEnd, so a throw leaks no zlib state.
  if (rc != Z_STREAM_END || decoded != log.decodedSize) {
    throw std::runtime_error("zlib did not inflate the coded log whole");
  }
  return seconds;
}

}  // namespace tj::bench
