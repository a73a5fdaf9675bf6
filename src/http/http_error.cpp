#include "http/http_error.h"

#include <memory>

namespace tj::http {

HttpError::HttpError(std::string method, std::string url, std::string description, Error cause)
    : method_(std::move(method)),
      url_(std::move(url)),
      description_(std::move(description)),
      cause_(std::move(cause)) {}

std::string HttpError::text() const {
  return titleCaseMethod(method_) + " \"" + url_ + "\": " + description_;
}

Error httpError(std::string method, std::string url, std::string description, Error cause) {
  return std::make_shared<HttpError>(std::move(method), std::move(url), std::move(description),
                                     std::move(cause));
}

std::string titleCaseMethod(std::string_view method) {
  std::string out(method);
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (i == 0 && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tj::http
