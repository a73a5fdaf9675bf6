// Marker counting over a large log, fed in network-sized pieces: a log as the walk's files are
// (four lines in five hold a marker), and a dense one with a marker on every short line.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "tally/marker_counter.h"

namespace {

// 64 MiB of log lines and the markers they hold, counted as the lines are written.
struct LargeLog {
  std::string text;
  std::int64_t success = 0;
  std::int64_t filtered = 0;
};

const LargeLog& largeLog() {
  static const LargeLog log = [] {
    LargeLog made;
    const std::string success = std::string(" img.jpg ") + std::string(tj::tally::kSuccessMarker);
    const std::string filtered = std::string(" doc.pdf ") + std::string(tj::tally::kFilteredMarker);
    for (int line = 0; made.text.size() < (64u << 20); ++line) {
      made.text += "2024/04/01 08:00:01 " + std::to_string(line);
      if (line % 4 == 3) {
        made.text += filtered;
        ++made.filtered;
      } else if (line % 5 == 4) {
        made.text += " 文件上传成功 pending";  // no marker: the phrase lacks its "！"
      } else {
        made.text += success;
        ++made.success;
      }
      made.text += '\n';
    }
    return made;
  }();
  return log;
}

// 64 MiB of short lines, each holding one marker (one in three the filtered one).
const LargeLog& denseLog() {
  static const LargeLog log = [] {
    LargeLog made;
    const std::string success = std::string(tj::tally::kSuccessMarker);
    const std::string filtered = std::string(tj::tally::kFilteredMarker);
    for (int line = 0; made.text.size() < (64u << 20); ++line) {
      made.text += "08:00:" + std::to_string(line % 60) + ' ';
      if (line % 3 == 2) {
        made.text += filtered;
        ++made.filtered;
      } else {
        made.text += success;
        ++made.success;
      }
      made.text += '\n';
    }
    return made;
  }();
  return log;
}

void countLog(benchmark::State& state, const LargeLog& log) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    tj::tally::MarkerCounter counter;
    for (std::size_t at = 0; at < log.text.size(); at += piece) {
      counter.feed(
          std::span<const char>(log.text.data() + at, std::min(piece, log.text.size() - at)));
    }
    // A counter that skipped its work would look fast: its count has to be the log's.
    if (counter.success() != log.success || counter.filtered() != log.filtered) {
      state.SkipWithError("marker counts differ from the markers the log holds");
      break;
    }
    benchmark::DoNotOptimize(counter);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(log.text.size()));
  state.counters["markers"] = static_cast<double>(log.success + log.filtered);
}

void BM_MarkerCounting(benchmark::State& state) {
  countLog(state, largeLog());
}
// 16 KiB is what libcurl hands over at a time; 64 KiB is the tool's read buffer.
BENCHMARK(BM_MarkerCounting)
    ->Arg(1460)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond);

void BM_MarkerCountingDense(benchmark::State& state) {
  countLog(state, denseLog());
}
BENCHMARK(BM_MarkerCountingDense)
    ->Arg(1460)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
