// Decodes a gzip-coded stream (one or more gzip members one after another) as far as its
// reader asks: the coded bytes come in pieces of any size, and each call writes at most the
// room it is given. Nothing decoded is held back, so memory stays the same however far the
// content expands (a small coded body may decode to gigabytes).
//
//   GzipDecoder decoder;
//   auto step = decoder.decode(coded, out);   // step->consumed, step->produced
//   ... when the coded bytes have ended and decode produces nothing more:
//   auto end = decoder.finish();              // fails when the stream stopped part-way
//
// Bytes after the last member that do not begin another member make the stream corrupt.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "base/error.h"

struct z_stream_s;

namespace tj::http {

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  struct Step {
    size_t consumed = 0;  // coded bytes taken from the front of the input
    size_t produced = 0;  // decoded bytes written to the front of `out`
  };

  // Decodes from `coded` into `out` until `out` is full or more coded bytes are needed.
  // Produces nothing only when every coded byte given has been taken; call it with no
  // coded bytes at the end, too, since a member may still hold decoded bytes back when
  // `out` was full. A corrupt stream fails, and every later call fails the same way.
  Result<Step> decode(std::span<const char> coded, std::span<char> out);

  // The coded bytes have ended: fails unless they ended with a whole member, or there were
  // none at all.
  Status finish() const;

 private:
  Status startMember();
  Status checkMagic(std::span<const char> coded) const;
  std::unexpected<Error> failWith(const char* what);

  std::unique_ptr<z_stream_s> stream_;
  bool initialised_ = false;
  bool inMember_ = false;
  int members_ = 0;             // members begun so far
  std::optional<Error> error_;  // once decoding failed, every later call fails with it
};

}  // namespace tj::http
