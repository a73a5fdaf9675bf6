#include "http/gzip_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tj::http {
namespace {

// zlib's window size, with 16 added: gzip members only, no zlib or raw deflate streams.
constexpr int kGzipWindowBits = 15 + 16;
constexpr unsigned char kMagic[2] = {0x1F, 0x8B};

uInt clampedSize(size_t size) {
  return static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
}

}  // namespace

GzipDecoder::GzipDecoder() : stream_(std::make_unique<z_stream>()) {}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(stream_.get());
}

std::unexpected<Error> GzipDecoder::failWith(const char* what) {
  error_ = makeError(what);
  return fail(*error_);
}

Status GzipDecoder::startMember() {
  z_stream& z = *stream_;
  int rc = initialised_ ? inflateReset(&z) : inflateInit2(&z, kGzipWindowBits);
  if (rc != Z_OK) return failWith(rc == Z_MEM_ERROR ? "out of memory" : "zlib failed to start");
  initialised_ = true;
  inMember_ = true;
  ++members_;
  return {};
}

// zlib would say "incorrect header check"; this tells a body that is no gzip at all, and
// bytes after the last member, apart from damage inside a member.
Status GzipDecoder::checkMagic(std::span<const char> coded) const {
  const size_t seen = stream_->total_in;  // of this member
  for (size_t i = 0; seen + i < sizeof kMagic && i < coded.size(); ++i) {
    if (static_cast<unsigned char>(coded[i]) != kMagic[seen + i]) {
      return fail(members_ == 1 ? "not gzip data" : "data after the end of the gzip stream");
    }
  }
  return {};
}

Result<GzipDecoder::Step> GzipDecoder::decode(std::span<const char> coded, std::span<char> out) {
  if (error_) return fail(*error_);
  Step step;
  z_stream& z = *stream_;
  while (step.produced < out.size()) {
    std::span<const char> rest = coded.subspan(step.consumed);
    if (!inMember_) {
      if (rest.empty()) break;
      if (auto started = startMember(); !started) return fail(started.error());
    }
    if (auto magic = checkMagic(rest); !magic) {
      error_ = magic.error();
      return fail(*error_);
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    z.avail_in = clampedSize(rest.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + step.produced);
    z.avail_out = clampedSize(out.size() - step.produced);
    const uInt inBefore = z.avail_in;
    const uInt outBefore = z.avail_out;
    int rc = inflate(&z, Z_NO_FLUSH);
    step.consumed += inBefore - z.avail_in;
    step.produced += outBefore - z.avail_out;
    if (rc == Z_STREAM_END) {
      inMember_ = false;
      continue;
    }
    bool moved = z.avail_in != inBefore || z.avail_out != outBefore;
    if (rc == Z_OK && moved) continue;
    // Every coded byte given is taken and the member wants more.
    if (rc == Z_OK || rc == Z_BUF_ERROR) break;
    if (rc == Z_MEM_ERROR) return failWith("out of memory");
    return failWith(z.msg != nullptr ? z.msg : "corrupt gzip data");
  }
  return step;
}

Status GzipDecoder::finish() const {
  if (error_) return fail(*error_);
  if (inMember_) return fail("gzip stream cut short");
  return {};
}

}  // namespace tj::http
