// What a share says in words when it refuses a request for now: the text of the "exception" and
// "message" elements of an XML body (any namespace), or a short plain-text body, with runs of
// white space as one blank; at most kMostRefusalCharacters characters. "" when it says nothing
// of the kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tj::webdav {

inline constexpr size_t kMostRefusalCharacters = 200;
std::string refusalWords(std::string_view contentType, std::string_view body);

}  // namespace tj::webdav
