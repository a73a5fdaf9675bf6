// Building request URLs of share paths.
#include <benchmark/benchmark.h>

#include <string>

#include "webdav/url_builder.h"

namespace {

void BM_UrlOfPath(benchmark::State& state) {
  const std::string root = "http://127.0.0.1:8080/dav/";
  const std::string path = state.range(0) ? "/云盘管理/日志/机电学院/机房017/2024_04_003 #1.log"
                                          : "/logs/upload/2024_04/2024_04_003.log";
  for (auto _ : state) {
    std::string url = tj::webdav::buildUrl(root, path);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
// 0: an ASCII path; 1: a path of Chinese folder names that is escaped almost whole.
BENCHMARK(BM_UrlOfPath)->Arg(0)->Arg(1);

}  // namespace
