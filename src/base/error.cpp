/*
 * Builds error handles around shared, read-only values and searches a chain of wrapped errors for
 * one of them.
 */
#include "base/error.h"

#include <cstdlib>

namespace tj {
namespace {

class TextError final : public ErrorInfo {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Error::Error(std::shared_ptr<const ErrorInfo> info) : info_(std::move(info)) {
  if (!info_) std::abort();
}

Error makeError(std::string text) {
  return std::make_shared<TextError>(std::move(text));
}

bool holds(const Error& error, const ErrorInfo* target) {
  // Compares addresses, not texts: two errors made separately from the same text do not match.
  for (const ErrorInfo* e = error.get(); e != nullptr; e = e->wrapped()) {
    if (e == target) return true;
  }
  return false;
}

}  // namespace tj
