/*
 * Serves one body to several sends through views that share its read position, so rewinding for a
 * new send also moves every older view.
 */
#include "webdav/request_bodies.h"

#include <algorithm>
#include <cstring>

namespace tj::webdav {

Result<size_t> TextBody::read(std::span<char> out) {
  // Ten bytes read with room for four give 4, 4, 2, then 0.
  size_t n = std::min(out.size(), bytes_.size() - position_);
  std::memcpy(out.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

Status TextBody::rewind() {
  position_ = 0;
  return {};
}

namespace {

Result<http::BodyPtr> fromItsStart(const http::BodyPtr& held) {
  // Having no body counts as success, with a null pointer.
  if (!held) return http::BodyPtr{};
  if (Status rewound = held->rewind(); !rewound) return fail(rewound.error());
  return std::make_shared<BodyView>(held);
}

}  // namespace

http::BodyPtr HeldBody::firstSend() const {
  if (!body_) return nullptr;
  return std::make_shared<BodyView>(body_);
}

Result<http::BodyPtr> HeldBody::nextSend() const {
  return fromItsStart(body_);
}

HeldBody::Replay HeldBody::replaySource() const {
  // Captures the pointer, not `this`, so the closure itself keeps the body allocated.
  return [held = body_] { return fromItsStart(held); };
}

HeldBody::~HeldBody() {
  if (body_) body_->close();
}

}  // namespace tj::webdav
