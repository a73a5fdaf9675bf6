// The error value of a failed WebDAV operation: "<word> <path>: <cause>".
#pragma once

#include <string>
#include <variant>

#include "base/error.h"

namespace tj::webdav {

class DavError final : public ErrorInfo {
 public:
  DavError(std::string word, std::string path, int status);
  DavError(std::string word, std::string path, Error cause);

  std::string text() const override;
  const ErrorInfo* wrapped() const override;

  const std::string& word() const { return word_; }
  const std::string& path() const { return path_; }
  // The HTTP status, or 0 when the cause is another error.
  int status() const;
  const Error* cause() const { return std::get_if<Error>(&cause_); }

 private:
  std::string word_;
  std::string path_;
  std::variant<int, Error> cause_;
};

Error davError(std::string word, std::string path, int status);
Error davError(std::string word, std::string path, Error cause);

// The DavError inside `error`, if it is one (not through wrappers), else null.
const DavError* asDavError(const Error& error);

}  // namespace tj::webdav
