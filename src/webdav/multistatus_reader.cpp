#include "webdav/multistatus_reader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "base/text_prefix.h"

namespace tj::webdav {
namespace {

constexpr char kNamespaceSeparator = '\xFF';  // never part of UTF-8 text
// What every name of a DAV: element starts with: the namespace and the separator.
constexpr std::string_view kDavPrefix = "DAV:\xFF";

// What a DAV: element means at its place below "response". The slots whose text a property
// set keeps come together, in the order of kSetTexts.
enum class Slot {
  None,
  Href,
  Status,
  DisplayName,
  Propstat,
  Prop,
  ResourceType,
  Collection,
};

// Where a property set keeps the text of each slot from Status to DisplayName.
constexpr std::string PropertySet::*kSetTexts[] = {&PropertySet::status, &PropertySet::displayName};

bool keepsSetText(Slot slot) {
  return slot >= Slot::Status && slot <= Slot::DisplayName;
}

// The name after the namespace, or the whole name when it has none.
std::string_view localName(const char* name) {
  const char* sep = std::strchr(name, kNamespaceSeparator);
  return sep == nullptr ? std::string_view(name) : std::string_view(sep + 1);
}

// The local name of an element in the DAV: namespace; null for any other element. Every start
// tag of a reply comes here: one pass over the namespace and no search for the separator.
const char* davLocalName(const char* name) {
  for (char c : kDavPrefix) {
    if (*name != c) return nullptr;  // also at the name's end
    ++name;
  }
  return name;
}

// Whether the name is `word`, compared up to the first difference: no length is taken first,
// and most names differ from most words at their first byte.
template <size_t N>
bool named(const char* name, const char (&word)[N]) {
  for (size_t i = 0; i < N; ++i) {  // N counts the word's end, so a longer name differs there
    if (name[i] != word[i]) return false;
  }
  return true;
}

// The slot of a child element, given the slot of its parent (None for the
// "response" element itself).
Slot childSlot(Slot parent, bool atResponse, const char* name) {
  const char* local = davLocalName(name);
  if (local == nullptr) return Slot::None;
  if (atResponse) {
    if (named(local, "href")) return Slot::Href;
    if (named(local, "propstat")) return Slot::Propstat;
    return Slot::None;
  }
  switch (parent) {
    case Slot::Propstat:
      if (named(local, "status")) return Slot::Status;
      if (named(local, "prop")) return Slot::Prop;
      return Slot::None;
    case Slot::Prop:
      // The other properties the listing asks for are of no use to the walk: not kept.
      if (named(local, "displayname")) return Slot::DisplayName;
      if (named(local, "resourcetype")) return Slot::ResourceType;
      return Slot::None;
    case Slot::ResourceType:
      return named(local, "collection") ? Slot::Collection : Slot::None;
    default:
      return Slot::None;
  }
}

void clearTexts(PropertySet& set) {
  set.status.clear();
  set.displayName.clear();
  set.collection = false;
}

// The parser is given the body in slices that end at every multiple of this many bytes, and
// the bound on tokens is checked there: a token over kMaxTokenBytes is seen before the parser
// has taken much more of it, and at the same place however the body arrives.
constexpr size_t kParseSlice = 64 * 1024;

// The parser is also given the body up to the end of a tag, and the rest of a piece waits for
// the next one. Where a piece ends changes how the parser reads what stands there: after the
// document element, a name cut off by the end of a piece is junk at once, while the same name
// read whole is an invalid token, or a partial character the parser waits on until the body
// ends. A token that ends at a ">" is whole, and one that runs on past it the parser waits for;
// so the scan, and why it ends, are the same however the body arrives.
constexpr char kTagEnd = '>';

// How much of a declared encoding's name is shown.
constexpr size_t kShownEncodingBytes = 64;

}  // namespace

struct MultistatusReader::State {
  XML_Parser parser = nullptr;
  RecordHandler onRecord;
  bool ended = false;
  std::optional<Error> broken;  // why the scan ended early; none when it did not, or the
                                // handler ended it
  std::string head;             // the first bytes, until the encoding sniff has run
  bool sniffed = false;
  unsigned long long fed = 0;  // bytes given to the parser so far
  // What came after the last tag end, held for the next piece: less than kParseSlice bytes.
  std::string held;
  size_t depth = 0;  // elements open, in the whole document

  bool inRecord = false;
  std::vector<Slot> path;  // slots of the open elements below "response"
  DavRecord record;
  size_t recordBytes = 0;  // what the record holds, against kMaxRecordBytes
  // The records' texts keep their room from one record to the next: a listing reads one
  // record per entry, and allocating its texts anew cost more than the rest of the reader's
  // rules together. The sets of the record being read are the first `setsInUse`; the rest
  // are the room left by an earlier record, dropped before the record is handed on.
  size_t setsInUse = 0;

