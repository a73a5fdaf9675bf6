// Marker counting over a large log, fed in network-sized pieces.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "tally/marker_counter.h"

namespace {

const std::string& largeLog() {
  static const std::string text = [] {
    std::string log;
    const std::string success = std::string(" img.jpg ") + std::string(tj::tally::kSuccessMarker);
    const std::string filtered = std::string(" doc.pdf ") + std::string(tj::tally::kFilteredMarker);
    for (int line = 0; log.size() < (64u << 20); ++line) {
      log += "2024/04/01 08:00:01 " + std::to_string(line);
      log += line % 4 == 3 ? filtered : line % 5 == 4 ? " 文件上传成功 pending" : success;
      log += '\n';
    }
    return log;
  }();
  return text;
}

void BM_MarkerCounting(benchmark::State& state) {
  const std::string& log = largeLog();
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::int64_t found = 0;
  for (auto _ : state) {
    tj::tally::MarkerCounter counter;
    for (std::size_t at = 0; at < log.size(); at += piece) {
      counter.feed(std::span<const char>(log.data() + at, std::min(piece, log.size() - at)));
    }
    found = counter.success() + counter.filtered();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(log.size()));
  state.counters["markers"] = static_cast<double>(found);
}
// 16 KiB is what libcurl hands over at a time; 64 KiB is the tool's read buffer.
BENCHMARK(BM_MarkerCounting)
    ->Arg(1460)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
