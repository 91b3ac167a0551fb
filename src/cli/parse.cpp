// The grammar's entry: build the tree, match, convert.
#include "cli/parse.h"

#include "cli/convert.h"
#include "cli/matcher.h"

namespace tovra::cli {

ParseResult parse_command_line(std::span<const std::string> argv) {
  const CommandTree tree = build_command_tree();
  auto matched = match_command_line(tree, argv);
  if (auto* failure = std::get_if<ParseError>(&matched)) return std::move(*failure);

  const MatchResult& match = std::get<MatchResult>(matched);
  auto converted = convert_match(match);
  if (auto* failure = std::get_if<ParseError>(&converted)) {
    // Completed against a tree of its own, as every conversion error is.
    return complete_conversion_error(std::move(*failure), build_command_tree(), match.program_name);
  }
  return std::move(std::get<Cli>(converted));
}

}  // namespace tovra::cli
