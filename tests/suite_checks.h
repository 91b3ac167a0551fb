#pragma once
// The parse suite's one parse routine and the checks its cases are written with.
//
// A case parses once, takes the parse result's value, takes the chosen command,
// requires the expected variant and then compares fields. The first check that
// fails ends the case through testrun::fail_at, with its message and the position
// of the failing call in the case's source (see position_of). Each check takes its
// call site as a defaulted last argument.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command_model.h"
#include "cli/parse.h"
#include "testrun/check/check.h"
#include "testrun/check/test_failure.h"

namespace suite {

using tovra::cli::Cli;
using tovra::cli::Commands;
using tovra::cli::LiveCommands;
using tovra::cli::ParseError;
using tovra::cli::ParseResult;

// ---- Positions ----

// The suite's test source as descriptors and failure reports name it.
inline constexpr std::string_view cli_parse_source_path = "tests\\cli_parse.cpp";

// The name under which failures report a compiled file: the suite's test source
// (recorded relative to the project root, or absolute) becomes
// cli_parse_source_path; any other file keeps the name the compiler recorded.
std::string_view source_path_of(std::string_view compiled_file);

// A call site as a failure position, its file named by source_path_of.
testrun::SourcePosition position_of(testrun::SourcePosition where);

// ---- Parsing ----

// Hands `argv` (program name first) to the grammar; the result comes back unchanged.
ParseResult parse_argv(std::vector<std::string> argv);

// ---- Checks, in the order a case applies them ----

// The record of a successful parse; fails on a parse error with the error's rendering.
const Cli& value(const ParseResult& result,
                 testrun::SourcePosition where = testrun::SourcePosition::current());

// The chosen command; fails when the parse chose none.
const Commands& value(const std::optional<Commands>& command,
                      testrun::SourcePosition where = testrun::SourcePosition::current());

// Fails with `label` followed by the rendering of the whole command.
[[noreturn]] void fail_variant(std::string_view label, const Commands& command,
                               testrun::SourcePosition where);

template <class Variant, class Alternatives>
inline constexpr bool is_alternative_of = false;
template <class Variant, class... Alternatives>
inline constexpr bool is_alternative_of<Variant, std::variant<Alternatives...>> =
    (std::is_same_v<Variant, Alternatives> || ...);

// The command's fields when it is `Variant`: a top-level variant such as
// Commands::Send, or a `live` subcommand such as LiveCommands::Start (then the
// command must be Live holding it). Otherwise fails with `label` followed by the
// rendering of the whole command.
template <class Variant>
requires is_alternative_of<Variant, Commands::Value> || is_alternative_of<Variant, LiveCommands::Value>
const Variant& expect_variant(const Commands& command, std::string_view label,
                              testrun::SourcePosition where = testrun::SourcePosition::current()) {
  if constexpr (is_alternative_of<Variant, Commands::Value>) {
    if (const auto* chosen = std::get_if<Variant>(&command.value)) return *chosen;
  } else {
    if (const auto* live = std::get_if<Commands::Live>(&command.value)) {
      if (const auto* chosen = std::get_if<Variant>(&live->command.value)) return *chosen;
    }
  }
  fail_variant(label, command, where);
}

// Fails with the three-line equality message, both sides rendered as the command
// records render their fields, unless the field equals the expected value. The
// expected value takes the field's own type: a text, some(...) or std::nullopt for
// an optional, a number, or a braced list of texts.
template <class Field>
void expect_eq(const Field& actual, const std::type_identity_t<Field>& expected,
               testrun::SourcePosition where = testrun::SourcePosition::current()) {
  if (!(actual == expected)) {
    testrun::fail_at(testrun::detail::equality_message(tovra::cli::render_value(actual),
                                                       tovra::cli::render_value(expected)),
                     position_of(where));
  }
}

// Present optional values for expect_eq: some("from"), some(600).
inline std::optional<std::string> some(const char* text) { return std::string(text); }
template <std::integral Number>
requires(!std::same_as<Number, bool> &&
         !std::same_as<Number, char>) std::optional<std::uint64_t> some(Number number) {
  return static_cast<std::uint64_t>(number);
}

// Fails with "assertion failed: " followed by `condition_text` unless `condition` holds.
void assert_that(bool condition, std::string_view condition_text,
                 testrun::SourcePosition where = testrun::SourcePosition::current());

// Fails with `message` alone unless `condition` holds.
void require(bool condition, std::string_view message,
             testrun::SourcePosition where = testrun::SourcePosition::current());

// Accepts any fields of a variant.
struct AnyFields {
  template <class Variant>
  bool operator()(const Variant&) const {
    return true;
  }
};

// Whether the command is the top-level `Variant` and its fields satisfy `pattern`.
template <class Variant, class Pattern = AnyFields>
requires is_alternative_of<Variant, Commands::Value>
bool matches(const Commands& command, Pattern pattern = {}) {
  const auto* chosen = std::get_if<Variant>(&command.value);
  return chosen != nullptr && pattern(*chosen);
}

}  // namespace suite

// Asserts a condition; a failure quotes the condition as it is written at the call.
#define ASSERT(condition) ::suite::assert_that((condition), #condition)
