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
  // The description alone.
  const std::string& description() const { return description_; }
  // The request went out and no answer came back: it may have been carried out.
  bool answerLost() const { return answerLost_; }
  // ... on a connection kept from an earlier request, which proved dead: most likely the
  // server had closed it before the request arrived.
  bool onAKeptConnection() const { return onAKeptConnection_; }
  void markAnswerLost(bool onAKeptConnection) {
    answerLost_ = true;
    onAKeptConnection_ = onAKeptConnection;
  }
  const ErrorInfo* wrapped() const override { return cause_ ? cause_->get() : nullptr; }

 private:
  std::string method_;
  std::string url_;
  std::string description_;
  std::optional<Error> cause_;
  bool answerLost_ = false;
  bool onAKeptConnection_ = false;
};

// The HttpError that `error` is, else null.
const HttpError* asHttpError(const Error& error);

// An HttpError for a request that went out and got no answer: it may have been carried out.
Error lostAnswerError(std::string method, std::string url, std::string description,
                      bool onAKeptConnection = false);

Error httpError(std::string method, std::string url, std::string description,
                std::optional<Error> cause = std::nullopt);

// "PROPFIND" -> "Propfind".
std::string titleCaseMethod(std::string_view method);

}  // namespace tj::http
