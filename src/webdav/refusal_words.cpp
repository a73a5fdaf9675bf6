#include "webdav/refusal_words.h"

#include <expat.h>

#include <vector>

#include "base/text.h"
#include "base/text_prefix.h"
#include "base/utf8.h"
#include "http/client.h"

namespace tj::webdav {
namespace {

// A plain-text body longer than this is a page, not a word on the refusal.
constexpr size_t kShortPlainText = 512;

// Runs of white space as one blank, none at either end.
std::string oneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// At most kMostRefusalCharacters UTF-8 characters of `text` (a byte that begins no well-formed
// character counts as one, whatever follows it).
std::string firstCharacters(const std::string& text) {
  size_t at = 0;
  for (size_t n = 0; n < kMostRefusalCharacters && at < text.size(); ++n) {
    const size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    at += length != 0 && isWellFormedUtf8(std::string_view(text).substr(at, length)) ? length : 1;
  }
  return text.substr(
      0, completeUtf8Length(std::string_view(text).substr(0, std::min(at, text.size()))));
}

struct Words {
  int depth = 0;  // inside an element whose words count, how deep
  std::string current;
  std::vector<std::string> found;
};

std::string_view localName(const XML_Char* name) {
  std::string_view full(name);
  // Namespaces are resolved as "uri name".
  size_t blank = full.rfind(' ');
  return blank == std::string_view::npos ? full : full.substr(blank + 1);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* words = static_cast<Words*>(data);
  std::string_view local = localName(name);
  if (words->depth > 0) {
    ++words->depth;
  } else if (local == "exception" || local == "message") {
    words->depth = 1;
    words->current.clear();
  }
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* words = static_cast<Words*>(data);
  if (words->depth == 0) return;
  if (--words->depth == 0) {
    std::string text = oneLine(words->current);
    if (!text.empty()) words->found.push_back(std::move(text));
  }
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto* words = static_cast<Words*>(data);
  if (words->depth > 0 && words->current.size() < http::kRefusalBodyBytes) {
    words->current.append(text, static_cast<size_t>(length));
  }
}

std::string xmlWords(std::string_view body) {
  Words words;
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  if (parser == nullptr) return {};
  XML_SetUserData(parser, &words);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  // A body cut at http::kRefusalBodyBytes is not final: what was read so far counts.
  (void)XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_FALSE);
  XML_ParserFree(parser);
  std::string out;
  for (const std::string& piece : words.found) {
    if (!out.empty()) out += ": ";
    out += piece;
  }
  return out;
}

}  // namespace

std::string refusalWords(std::string_view contentType, std::string_view body) {
  const std::string type = asciiLower(contentType);
  const std::string_view start = trimFront(body, " \t\r\n");
  if (type.find("xml") != std::string::npos || start.starts_with("<?xml")) {
    return firstCharacters(xmlWords(body));
  }
  if (type.starts_with("text/plain") && body.size() <= kShortPlainText) {
    return firstCharacters(oneLine(body));
  }
  return {};
}

}  // namespace tj::webdav
