/*
 * Builds the help from the same option table that the argument scanner reads. For each listed
 * option, option_help_row() lays out the names and appends its help text, which wrap_help() has
 * split into rows. runner_help_text() puts the usage line in front, joins the rows with line feeds
 * and adds the fixed closing text.
 */
#include "testrun/options/help_text.h"

#include <vector>

namespace testrun {
namespace {

constexpr std::size_t help_column = 24;
constexpr std::size_t help_width = 54;

// The raw string starts with two line feeds. Together with the one that ends the last option row
// they leave two blank lines before the text.
constexpr std::string_view closing_text = R"(

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    Test             - A `testrun::TestDescriptor` whose `test_fn` is a function
                       without arguments, e.g. `testrun::test_case("name", function)`.
    Benchmark        - A `testrun::TestDescriptor` whose `test_fn` takes a
                       `testrun::Bencher&`, through which it measures its routine.
    Expected failure - `expected_failure = testrun::ExpectAnyFailure{}` makes a test
                       pass only when it fails; with
                       `testrun::ExpectFailureContaining{"text"}` the failure
                       message must also contain the text.
    Ignored          - `ignore = true`, with an optional `ignore_message`, leaves a
                       test out of normal test runs.
                       Running with --ignored or --include-ignored will run
                       these tests.
)";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Adds the words of one help line to `rows`, filling each row up to `help_width` characters.
// A word longer than a whole row stands on a row of its own.
void wrap_line(std::string_view line, std::vector<std::string>& rows) {
  std::string row;
  for (std::size_t pos = 0; pos < line.size();) {
    if (is_blank(line[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < line.size() && !is_blank(line[end])) ++end;
    const std::string_view word = line.substr(pos, end - pos);
    pos = end;
    // The added 1 is the blank before the word: a row of 49 takes a word of 4 (54 in all), but a
    // word of 5 starts a new row. Sizes are in bytes.
    if (!row.empty() && row.size() + 1 + word.size() > help_width) {
      rows.push_back(std::move(row));
      // A moved-from string has an unspecified value, so it must be cleared before it is filled
      // again.
      row.clear();
    }
    if (!row.empty()) row += ' ';
    row += word;
  }
  if (!row.empty()) rows.push_back(std::move(row));
}

// The help text as rows: every line is wrapped on its own; lines without words give no row.
std::vector<std::string> wrap_help(std::string_view help) {
  std::vector<std::string> rows;
  while (!help.empty()) {
    const std::size_t line_end = help.find('\n');
    wrap_line(help.substr(0, line_end), rows);
    // The last line may lack a line feed; then the whole rest is removed, which ends the loop.
    help.remove_prefix(line_end == std::string_view::npos ? help.size() : line_end + 1);
  }
  return rows;
}

}  // namespace

std::string option_help_row(const OptionSpec& spec) {
  std::string row = "    ";
  if (spec.short_name.empty()) {
    // These blanks take the place of "-x, ", so long names begin in the same column with or
    // without a one-letter short name.
    row += "    ";
  } else {
    row += '-';
    row += spec.short_name;
    row += spec.long_name.empty() ? " " : ", ";
  }
  if (!spec.long_name.empty()) {
    row += "--";
    row += spec.long_name;
    row += ' ';
  }
  row += spec.placeholder;

  const std::string indent(help_column, ' ');
  // A row of 15 gets 9 blanks. At 23 one blank still separates it from the help; from 24 on there
  // would be none, so the help starts on the next line.
  if (row.size() < help_column) {
    row.resize(help_column, ' ');
  } else {
    row += '\n';
    row += indent;
  }
  const std::vector<std::string> help_rows = wrap_help(spec.help);
  for (std::size_t i = 0; i < help_rows.size(); ++i) {
    // The first help row continues the current line, which is already filled up to the help
    // column.
    if (i != 0) row += '\n' + indent;
    row += help_rows[i];
  }
  return row;
}

std::string runner_help_text(std::string_view program_path) {
  std::string text = "Usage: ";
  text += program_path;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  bool first_row = true;
  for (const OptionSpec& spec : runner_option_table()) {
    // Hiding affects the listing, not the parsing: the argument scanner looks options up without
    // regard to this flag.
    if (spec.hidden) continue;
    if (!first_row) text += '\n';
    first_row = false;
    text += option_help_row(spec);
  }
  text += '\n';
  text += closing_text;
  return text;
}

}  // namespace testrun
