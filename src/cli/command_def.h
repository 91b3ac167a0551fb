#pragma once
// Declarative command definitions: the nodes of a command tree and their arguments.
// Definitions are constant data; a tree is a set of views over them.

#include <cstddef>
#include <span>
#include <string_view>

namespace tovra::cli {

// How an argument appears on the command line.
enum class ArgumentForm {
  Positional,  // takes its place among the positional words
  Option,      // --long-name <PLACEHOLDER> (or -x <PLACEHOLDER>)
  Flag,        // --long-name, no value
};

// The type a matched value is converted to.
enum class ValueType { Text, U64, U32, Path, Flag };

struct ArgumentDef {
  std::string_view id{};  // equals the record field's name: "reply_to"
  ArgumentForm form = ArgumentForm::Positional;
  ValueType type = ValueType::Text;
  std::string_view long_name{};         // "reply-to"; empty for positionals
  char short_name = '\0';               // '\0' when none
  std::string_view placeholder{};       // "REPLY_TO"; empty for flags
  std::string_view help{};              // one line; empty when none
  const char* default_value = nullptr;  // parsed like a given value when absent; nullptr when none
  bool required = false;
  bool list = false;  // one or more words; takes every later word once it has its first
};

struct CommandDef {
  std::string_view name{};
  std::string_view about{};
  std::string_view version{};                          // empty except on the root
  std::span<const std::string_view> hidden_aliases{};  // further names, not shown in help
  bool hidden = false;
  std::span<const ArgumentDef> arguments{};
  std::span<const CommandDef> subcommands{};
  bool help_when_empty = false;   // nothing given at all: fail with the help text
  bool needs_subcommand = false;  // no subcommand given: fail
};

// The built-in arguments every tree gets: -h/--help on each command, -V/--version on
// the root. They are matched by the engine and listed in help like declared ones.
extern const ArgumentDef help_flag_def;
extern const ArgumentDef version_flag_def;
// The built-in `help` subcommand of every command that has subcommands.
extern const CommandDef help_subcommand_def;

// A command tree: the root definition, whose subcommands lead to every other node.
struct CommandTree {
  CommandDef root;
};

// Finds the subcommand of `parent` selected by `word` (its name or a hidden alias;
// exact, case-sensitive). Returns nullptr when none matches. The built-in `help`
// is not found here.
const CommandDef* find_subcommand(const CommandDef& parent, std::string_view word);

}  // namespace tovra::cli
