// A streaming reader of WebDAV multistatus replies: the body is fed piece by piece
// as it arrives, and each "response" element is handed on as one record once its
// end tag is read. Nothing but the record being read is held (its storage is kept for the
// next record, so a long listing does not allocate per entry), and that within fixed bounds:
// a reply cannot make the reader hold more than a few MiB, whatever it sends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tj::webdav {

// The most text one record keeps, all its texts together; each property set counts as well.
// A path the walk can still enter, escaped three bytes for one and behind the root's own
// path, fits with room to spare.
inline constexpr size_t kMaxRecordBytes = 1024 * 1024;
// The most bytes the parser is left to hold for one token (a start tag, a comment): no
// token of a listing comes near it, and character data is handed on as it arrives.
inline constexpr size_t kMaxTokenBytes = 256 * 1024;
// The deepest nesting of elements read; a listing's record is seven levels deep.
inline constexpr size_t kMaxElementDepth = 256;

// One "propstat" of a response, with what the walk uses of it; every text is empty when the
// reply left it out.
struct PropertySet {
  std::string status;
  std::string displayName;
  bool collection = false;
};

struct DavRecord {
  std::string href;
  std::vector<PropertySet> propertySets;
  // The record's texts went over kMaxRecordBytes: what it holds is a start of them only (of
  // the href at least kShownHrefBytes and one byte more, to tell whether it goes on).
  bool overLimit = false;
};

// How much of the href names an over-long record.
inline constexpr size_t kShownHrefBytes = 200;

class MultistatusReader {
 public:
  // Returns false to end the scan (the consumer has seen enough).
  using RecordHandler = std::function<bool(DavRecord&&)>;

  explicit MultistatusReader(RecordHandler onRecord);
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  // Feeds the next piece of the body; what follows its last ">" is read with the next piece (or
  // at finish). Returns false once the scan has ended: at
  // the first token that cannot be read (malformed text, an entity other than the
  // predefined ones, an encoding other than UTF-8, a token or a nesting over the bounds
  // above) or when the handler said stop. Records completed before that point have been
  // handed on.
  bool feed(std::span<const char> bytes);
  // Marks the end of the body.
  void finish();
  // Why the scan ended before the end of a well-formed document; null when it read the
  // whole document, or when the handler ended it.
  const std::optional<Error>& brokenOff() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tj::webdav
