// Tests of the terse console report: short results, progress counts, failure lines and
// the closing sections.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/reports/terse_report.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/recording_output.h"
#include "tests/unit/support/report_fixtures.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using testrun::check;
using testrun::check_eq;
using testrun::RunSummary;
using testrun::TerseReport;
using testrun::TestDescriptor;
namespace outcome = testrun::outcome;

// Feeds the terse report one result per character: '.' ok, 'i' ignored, 'F' failed,
// 'T' time limit exceeded, 'L' a running-long warning for the next test.
std::string terse_run(std::uint64_t total, std::string_view script, bool use_colour = false) {
  RecordingOutput output;
  // Name width 0, then the multithreaded flag set: the scripts feed plain tests only, which the
  // terse report does not pad or announce by name at their start.
  TerseReport report(output, 0, use_colour, true);
  ok(report.run_started(total, std::nullopt));
  // Whatever run_started wrote is dropped here, so the expected texts hold only what the results
  // themselves produce. The call still has to come first, because it hands over the total shown in
  // "87/200".
  output.clear();
  for (const char step : script) {
    switch (step) {
      case '.':
        ok(report.test_finished(finished(named("p"), outcome::Ok{}), RunSummary{}));
        break;
      case 'i':
        ok(report.test_finished(finished(named("p"), outcome::Ignored{}), RunSummary{}));
        break;
      case 'F':
        ok(report.test_finished(finished(named("f"), outcome::Failed{}), RunSummary{}));
        break;
      case 'T':
        ok(report.test_finished(finished(named("t"), outcome::TimeLimitExceeded{}), RunSummary{}));
        break;
      case 'L':
        ok(report.test_running_long(named("slow")));
        break;
      default:
        // A mistyped script fails the test here instead of quietly giving shorter output that
        // would be hard to trace back.
        testrun::fail("unknown script step");
    }
  }
  return output.text();
}

void terse_writes_short_results_and_progress() {
  // 87 characters fill one line: the first case expects the progress count and a newline straight
  // after the 87th result, without waiting for another one.
  const std::string line(87, '.');
  struct Case {
    std::uint64_t total;
    std::string script;
    std::string text;
  };
  // A failure first closes a line that has characters on it. In ".....F." the five dots become
  // "..... 5/10", then the failure gets a line of its own and the last dot starts afresh. With no
  // characters pending, as in "F." or the second failure of "FF", no progress is written.
  const Case cases[] = {
      {200, line, line + " 87/200\n"},
      {200, line + ".", line + " 87/200\n."},
      {200, line + line, line + " 87/200\n" + line + " 174/200\n"},
      {10, ".....F.", "..... 5/10\nf --- FAILED\n."},
      {10, "F.", "f --- FAILED\n."},
      {10, "FF", "f --- FAILED\nf --- FAILED\n"},
      {10, ".T", ". 1/10\nt --- FAILED\n"},
      // A failure counts towards the total but not towards the line.
      {200, "F" + line, "f --- FAILED\n" + line + " 88/200\n"},
      // The warning follows the last character; the line keeps its count.
      {100, "..L" + std::string(85, '.'),
       "..test slow has been running for over 60 seconds\n" + std::string(85, '.') + " 87/100\n"},
      {3, ".iF", ".i 2/3\nf --- FAILED\n"},
  };
  for (const Case& c : cases) check_eq(terse_run(c.total, c.script), c.text);
  // With colour on, only the result character and the word FAILED are wrapped; the test's name and
  // the progress count stay plain. The recording shows colour changes as {fg:N} and {reset}.
  check_eq(terse_run(3, ".iF", true),
           std::string("{fg:2}.{reset}{fg:3}i{reset} 2/3\nf --- {fg:1}FAILED{reset}\n"));
}

