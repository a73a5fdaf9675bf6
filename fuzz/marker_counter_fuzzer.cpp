// The marker counter over a stream cut at arbitrary places must count what a plain search
// of the whole content counts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "tally/marker_counter.h"

namespace {

std::int64_t wholeCount(std::string_view text, std::string_view phrase) {
  std::int64_t count = 0;
  for (size_t at = text.find(phrase); at != std::string_view::npos;
       at = text.find(phrase, at + phrase.size())) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  // The cut lengths come from the input's end, the content from its start.
  std::vector<size_t> cuts(provider.ConsumeIntegralInRange<size_t>(0, 16));
  for (size_t& cut : cuts) cut = provider.ConsumeIntegralInRange<size_t>(0, 64);
  std::string content = provider.ConsumeRemainingBytesAsString();

  tj::tally::MarkerCounter counter;
  std::string_view rest = content;
  for (size_t cut : cuts) {
    size_t n = std::min(cut, rest.size());
    counter.feed(std::span<const char>(rest.data(), n));
    rest.remove_prefix(n);
  }
  counter.feed(std::span<const char>(rest.data(), rest.size()));

  if (counter.success() != wholeCount(content, tj::tally::kSuccessMarker)) {
    tj::fuzz::finding("success count differs from a whole-buffer count");
  }
  if (counter.filtered() != wholeCount(content, tj::tally::kFilteredMarker)) {
    tj::fuzz::finding("filtered count differs from a whole-buffer count");
  }
  return 0;
}
