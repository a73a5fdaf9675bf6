// Request bodies of the WebDAV layer: a rewindable body held in memory, the thin view
// that is handed to the HTTP client for one send, and the body one operation holds for
// all its sends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/request_body.h"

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
  // The held body stays open.
  void close() override {}

 private:
  http::BodyPtr held_;
};

// The body of one operation (or none), kept for every send of it: a send that the
// credentials ask for again, or a redirect the HTTP client follows, sends it again
// from its first byte.
class HeldBody {
 public:
  using Replay = std::function<Result<http::BodyPtr>()>;

  explicit HeldBody(http::BodyPtr body) : body_(std::move(body)) {}
  // The held body is closed when the operation lets go of it.
  ~HeldBody();
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;

  // What the first send carries: a view of the body, or null without one.
  http::BodyPtr firstSend() const;
  // The body for the next send: the held body set back to its start, in a new view.
  Result<http::BodyPtr> nextSend() const;
  // The same, as the replay source a request carries for the redirects the HTTP client follows.
  Replay replaySource() const;

 private:
  http::BodyPtr body_;
};

}  // namespace tj::webdav
