// Tests that a registered test's recorded position is where its name stands in the
// source: for this program's own registrations, and in the JSON listing of the
// registered fixture program (built from two files).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/registry/registered_tests.h"
#include "testrun/testrun.h"
#include "tests/unit/support/shell_command.h"
#include "tests/unit/support/source_text.h"

namespace {

using tests::is_identifier_char;
using tests::source_lines;

std::string environment_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) testrun::fail(std::string(variable) + " is not set");
  return value;
}

struct Position {
  std::string name;
  std::string path;
  std::size_t line = 0;
  std::size_t start_col = 0;
  std::size_t end_col = 0;
};

// "<identifier> <path>:<line>:<col>-<end col>" when the whole identifier that begins
// at the recorded column, and nothing more, lies between the recorded columns; the
// recorded name up to its first '/' otherwise (so that a match reads the same).
std::string found_at(const Position& p) {
  const std::string recorded = p.path + ":" + std::to_string(p.line) + ":" + std::to_string(p.start_col) +
                               "-" + std::to_string(p.end_col);
  const std::vector<std::string> lines = source_lines(p.path);
  const std::string line = p.line >= 1 && p.line <= lines.size() ? lines[p.line - 1] : std::string();
  std::string word;
  const bool starts_a_word = p.start_col >= 1 && p.start_col <= line.size() &&
                             (p.start_col == 1 || !is_identifier_char(line[p.start_col - 2]));
  for (std::size_t i = p.start_col - 1; starts_a_word && i < line.size() && is_identifier_char(line[i]);
       ++i) {
    word += line[i];
  }
  if (p.end_col != p.start_col + word.size()) word = "<not a whole identifier>";
  return word + " " + recorded;
}

std::string expected_at(const Position& p) {
  return p.name.substr(0, p.name.find('/')) + " " + p.path + ":" + std::to_string(p.line) + ":" +
         std::to_string(p.start_col) + "-" + std::to_string(p.end_col);
}

// The value of `"key": ` in a JSON listing line: a string without escapes, or a number.
std::string json_member(std::string_view line, std::string_view key) {
  std::string marker = "\"";
  marker += key;
  marker += "\": ";
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) testrun::fail("no " + marker + " in " + std::string(line));
  std::string_view rest = line.substr(at + marker.size());
  if (rest.substr(0, 1) == "\"") return std::string(rest.substr(1, rest.find('"', 1) - 1));
  return std::string(rest.substr(0, rest.find_first_of(", }")));
}

}  // namespace

TESTRUN_TEST(this_programs_tests_stand_where_their_positions_say) {
  const testrun::detail::RegisteredTests tests = testrun::detail::RegisteredTests::gather();
  testrun::check(!tests.descriptors().empty(), "this program registers tests");
  for (const testrun::TestDescriptor& d : tests.descriptors()) {
    testrun::check_eq(d.end_line, d.start_line);
    const Position p{std::string(d.name), std::string(d.source_path), d.start_line, d.start_col, d.end_col};
    testrun::check_eq(found_at(p), expected_at(p));
  }
}

TESTRUN_TEST(the_json_listing_shows_where_each_name_stands) {
  const std::string program = environment_folder("TOVRA_BUILD_DIR") + "/registered_fixture";
  const testsupport::CommandResult listed =
      testsupport::run_command("TESTRUN_UNSTABLE=1 " + testsupport::shell_quoted(program) +
                                   " -Z unstable-options --format json --list",
                               "");
  testrun::check_eq(listed.status, 0);
  std::size_t discovered = 0;
  std::string_view rest = listed.output;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.find("\"event\": \"discovered\"") == std::string_view::npos) continue;
    ++discovered;
    testrun::check_eq(json_member(line, "end_line"), json_member(line, "start_line"));
    const Position p{json_member(line, "name"), json_member(line, "source_path"),
                     std::stoul(json_member(line, "start_line")), std::stoul(json_member(line, "start_col")),
                     std::stoul(json_member(line, "end_col"))};
    testrun::check_eq(found_at(p), expected_at(p));
  }
  testrun::check(discovered > 0, "the listing names tests");
}
