// Request bodies of the WebDAV layer: a rewindable body held in memory, and the
// thin view that is handed to the HTTP client for one send.
#pragma once

#include <memory>
#include <string>

#include "http/body.h"

namespace tj::webdav {

// A body over fixed bytes that can be set back to its start.
class TextBody final : public http::BodySource {
 public:
  explicit TextBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> out) override;
  Status rewind() override;
  std::optional<std::uint64_t> length() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// Reads from a held body without revealing its length (so it goes chunked) and
// without closing it when the HTTP client closes the view after a send: the held
// body must survive for the next send of the same request.
class BodyView final : public http::BodySource {
 public:
  explicit BodyView(http::BodyPtr held) : held_(std::move(held)) {}
  Result<size_t> read(std::span<char> out) override { return held_->read(out); }
  // The HTTP client may resend on a fresh connection and needs the start again.
  Status rewind() override { return held_->rewind(); }
  std::optional<std::uint64_t> length() const override { return std::nullopt; }
  Status close() override { return {}; }

 private:
  http::BodyPtr held_;
};

}  // namespace tj::webdav
