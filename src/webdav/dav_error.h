// The error value of a failed WebDAV operation: "<word> <path>: <cause>".
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/error.h"

namespace tj::webdav {

// The word a DavError begins with: the operation that failed, or what failed in it.
enum class DavWord {
  Propfind,         // the listing's request, answered with another status than 207
  ReadDir,          // any other failure of a listing
  ReadFile,         // reading a file
  Move,             // moving a file
  MkDir,            // creating a folder
  Authorize,        // credentials rejected
  NoAuthenticator,  // no usable credential scheme
};

class DavError final : public ErrorInfo {
 public:
  DavError(DavWord word, std::string path, int status);
  DavError(DavWord word, std::string path, Error cause);

  std::string text() const override;
  const ErrorInfo* wrapped() const override;
  // The share's status, when that is the cause.
  std::optional<int> status() const;

 private:
  DavWord word_;
  std::string path_;
  std::variant<int, Error> cause_;
};

Error davError(DavWord word, std::string path, int status);
Error davError(DavWord word, std::string path, Error cause);

// The DavError inside `error`, if it is one (not through wrappers), else null.
const DavError* asDavError(const Error& error);

// A failure of the credential layer as a DavError ("Authorize" or "NoAuthenticator",
// with the path and status the credential layer gave); any other error unchanged.
Error inDavWords(Error error);

}  // namespace tj::webdav
