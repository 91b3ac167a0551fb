// Tests shared by the pretty and terse console reports: run header, listings, and
// stopping at the first output error.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/reports/pretty_report.h"
#include "testrun/reports/terse_report.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/recording_output.h"
#include "tests/unit/support/report_fixtures.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using testrun::check;
using testrun::check_eq;
using testrun::FinishedTest;
using testrun::PrettyReport;
using testrun::RunSummary;
using testrun::TerseReport;
using testrun::TestDescriptor;
namespace outcome = testrun::outcome;

// Both reports must produce byte-identical headers, so one expected text per case serves for the
// pair. The closing | in that text is how text_with_flushes shows a flush, which means the header
// has to be flushed as well as written.
void both_write_run_header() {
  struct Case {
    std::uint64_t count;
    std::optional<std::uint64_t> seed;
    const char* text;
  };
  // Only a count of 1 takes the singular "test"; 0 is plural like 43. The seed note appears only
  // when the optional holds a value, so nullopt adds nothing to the line.
  const Case cases[] = {
      {1, std::nullopt, "\nrunning 1 test\n|"},
      {0, std::nullopt, "\nrunning 0 tests\n|"},
      {43, 7, "\nrunning 43 tests (shuffle seed: 7)\n|"},
  };
  for (const Case& c : cases) {
    // Each report gets its own output, since a shared one would hold the header twice.
    RecordingOutput pretty_output, terse_output;
    PrettyReport pretty(pretty_output, 0, std::nullopt, true, false);
    TerseReport terse(terse_output, 0, true, false);
    ok(pretty.run_started(c.count, c.seed));
    ok(terse.run_started(c.count, c.seed));
    check_eq(pretty_output.text_with_flushes(), std::string(c.text));
    check_eq(terse_output.text_with_flushes(), std::string(c.text));
  }
}

