// Text from the share (names, the texts of errors that quote them) or from the settings, as a
// report shows it. A report must be UTF-8 whatever the share sends, and no two names may look
// alike in it:
//   - text the console shows as it is, but for its tabs and line breaks, is shown as it is,
//     line breaks and all (the form quotes or escapes what it must);
//   - anything else (bytes that are not UTF-8, a backslash, another control byte, a direction
//     mark) is shown as the console shows it (console/visible_text.h). That form escapes
//     every backslash, so it never equals a text of the first kind, and it can be undone
//     exactly.
#pragma once

#include <string>
#include <string_view>

namespace tj::report {

std::string reportText(std::string_view text);

}  // namespace tj::report
