/*
 * Holds a constant table that describes the command-line options, and hands it out whole or one
 * entry at a time. Lookup uses the numeric value of an OptionId as the index instead of searching,
 * so the rows must stand in the enum's order, and a compile-time check stops the build when they
 * don't. The table has static storage, so the span and references handed out stay valid while the
 * program runs.
 */
#include "testrun/options/option_table.h"

#include <array>

#include "testrun/options/runner_options.h"

namespace testrun {
namespace {

// The help texts below name the time-threshold settings literally.
static_assert(std::string_view(env_names::time_unit) == "TESTRUN_TIME_UNIT");
// Renaming a setting stops the build at these checks, because the names inside the help literals
// would otherwise go stale unnoticed.
static_assert(std::string_view(env_names::time_integration) == "TESTRUN_TIME_INTEGRATION");
static_assert(std::string_view(env_names::time_doc) == "TESTRUN_TIME_DOC");

// The adjacent literals join into one text. The line feeds separate help lines, so the last line
// has none.
constexpr std::string_view color_help =
    "Configure coloring of output:\n"
    "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "always = always colorize output;\n"
    "never  = never colorize output;";

// The four words are also spelled out in the table's placeholder and compared in read_format, so a
// new format needs a change in all three places.
constexpr std::string_view format_help =
    "Configure formatting of output:\n"
    "pretty = Print verbose output;\n"
    "terse  = Display one character per test;\n"
    "json   = Output a json document;\n"
    "junit  = Output a JUnit document";

constexpr std::string_view unstable_help =
    "Enable nightly-only flags:\n"
    "unstable-options = Allow use of experimental features";

// The two numbers are parsed by read_time_threshold, which also refuses a warn time above the
// critical time.
constexpr std::string_view report_time_help =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"
    "`TESTRUN_TIME_DOC` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

constexpr std::string_view ensure_time_help =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"
    "`TESTRUN_TIME_DOC` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

using enum OptionId;

// A row gives id, short name, long name, placeholder, help text and, where set, the hidden flag.
// The placeholder is more than display text: when it is empty, takes_value() reports a flag. The
// size follows from ShuffleSeed being the last enumerator: 23 + 1 = 24 rows.
constexpr std::array<OptionSpec, option_count> table{{
    {IncludeIgnored, "", "include-ignored", "", "Run ignored and not ignored tests"},
    {Ignored, "", "ignored", "", "Run only ignored tests"},
    {ForceRunInProcess, "", "force-run-in-process", "",
     "Forces tests to run in-process in builds where a failure ends the whole process"},
    {ExcludeShouldPanic, "", "exclude-should-panic", "", "Excludes tests marked as expecting a failure"},
    {Test, "", "test", "", "Run tests and not benchmarks"},
    {Bench, "", "bench", "", "Run benchmarks instead of tests"},
    {List, "", "list", "", "List all tests and benchmarks"},
    {FailFast, "", "fail-fast", "", "Don't start new tests after the first failure"},
    {Help, "h", "help", "", "Display this message"},
    {Logfile, "", "logfile", "PATH", "Write logs to the specified file (deprecated)"},
    {NoCapture, "", "no-capture", "", "don't capture stdout/stderr of each task, allow printing directly"},
    {NoCaptureDeprecated, "", "nocapture", "", "Deprecated, use `--no-capture`", true},
    {TestThreads, "", "test-threads", "n_threads", "Number of threads used for running tests in parallel"},
    {Skip, "", "skip", "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {Quiet, "q", "quiet", "", "Display one character per test instead of one line. Alias to --format=terse"},
    {Exact, "", "exact", "", "Exactly match filters rather than by substring"},
    {Color, "", "color", "auto|always|never", color_help},
    {Format, "", "format", "pretty|terse|json|junit", format_help},
    {ShowOutput, "", "show-output", "", "Show captured stdout of successful tests"},
    {Unstable, "Z", "", "unstable-options", unstable_help},
    {ReportTime, "", "report-time", "", report_time_help},
    {EnsureTime, "", "ensure-time", "", ensure_time_help},
    {Shuffle, "", "shuffle", "", "Run tests in random order"},
    {ShuffleSeed, "", "shuffle-seed", "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
}};

// Compares each row's id with its index; Skip has the value 13, so it must stand at index 13. A
// forgotten last row is caught too, since the array fills that place with an entry whose id is 0,
// not 23.
constexpr bool ids_match_positions() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].id) != i) return false;
  }
  return true;
}
static_assert(ids_match_positions(), "option table entries must be in OptionId order");

}  // namespace

std::span<const OptionSpec> runner_option_table() { return table; }

// The id must be a declared enumerator, since it is the index itself: Color, value 16, gives
// table[16].
const OptionSpec& option_spec(OptionId id) { return table[static_cast<std::size_t>(id)]; }

}  // namespace testrun
