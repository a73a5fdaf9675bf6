// The pull stream over a transfer's reply body. A gzip-coded body is decoded here, as the
// reader reads: the transfer buffers only coded bytes, and each read decodes at most what
// the reader has room for.
#pragma once

#include <memory>

#include "http/gzip_decoder.h"
#include "http/reply.h"
#include "http/transfer.h"

namespace tj::http {

class TransferBody final : public ReplyBody {
 public:
  // `gzipCoded`: the body arrives gzip-coded and is handed on decoded.
  TransferBody(std::unique_ptr<Transfer> transfer, bool gzipCoded);
  ~TransferBody() override;

  Result<size_t> read(std::span<char> out) override;
  // Buffered bytes of a body that is not decoded are shown where they are.
  Result<std::span<const char>> readPiece(std::span<char> room) override;
  // A body closed before its end is drained when little of it is left, so its
  // HTTP/1.1 connection can serve the next request; otherwise the transfer is dropped.
  void close() override;

 private:
  void drainBriefly();
  // Decodes buffered coded bytes into `out`; 0 when more coded bytes are needed.
  Result<size_t> decodeInto(std::span<char> out);

  std::unique_ptr<Transfer> transfer_;
  std::unique_ptr<GzipDecoder> decoder_;
};

}  // namespace tj::http
