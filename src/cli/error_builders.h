#pragma once
// Constructors for ParseError values, shared by the matcher and the conversion.

#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.h"

namespace tovra::cli {

// An error with a raw message and its context pairs.
ParseError raw_error(ErrorKind kind, std::string message, std::vector<ContextPair> context = {});

// An error whose message is ready for display (help texts, the version text).
ParseError formatted_error(ErrorKind kind, std::string text);

// "error: <message>\n\n<usage>\n\nFor more information, try '--help'.\n"; the usage
// paragraph is left out when `usage` is empty.
std::string error_display_text(std::string_view message, std::string_view usage);

}  // namespace tovra::cli
