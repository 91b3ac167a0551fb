#pragma once
// Turning a match into the typed records, and completing the errors that this
// conversion raises.

#include <string_view>
#include <variant>

#include "cli/matcher.h"
#include "cli/parse.h"

namespace tovra::cli {

// The `Cli` record of `match`. `command` is absent when the root chose no command
// that has a variant. Fails, with a raw message, when a field that must have a value
// has none, when the `live` level chose no subcommand, or chose one without a variant.
std::variant<Cli, ParseError> convert_match(const MatchResult& match);

// `error` with its message formatted for display against `tree`: "error: ", the raw
// message, a blank line, the root's usage, a blank line, the help suggestion.
ParseError complete_conversion_error(ParseError error, const CommandTree& tree,
                                     std::string_view program_name);

}  // namespace tovra::cli
