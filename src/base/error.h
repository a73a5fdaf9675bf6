// Errors as values: every operation that can fail returns Result<T>, and the caller decides.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tj {

// One error value. Errors may wrap another error, and a wrapped one is found through
// holds().
class ErrorInfo {
 public:
  virtual ~ErrorInfo() = default;
  virtual std::string text() const = 0;
  // The error this one wraps, or null.
  virtual const ErrorInfo* wrapped() const { return nullptr; }
};

// A handle on one error value, never empty: where there may be no error, the type says so
// (Status, std::optional<Error>).
class Error {
 public:
  // `info` must not be null: a null one stops the program, as a programming error.
  Error(std::shared_ptr<const ErrorInfo> info);  // NOLINT(google-explicit-constructor)
  template <class Info>
  Error(std::shared_ptr<Info> info)  // NOLINT(google-explicit-constructor)
      : Error(std::shared_ptr<const ErrorInfo>(std::move(info))) {}

  const ErrorInfo* get() const { return info_.get(); }
  const ErrorInfo* operator->() const { return info_.get(); }
  const ErrorInfo& operator*() const { return *info_; }
  bool operator==(const Error& other) const { return info_ == other.info_; }

 private:
  std::shared_ptr<const ErrorInfo> info_;
};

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

inline std::string errorText(const Error& error) {
  return error->text();
}
// The text of the error if there is one, else "".
inline std::string errorText(const std::optional<Error>& error) {
  return error ? (*error)->text() : std::string();
}

}  // namespace tj
