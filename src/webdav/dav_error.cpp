#include "webdav/dav_error.h"

#include <memory>

namespace tj::webdav {

DavError::DavError(std::string word, std::string path, int status)
    : word_(std::move(word)), path_(std::move(path)), cause_(status) {}

DavError::DavError(std::string word, std::string path, Error cause)
    : word_(std::move(word)), path_(std::move(path)), cause_(std::move(cause)) {}

std::string DavError::text() const {
  std::string out = word_ + " " + path_ + ": ";
  if (const int* status = std::get_if<int>(&cause_)) {
    out += std::to_string(*status);
  } else {
    out += errorText(std::get<Error>(cause_));
  }
  return out;
}

const ErrorInfo* DavError::wrapped() const {
  const Error* cause = std::get_if<Error>(&cause_);
  return cause ? cause->get() : nullptr;
}

int DavError::status() const {
  const int* status = std::get_if<int>(&cause_);
  return status ? *status : 0;
}

Error davError(std::string word, std::string path, int status) {
  return std::make_shared<DavError>(std::move(word), std::move(path), status);
}

Error davError(std::string word, std::string path, Error cause) {
  return std::make_shared<DavError>(std::move(word), std::move(path), std::move(cause));
}

const DavError* asDavError(const Error& error) { return dynamic_cast<const DavError*>(error.get()); }

}  // namespace tj::webdav