void terse_names_benchmarks_only() {
  struct Case {
    TestDescriptor descriptor;
    bool multithreaded;
    const char* started;
    const char* measured_line;
  };
  // The name is written for a benchmark only, and when depends on threading: single-threaded it
  // appears at the start, multithreaded it waits and comes out together with the result. The first
  // case gives a plain test a measured outcome, which shows that the descriptor decides, not the
  // outcome.
  const Case cases[] = {
      {named("a"), false, "", "bench: "},
      {benchmark("b"), false, "test b      ... ", "bench: "},
      {benchmark("b"), true, "", "test b      ... bench: "},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    // The width 6 pads the name "b" with five spaces, and one more separates it from the dots.
    TerseReport report(output, 6, false, c.multithreaded);
    ok(report.run_started(5, std::nullopt));
    output.clear();
    ok(report.test_started(c.descriptor));
    // Start and finish are compared separately, since the joined text "test b      ... bench: "
    // would be the same for both threading modes.
    check_eq(output.text(), std::string(c.started));
    output.clear();
    ok(report.test_finished(finished(c.descriptor, outcome::Measured{bench_samples}), RunSummary{}));
    check_eq(output.text(), c.measured_line + bench_samples_shown + "\n");
    // A measurement leaves the line's count alone: the next failure writes no progress.
    output.clear();
    ok(report.test_finished(finished(named("f"), outcome::Failed{}), RunSummary{}));
    check_eq(output.text(), std::string("f --- FAILED\n"));
  }
}

void terse_writes_failures_section_and_summary() {
  // The failures are given as b, then a, while the expected list has a before b, so the report has
  // to sort them. Only b gets a stdout block, because the output of a is empty.
  RunSummary listed = failed_summary({{named("b"), "out"}, {named("a"), ""}});

  // Time-limit failures are counted, but the section lists nothing.
  RunSummary time_only;
  time_only.failed = 1;
  time_only.time_failures = {{named("t"), "late"}};

  // The passed test has captured output "hi", yet the expected text does not contain it: this
  // report shows no output of successes.
  RunSummary passed;
  passed.passed = 1;
  passed.successes = {{named("a"), "hi"}};

  // The table points at the summaries above, which therefore have to outlive the loop.
  struct Case {
    const RunSummary* summary;
    bool success;
    const char* text;
  };
  const Case cases[] = {
      {&listed, false,
       "\nfailures:\n\n---- b stdout ----\nout\n\nfailures:\n    a\n    b\n"
       "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 0.02s\n\n"},
      {&time_only, false,
       "\nfailures:\n\nfailures:\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
      {&passed, true, "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    TerseReport report(output, 0, false, true);
    ok(report.run_started(2, std::nullopt));
    output.clear();
    // The answer of run_finished tells whether the run succeeded; a time-limit failure alone is
    // enough to make it false.
    check_eq(answer(report.run_finished(*c.summary)), c.success);
    check_eq(output.text(), std::string(c.text));
  }
}

void terse_repeats_single_ignore_message() {
  const std::string result_line =
      "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n";
  struct Case {
    std::uint64_t total;
    TestDescriptor descriptor;
    std::string text;
  };
  // The message is repeated only when the run consists of a single test and that test carries a
  // reason. The second case changes nothing but the total, the third nothing but the reason, and
  // each loses the extra line.
  const Case cases[] = {
      {1, ignored_because("slow", "takes an hour"),
       result_line + "test: slow, ignore_message: takes an hour\n\n"},
      {2, ignored_because("slow", "takes an hour"), result_line},
      {1, named("slow"), result_line},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    TerseReport report(output, 0, false, false);
    // The total reaches the report here and not through the summary, which holds one ignored test
    // in all three cases.
    ok(report.run_started(c.total, std::nullopt));
    output.clear();
    RunSummary summary;
    summary.ignored = 1;
    summary.ignores = {{c.descriptor, ""}};
    check(answer(report.run_finished(summary)), "the run succeeded");
    check_eq(output.text(), c.text);
  }
}

// A test runs only if it is listed here. Its name is a string typed separately from the function,
// so a rename has to change both; the entries stand in order of name, not in source order.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("terse_names_benchmarks_only", terse_names_benchmarks_only),
    testrun::test_case("terse_repeats_single_ignore_message", terse_repeats_single_ignore_message),
    testrun::test_case("terse_writes_failures_section_and_summary",
                       terse_writes_failures_section_and_summary),
    testrun::test_case("terse_writes_short_results_and_progress", terse_writes_short_results_and_progress),
};

}  // namespace

int main() { testrun::run_registry(registry); }
