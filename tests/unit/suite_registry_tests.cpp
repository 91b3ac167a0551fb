// Tests of the parse suite's registry: the descriptors, their order, and that each
// position really is where the case's name stands in tests/cli_parse.cpp.
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "tests/cli_parse_registry.h"
#include "tests/unit/support/source_text.h"

namespace {

using testrun::check;
using testrun::check_eq;

// A hand-kept expectation: the list built from it is compared entry by entry with the suite's
// registry, so moving, adding or renaming a case in the parse tests means changing the list too.
struct RecordedCase {
  std::string_view name;
  // Counted from 1, like the descriptor's start_line.
  std::size_t line;
};

// Each case's name and the line where it stands, in registry (name) order.
constexpr RecordedCase recorded_cases[] = {
    {"parse_ask_alias", 197},
    {"parse_cleanup_session", 253},
    {"parse_cleanup_session_with_id", 264},
    {"parse_deliver_alias", 158},
    {"parse_doctor", 80},
    {"parse_doctor_fix", 91},
    {"parse_gsd_setup", 275},
    {"parse_list", 223},
    {"parse_live_amend_signoff", 414},
    {"parse_live_clear_psyche", 469},
    {"parse_live_commune", 392},
    {"parse_live_commune_no_id", 403},
    {"parse_live_context_save", 446},
    {"parse_live_list", 383},
    {"parse_live_list_psyches", 437},
    {"parse_live_psyche_download", 458},
    {"parse_live_pulse_wait", 426},
    {"parse_live_revive", 480},
    {"parse_live_revive_period", 492},
    {"parse_live_start", 335},
    {"parse_live_start_period", 347},
    {"parse_live_stop", 359},
    {"parse_live_stop_all", 371},
    {"parse_poll_all_flags", 52},
    {"parse_poll_minimal", 36},
    {"parse_poll_session_id", 68},
    {"parse_reboot", 281},
    {"parse_reboot_without_id", 292},
    {"parse_reply_deprecated", 210},
    {"parse_ring", 173},
    {"parse_ring_without_from", 185},
    {"parse_send", 102},
    {"parse_send_deferred", 144},
    {"parse_send_with_reply_to", 130},
    {"parse_send_without_from", 116},
    {"parse_session_resume", 327},
    {"parse_setup", 12},
    {"parse_setup_with_mode", 24},
    {"parse_stash", 303},
    {"parse_stash_with_psyche", 315},
    {"parse_stop_all", 241},
    {"parse_stop_id", 229},
    {"reject_unknown_subcommand", 506},
};

// Joins name and line into one text, so that one comparison covers both and a mismatch shows which
// case moved: "parse_setup" and 12 give "parse_setup:12".
std::string name_at_line(std::string_view name, std::size_t line) {
  return std::string(name) + ":" + std::to_string(line);
}

// Compares the two lists as a whole, which finds a case that is absent, extra, moved or out of
// order, and then checks the order of the registry by itself.
void registry_lists_the_cases_at_their_lines_in_name_order() {
  std::vector<std::string> registered;
  for (const testrun::TestDescriptor& d : suite::cli_parse_registry()) {
    registered.push_back(name_at_line(d.name, d.start_line));
  }
  std::vector<std::string> recorded;
  for (const RecordedCase& c : recorded_cases) recorded.push_back(name_at_line(c.name, c.line));
  check_eq(registered, recorded);

  const auto registry = suite::cli_parse_registry();
  for (std::size_t i = 1; i < registry.size(); ++i) {
    // The strict comparison also rejects two cases with the same name, and it holds even if the
    // recorded list were put in the wrong order together with the registry.
    check(registry[i - 1].name < registry[i].name, "registry[i - 1].name < registry[i].name");
  }
}

void descriptors_carry_the_suite_values() {
  for (const testrun::TestDescriptor& d : suite::cli_parse_registry()) {
    check_eq(d.source_path, std::string_view("tests\\cli_parse.cpp"));
    check_eq(d.start_col, std::size_t{4});
    check_eq(d.end_line, d.start_line);
    // The end column is exclusive: "parse_setup" has 11 characters, so it runs from column 4 to
    // 15.
    check_eq(d.end_col, 4 + d.name.size());
    check(d.test_kind == testrun::TestKind::Integration, "d.test_kind == TestKind::Integration");
    check(!d.ignore, "!d.ignore");
    check(!d.ignore_message.has_value(), "!d.ignore_message");
    check(std::holds_alternative<testrun::ExpectNoFailure>(d.expected_failure), "expected_failure is none");
    check(!d.expects_build_failure, "!d.expects_build_failure");
    check(!d.build_only, "!d.build_only");
    const auto* body = std::get_if<testrun::PlainTestFunction>(&d.test_fn);
    // The first half fails when the variant holds another kind of test, the second when it holds a
    // null function pointer.
    check(body != nullptr && *body != nullptr, "test_fn is a plain test function");
  }
}

// The word of identifier characters that begins at `column` (from 1) of `line`.
std::string identifier_at(const std::string& line, std::size_t column) {
  // Column 0 and a column past the end give an empty word, which matches no case name.
  if (column == 0 || column > line.size()) return std::string();
  std::string word;
  for (std::size_t i = column - 1; i < line.size() && tests::is_identifier_char(line[i]); ++i)
    word += line[i];
  // The character before the column has index column - 2. In "a_b c" column 1 gives "a_b" and
  // column 5 gives "c", but column 3 gives nothing, because the underscore before it belongs to
  // the same word.
  const bool starts_a_word = column == 1 || !tests::is_identifier_char(line[column - 2]);
  return starts_a_word ? word : std::string();
}

// Needs TOVRA_SOURCE_DIR to name the source tree that the registry describes; after an edit that
// shifts lines the positions no longer match.
void each_name_stands_where_its_descriptor_says() {
  const std::vector<std::string> lines = tests::source_lines("tests/cli_parse.cpp");
  for (const testrun::TestDescriptor& d : suite::cli_parse_registry()) {
    // A line number past the end of the file becomes an empty line, so the comparison below
    // reports the case instead of reading outside the vector.
    const std::string line = d.start_line <= lines.size() ? lines[d.start_line - 1] : std::string();
    check_eq(name_at_line(identifier_at(line, d.start_col), d.start_line),
             name_at_line(d.name, d.start_line));
    // The word check above uses only the start column; this one also ties the end column to the
    // text, taking 15 - 4 = 11 characters for "parse_setup".
    check_eq(line.substr(d.start_col - 1, d.end_col - d.start_col), std::string(d.name));
  }
}

// Kept in name order, the order this file demands of the parse suite. A test function that is not
// listed here does not run.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("descriptors_carry_the_suite_values", descriptors_carry_the_suite_values),
    testrun::test_case("each_name_stands_where_its_descriptor_says",
                       each_name_stands_where_its_descriptor_says),
    testrun::test_case("registry_lists_the_cases_at_their_lines_in_name_order",
                       registry_lists_the_cases_at_their_lines_in_name_order),
};

}  // namespace

int main() { testrun::run_registry(registry); }
