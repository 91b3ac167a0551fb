#pragma once
// IWYU pragma: private
// Text for an HTML page: any bytes made safe and visible as text content or as a
// quoted attribute value.

#include <string>
#include <string_view>

namespace testrun {

// `bytes` decoded as UTF-8 (invalid sequences become U+FFFD), with & < > " ' written
// as character references, tab and line feed kept, every other control character
// shown as its picture (U+2400 to U+2421: "\x1b" becomes "␛", NUL "␀", DEL "␡"), and
// the C1 controls and the noncharacters, which a page must not carry, replaced by
// U+FFFD. The result is safe in text content and in a quoted attribute value.
std::string html_text(std::string_view bytes);

}  // namespace testrun
