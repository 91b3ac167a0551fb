// Tests of the pretty console report: the exact bytes, colours and flushes of each
// operation.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/reports/pretty_report.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/recording_output.h"
#include "tests/unit/support/report_fixtures.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using testrun::check_eq;
using testrun::PrettyReport;
using testrun::RunSummary;
using testrun::TestDescriptor;
using testrun::TestOutcome;
namespace outcome = testrun::outcome;

// With the last constructor argument false, test_started writes the opening "test a ... " and
// test_finished adds only the result. With it true, test_started writes nothing and test_finished
// writes the whole line, so lines of tests running at the same time cannot be split by each other.
void pretty_line_opens_at_start_unless_multithreaded() {
  RecordingOutput single_output;
  PrettyReport single(single_output, 0, std::nullopt, true, false);
  ok(single.test_started(named("a")));
  // Each "|" in the recorded text marks a flush. The one after the opening matters because no
  // newline has been written yet, and the name should show while the test is still running.
  check_eq(single_output.text_with_flushes(), std::string("test a ... |"));
  ok(single.test_finished(finished(named("a"), outcome::Ok{}), RunSummary{}));
  check_eq(single_output.text_with_flushes(), std::string("test a ... |{fg:2}ok{reset}|\n|"));

  RecordingOutput multi_output;
  PrettyReport multi(multi_output, 0, std::nullopt, true, true);
  ok(multi.test_started(named("a")));
  check_eq(multi_output.text_with_flushes(), std::string());
  ok(multi.test_finished(finished(named("a"), outcome::Ok{}), RunSummary{}));
  // The final bytes and flushes match the single-threaded case; only the moment of writing
  // differs.
  check_eq(multi_output.text_with_flushes(), std::string("test a ... |{fg:2}ok{reset}|\n|"));
}

// Checks each outcome with colour on and off. The message of FailedWithMessage stays off this
// line, an ignore reason is joined inside the coloured span, and a benchmark colours only the word
// "bench", not its figures.
void pretty_writes_outcome_words() {
  struct Case {
    TestDescriptor descriptor;
    TestOutcome result;
    std::string coloured;
    std::string plain;
  };
  const Case cases[] = {
      {named("a"), outcome::Ok{}, "{fg:2}ok{reset}", "ok"},
      {named("a"), outcome::Failed{}, "{fg:1}FAILED{reset}", "FAILED"},
      {named("a"), outcome::FailedWithMessage{"boom"}, "{fg:1}FAILED{reset}", "FAILED"},
      {named("a"), outcome::Ignored{}, "{fg:3}ignored{reset}", "ignored"},
      {ignored_because("a", "slow"), outcome::Ignored{}, "{fg:3}ignored, slow{reset}", "ignored, slow"},
      {named("a"), outcome::TimeLimitExceeded{}, "{fg:1}FAILED (time limit exceeded){reset}",
       "FAILED (time limit exceeded)"},
      {named("a"), outcome::Measured{bench_samples}, "{fg:6}bench{reset}: " + bench_samples_shown,
       "bench: " + bench_samples_shown},
  };
  for (const Case& c : cases) {
    for (const bool use_colour : {true, false}) {
      RecordingOutput output;
      // Passing true last lets test_finished be called without test_started and still produce the
      // full line.
      PrettyReport report(output, 0, std::nullopt, use_colour, true);
      ok(report.test_finished(finished(c.descriptor, c.result), RunSummary{}));
      check_eq(output.text(), "test a ... " + (use_colour ? c.coloured : c.plain) + "\n");
    }
  }
}

