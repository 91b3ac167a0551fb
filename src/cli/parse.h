#pragma once
// The grammar's entry: turns an argument vector into a `Cli` record or a ParseError.
// Never prints and never ends the process; help and version requests come back as
// errors of their own kinds.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_def.h"
#include "cli/command_model.h"

namespace tovra::cli {

// The kinds of parse failure, in this fixed order.
enum class ErrorKind {
  InvalidValue,
  UnknownArgument,
  InvalidSubcommand,
  NoEquals,
  ValueValidation,
  TooManyValues,
  TooFewValues,
  WrongNumberOfValues,
  ArgumentConflict,
  MissingRequiredArgument,
  MissingSubcommand,
  InvalidUtf8,
  DisplayHelp,
  DisplayHelpOnMissingArgumentOrSubcommand,
  DisplayVersion,
  Io,
  Format,
};

// "InvalidValue", "UnknownArgument", ...
std::string_view kind_name(ErrorKind kind);

// What a context pair describes.
enum class ContextKind {
  InvalidSubcommand,  // the word that named no subcommand
  InvalidArg,         // the argument that was wrong: "--bogus", "<ID>", "--period <PERIOD>"
  InvalidValue,       // the value that was rejected
  PriorArg,           // the earlier occurrence of a repeated argument
  Usage,              // the usage line of the command where the failure happened
};

std::string_view context_kind_name(ContextKind kind);

struct ContextPair {
  ContextKind kind;
  std::string value;
};

// The error's message: none, a raw text (the caller decorates it for display), or a
// text ready for display as it is.
struct RawMessage {
  std::string text;
};
struct FormattedMessage {
  std::string text;
};
using ErrorMessage = std::variant<std::monostate, RawMessage, FormattedMessage>;

enum class ColorChoice { Auto, Always, Never };

// One text style: bold, underline and an optional colour.
enum class Color { Red, Green, Yellow };
struct TextStyle {
  bool bold = false;
  bool underline = false;
  std::optional<Color> color;
};

// The styles of a displayed error or help text, by role.
struct Styles {
  TextStyle header{true, true, std::nullopt};
  TextStyle error{true, false, Color::Red};
  TextStyle usage{true, true, std::nullopt};
  TextStyle literal{true, false, std::nullopt};
  TextStyle placeholder{};
  TextStyle valid{false, false, Color::Green};
  TextStyle invalid{false, false, Color::Yellow};
};

struct ParseError {
  ErrorKind kind = ErrorKind::Format;
  std::vector<ContextPair> context;
  ErrorMessage message;
  std::optional<std::string> source;  // ValueValidation: why the number was rejected
  std::optional<std::string> help_flag = std::string("--help");
  Styles styles;
  ColorChoice color_when = ColorChoice::Auto;
  ColorChoice color_help_when = ColorChoice::Auto;
  std::optional<std::string> backtrace;

  // The value of the first context pair of `kind`, if any.
  std::optional<std::string_view> context_value(ContextKind kind) const;
};

// "ErrorInner { kind: InvalidSubcommand, context: [...], message: Some(Raw(\"...\")),
// source: None, help_flag: Some(\"--help\"), styles: Styles { ... }, color_when: Auto,
// color_help_when: Auto, backtrace: None }"
std::string render(const ParseError& error);

// The text a front end shows for the error. Help and version requests: the help or
// version text. Formatted messages: as they are. Raw messages: "error: " + message,
// a blank line, the usage, a blank line, "For more information, try '--help'.\n".
std::string display_text(const ParseError& error);

// True when the error is a help or version request that the user asked for
// (DisplayHelp, DisplayVersion): shown on standard output with success.
bool is_requested_output(const ParseError& error);

using ParseResult = std::variant<Cli, ParseError>;

// Builds the command tree of `tovra`: the root with its 28 commands and the `live`
// group's 13. Each call returns a tree of its own.
CommandTree build_command_tree();

// Parses `argv` (argv[0] is the program name; the other elements are the words,
// as raw bytes). Reentrant: keeps no state between calls.
ParseResult parse_command_line(std::span<const std::string> argv);

}  // namespace tovra::cli
