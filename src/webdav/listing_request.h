// The body of the listing's PROPFIND, as the share has always been sent it: six properties, of
// which the listing keeps the name and whether the entry is a folder.
#pragma once

#include <string_view>

namespace tj::webdav {

inline constexpr std::string_view kListingRequestText =
    "<d:propfind xmlns:d='DAV:'>\n"
    "\t\t\t<d:prop>\n"
    "\t\t\t\t<d:displayname/>\n"
    "\t\t\t\t<d:resourcetype/>\n"
    "\t\t\t\t<d:getcontentlength/>\n"
    "\t\t\t\t<d:getcontenttype/>\n"
    "\t\t\t\t<d:getetag/>\n"
    "\t\t\t\t<d:getlastmodified/>\n"
    "\t\t\t</d:prop>\n"
    "\t\t</d:propfind>";

}  // namespace tj::webdav
