/*
 * Builds the error values of failed WebDAV operations and finds out afterwards what caused them. A
 * DavError's cause is either a status or another error, and that choice decides its text, what it
 * wraps and whether it has a status. Since errors nest through wrapped(), a status can be found
 * beneath outer errors.
 */
#include "webdav/dav_error.h"

#include <memory>

#include "auth/auth_error.h"

namespace tj::webdav {
namespace {

// The word as it is printed.
std::string_view wordText(DavWord word) {
  switch (word) {
    case DavWord::Propfind:
      return "PROPFIND";
    case DavWord::ReadDir:
      return "ReadDir";
    case DavWord::ReadFile:
      return "ReadFile";
    case DavWord::Move:
      return "MOVE";
    case DavWord::MkDir:
      return "MkDir";
    case DavWord::Authorize:
      return "Authorize";
    case DavWord::NoAuthenticator:
      return "NoAuthenticator";
  }
  return {};
}

}  // namespace

DavError::DavError(DavWord word, std::string path, int status)
    : word_(word), path_(std::move(path)), cause_(status) {}

DavError::DavError(DavWord word, std::string path, Error cause)
    : word_(word), path_(std::move(path)), cause_(std::move(cause)) {}

// MOVE of "a/b.txt" with status 403 gives "MOVE a/b.txt: 403"; a nested error puts its own text in
// place of the number.
std::string DavError::text() const {
  std::string out = std::string(wordText(word_)) + " " + path_ + ": ";
  if (const int* status = std::get_if<int>(&cause_)) {
    out += std::to_string(*status);
  } else {
    out += errorText(std::get<Error>(cause_));
  }
  return out;
}

const ErrorInfo* DavError::wrapped() const {
  const Error* cause = std::get_if<Error>(&cause_);
  // The pointer is borrowed from cause_ and must not outlive this error. Null for a status ends
  // the walk in answeredStatus.
  return cause ? cause->get() : nullptr;
}

std::optional<int> DavError::status() const {
  const int* status = std::get_if<int>(&cause_);
  return status ? std::optional<int>(*status) : std::nullopt;
}

Error davError(DavWord word, std::string path, int status) {
  return std::make_shared<DavError>(word, std::move(path), status);
}

Error davError(DavWord word, std::string path, Error cause) {
  return std::make_shared<DavError>(word, std::move(path), std::move(cause));
}

const DavError* asDavError(const Error& error) {
  return dynamic_cast<const DavError*>(error.get());
}

std::optional<int> answeredStatus(const Error& error) {
  // The outermost status wins. A ReadFile error without one that wraps an Authorize error with 401
  // gives 401; a null error gives nullopt at once.
  for (const ErrorInfo* info = error.get(); info != nullptr; info = info->wrapped()) {
    if (const auto* dav = dynamic_cast<const DavError*>(info); dav && dav->status()) {
      return dav->status();
    }
  }
  return std::nullopt;
}

Error inDavWords(Error error) {
  const auth::AuthError* failure = auth::asAuthError(error);
  if (failure == nullptr) return error;
  // Every kind other than Rejected becomes NoAuthenticator. The new error replaces the old one
  // rather than wrapping it.
  DavWord word = failure->kind() == auth::AuthFailure::Rejected ? DavWord::Authorize
                                                                : DavWord::NoAuthenticator;
  return davError(word, failure->path(), failure->status());
}

}  // namespace tj::webdav