  // Counts `bytes` more against the record's bound; false (and the record over it) when
  // they do not fit.
  bool fitsRecord(size_t bytes) {
    if (record.overLimit) return false;
    if (bytes <= kMaxRecordBytes - recordBytes) {
      recordBytes += bytes;
      return true;
    }
    record.overLimit = true;
    return false;
  }

  void startPropertySet() {
    if (!fitsRecord(sizeof(PropertySet))) return;
    if (setsInUse < record.propertySets.size()) {
      clearTexts(record.propertySets[setsInUse]);
    } else {
      record.propertySets.emplace_back();
    }
    ++setsInUse;
  }

  // Empties the record for the next one, keeping what the handler left of it.
  void recycleRecord() {
    record.href.clear();
    record.overLimit = false;
    recordBytes = 0;
    setsInUse = 0;
  }

  // The record as read, without the room kept from earlier ones.
  DavRecord& finishedRecord() {
    if (record.propertySets.size() > setsInUse) {
      record.propertySets.erase(
          record.propertySets.begin() + static_cast<std::ptrdiff_t>(setsInUse),
          record.propertySets.end());
    }
    return record;
  }

  void stop() {
    ended = true;
    XML_StopParser(parser, XML_FALSE);
  }

  void stopBecause(Error cause) {
    broken = std::move(cause);
    stop();
  }

  std::string currentLine() const { return std::to_string(XML_GetCurrentLineNumber(parser)); }

  // Slots are only given along the DAV: chain below "response", so the innermost
  // one tells where the text belongs.
  std::string* textTarget() {
    if (path.empty()) return nullptr;
    const Slot slot = path.back();
    if (slot == Slot::Href) return &record.href;
    if (!keepsSetText(slot) || setsInUse == 0) return nullptr;
    PropertySet& set = record.propertySets[setsInUse - 1];
    return &(set.*kSetTexts[static_cast<int>(slot) - static_cast<int>(Slot::Status)]);
  }

  void onStart(const char* name) {
    // The parser keeps every open element; without a bound a reply of nothing but start
    // tags would grow it without end.
    if (++depth > kMaxElementDepth) {
      stopBecause(makeError("elements nested deeper than " + std::to_string(kMaxElementDepth) +
                            " levels (line " + currentLine() + ")"));
      return;
    }
    if (!inRecord) {
      if (localName(name) == "response") {
        inRecord = true;
        recycleRecord();
        path.clear();
      }
      return;
    }
    // Below an element that does not count, nothing counts.
    bool parentCounts = path.empty() || path.back() != Slot::None;
    Slot slot = parentCounts
                    ? childSlot(path.empty() ? Slot::None : path.back(), path.empty(), name)
                    : Slot::None;
    path.push_back(slot);
    if (slot == Slot::Propstat) startPropertySet();
    if (slot == Slot::Collection && setsInUse > 0 && !record.overLimit) {
      record.propertySets[setsInUse - 1].collection = true;
    }
  }

  void onEnd() {
    --depth;
    if (!inRecord) return;
    if (!path.empty()) {
      path.pop_back();
      return;
    }
    inRecord = false;
    if (!onRecord(std::move(finishedRecord()))) stop();
    recycleRecord();
  }

  // Keeps what fits of the text; the parser hands text on in pieces that depend on how the
  // body arrived, so the record is cut at the bound itself, not at a piece.
  void onText(std::string_view text) {
    if (!inRecord) return;
    std::string* target = textTarget();
    if (target == nullptr) return;
    size_t kept = 0;
    if (!record.overLimit) {
      kept = std::min(text.size(), kMaxRecordBytes - recordBytes);
      target->append(text.substr(0, kept));
      recordBytes += kept;
      if (kept == text.size()) return;
      record.overLimit = true;
    }
    if (target == &record.href && record.href.size() <= kShownHrefBytes) {
      target->append(text.substr(kept, kShownHrefBytes + 1 - record.href.size()));
    }
  }

  // A body that starts like UTF-16 is not parsed at all.
  void stopBeforeParsing() {
    broken = makeError("it arrives as UTF-16, not UTF-8");
    ended = true;
  }

