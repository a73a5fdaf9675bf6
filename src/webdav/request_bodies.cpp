#include "webdav/request_bodies.h"

#include <algorithm>
#include <cstring>

namespace tj::webdav {

Result<size_t> TextBody::read(std::span<char> out) {
  size_t n = std::min(out.size(), bytes_.size() - position_);
  std::memcpy(out.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

Status TextBody::rewind() {
  position_ = 0;
  return {};
}

}  // namespace tj::webdav
