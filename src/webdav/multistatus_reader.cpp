#include "webdav/multistatus_reader.h"

#include <expat.h>

#include <climits>
#include <string_view>

#include "base/text.h"

namespace tj::webdav {
namespace {

constexpr char kNamespaceSeparator = '\xFF';  // never part of UTF-8 text
constexpr std::string_view kDavNamespace = "DAV:";

// What a DAV: element means at its place below "response".
enum class Slot {
  None,
  Href,
  Propstat,
  Status,
  Prop,
  DisplayName,
  ContentLength,
  ContentType,
  Etag,
  LastModified,
  ResourceType,
  Collection,
};

std::string_view localName(std::string_view name) {
  size_t sep = name.find(kNamespaceSeparator);
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

bool inDavNamespace(std::string_view name) {
  size_t sep = name.find(kNamespaceSeparator);
  return sep != std::string_view::npos && name.substr(0, sep) == kDavNamespace;
}

// The slot of a child element, given the slot of its parent (None for the
// "response" element itself).
Slot childSlot(Slot parent, bool atResponse, std::string_view name) {
  if (!inDavNamespace(name)) return Slot::None;
  std::string_view local = localName(name);
  if (atResponse) {
    if (local == "href") return Slot::Href;
    if (local == "propstat") return Slot::Propstat;
    return Slot::None;
  }
  switch (parent) {
    case Slot::Propstat:
      if (local == "status") return Slot::Status;
      if (local == "prop") return Slot::Prop;
      return Slot::None;
    case Slot::Prop:
      if (local == "displayname") return Slot::DisplayName;
      if (local == "getcontentlength") return Slot::ContentLength;
      if (local == "getcontenttype") return Slot::ContentType;
      if (local == "getetag") return Slot::Etag;
      if (local == "getlastmodified") return Slot::LastModified;
      if (local == "resourcetype") return Slot::ResourceType;
      return Slot::None;
    case Slot::ResourceType:
      return local == "collection" ? Slot::Collection : Slot::None;
    default:
      return Slot::None;
  }
}

}  // namespace

struct MultistatusReader::State {
  XML_Parser parser = nullptr;
  RecordHandler onRecord;
  bool ended = false;
  std::string head;  // the first bytes, until the encoding sniff has run
  bool sniffed = false;

  bool inRecord = false;
  std::vector<Slot> path;  // slots of the open elements below "response"
  DavRecord record;

  void stop() {
    ended = true;
    XML_StopParser(parser, XML_FALSE);
  }

  // Slots are only given along the DAV: chain below "response", so the innermost
  // one tells where the text belongs.
  std::string* textTarget() {
    if (path.empty()) return nullptr;
    if (path.back() == Slot::Href) return &record.href;
    if (record.propertySets.empty()) return nullptr;
    PropertySet& set = record.propertySets.back();
    switch (path.back()) {
      case Slot::Status:
        return &set.status;
      case Slot::DisplayName:
        return &set.displayName;
      case Slot::ContentLength:
        return &set.contentLength;
      case Slot::ContentType:
        return &set.contentType;
      case Slot::Etag:
        return &set.etag;
      case Slot::LastModified:
        return &set.lastModified;
      default:
        return nullptr;
    }
  }

  void onStart(std::string_view name) {
    if (!inRecord) {
      if (localName(name) == "response") {
        inRecord = true;
        record = {};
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
    if (slot == Slot::Propstat) record.propertySets.emplace_back();
    if (slot == Slot::Collection && !record.propertySets.empty()) {
      record.propertySets.back().collection = true;
    }
  }

  void onEnd() {
    if (!inRecord) return;
    if (!path.empty()) {
      path.pop_back();
      return;
    }
    inRecord = false;
    if (!onRecord(std::move(record))) stop();
    record = {};
  }

  void onText(std::string_view text) {
    if (!inRecord) return;
    if (std::string* target = textTarget()) target->append(text);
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
      int chunk = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
      bool lastChunk = last && static_cast<size_t>(chunk) == size;
      if (XML_Parse(parser, data, chunk, lastChunk ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        ended = true;
        break;
      }
      data += chunk;
      size -= static_cast<size_t>(chunk);
      if (size == 0) break;
    }
    return !ended;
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
    if (encoding != nullptr && !equalsIgnoringCase(encoding, "UTF-8")) state->stop();
  }

  // Gets what no other handler takes. With it installed the parser no longer
  // expands entities declared in the document; a reference to one ends the scan,
  // while the predefined entities and character references still arrive as text.
  static void XMLCALL onOtherData(void* data, const XML_Char* text, int length) {
    if (length > 0 && text[0] == '&') static_cast<State*>(data)->stop();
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
      s.ended = true;
      return false;
    }
    std::string head = std::move(s.head);
    s.head.clear();
    return s.parse(head.data(), head.size(), false);
  }
  return s.parse(bytes.data(), bytes.size(), false);
}

void MultistatusReader::finish() {
  State& s = *state_;
  if (s.ended) return;
  if (!s.sniffed) {
    s.sniffed = true;
    if (!s.head.empty() && static_cast<unsigned char>(s.head[0]) == 0) {
      s.ended = true;
      return;
    }
  }
  std::string head = std::move(s.head);
  s.parse(head.data(), head.size(), true);
  s.ended = true;
}

}  // namespace tj::webdav