void both_write_listings() {
  struct Case {
    bool pretty;
    std::vector<std::pair<TestDescriptor, const char*>> entries;
    testrun::ListingCounts counts;
    const char* text;
  };
  // The pretty listing ends with a totals line, set off by a blank line only when entries came
  // before it; the terse listing has no totals, so with no entries it writes nothing at all. The
  // counts are passed in separately from the entries, so a new case must keep the two in
  // agreement, as {2, 1, 1} does for two tests and one benchmark.
  const Case cases[] = {
      {true, {}, {0, 0, 0}, "0 tests, 0 benchmarks\n"},
      {true, {{named("a"), "test"}}, {1, 0, 0}, "a: test\n\n1 test, 0 benchmarks\n"},
      {true,
       {{named("a"), "test"}, {named("b"), "test"}, {benchmark("c"), "benchmark"}},
       {2, 1, 1},
       "a: test\nb: test\nc: benchmark\n\n2 tests, 1 benchmark\n"},
      {false, {}, {0, 0, 0}, ""},
      {false, {{named("a"), "test"}, {named("b"), "test"}}, {2, 0, 0}, "a: test\nb: test\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    // Both reports are built on the same output but only the chosen one is called, so this also
    // relies on construction writing nothing.
    PrettyReport pretty(output, 0, std::nullopt, false, false);
    TerseReport terse(output, 0, false, false);
    // Casting one branch to the base lets the other convert to it as well, so the reference binds
    // to the chosen report itself.
    testrun::ReportFormat& report = c.pretty ? static_cast<testrun::ReportFormat&>(pretty) : terse;
    ok(report.listing_started());
    for (const auto& [descriptor, kind_word] : c.entries) ok(report.test_listed(descriptor, kind_word));
    ok(report.listing_finished(c.counts));
    check_eq(output.text(), std::string(c.text));
  }
}

// An output whose operations (writes, flushes, colour changes) succeed `allowed`
// times and then fail; it counts every attempt.
class FailingOutput final : public testrun::ColourTerminal {
 public:
  explicit FailingOutput(std::size_t allowed) : allowed_(allowed) {}
  std::size_t attempts() const { return attempts_; }

  // The budget is spent per call, whatever the length of the text.
  testrun::IoResult write(std::string_view) override { return attempt(); }
  testrun::IoResult flush() override { return attempt(); }
  testrun::IoResult set_foreground(unsigned) override { return attempt(); }
  testrun::IoResult reset() override { return attempt(); }

 private:
  // The attempt is counted before the comparison, so failed calls count too. With allowed_ at 2,
  // calls 1 and 2 succeed and call 3 and all later ones fail.
  testrun::IoResult attempt() {
    if (++attempts_ > allowed_) return testrun::IoError{"disk full"};
    return {};
  }
  std::size_t allowed_;
  std::size_t attempts_ = 0;
};

// Drops the bool so that run_finished fits the common Operation signature. A false value still
// counts as success here; only an IoError is passed on.
testrun::IoResult as_result(const testrun::IoValue<bool>& value) {
  if (const auto* error = std::get_if<testrun::IoError>(&value)) return *error;
  return {};
}

void every_operation_stops_at_first_output_error() {
  // Failures, a success, a time failure and an ignored test together give run_finished more to
  // write, and so more places where the output can fail.
  RunSummary summary = failed_summary({{named("b"), "out"}, {named("a"), ""}});
  summary.show_output = true;
  summary.successes = {{named("c"), "hi"}};
  summary.time_failures = {{named("t"), ""}};
  summary.ignores = {{ignored_because("i", "why"), ""}};

  using Operation = std::function<testrun::IoResult(testrun::ReportOutput&)>;
  // Each operation builds a new report on the output it is given, so nothing carries over between
  // rounds.
  const Operation operations[] = {
      [](testrun::ReportOutput& out) {
        return PrettyReport(out, 0, std::nullopt, true, true).run_started(3, 9);
      },
      [](testrun::ReportOutput& out) {
        return PrettyReport(out, 0, testrun::TimeOptions{}, true, true)
            .test_finished(finished(named("a"), outcome::Measured{bench_samples}, "", 2s), RunSummary{});
      },
      [&](testrun::ReportOutput& out) {
        return as_result(PrettyReport(out, 0, std::nullopt, true, true).run_finished(summary));
      },
      [](testrun::ReportOutput& out) {
        return PrettyReport(out, 0, std::nullopt, false, false).listing_finished({2, 1, 0});
      },
      [](testrun::ReportOutput& out) {
        TerseReport report(out, 0, true, true);
        const FinishedTest passed = finished(named("p"), outcome::Ok{});
        for (int i = 0; i < 3; ++i) {
          // Returning at once matters: another call after the error would raise the attempt count
          // and break the check below.
          if (auto r = report.test_finished(passed, RunSummary{}); !r.ok()) return r;
        }
        return report.test_finished(finished(named("f"), outcome::Failed{}), RunSummary{});
      },
      [&](testrun::ReportOutput& out) {
        TerseReport report(out, 0, true, false);
        if (auto r = report.run_started(1, std::nullopt); !r.ok()) return r;
        return as_result(report.run_finished(summary));
      },
  };
  for (const Operation& operation : operations) {
    // There is no upper bound because success ends the loop. An operation that makes three output
    // calls fails with 0, 1 and 2 allowed and finishes with 3, so the error has been placed at
    // each of its calls in turn.
    for (std::size_t allowed = 0;; ++allowed) {
      FailingOutput output(allowed);
      const testrun::IoResult result = operation(output);
      if (result.ok()) {
        check(allowed > 0, "an operation writes something");
        break;
      }
      check_eq(result.error().description, std::string("disk full"));
      // The allowed calls plus the one that failed; a higher count means the report went on using
      // the output after the error.
      check_eq(output.attempts(), allowed + 1);
    }
  }
}

// main passes only this table to the runner, so a new test needs an entry here. Entries are kept
// in ascending order of name.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("both_write_listings", both_write_listings),
    testrun::test_case("both_write_run_header", both_write_run_header),
    testrun::test_case("every_operation_stops_at_first_output_error",
                       every_operation_stops_at_first_output_error),
};

}  // namespace

int main() { testrun::run_registry(registry); }
