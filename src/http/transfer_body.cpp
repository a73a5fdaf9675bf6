#include "http/transfer_body.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "http/http_error.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;

// How much of an unread body is worth draining on close, and for how long.
constexpr size_t kDrainLimit = 64 * 1024;
constexpr auto kDrainTime = 500ms;

Error decodeFailure(const Transfer& t, const Error& why) {
  return httpError(t.method, t.url, "reply body could not be decoded (" + why->text() + ")");
}

// One step of a transfer whose buffer the reader has emptied: a paused transfer resumes,
// otherwise the engine runs until something arrived (or the transfer ended or paused).
void moveOn(Transfer& t) {
  if (t.paused) {
    t.engine->resume(t);
    return;
  }
  t.engine->runUntil([&t] { return t.buffered() > 0 || t.done || t.paused; });
}

long long declaredLength(const Transfer& t) {
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

}  // namespace

TransferBody::TransferBody(std::unique_ptr<Transfer> transfer, bool gzipCoded)
    : transfer_(std::move(transfer)),
      decoder_(gzipCoded ? std::make_unique<GzipDecoder>() : nullptr) {}

TransferBody::~TransferBody() {
  close();
}

Result<size_t> TransferBody::read(std::span<char> out) {
  if (!transfer_ || out.empty()) return size_t{0};
  Transfer& t = *transfer_;
  t.lent = false;
  for (;;) {
    if (decoder_) {
      // Also with nothing buffered: the decoder may hold back bytes of a full `out`.
      Result<size_t> n = decodeInto(out);
      if (!n || *n > 0) return n;
    } else if (t.buffered() > 0) {
      size_t n = std::min(out.size(), t.buffered());
      std::memcpy(out.data(), t.buffer.data() + t.offset, n);
      t.offset += n;
      return n;
    }
    if (t.done) {
      if (t.result != CURLE_OK) return fail(httpError(t.method, t.url, t.failureText()));
      if (decoder_) {
        if (Status end = decoder_->finish(); !end) return fail(decodeFailure(t, end.error()));
      }
      return size_t{0};
    }
    moveOn(t);
  }
}

Result<std::span<const char>> TransferBody::readPiece(std::span<char> room) {
  if (!transfer_ || decoder_ || room.empty()) return ReplyBody::readPiece(room);
  // A reply of usual size arrives whole with its headers and sits in the transfer's buffer:
  // copying it out would move every body byte once more before the reader looks at it.
  Transfer& t = *transfer_;
  t.lent = false;
  while (t.buffered() == 0) {
    if (t.done) {
      if (t.result != CURLE_OK) return fail(httpError(t.method, t.url, t.failureText()));
      return std::span<const char>();
    }
    moveOn(t);
  }
  const size_t n = std::min(room.size(), t.buffered());
  std::span<const char> piece(t.buffer.data() + t.offset, n);
  t.offset += n;
  // Another request of this client (a sign-in) may step the engine while the reader looks at
  // the piece: the transfer takes no more bytes into the buffer until the reader reads on.
  t.lent = true;
  return piece;
}

Result<size_t> TransferBody::decodeInto(std::span<char> out) {
  Transfer& t = *transfer_;
  auto step =
      decoder_->decode(std::span<const char>(t.buffer.data() + t.offset, t.buffered()), out);
  if (!step) return fail(decodeFailure(t, step.error()));
  t.offset += step->consumed;
  return step->produced;
}

void TransferBody::drainBriefly() {
  Transfer& t = *transfer_;
  long version = 0;
  curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
  // On HTTP/2 dropping a transfer resets one stream and keeps the connection.
  if (version >= CURL_HTTP_VERSION_2_0) return;
  long long length = declaredLength(t);
  if (length > static_cast<long long>(kDrainLimit)) return;
  t.discarding = true;
  t.buffer.clear();
  t.offset = 0;
  if (t.paused) t.engine->resume(t);
  t.engine->runUntil([&t] { return t.done || t.discarded > kDrainLimit; },
                     std::chrono::steady_clock::now() + kDrainTime, 50ms);
}

void TransferBody::close() {
  if (!transfer_) return;
  transfer_->lent = false;
  if (!transfer_->done) drainBriefly();
  transfer_->release();
  transfer_.reset();
}

}  // namespace tj::http
