// The gzip decoder fed coded bytes in random pieces and read with random read sizes, as the
// reply body drives it. It must never write beyond the room a read gives, never stop while
// coded bytes are left, and come to the same result however the bytes are cut:
//   - the input gzip-coded here (one or two members): exactly the input comes back;
//   - the input taken as coded bytes: what reading it whole gives, and what zlib gives when
//     it inflates the whole stream member after member: the same bytes when every member is
//     whole and nothing follows the last one, a failure otherwise (a stream cut short, a
//     damaged member, or bytes after the last member that do not make a whole member).
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "http/gzip_decoder.h"

namespace {

using tj::fuzz::finding;

// 4 KiB of input inflates to about 4 MiB at most; beyond this the results are not compared.
constexpr size_t kMaxOutput = 8 << 20;
constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;

struct Outcome {
  std::string text;
  bool failed = false;
  bool capped = false;
};

Outcome decodeInPieces(const std::string& coded, const std::vector<size_t>& pieces,
                       const std::vector<size_t>& reads) {
  tj::http::GzipDecoder decoder;
  Outcome outcome;
  size_t arrived = 0, taken = 0, nextPiece = 0, nextRead = 0;
  std::vector<char> room;
  for (;;) {
    const size_t want = reads[nextRead++ % reads.size()];
    room.assign(want + kGuard, static_cast<char>(kGuardByte));
    std::span<const char> pending(coded.data() + taken, arrived - taken);
    auto step = decoder.decode(pending, std::span<char>(room.data(), want));
    if (!step) {
      outcome.failed = true;
      return outcome;
    }
    if (step->produced > want) finding("produced more than the read asked for");
    if (step->consumed > pending.size()) finding("took more coded bytes than were given");
    for (size_t i = want; i < room.size(); ++i) {
      if (static_cast<unsigned char>(room[i]) != kGuardByte) finding("wrote beyond the room");
    }
    outcome.text.append(room.data(), step->produced);
    taken += step->consumed;
    if (outcome.text.size() > kMaxOutput) {
      outcome.capped = true;
      return outcome;
    }
    if (step->produced > 0) continue;
    if (taken != arrived) finding("produced nothing while coded bytes were left");
    if (arrived == coded.size()) break;
    arrived = std::min(coded.size(), arrived + pieces[nextPiece++ % pieces.size()]);
  }
  outcome.failed = !decoder.finish();
  return outcome;
}

std::string gzipMember(const std::string& data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib alone over the whole stream, one member after another until the bytes end. It fails
// on a member that is damaged or cut short, and so on any bytes after the last member: they
// are read as the start of another member.
struct WholeStream {
  std::string text;
  bool failed = false;
  bool capped = false;
};

WholeStream inflateEveryMember(const std::string& coded) {
  static std::vector<char> out(64 * 1024);
  WholeStream whole;
  size_t at = 0;
  while (at < coded.size()) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data() + at));
    z.avail_in = static_cast<uInt>(coded.size() - at);
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      whole.text.append(out.data(), out.size() - z.avail_out);
      if (whole.text.size() > kMaxOutput) {
        whole.capped = true;
        break;
      }
      // No progress with every byte given: the member is cut short.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
    }
    at += z.total_in;
    inflateEnd(&z);
    if (whole.capped) return whole;
    if (rc != Z_STREAM_END) {
      whole.failed = true;
      return whole;
    }
  }
  return whole;
}

std::vector<size_t> sizes(FuzzedDataProvider& provider, size_t fallback) {
  std::vector<size_t> list(provider.ConsumeIntegralInRange<size_t>(0, 8));
  for (size_t& size : list) size = provider.ConsumeIntegralInRange<size_t>(1, 300);
  if (list.empty()) list.push_back(fallback);
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  // The choices come from the input's end, the bytes from its start.
  const bool codeHere = provider.ConsumeBool();
  const int level = provider.ConsumeIntegralInRange<int>(0, 9);
  const size_t split = provider.ConsumeIntegral<uint16_t>();
  const std::vector<size_t> pieces = sizes(provider, 1 << 20);
  const std::vector<size_t> reads = sizes(provider, 4096);
  const std::string input = provider.ConsumeRemainingBytesAsString();

  if (codeHere) {
    // Two members when the split point falls inside the input.
    std::string coded = split < input.size() ? gzipMember(input.substr(0, split), level) +
                                                   gzipMember(input.substr(split), level)
                                             : gzipMember(input, level);
    Outcome got = decodeInPieces(coded, pieces, reads);
    if (got.failed) finding("a stream coded by zlib failed to decode");
    if (got.text != input) finding("decoded bytes differ from the coded input");
    return 0;
  }

  Outcome got = decodeInPieces(input, pieces, reads);
  Outcome whole = decodeInPieces(input, {input.size() + 1}, {64 * 1024});
  if (got.capped || whole.capped) return 0;
  // A failed read hands on nothing of its own call, so only whole results are compared.
  if (got.failed != whole.failed || (!got.failed && got.text != whole.text)) {
    finding("the result depends on how the coded bytes were cut");
  }
  WholeStream zlib = inflateEveryMember(input);
  if (zlib.capped) return 0;
  if (zlib.failed && !got.failed)
    finding("accepted a stream zlib finds cut short, corrupt or followed by other bytes");
  if (!zlib.failed && got.failed) finding("failed on a stream of whole members");
  if (!zlib.failed && !got.failed && got.text != zlib.text)
    finding("decoded otherwise than by zlib");
  return 0;
}
