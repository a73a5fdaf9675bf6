// The pull stream over a transfer's reply body.
#pragma once

#include <memory>

#include "http/reply.h"
#include "http/transfer.h"

namespace tj::http {

class TransferBody final : public ReplyBody {
 public:
  explicit TransferBody(std::unique_ptr<Transfer> transfer);
  ~TransferBody() override;

  Result<size_t> read(std::span<char> out) override;
  // A body closed before its end is drained when little of it is left, so its
  // HTTP/1.1 connection can serve the next request; otherwise the transfer is dropped.
  Status close() override;

 private:
  void drainBriefly();

  std::unique_ptr<Transfer> transfer_;
};

}  // namespace tj::http