// Thresholds depend on the test kind and are inclusive. For Integration, 499ms has an uncoloured
// annotation, 500ms turns it yellow (fg:3) and 1000ms red (fg:1). Unclassified changes at 60s and
// 120s. The "ok" stays green throughout, since a slow test here still passes.
void pretty_colours_time_annotation_by_threshold() {
  using testrun::TestKind;
  struct Case {
    TestKind kind;
    std::chrono::nanoseconds time;
    bool use_colour;
    const char* line;
  };
  const Case cases[] = {
      {TestKind::Integration, 499ms, true, "test a ... {fg:2}ok{reset} <0.499s>\n"},
      {TestKind::Integration, 500ms, true, "test a ... {fg:2}ok{reset}{fg:3} <0.500s>{reset}\n"},
      {TestKind::Integration, 999ms, true, "test a ... {fg:2}ok{reset}{fg:3} <0.999s>{reset}\n"},
      {TestKind::Integration, 1000ms, true, "test a ... {fg:2}ok{reset}{fg:1} <1.000s>{reset}\n"},
      {TestKind::Integration, 1000ms, false, "test a ... ok <1.000s>\n"},
      {TestKind::Unit, 50ms, true, "test a ... {fg:2}ok{reset}{fg:3} <0.050s>{reset}\n"},
      {TestKind::Unclassified, 59s, true, "test a ... {fg:2}ok{reset} <59.000s>\n"},
      {TestKind::Unclassified, 60s, true, "test a ... {fg:2}ok{reset}{fg:3} <60.000s>{reset}\n"},
      {TestKind::Unclassified, 120s, true, "test a ... {fg:2}ok{reset}{fg:1} <120.000s>{reset}\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    // The expected colours rest on the default values of TimeOptions, so changing those defaults
    // means changing the table.
    PrettyReport report(output, 0, testrun::TimeOptions{}, c.use_colour, true);
    ok(report.test_finished(finished(named("a", c.kind), outcome::Ok{}, "", c.time), RunSummary{}));
    check_eq(output.text(), std::string(c.line));
  }

  // Without time options, or without a measured time, there is no annotation.
  RecordingOutput untimed_output;
  PrettyReport untimed(untimed_output, 0, std::nullopt, false, true);
  ok(untimed.test_finished(finished(named("a"), outcome::Ok{}, "", 2s), RunSummary{}));
  // Both reports write to the same output, so the single check below sees both lines in call
  // order.
  PrettyReport timed(untimed_output, 0, testrun::TimeOptions{}, false, true);
  ok(timed.test_finished(finished(named("b"), outcome::Ok{}), RunSummary{}));
  check_eq(untimed_output.text(), std::string("test a ... ok\ntest b ... ok\n"));
}

// The warning is a complete line with one flush at its end, and it carries no colour even though
// colour is on.
void pretty_running_long_warning() {
  RecordingOutput output;
  PrettyReport report(output, 0, std::nullopt, true, true);
  ok(report.test_running_long(named("slow")));
  check_eq(output.text_with_flushes(), std::string("test slow has been running for over 60 seconds\n|"));
}

void pretty_writes_sections_and_summary() {
  // The order and the odd bytes are deliberate. Output blocks keep this order, while the name list
  // is sorted by byte value, giving Alpha, alpha, beta, noted. Alpha has no output, so it is
  // listed without a block. The byte 0xFF is not valid UTF-8 and comes out as the replacement
  // character, EF BF BD. In "x\xffy" the escape ends at y only because y is not a hex digit; a
  // letter from a to f there would be absorbed into it.
  RunSummary outputs = failed_summary({{named("beta"), "boom\n"},
                                       {named("Alpha"), ""},
                                       {named("alpha"), "x\xffy"},
                                       {named("noted"), "note: went wrong"}});
  outputs.passed = 2;

  RunSummary empty_output = failed_summary({{named("a"), ""}});

  // Built by hand without an exec_time, so the expected result line has no "finished in" part.
  RunSummary time_only;
  time_only.failed = 1;
  time_only.time_failures = {{named("t"), ""}};

  RunSummary both_lists = failed_summary({{named("f"), ""}});
  // The total must cover both lists: one ordinary failure plus one time failure. The report prints
  // this field as it stands.
  both_lists.failed = 2;
  both_lists.time_failures = {{named("t"), "late"}};

  RunSummary shown;
  shown.show_output = true;
  shown.passed = 2;
  // Given as b then a to show that the names of successes are sorted too.
  shown.successes = {{named("b"), "hi"}, {named("a"), ""}};

  RunSummary all_filtered;
  all_filtered.filtered_out = 43;
  // 4ms rounds to 0.00s at two decimals, which shows that a very short run still prints its
  // duration.
  all_filtered.exec_time = 4ms;

  struct Case {
    // Points at the locals above, so they must be filled in before the loop runs and must outlive
    // the table.
    const RunSummary* summary;
    bool success;
    const char* text;
  };
  const Case cases[] = {
      {&outputs, false,
       "\nfailures:\n"
       "\n---- beta stdout ----\nboom\n\n"
       "---- alpha stdout ----\nx\xEF\xBF\xBDy\n"
       "---- noted stdout ----\nnote: went wrong\n"
       "\nfailures:\n    Alpha\n    alpha\n    beta\n    noted\n"
       "\ntest result: FAILED. 2 passed; 4 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 0.02s\n\n"},
      {&empty_output, false,
       "\nfailures:\n\nfailures:\n    a\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 0.02s\n\n"},
      {&time_only, false,
       "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    t\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
      {&both_lists, false,
       "\nfailures:\n\nfailures:\n    f\n"
       "\nfailures (time limit exceeded):\n\n---- t stdout ----\nlate\n"
       "\nfailures (time limit exceeded):\n    t\n"
       "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 0.02s\n\n"},
      {&shown, true,
       "\nsuccesses:\n\n---- b stdout ----\nhi\n\nsuccesses:\n    a\n    b\n"
       "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
      {&all_filtered, true,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 43 filtered out; "
       "finished in 0.00s\n\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    PrettyReport report(output, 0, std::nullopt, false, true);
    // The returned verdict is checked apart from the text, as a caller may rely on it without
    // reading the output.
    check_eq(answer(report.run_finished(*c.summary)), c.success);
    check_eq(output.text(), std::string(c.text));
  }
}

// Only the result word is coloured, and each piece around it is flushed separately.
void pretty_colours_result_word() {
  struct Case {
    std::uint64_t failed;
    const char* text;
  };
  const Case cases[] = {
      {0,
       "\ntest result: |{fg:2}ok{reset}|. 0 passed; 0 failed; 0 ignored; 0 measured; "
       "0 filtered out|\n\n|"},
      {1,
       "\ntest result: |{fg:1}FAILED{reset}|. 0 passed; 1 failed; 0 ignored; 0 measured; "
       "0 filtered out|\n\n|"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    PrettyReport report(output, 0, std::nullopt, true, false);
    RunSummary summary;
    // Only the count is set and the failure lists stay empty. The verdict is still FAILED with "1
    // failed", and no failures section appears, so the verdict follows the count while sections
    // follow the lists.
    summary.failed = c.failed;
    check_eq(answer(report.run_finished(summary)), c.failed == 0);
    check_eq(output.text_with_flushes(), std::string(c.text));
  }
}

// A test function runs only if it is listed here, so a new one needs its own entry. Entries are
// kept in name order.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("pretty_colours_result_word", pretty_colours_result_word),
    testrun::test_case("pretty_colours_time_annotation_by_threshold",
                       pretty_colours_time_annotation_by_threshold),
    testrun::test_case("pretty_line_opens_at_start_unless_multithreaded",
                       pretty_line_opens_at_start_unless_multithreaded),
    testrun::test_case("pretty_running_long_warning", pretty_running_long_warning),
    testrun::test_case("pretty_writes_outcome_words", pretty_writes_outcome_words),
    testrun::test_case("pretty_writes_sections_and_summary", pretty_writes_sections_and_summary),
};

}  // namespace

int main() { testrun::run_registry(registry); }
