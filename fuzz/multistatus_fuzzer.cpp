// The multistatus reader fed a reply body in random pieces must hand on the same records,
// and end at the same point for the same reason, as when it is fed the body whole. The records then
// go through the listing rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "webdav/listing_entries.h"
#include "webdav/multistatus_reader.h"

namespace {

using tj::webdav::DavRecord;

bool sameRecords(const std::vector<DavRecord>& a, const std::vector<DavRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].href != b[i].href || a[i].overLimit != b[i].overLimit ||
        a[i].propertySets.size() != b[i].propertySets.size()) {
      return false;
    }
    for (size_t j = 0; j < a[i].propertySets.size(); ++j) {
      const auto& x = a[i].propertySets[j];
      const auto& y = b[i].propertySets[j];
      if (x.status != y.status || x.displayName != y.displayName || x.collection != y.collection) {
        return false;
      }
    }
  }
  return true;
}

struct Scan {
  std::vector<DavRecord> records;
  bool readToEnd = true;
  std::string brokenOff;  // why the reader stopped early, "" when it did not
};

Scan scan(std::string_view body, const std::vector<size_t>& cuts) {
  Scan result;
  tj::webdav::MultistatusReader reader([&](DavRecord&& record) {
    result.records.push_back(std::move(record));
    return true;
  });
  for (size_t cut : cuts) {
    size_t n = std::min(cut, body.size());
    if (!reader.feed(std::span<const char>(body.data(), n))) result.readToEnd = false;
    body.remove_prefix(n);
  }
  if (!reader.feed(std::span<const char>(body.data(), body.size()))) result.readToEnd = false;
  reader.finish();
  result.brokenOff = tj::errorText(reader.brokenOff());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tj::fuzz::silenceConsole();
  FuzzedDataProvider provider(data, size);
  std::vector<size_t> cuts(provider.ConsumeIntegralInRange<size_t>(0, 24));
  for (size_t& cut : cuts) cut = provider.ConsumeIntegralInRange<size_t>(0, 96);
  std::string body = provider.ConsumeRemainingBytesAsString();

  Scan whole = scan(body, {});
  Scan pieces = scan(body, cuts);
  if (!sameRecords(whole.records, pieces.records)) tj::fuzz::finding("records depend on the split");
  if (whole.readToEnd != pieces.readToEnd) tj::fuzz::finding("end of scan depends on the split");
  if (whole.brokenOff != pieces.brokenOff) {
    tj::fuzz::finding("the reason for breaking off depends on the split");
  }

  // The listing rules take the records as they come; they must not fail on any of them.
  tj::webdav::ListingBuilder listing("/dav/a/");
  for (DavRecord& record : whole.records) {
    if (!listing.add(std::move(record))) break;
  }
  (void)listing.take();
  return 0;
}
