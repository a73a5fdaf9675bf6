// Errors as values: every operation that can fail returns Result<T>, and the caller decides.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tj {

// One error value. Errors may wrap another error; a signal error (such as the
// credential layer's "change algorithm" signal) is recognised by identity, also
// when wrapped, through holds().
class ErrorInfo {
 public:
  virtual ~ErrorInfo() = default;
  virtual std::string text() const = 0;
  // The error this one wraps, or null.
  virtual const ErrorInfo* wrapped() const { return nullptr; }
};

using Error = std::shared_ptr<const ErrorInfo>;

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// A plain error made of a text alone.
Error makeError(std::string text);

// True when `error` is `target` or wraps it at any depth.
bool holds(const Error& error, const ErrorInfo* target);

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(makeError(std::move(text)));
}

// The error's text, or "" for a null error.
inline std::string errorText(const Error& error) {
  return error ? error->text() : std::string();
}

}  // namespace tj