  // UTF-16 is detected by the parser on its own whatever encoding it was told;
  // only UTF-8 counts as readable here.
  bool looksLikeUtf16(std::string_view first) const {
    auto b0 = static_cast<unsigned char>(first[0]);
    auto b1 = static_cast<unsigned char>(first[1]);
    return (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || b0 == 0 || b1 == 0;
  }

  bool parse(const char* data, size_t size, bool last) {
    while (!ended) {
      size_t chunk = std::min(size, kParseSlice - static_cast<size_t>(fed % kParseSlice));
      bool lastChunk = last && chunk == size;
      XML_Status status =
          XML_Parse(parser, data, static_cast<int>(chunk), lastChunk ? XML_TRUE : XML_FALSE);
      fed += chunk;
      if (status != XML_STATUS_OK) {
        XML_Error code = XML_GetErrorCode(parser);
        // An abort is a stop of this reader's own, whose cause (if any) is set already.
        if (code != XML_ERROR_ABORTED) {
          broken = makeError("not well-formed XML (line " + currentLine() + ": " +
                             XML_ErrorString(code) + ")");
        }
        ended = true;
        break;
      }
      // Between calls the parser stands at the start of the token it has not finished.
      auto at = XML_GetCurrentByteIndex(parser);
      if (fed % kParseSlice == 0 && at >= 0 &&
          fed - static_cast<unsigned long long>(at) > kMaxTokenBytes) {
        broken = makeError("an XML token longer than " + std::to_string(kMaxTokenBytes) +
                           " bytes (line " + currentLine() + ")");
        ended = true;
        break;
      }
      data += chunk;
      size -= chunk;
      if (size == 0) break;
    }
    return !ended;
  }

  // Gives the parser what has arrived up to its last tag end, or up to the last multiple of
  // kParseSlice when that lies further on, and holds the rest.
  bool take(std::string_view piece) {
    const unsigned long long start = fed + held.size();  // where the piece starts in the body
    const unsigned long long end = start + piece.size();
    unsigned long long until = fed;
    if (size_t tagEnd = piece.rfind(kTagEnd); tagEnd != std::string_view::npos) {
      until = start + tagEnd + 1;
    }
    until = std::max(until, end - end % kParseSlice);
    if (until == fed) {
      held.append(piece);
      return true;
    }
    // The held bytes end at no multiple of kParseSlice, so `until` lies in this piece.
    auto taken = static_cast<size_t>(until - start);
    if (!held.empty()) {
      // They go to the parser with this piece's start, up to its first tag end.
      size_t joined = std::min(taken, piece.find(kTagEnd));
      if (joined < taken) ++joined;  // the tag end itself
      held.append(piece.substr(0, joined));
      if (!parse(held.data(), held.size(), false)) return false;
      held.clear();
      piece.remove_prefix(joined);
      taken -= joined;
    }
    if (!parse(piece.data(), taken, false)) return false;
    held.assign(piece.substr(taken));
    return true;
  }

  static void XMLCALL onStartElement(void* data, const XML_Char* name, const XML_Char**) {
    static_cast<State*>(data)->onStart(name);
  }

  static void XMLCALL onEndElement(void* data, const XML_Char*) {
    static_cast<State*>(data)->onEnd();
  }

  static void XMLCALL onCharacterData(void* data, const XML_Char* text, int length) {
    static_cast<State*>(data)->onText(std::string_view(text, static_cast<size_t>(length)));
  }

  static void XMLCALL onXmlDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto* state = static_cast<State*>(data);
    if (encoding != nullptr && !equalsIgnoringCase(encoding, "UTF-8")) {
      state->stopBecause(
          makeError("it declares encoding " + shortenedText(encoding, kShownEncodingBytes)));
    }
  }

  // Gets what no other handler takes. With it installed the parser no longer
  // expands entities declared in the document; a reference to one ends the scan,
  // while the predefined entities and character references still arrive as text.
  static void XMLCALL onOtherData(void* data, const XML_Char* text, int length) {
    if (length > 0 && text[0] == '&') {
      auto* state = static_cast<State*>(data);
      state->stopBecause(makeError("a reference to an entity that is not predefined (line " +
                                   state->currentLine() + ")"));
    }
  }
};

MultistatusReader::MultistatusReader(RecordHandler onRecord) : state_(std::make_unique<State>()) {
  state_->onRecord = std::move(onRecord);
  state_->parser = XML_ParserCreateNS("UTF-8", kNamespaceSeparator);
  if (state_->parser == nullptr) {
    state_->ended = true;
    return;
  }
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, State::onStartElement, State::onEndElement);
  XML_SetCharacterDataHandler(state_->parser, State::onCharacterData);
  XML_SetXmlDeclHandler(state_->parser, State::onXmlDeclaration);
  XML_SetDefaultHandler(state_->parser, State::onOtherData);
}

MultistatusReader::~MultistatusReader() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

bool MultistatusReader::feed(std::span<const char> bytes) {
  State& s = *state_;
  if (s.ended) return false;
  if (!s.sniffed) {
    s.head.append(bytes.data(), bytes.size());
    if (s.head.size() < 2) return true;
    s.sniffed = true;
    if (s.looksLikeUtf16(s.head)) {
      s.stopBeforeParsing();
      return false;
    }
    std::string head = std::move(s.head);
    s.head.clear();
    return s.take(head);
  }
  return s.take(std::string_view(bytes.data(), bytes.size()));
}

void MultistatusReader::finish() {
  State& s = *state_;
  if (s.ended) return;
  if (!s.sniffed) {
    s.sniffed = true;
    if (!s.head.empty() && static_cast<unsigned char>(s.head[0]) == 0) {
      s.stopBeforeParsing();
      return;
    }
  }
  std::string rest = std::move(s.held);
  rest.append(s.head);
  s.parse(rest.data(), rest.size(), true);
  s.ended = true;
}

const std::optional<Error>& MultistatusReader::brokenOff() const {
  return state_->broken;
}

}  // namespace tj::webdav
