/*
 * Turns parse errors, missing commands and conditions that do not hold into test failures placed
 * at the calling case. Every failure goes through testrun::fail_at with a position from
 * position_of, which changes only the file name, by way of source_path_of. The `value` overloads
 * return references into their argument, so the parse result must outlive what a case takes from
 * it.
 */
#include "tests/suite_checks.h"

namespace suite {

std::string_view source_path_of(std::string_view compiled_file) {
  constexpr std::string_view suite_source = "tests/cli_parse.cpp";
  if (compiled_file == suite_source) return cli_parse_source_path;
  // An absolute name, when the build did not record names relative to the root.
  const bool ends_in_suite_source = compiled_file.size() > suite_source.size() &&
                                    compiled_file.ends_with(suite_source) &&
                                    compiled_file[compiled_file.size() - suite_source.size() - 1] == '/';
  // The suffix must follow a '/': "/src/tests/cli_parse.cpp" is renamed,
  // "/src/mytests/cli_parse.cpp" is not. The size test runs first, which keeps the index from
  // wrapping below zero on short names.
  return ends_in_suite_source ? cli_parse_source_path : compiled_file;
}

testrun::SourcePosition position_of(testrun::SourcePosition where) {
  where.file = source_path_of(where.file);
  return where;
}

ParseResult parse_argv(std::vector<std::string> argv) { return tovra::cli::parse_command_line(argv); }

const Cli& value(const ParseResult& result, testrun::SourcePosition where) {
  if (const auto* error = std::get_if<ParseError>(&result)) {
    testrun::fail_at("called `value()` on a result holding an error: " + tovra::cli::render(*error),
                     position_of(where));
  }
  return std::get<Cli>(result);
}

const Commands& value(const std::optional<Commands>& command, testrun::SourcePosition where) {
  // Relies on fail_at not returning, since dereferencing an empty optional is undefined.
  if (!command) testrun::fail_at("called `value()` on an empty optional", position_of(where));
  return *command;
}

void fail_variant(std::string_view label, const Commands& command, testrun::SourcePosition where) {
  testrun::fail_at(std::string(label) + tovra::cli::render(command), position_of(where));
}

void assert_that(bool condition, std::string_view condition_text, testrun::SourcePosition where) {
  if (!condition) {
    testrun::fail_at("assertion failed: " + std::string(condition_text), position_of(where));
  }
}

void require(bool condition, std::string_view message, testrun::SourcePosition where) {
  if (!condition) testrun::fail_at(std::string(message), position_of(where));
}

}  // namespace suite
