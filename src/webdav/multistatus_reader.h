// A streaming reader of WebDAV multistatus replies: the body is fed piece by piece
// as it arrives, and each "response" element is handed on as one record once its
// end tag is read. Nothing but the record being read is held (its storage is kept for the
// next record, so a long listing does not allocate per entry).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tj::webdav {

// One "propstat" of a response; every text is empty when the reply left it out.
struct PropertySet {
  std::string status;
  std::string displayName;
  std::string contentLength;
  std::string contentType;
  std::string etag;
  std::string lastModified;
  bool collection = false;
};

struct DavRecord {
  std::string href;
  std::vector<PropertySet> propertySets;
};

class MultistatusReader {
 public:
  // Returns false to end the scan (the consumer has seen enough).
  using RecordHandler = std::function<bool(DavRecord&&)>;

  explicit MultistatusReader(RecordHandler onRecord);
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  // Feeds the next piece of the body. Returns false once the scan has ended: at
  // the first token that cannot be read (malformed text, an entity other than the
  // predefined ones, an encoding other than UTF-8) or when the handler said stop.
  // Records completed before that point have been handed on.
  bool feed(std::span<const char> bytes);
  // Marks the end of the body.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tj::webdav
