#pragma once
// Matching an argument vector against a command tree: which commands were chosen
// and which typed value each of their arguments holds. Values refer to the words
// of the vector, which must outlive the match.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_def.h"
#include "cli/parse.h"

namespace tovra::cli {

struct TextValue {
  std::string_view text;  // valid UTF-8
};
struct PathValue {
  std::string_view bytes;  // exactly as written
};
struct WordList {
  std::span<const std::string> words;  // valid UTF-8 each, in order
};
using MatchedValue =
    std::variant<std::monostate, TextValue, PathValue, std::uint64_t, std::uint32_t, bool, WordList>;

enum class ValueSource { NotGiven, Default, CommandLine };

struct ArgumentMatch {
  const ArgumentDef* def = nullptr;
  ValueSource source = ValueSource::NotGiven;
  MatchedValue value;
};

// One command reached by the match, with a slot per declared argument.
struct CommandMatch {
  const CommandDef* def = nullptr;
  std::vector<ArgumentMatch> arguments;  // in declaration order

  // A match of `def` with every argument not given.
  static CommandMatch for_command(const CommandDef& def);

  // The slot of the argument with this id, or nullptr.
  const ArgumentMatch* find(std::string_view id) const;
};

struct MatchResult {
  std::string program_name;          // shown in help and usage texts
  std::vector<CommandMatch> levels;  // [0] is the root; [i + 1] the subcommand chosen at [i]
};

// The name shown for the program: the last path component of argv[0], or the root's
// own name when there is none.
std::string program_name_of(std::span<const std::string> argv, const CommandDef& root);

// Matches argv[1..] against `tree`, validates each command reached and fills in
// defaults. Help and version requests come back as errors of their own kinds.
std::variant<MatchResult, ParseError> match_command_line(const CommandTree& tree,
                                                         std::span<const std::string> argv);

}  // namespace tovra::cli
