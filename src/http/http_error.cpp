/*
 * Builds request errors as HttpError objects held by a shared Error, from which asHttpError gets
 * the concrete type back.
 */
#include "http/http_error.h"

#include <memory>

#include "base/text.h"
#include "http/url.h"

namespace tj::http {

HttpError::HttpError(std::string method, std::string url, std::string description,
                     std::optional<Error> cause)
    : method_(std::move(method)),
      url_(withoutUserInfo(url)),
      description_(std::move(description)),
      cause_(std::move(cause)) {}

std::string HttpError::text() const {
  return titleCaseMethod(method_) + " \"" + url_ + "\": " + description_;
}

Error httpError(std::string method, std::string url, std::string description,
                std::optional<Error> cause) {
  return std::make_shared<HttpError>(std::move(method), std::move(url), std::move(description),
                                     std::move(cause));
}

const HttpError* asHttpError(const Error& error) {
  // Null when the error is of another type or empty. The pointer is borrowed, so an Error must
  // keep the object alive.
  return dynamic_cast<const HttpError*>(error.get());
}

Error lostAnswerError(std::string method, std::string url, std::string description,
                      bool onAKeptConnection) {
  auto error =
      std::make_shared<HttpError>(std::move(method), std::move(url), std::move(description));
  // Marked while the pointer still has its concrete type, since asHttpError gives only const
  // access later.
  error->markAnswerLost(onAKeptConnection);
  return error;
}

std::string titleCaseMethod(std::string_view method) {
  std::string out = asciiLower(method);
  // An empty method has no first letter to read. PROPFIND becomes propfind, then Propfind.
  if (!out.empty()) out[0] = asciiUpper(method[0]);
  return out;
}

}  // namespace tj::http
