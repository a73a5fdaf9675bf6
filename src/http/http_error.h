// The HTTP client's error: the method, the escaped URL and a description of the failure.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tj::http {

class HttpError final : public ErrorInfo {
 public:
  HttpError(std::string method, std::string url, std::string description,
            std::optional<Error> cause = std::nullopt);

  // The method with only its first letter in upper case, a blank, the URL in double
  // quotes, ": " and the description.
  std::string text() const override;
  const ErrorInfo* wrapped() const override { return cause_ ? cause_->get() : nullptr; }

 private:
  std::string method_;
  std::string url_;
  std::string description_;
  std::optional<Error> cause_;
};

Error httpError(std::string method, std::string url, std::string description,
                std::optional<Error> cause = std::nullopt);

// "PROPFIND" -> "Propfind".
std::string titleCaseMethod(std::string_view method);

}  // namespace tj::http
