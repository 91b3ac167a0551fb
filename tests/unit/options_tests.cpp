// Tests of reading the runner's command line and settings: option fields, error messages
// and their order, the help text, number parsing, thread count and stack size.
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/options/number_parse.h"
#include "testrun/options/parse_options.h"
#include "testrun/options/retry_setting.h"
#include "testrun/options/setting_table.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check_eq;
using testrun::ColorChoice;
using testrun::IgnoredTests;
using testrun::OutputFormat;
using testrun::ParsedOptions;
using testrun::TimeThreshold;

using Settings = std::map<std::string, std::string>;

// Settings that open the gate for unstable options when the arguments also carry `-Z
// unstable-options`; neither is enough alone. Presence counts rather than the value: the JUnit row
// below passes with an empty TESTRUN_UNSTABLE, while a value that is not valid text is expected to
// act as if the setting were absent.
const Settings gate{{"TESTRUN_UNSTABLE", "1"}};

// Stands in for the process environment, so the tests neither read nor change real variables. The
// map is taken by value and moved into the closure, which lets the returned lookup outlive the
// temporary maps that callers pass in. An unknown name gives nullopt, which differs from a setting
// whose value is the empty string; several cases depend on that difference.
testrun::EnvLookup environment(Settings settings) {
  return [settings = std::move(settings)](std::string_view name) -> std::optional<std::string> {
    // The map compares plain std::string keys, so the view has to be turned into a string before
    // the search.
    const auto found = settings.find(std::string(name));
    if (found == settings.end()) return std::nullopt;
    return found->second;
  };
}

// Builds a combined map without touching the shared `gate`, because the first argument is a copy.
Settings with(Settings settings, const Settings& more) {
  // Inserting a range keeps entries that are already there, so on a duplicate name the value in
  // `settings` wins over the one in `more`. A case that needs another TESTRUN_UNSTABLE value must
  // therefore write its map out in full, since with(gate, ...) would keep "1".
  settings.insert(more.begin(), more.end());
  return settings;
}

// The whole argument list: a program path, then `args`.
std::vector<std::string> command_line(const std::vector<std::string>& args) {
  // This path is visible in results: the help test expects it in the line "Usage:
  // target/options_tests [OPTIONS] [FILTERS...]". Changing it here means changing it there as
  // well.
  std::vector<std::string> line{"target/options_tests"};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// Describes the input of a case. The tests put the same label in front of both the actual and the
// expected text, so it cannot alter the verdict, yet a mismatch shows which row of a table failed.
// Settings appear in name order, because the map is sorted.
std::string label(const std::vector<std::string>& args, const Settings& settings) {
  std::string text = "args " + testrun::describe(args) + " settings";
  for (const auto& [name, value] : settings) text += " " + name + "=" + testrun::describe(value);
  return text + "\n";
}

// Prints raw tick counts with the suffix "ns", so ms(10, 20) comes out as "10000000ns/20000000ns".
// Exact counts also let the saturation case tell the largest duration from a value that is merely
// close to it.
std::string render(TimeThreshold threshold) {
  return std::to_string(threshold.warn.count()) + "ns/" + std::to_string(threshold.critical.count()) + "ns";
}

// Every field, one per line, so that a mismatch shows which field differs.
std::string render(const ParsedOptions& parsed) {
  // A field that is missing from the output below is not compared by the tests, so a new field in
  // RunnerOptions has to be added here before a case can check it.
  const testrun::RunnerOptions& o = parsed.options;
  std::ostringstream out;
  // Enumerations are printed as their underlying integers and flags as 0 or 1. A mismatch in
  // colour or format therefore shows a number that has to be looked up in the enumeration.
  out << "list " << o.list << "\nfilters " << testrun::describe(o.filters) << "\nexact " << o.exact
      << "\nskip " << testrun::describe(o.skip) << "\nignored_tests " << static_cast<int>(o.ignored_tests)
      << "\nrun_tests " << o.run_tests << "\nrun_benchmarks " << o.run_benchmarks << "\nforce_run_in_process "
      << o.force_run_in_process << "\nexclude_expected_failure " << o.exclude_expected_failure
      << "\nfail_fast " << o.fail_fast << "\nlogfile " << testrun::describe(o.logfile) << "\nno_capture "
      << o.no_capture << "\nshow_output " << o.show_output << "\ncolor " << static_cast<int>(o.color)
      << "\nformat " << static_cast<int>(o.format) << "\ntest_threads " << testrun::describe(o.test_threads)
      << "\nshuffle " << o.shuffle << "\nshuffle_seed " << testrun::describe(o.shuffle_seed)
      << "\ntime_options ";
  // Absent time options and present ones with default thresholds are different results: a plain
  // `--report-time` must give the second. Printing "None" for the first keeps the two apart in the
  // comparison.
  if (o.time_options) {
    out << "ensure " << o.time_options->ensure_time << " unit " << render(o.time_options->unit)
        << " integration " << render(o.time_options->integration) << " doc " << render(o.time_options->doc);
  } else {
    out << "None";
  }
  // The warning flag sits in ParsedOptions beside the runner options, not inside them, so it is
  // read from `parsed` and not through `o`.
  out << "\nlogfile_deprecated_warning " << parsed.logfile_deprecated_warning << "\n";
  return out.str();
}

// The outcome of a parse in one line: "options", "help", "error: <message>" or "fatal: <message>".
std::string outcome(const testrun::OptionsParse& parse) {
  // The alternatives are ruled out one after another, and the final std::get relies on
  // FatalSettingError being the one left. If the variant gained another alternative, that std::get
  // would throw std::bad_variant_access until a branch for it was added here. A successful parse
  // is cut down to the word "options"; its fields are compared through render instead.
  if (std::holds_alternative<ParsedOptions>(parse)) return "options";
  if (std::holds_alternative<testrun::HelpRequested>(parse)) return "help";
  if (const auto* error = std::get_if<testrun::OptionError>(&parse)) return "error: " + error->message;
  return "fatal: " + std::get<testrun::FatalSettingError>(parse).message;
}

// Lets the cases state thresholds in milliseconds, the unit of the TESTRUN_TIME settings, while
// the result holds whatever duration type TimeThreshold uses. ms(7, 7) matches the setting text
// "7,7".
TimeThreshold ms(std::int64_t warn, std::int64_t critical) {
  return {std::chrono::milliseconds(warn), std::chrono::milliseconds(critical)};
}

// One successful parse. `expect` is a plain function pointer, so only lambdas without captures
// convert to it, and each one has to name its expected values itself. It edits a default
// ParsedOptions, so a row mentions just the fields that its input should change, and an empty
// lambda states that the result equals the defaults.
struct FieldCase {
  std::vector<std::string> args;
  Settings settings;
  void (*expect)(ParsedOptions&);  // changes the defaults into the expected record
};

// Checks successful parses by comparing the rendered text of the whole record, not just the fields
// a case is about. A row thus also fails when its arguments change some unrelated field.
void parse_sets_fields_from_arguments_and_settings() {
  // Several rows fix how options combine. An explicit `--format` beats `-q` wherever it stands:
  // `-q --format pretty` gives the default format, and `--format=junit -q` stays JUnit. Numbers
  // may have one plus sign and leading zeros, so "+4" is 4 and "007" is 7. A value may follow a
  // short option directly, as in `-Zunstable-options`.
  const FieldCase cases[] = {
      {{}, {}, [](ParsedOptions&) {}},
      {{"-q"}, {}, [](ParsedOptions& p) { p.options.format = OutputFormat::Terse; }},
      {{"--quiet"}, {}, [](ParsedOptions& p) { p.options.format = OutputFormat::Terse; }},
      {{"-q", "--format", "pretty"}, {}, [](ParsedOptions&) {}},
      {{"--format=terse"}, {}, [](ParsedOptions& p) { p.options.format = OutputFormat::Terse; }},
      {{"-Z", "unstable-options", "--format", "json"},
       gate,
       [](ParsedOptions& p) { p.options.format = OutputFormat::Json; }},
      {{"-Zunstable-options", "--format=junit", "-q"},
       {{"TESTRUN_UNSTABLE", ""}},
       [](ParsedOptions& p) { p.options.format = OutputFormat::Junit; }},
      {{"--test-threads=+4"}, {}, [](ParsedOptions& p) { p.options.test_threads = 4; }},
      {{"--test-threads", "007"}, {}, [](ParsedOptions& p) { p.options.test_threads = 7; }},
      {{"--test-threads", std::to_string(std::numeric_limits<std::size_t>::max())},
       {},
       [](ParsedOptions& p) { p.options.test_threads = std::numeric_limits<std::size_t>::max(); }},
      {{"--color", "never"}, {}, [](ParsedOptions& p) { p.options.color = ColorChoice::Never; }},
      {{"--color=always"}, {}, [](ParsedOptions& p) { p.options.color = ColorChoice::Always; }},
      {{"--color", "auto"}, {}, [](ParsedOptions&) {}},
      {{"--ignored"}, {}, [](ParsedOptions& p) { p.options.ignored_tests = IgnoredTests::Only; }},
      {{"--include-ignored"}, {}, [](ParsedOptions& p) { p.options.ignored_tests = IgnoredTests::Include; }},
      {{"--skip", "a", "--skip=b"},
       {},
       [](ParsedOptions& p) {
         // Repeating `--skip` adds to the list in the order given, and the separate and the `=`
         // form can be mixed. This differs from options such as `--color`, where a second
         // occurrence is an error.
         p.options.skip = {"a", "b"};
       }},
      // A value option takes the next argument whatever it looks like.
      {{"--skip", "--exact"}, {}, [](ParsedOptions& p) { p.options.skip = {"--exact"}; }},
      {{"--skip", "--"}, {}, [](ParsedOptions& p) { p.options.skip = {"--"}; }},
      {{"--skip="}, {}, [](ParsedOptions& p) { p.options.skip = {""}; }},
      {{"--", "--list", "-h"},
       {},
       [](ParsedOptions& p) {
         // The first `--` is consumed and what follows is taken as filters, even when it looks
         // like an option. So `--list` does not set `list` and `-h` does not ask for help.
         // Contrast the row where `--` follows `--skip`: there it is the value of that option and
         // ends nothing.
         p.options.filters = {"--list", "-h"};
       }},
      {{"a", "--exact", "b", "-", ""},
       {},
       [](ParsedOptions& p) {
         // Options may stand between filters without disturbing their order. A lone "-" and an
         // empty argument are filters too, not malformed options.
         p.options.filters = {"a", "b", "-", ""};
         p.options.exact = true;
       }},
      {{"--list"}, {}, [](ParsedOptions& p) { p.options.list = true; }},
      {{"--bench"},
       {},
       [](ParsedOptions& p) {
         // `--bench` alone switches tests off as well as benchmarks on. The next row gives
         // `--bench` together with `--test` and expects `run_tests` to keep its default, so both
         // kinds run.
         p.options.run_tests = false;
         p.options.run_benchmarks = true;
       }},
      {{"--bench", "--test"}, {}, [](ParsedOptions& p) { p.options.run_benchmarks = true; }},
      {{"--test"}, {}, [](ParsedOptions&) {}},
      {{"--logfile", "out.log"},
       {},
       [](ParsedOptions& p) {
         // The path is still stored although the option is deprecated; the parse reports the
         // deprecation through a flag and does not fail.
         p.options.logfile = "out.log";
         p.logfile_deprecated_warning = true;
       }},
      {{"--show-output"}, {}, [](ParsedOptions& p) { p.options.show_output = true; }},
      // No capture: the options, or the setting with any value but exactly "0".
      {{"--no-capture"}, {}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{"--nocapture"}, {}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{"--no-capture", "--nocapture"}, {}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{"--no-capture"}, {{"TESTRUN_NOCAPTURE", "0"}}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{}, {{"TESTRUN_NOCAPTURE", "0"}}, [](ParsedOptions&) {}},
      {{}, {{"TESTRUN_NOCAPTURE", "false"}}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{}, {{"TESTRUN_NOCAPTURE", ""}}, [](ParsedOptions& p) { p.options.no_capture = true; }},
      {{}, {{"TESTRUN_NOCAPTURE", "\xff"}}, [](ParsedOptions&) {}},  // not valid text: absent
      // Gated settings are not consulted while the gate is closed.
      {{},
       {{"TESTRUN_SHUFFLE", "1"}, {"TESTRUN_SHUFFLE_SEED", "junk"}, {"TESTRUN_TIME_UNIT", "junk"}},
       [](ParsedOptions&) {}},
      {{"-Zunstable-options"}, with(gate, {{"TESTRUN_TIME_UNIT", "junk"}}), [](ParsedOptions&) {}},
      {{"-Zunstable-options", "--shuffle"}, gate, [](ParsedOptions& p) { p.options.shuffle = true; }},
      {{"-qZunstable-options", "--shuffle"},
       gate,
       [](ParsedOptions& p) {
         // In the cluster `-qZunstable-options`, `q` takes no value, so reading goes on to `Z`,
         // which takes the rest of the argument as its value. The one argument therefore both
         // selects terse output and opens the gate that `--shuffle` needs.
         p.options.shuffle = true;
         p.options.format = OutputFormat::Terse;
       }},
      {{"-Zunstable-options"},
       with(gate, {{"TESTRUN_SHUFFLE", "yes"}}),
       [](ParsedOptions& p) { p.options.shuffle = true; }},
      {{"-Zunstable-options"}, with(gate, {{"TESTRUN_SHUFFLE", "0"}}), [](ParsedOptions&) {}},
      {{"-Zunstable-options", "--shuffle-seed=+42"},
       gate,
       [](ParsedOptions& p) { p.options.shuffle_seed = 42; }},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551615"},
       gate,
       [](ParsedOptions& p) { p.options.shuffle_seed = std::numeric_limits<std::uint64_t>::max(); }},
      {{"-Zunstable-options"},
       with(gate, {{"TESTRUN_SHUFFLE_SEED", "7"}}),
       [](ParsedOptions& p) { p.options.shuffle_seed = 7; }},
      {{"-Zunstable-options", "--shuffle-seed", "5"},
       with(gate, {{"TESTRUN_SHUFFLE_SEED", "junk"}}),
       [](ParsedOptions& p) { p.options.shuffle_seed = 5; }},
      {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
       gate,
       [](ParsedOptions& p) {
         // These three flags need the open gate. The error test below gives the same flags without
         // it and expects a message instead of a field.
         p.options.force_run_in_process = true;
         p.options.exclude_expected_failure = true;
         p.options.fail_fast = true;
       }},
      // Time options: present with --report-time or --ensure-time; thresholds from settings.
      {{"-Zunstable-options", "--report-time"},
       gate,
       [](ParsedOptions& p) { p.options.time_options.emplace(); }},
      {{"-Zunstable-options", "--ensure-time"},
       gate,
       [](ParsedOptions& p) { p.options.time_options = testrun::TimeOptions{.ensure_time = true}; }},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_UNIT", "10,20"},
                   {"TESTRUN_TIME_INTEGRATION", "+0,+0"},
                   {"TESTRUN_TIME_DOC", "7,7"}}),
       [](ParsedOptions& p) {
         // Equal thresholds are accepted, as "7,7" and "+0,+0" show, since the warn time may be
         // less than or equal to the critical time. Fields not named in the initializer,
         // `ensure_time` among them, keep their defaults.
         p.options.time_options =
             testrun::TimeOptions{.unit = ms(10, 20), .integration = ms(0, 0), .doc = ms(7, 7)};
       }},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_DOC", "1,\xff"}}),
       [](ParsedOptions& p) { p.options.time_options.emplace(); }},
      // Durations beyond what nanoseconds hold saturate.
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_UNIT", "1,18446744073709551615"}}),
       [](ParsedOptions& p) {
         // Starts from the default thresholds and replaces just the unit pair, because the other
         // two settings are absent. 18446744073709551615 parses as a 64-bit number, but that many
         // milliseconds is a million times as many nanoseconds, so the critical time is expected
         // to stop at the maximum and not wrap round. The warn time stays at 1 ms.
         p.options.time_options.emplace();
         p.options.time_options->unit = {std::chrono::milliseconds(1), std::chrono::nanoseconds::max()};
       }},
  };
  // The expected record is built anew in each pass, so an edit made by one case cannot leak into
  // the next.
  for (const FieldCase& c : cases) {
    ParsedOptions expected;
    c.expect(expected);
    const auto parse = testrun::parse_runner_options(command_line(c.args), environment(c.settings));
    // The pointer refers into `parse`, which has to stay alive until the text has been rendered.
    // When the parse ended in help or an error, `actual` becomes that outcome, so the mismatch
    // shows the message instead of an exception from std::get.
    const ParsedOptions* parsed = std::get_if<ParsedOptions>(&parse);
    const std::string actual = parsed != nullptr ? render(*parsed) : outcome(parse);
    check_eq(label(c.args, c.settings) + actual, label(c.args, c.settings) + render(expected));
  }
}

// The list here is truly empty, without even a program path, whereas command_line({}) would still
// supply one. The parser must not count on a first element being there, and is expected to return
// plain defaults.
void parse_of_empty_argument_list_gives_defaults() {
  const auto parse = testrun::parse_runner_options({}, environment({}));
  check_eq(
      std::holds_alternative<ParsedOptions>(parse) ? render(std::get<ParsedOptions>(parse)) : outcome(parse),
      render(ParsedOptions{}));
}

// One parse judged by its outcome alone. `expected` holds the complete text from outcome(),
// including the "error: " or "fatal: " prefix, so a case also fixes whether the problem lies in an
// option or in a setting.
struct OutcomeCase {
  std::vector<std::string> args;
  Settings settings;
  std::string expected;
};

// Builds the refusal expected for a gated option used without the gate. gate_message("json",
// "format") gives: error: The "json" format is only accepted on the nightly compiler with -Z
// unstable-options. The refusal of `-Z` itself is worded differently and is written out in the
// cases.
std::string gate_message(std::string_view name, std::string_view kind) {
  return "error: The \"" + std::string(name) + "\" " + std::string(kind) +
         " is only accepted on the nightly compiler with -Z unstable-options";
}

// Many rows contain two or more mistakes, and the one reported fixes the order of the steps. That
// order is: recognising arguments, repetitions, help, the gate, gated options with the time
// thresholds, shuffle seed, `--ignored` against `--include-ignored`, thread count, colour, format.
// Moving a step in the parser makes the rows with a neighbouring mistake fail.
void parse_reports_errors_in_order() {
  // Shared by the rows where TESTRUN_TIME_UNIT is "500", which has no comma and so gives one
  // number instead of two. Three numbers fail differently: "500,2000,3000" is split at the first
  // comma only, and the second part, "2000,3000", is then rejected as not being a number.
  const std::string time_unit_not_two =
      "fatal: Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers "
      "separated by comma, but got 500";
  // Short options are read character by character: `-help` accepts `h` and then stops at `e`. The
  // reported name is a whole character, so the two bytes C3 A9 stay together, while E9 followed by
  // `x` is reported as the single byte. For repetitions the option table decides, not the command
  // line: `--exact --exact --list --list` names `list`. For the seed, 18446744073709551616 is one
  // more than 64 bits can hold.
  const OutcomeCase cases[] = {
      // Recognising arguments: the first error from the left wins, before repetitions and help.
      {{"--help", "--bogus"}, {}, "error: Unrecognized option: 'bogus'"},
      {{"--bogus", "--list=yes"}, {}, "error: Unrecognized option: 'bogus'"},
      {{"--list=yes", "--bogus"}, {}, "error: Option 'list' does not take an argument"},
      {{"--list="}, {}, "error: Option 'list' does not take an argument"},
      {{"--lis"}, {}, "error: Unrecognized option: 'lis'"},
      {{"--LIST"}, {}, "error: Unrecognized option: 'LIST'"},
      {{"--=list"}, {}, "error: Unrecognized option: ''"},
      {{"--Z"}, {}, "error: Unrecognized option: 'Z'"},
      {{"-x"}, {}, "error: Unrecognized option: 'x'"},
      {{"-qx"}, {}, "error: Unrecognized option: 'x'"},
      {{"-\xc3\xa9"}, {}, "error: Unrecognized option: '\xc3\xa9'"},
      {{"-q\xe9x"}, {}, "error: Unrecognized option: '\xe9'"},
      {{"-help"}, {}, "error: Unrecognized option: 'e'"},
      {{"--skip"}, {}, "error: Argument to option 'skip' missing"},
      {{"--help", "--skip"}, {}, "error: Argument to option 'skip' missing"},
      {{"-Z"}, {}, "error: Argument to option 'Z' missing"},
      {{"-qZ"}, {}, "error: Argument to option 'Z' missing"},
      {{"--bogus", "-h", "-h"}, {}, "error: Unrecognized option: 'bogus'"},
      // Repetitions, examined in table order; short and long forms are one option.
      {{"-h", "-h"}, {}, "error: Option 'help' given more than once"},
      {{"-h", "--help"}, {}, "error: Option 'help' given more than once"},
      {{"-hh"}, {}, "error: Option 'help' given more than once"},
      {{"-q", "--quiet"}, {}, "error: Option 'quiet' given more than once"},
      {{"--exact", "--exact", "--list", "--list"}, {}, "error: Option 'list' given more than once"},
      {{"--color=auto", "--color=auto", "-h"}, {}, "error: Option 'color' given more than once"},
      {{"-Za", "-Z", "b"}, {}, "error: Option 'Z' given more than once"},
      {{"--nocapture", "--nocapture"}, {}, "error: Option 'nocapture' given more than once"},
      {{"--shuffle-seed", "1", "--shuffle-seed", "1"},
       gate,
       "error: Option 'shuffle-seed' given more than once"},
      // Help comes before every later step.
      {{"--help"}, {}, "help"},
      {{"-qh"}, {}, "help"},
      {{"-h", "-Z", "bogus", "--color", "x"}, {}, "help"},
      {{"--", "--help"}, {}, "options"},
      // The gate.
      {{"-Z", "unstable-options", "--format", "json"},
       {},
       "error: the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "other"}, {}, "error: the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "other"}, gate, "error: Unrecognized option to `Z`"},
      {{"-Zunstable-options"},
       {{"TESTRUN_UNSTABLE", "\xff"}},
       "error: the option `Z` is only accepted on the nightly compiler"},
      // Gated options without the gate, in the order of the steps.
      {{"--force-run-in-process"}, {}, gate_message("force-run-in-process", "flag")},
      {{"--fail-fast", "--exclude-should-panic"}, {}, gate_message("exclude-should-panic", "flag")},
      {{"--fail-fast", "--force-run-in-process"}, {}, gate_message("force-run-in-process", "flag")},
      {{"--fail-fast"}, gate, gate_message("fail-fast", "flag")},
      {{"--shuffle", "--report-time"}, {}, gate_message("report-time", "flag")},
      {{"--ensure-time", "--report-time"}, {}, gate_message("report-time", "flag")},
      {{"--ensure-time"}, {}, gate_message("ensure-time", "flag")},
      {{"--shuffle-seed", "1", "--shuffle"}, {}, gate_message("shuffle", "flag")},
      {{"--shuffle-seed", "x", "--ignored", "--include-ignored"}, {}, gate_message("shuffle-seed", "option")},
      {{"--format", "json"}, {}, gate_message("json", "format")},
      {{"--format", "junit"}, {}, gate_message("junit", "format")},
      // Threshold settings, read only while time options are built, in the order unit, integration, doc.
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_UNIT", "500"}}),
       time_unit_not_two},
      {{"-Zunstable-options", "--ensure-time"},
       with(gate, {{"TESTRUN_TIME_UNIT", "500,2000,3000"}}),
       "fatal: Duration value in variable TESTRUN_TIME_UNIT is expected to be a number, but got 2000,3000"},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_UNIT", "2000,500"}}),
       "fatal: Test execution warn time should be less or equal to the critical time"},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_INTEGRATION", "x,1"}}),
       "fatal: Duration value in variable TESTRUN_TIME_INTEGRATION is expected to be a number, but got x"},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_DOC", "1, 2"}}),
       "fatal: Duration value in variable TESTRUN_TIME_DOC is expected to be a number, but got  2"},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_DOC", ",2"}}),
       "fatal: Duration value in variable TESTRUN_TIME_DOC is expected to be a number, but got "},
      {{"-Zunstable-options", "--report-time"},
       with(gate, {{"TESTRUN_TIME_DOC", "x"}, {"TESTRUN_TIME_UNIT", "500"}}),
       time_unit_not_two},
      // A threshold error (step 5) comes before later option errors.
      {{"-Zunstable-options", "--report-time", "--shuffle-seed", "x", "--color", "x"},
       with(gate, {{"TESTRUN_TIME_UNIT", "500"}}),
       time_unit_not_two},
      // Shuffle seed: the option, else the setting (fatal when it is not a number).
      {{"-Zunstable-options", "--shuffle-seed", "x"},
       gate,
       "error: argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
       gate,
       "error: argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
      {{"-Zunstable-options", "--shuffle-seed="},
       gate,
       "error: argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
      {{"-Zunstable-options"},
       with(gate, {{"TESTRUN_SHUFFLE_SEED", "abc"}}),
       "fatal: TESTRUN_SHUFFLE_SEED is `abc`, should be a number."},
      {{"-Zunstable-options", "--ignored", "--include-ignored"},
       with(gate, {{"TESTRUN_SHUFFLE_SEED", "-1"}}),
       "fatal: TESTRUN_SHUFFLE_SEED is `-1`, should be a number."},
      // The later steps, each before the next.
      {{"--ignored", "--include-ignored", "--test-threads", "0"},
       {},
       "error: the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads", "0", "--color", "x"}, {}, "error: argument for --test-threads must not be 0"},
      {{"--test-threads", "-1"},
       {},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="},
       {},
       "error: argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "99999999999999999999"},
       {},
       "error: argument for --test-threads must be a number > 0 (error: number too large to fit in target "
       "type)"},
      {{"--test-threads", " 4"},
       {},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--color", "Always"}, {}, "error: argument for --color must be auto, always, or never (was Always)"},
      {{"--format", "json", "--color", "x"},
       {},
       "error: argument for --color must be auto, always, or never (was x)"},
      {{"--format", "xml"},
       {},
       "error: argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"-Zunstable-options", "--format=JSON"},
       gate,
       "error: argument for --format must be pretty, terse, json or junit (was JSON)"},
  };
  // Each case gets its own argument list and lookup, so rows are independent and can be added or
  // reordered freely within the table.
  for (const OutcomeCase& c : cases) {
    const auto parse = testrun::parse_runner_options(command_line(c.args), environment(c.settings));
    check_eq(label(c.args, c.settings) + outcome(parse), label(c.args, c.settings) + c.expected);
  }
}

// Compares the help text as a whole, so wording, option order, wrapping and even trailing blanks
// count. Any change to an option's help or to the closing text has to be repeated here.
void parse_help_shows_every_listed_option() {
  // Continuation rows are indented by 24 blanks, the column at which help text starts.
  const std::string i(24, ' ');
  // Names that leave room keep their help on the same row; longer ones push it to the next. A
  // blank follows the name and counts towards the width, but none is added after a placeholder.
  // `--include-ignored` takes 8 + 17 + 1 = 26 columns and moves its help down, leaving a trailing
  // blank on the first row. `-Z unstable-options` takes 4 + 2 + 1 + 16 = 23, so one blank of
  // padding brings it to column 24 and the help stays beside it.
  const std::string expected =
      "Usage: target/options_tests [OPTIONS] [FILTERS...]\n"
      "\n"
      "Options:\n"
      "        --include-ignored \n" +
      i +
      "Run ignored and not ignored tests\n"
      "        --ignored       Run only ignored tests\n"
      "        --force-run-in-process \n" +
      i + "Forces tests to run in-process in builds where a\n" + i +
      "failure ends the whole process\n"
      "        --exclude-should-panic \n" +
      i +
      "Excludes tests marked as expecting a failure\n"
      "        --test          Run tests and not benchmarks\n"
      "        --bench         Run benchmarks instead of tests\n"
      "        --list          List all tests and benchmarks\n"
      "        --fail-fast     Don't start new tests after the first failure\n"
      "    -h, --help          Display this message\n"
      "        --logfile PATH  Write logs to the specified file (deprecated)\n"
      "        --no-capture    don't capture stdout/stderr of each task, allow\n" +
      i +
      "printing directly\n"
      "        --test-threads n_threads\n" +
      i +
      "Number of threads used for running tests in parallel\n"
      "        --skip FILTER   Skip tests whose names contain FILTER (this flag can\n" +
      i +
      "be used multiple times)\n"
      "    -q, --quiet         Display one character per test instead of one line.\n" +
      i +
      "Alias to --format=terse\n"
      "        --exact         Exactly match filters rather than by substring\n"
      "        --color auto|always|never\n" +
      i + "Configure coloring of output:\n" + i + "auto = colorize if stdout is a tty and tests are run\n" +
      i + "on serially (default);\n" + i + "always = always colorize output;\n" + i +
      "never = never colorize output;\n"
      "        --format pretty|terse|json|junit\n" +
      i + "Configure formatting of output:\n" + i + "pretty = Print verbose output;\n" + i +
      "terse = Display one character per test;\n" + i + "json = Output a json document;\n" + i +
      "junit = Output a JUnit document\n"
      "        --show-output   Show captured stdout of successful tests\n"
      "    -Z unstable-options Enable nightly-only flags:\n" +
      i +
      "unstable-options = Allow use of experimental features\n"
      "        --report-time   Show execution time of each test.\n" +
      i + "Threshold values for colorized output can be\n" + i + "configured via\n" + i +
      "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n" + i +
      "`TESTRUN_TIME_DOC` environment variables.\n" + i + "Expected format of environment variable is\n" + i +
      "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n" + i + "Durations must be specified in milliseconds, e.g.\n" +
      i + "`500,2000` means that the warn time\n" + i +
      "is 0.5 seconds, and the critical time is 2 seconds.\n" + i +
      "Not available for --format=terse\n"
      "        --ensure-time   Treat excess of the test execution time limit as\n" +
      i + "error.\n" + i + "Threshold values for this option can be configured via\n" + i +
      "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n" + i +
      "`TESTRUN_TIME_DOC` environment variables.\n" + i + "Expected format of environment variable is\n" + i +
      "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n" + i + "`CRITICAL_TIME` here means the limit that should not\n" +
      i +
      "be exceeded by test.\n"
      "        --shuffle       Run tests in random order\n"
      "        --shuffle-seed SEED\n" +
      i + "Run tests in random order; seed the random number\n" + i +
      "generator with SEED\n"
      "\n"
      "\n"
      "The FILTER string is tested against the name of all tests, and only those\n"
      "tests whose names contain the filter are run. Multiple filter strings may\n"
      "be passed, which will run all tests matching any of the filters.\n"
      "\n"
      "By default, all tests are run in parallel. This can be altered with the\n"
      "--test-threads flag when running tests (set it to 1).\n"
      "\n"
      "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
      "the tests in random order. Pass the generated \"shuffle seed\" to\n"
      "--shuffle-seed to run the tests in the same order again. Note that\n"
      "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
      "parallel.\n"
      "\n"
      "All tests have their standard output and standard error captured by default.\n"
      "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
      "Logging is not captured by default.\n"
      "\n"
      "Test Attributes:\n"
      "\n"
      "    Test             - A `testrun::TestDescriptor` whose `test_fn` is a function\n"
      "                       without arguments, e.g. `testrun::test_case(\"name\", function)`.\n"
      "    Benchmark        - A `testrun::TestDescriptor` whose `test_fn` takes a\n"
      "                       `testrun::Bencher&`, through which it measures its routine.\n"
      "    Expected failure - `expected_failure = testrun::ExpectAnyFailure{}` makes a test\n"
      "                       pass only when it fails; with\n"
      "                       `testrun::ExpectFailureContaining{\"text\"}` the failure\n"
      "                       message must also contain the text.\n"
      "    Ignored          - `ignore = true`, with an optional `ignore_message`, leaves a\n"
      "                       test out of normal test runs.\n"
      "                       Running with --ignored or --include-ignored will run\n"
      "                       these tests.\n";
  // Help is an ordinary result of the parse, carrying its text, so the test can compare it without
  // capturing any output.
  const auto parse = testrun::parse_runner_options(command_line({"--help"}), environment({}));
  const auto* help = std::get_if<testrun::HelpRequested>(&parse);
  // If the parse gave something other than help, its outcome is compared instead, and the failure
  // then names what came back.
  check_eq(help != nullptr ? help->text : outcome(parse), expected);
}

// One option and its expected help row. The names and the placeholder can be views because the
// cases use literals for them. `help` and `expected` own their text, since some rows build it by
// concatenation and a view of such a temporary would dangle.
struct RowCase {
  std::string_view short_name;
  std::string_view long_name;
  std::string_view placeholder;
  std::string help;
  std::string expected;
};

// Checks the layout of a single row with made-up options, so the width limits can be tested
// exactly without depending on the real option table.
void option_help_row_lays_out_names_and_wraps_help() {
  const std::string i(24, ' ');
  // With 60 characters this word is longer than the 54 that a row holds, so it cannot fit whole on
  // any row; the expected text shows that it is not split.
  const std::string long_word(60, 'w');
  // The first two rows stand on either side of the limit. Eight blanks, two dashes, 13 letters and
  // the blank after the name make 24, so the help moves down; with 12 letters the field is 23 wide
  // and is padded by one. In the last row, 50 letters plus " bcd" fill exactly 54 characters,
  // while 49 letters plus " fghij" would need 55 and so wrap. An empty help text leaves the padded
  // field with no line break.
  const RowCase cases[] = {
      // A field of exactly 24 characters no longer fits: the help starts on the next row.
      {"", "abcdefghijklm", "", "help", "        --abcdefghijklm \n" + i + "help"},
      {"", "abcdefghijkl", "", "help", "        --abcdefghijkl  help"},
      {"x", "", "", "help", "    -x                  help"},
      {"x", "", "VALUE", "help", "    -x VALUE            help"},
      {"x", "long", "VALUE", "help", "    -x, --long VALUE    help"},
      {"x", "", "", "", "    -x                  "},
      // Blank lines and surrounding blanks give no rows; runs of blanks collapse.
      {"x", "", "", "\n \n  a\t\tb  \n\n c \n\n", "    -x                  a b\n" + i + "c"},
      // A word longer than a row stands alone.
      {"x", "", "", "short " + long_word + " tail",
       "    -x                  short\n" + i + long_word + "\n" + i + "tail"},
      // Rows hold up to 54 characters.
      {"x", "", "", std::string(50, 'a') + " bcd " + std::string(49, 'e') + " fghij",
       "    -x                  " + std::string(50, 'a') + " bcd\n" + i + std::string(49, 'e') + "\n" + i +
           "fghij"},
  };
  for (const RowCase& c : cases) {
    // The same option id serves all the cases, so the expected rows differ only through the names,
    // the placeholder and the help text.
    const testrun::OptionSpec spec{testrun::OptionId::List, c.short_name, c.long_name, c.placeholder, c.help};
    check_eq(testrun::option_help_row(spec), c.expected);
  }
}

// The expected result is either a number or the kind of error, in the same form in which
// parse_decimal<std::uint64_t> is passed to `show`.
struct NumberCase {
  std::string text;
  std::variant<std::uint64_t, testrun::NumberError> expected;
};

// Fixes which error is reported as well as what is accepted. A lone "+" is an invalid digit and
// not an empty number, a minus sign is refused even before zero, and blanks are not trimmed.
void parse_decimal_accepts_only_digits_after_one_plus() {
  using testrun::NumberError;
  // Overflow does not end the check: a run of nines that is too large but ends in `x` must give
  // InvalidDigit, so the whole text has to be examined before TooLarge is reported. The u suffix
  // on the small numbers matters, because std::variant refuses narrowing conversions and a signed
  // 0 would not convert to std::uint64_t.
  const NumberCase cases[] = {
      {"", NumberError::Empty},
      {"+", NumberError::InvalidDigit},
      {"0", 0u},
      {"+0", 0u},
      {"007", 7u},
      {"++1", NumberError::InvalidDigit},
      {"-1", NumberError::InvalidDigit},
      {"-0", NumberError::InvalidDigit},
      {"1-", NumberError::InvalidDigit},
      {" 1", NumberError::InvalidDigit},
      {"1 ", NumberError::InvalidDigit},
      {"0x10", NumberError::InvalidDigit},
      {"1e3", NumberError::InvalidDigit},
      {"\xd9\xa3", NumberError::InvalidDigit},  // a digit of another script
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"+18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", NumberError::TooLarge},
      {"99999999999999999999999999", NumberError::TooLarge},
      {"99999999999999999999999999x", NumberError::InvalidDigit},
  };
  // Turns either alternative into text, so that check_eq can compare a number with an error and
  // print both when they differ.
  const auto show = [](const std::variant<std::uint64_t, NumberError>& result) {
    if (const auto* value = std::get_if<std::uint64_t>(&result)) return std::to_string(*value);
    // The explicit std::string gives both return statements the same type, which a lambda with a
    // deduced return type requires.
    return std::string(testrun::number_error_text(std::get<NumberError>(result)));
  };
  for (const NumberCase& c : cases) {
    check_eq(c.text + " -> " + show(testrun::parse_decimal<std::uint64_t>(c.text)),
             c.text + " -> " + show(c.expected));
  }
  // The limit follows the type asked for: 256 is one more than 8 bits can hold, though it is far
  // below the 64-bit limit used above. `show` takes the 64-bit variant, so the error is compared
  // directly here. If a number came back instead, std::get would throw.
  testrun::check(std::get<NumberError>(testrun::parse_decimal<std::uint8_t>("256")) == NumberError::TooLarge,
                 "256 does not fit in 8 bits");
}

// `available` stands for the parallelism of the machine and is passed in, which keeps the expected
// counts independent of the computer that runs the tests.
struct ThreadCase {
  std::optional<std::size_t> test_threads;
  Settings settings;
  std::size_t available;
  std::string expected;
};

// Checks the order of the three sources. When the option is set, the setting must not matter at
// all: with 3 threads requested, the value "junk" causes no error. A setting that is present but
// unusable is fatal and does not fall through to the machine's figure.
void effective_thread_count_prefers_option_then_setting_then_machine() {
  // Zero is treated according to its source. As a setting it is fatal, because a positive integer
  // is required; as the machine's figure it means that the parallelism is unknown, and the count
  // becomes 1 so that the tests can still run. An empty setting counts as present and is fatal
  // too.
  const ThreadCase cases[] = {
      {3, {{"TESTRUN_THREADS", "junk"}}, 8, "3"},
      {std::nullopt, {{"TESTRUN_THREADS", "5"}}, 8, "5"},
      {std::nullopt, {{"TESTRUN_THREADS", "+5"}}, 8, "5"},
      {std::nullopt,
       {{"TESTRUN_THREADS", "0"}},
       8,
       "fatal: TESTRUN_THREADS is `0`, should be a positive integer."},
      {std::nullopt,
       {{"TESTRUN_THREADS", ""}},
       8,
       "fatal: TESTRUN_THREADS is ``, should be a positive integer."},
      {std::nullopt,
       {{"TESTRUN_THREADS", "-2"}},
       8,
       "fatal: TESTRUN_THREADS is `-2`, should be a positive integer."},
      {std::nullopt,
       {{"TESTRUN_THREADS", "4 "}},
       8,
       "fatal: TESTRUN_THREADS is `4 `, should be a positive integer."},
      {std::nullopt,
       {{"TESTRUN_THREADS", "99999999999999999999999"}},
       8,
       "fatal: TESTRUN_THREADS is `99999999999999999999999`, should be a positive integer."},
      {std::nullopt, {{"TESTRUN_THREADS", "\xff"}}, 8, "8"},  // not valid text: absent
      {std::nullopt, {}, 8, "8"},
      {std::nullopt, {}, 0, "1"},  // parallelism unknown
  };
  for (const ThreadCase& c : cases) {
    // Default options with just the thread count filled in, so no other option can affect the
    // result.
    testrun::RunnerOptions options;
    options.test_threads = c.test_threads;
    const auto count = testrun::effective_thread_count(options, environment(c.settings), c.available);
    // The result is either a count or a fatal setting error. Both become text here, so a single
    // `expected` string can describe either one.
    const std::string actual = std::holds_alternative<std::size_t>(count)
                                   ? std::to_string(std::get<std::size_t>(count))
                                   : "fatal: " + std::get<testrun::FatalSettingError>(count).message;
    // The label shows the settings but not the machine's figure. The two rows without settings are
    // told apart by their expected counts, 8 and 1.
    check_eq(label({}, c.settings) + actual, label({}, c.settings) + c.expected);
  }
}

// Unlike the thread count, zero is a valid value here and is also the result when the setting is
// absent. An empty value is still an error, because the setting is then present without holding a
// number.
void retries_setting_reads_a_non_negative_integer() {
  // In each row the outer braces form the pair, the next ones the settings map, and the innermost
  // a single name and value. The bare {} in the first row is an empty map.
  const std::pair<Settings, std::string> cases[] = {
      {{}, "0"},
      {{{"TESTRUN_RETRIES", "0"}}, "0"},
      {{{"TESTRUN_RETRIES", "3"}}, "3"},
      {{{"TESTRUN_RETRIES", "+2"}}, "2"},
      {{{"TESTRUN_RETRIES", "x"}}, "fatal: TESTRUN_RETRIES is `x`, should be a non-negative integer."},
      {{{"TESTRUN_RETRIES", ""}}, "fatal: TESTRUN_RETRIES is ``, should be a non-negative integer."},
      {{{"TESTRUN_RETRIES", "-1"}}, "fatal: TESTRUN_RETRIES is `-1`, should be a non-negative integer."},
      {{{"TESTRUN_RETRIES", "2 "}}, "fatal: TESTRUN_RETRIES is `2 `, should be a non-negative integer."},
      {{{"TESTRUN_RETRIES", "99999999999999999999999"}},
       "fatal: TESTRUN_RETRIES is `99999999999999999999999`, should be a non-negative integer."},
  };
  for (const auto& [settings, expected] : cases) {
    const auto read = testrun::read_retries_setting(environment(settings));
    // A value that cannot be read comes back as FatalSettingError and is not replaced by 0, so a
    // mistyped setting is noticed.
    const std::string actual = std::holds_alternative<std::size_t>(read)
                                   ? std::to_string(std::get<std::size_t>(read))
                                   : "fatal: " + std::get<testrun::FatalSettingError>(read).message;
    check_eq(label({}, settings) + actual, label({}, settings) + expected);
  }
}

// This setting is lenient where the thread count and the retries are strict: text that is not a
// usable number gives the default of 2097152 bytes (2 * 1024 * 1024) and no error. The default is
// not a lower bound, since "65536" is taken as it stands.
void test_thread_stack_size_reads_minimum_stack_setting() {
  // The byte FF and the digit 1 are written as two adjacent literals because a hexadecimal escape
  // takes in as many hex digits as follow it. Written together, they would form one escape that is
  // too large for a char.
  const std::pair<Settings, std::size_t> cases[] = {
      {{}, 2097152},
      {{{"TESTRUN_MIN_STACK", "65536"}}, 65536},
      {{{"TESTRUN_MIN_STACK", "+8388608"}}, 8388608},
      {{{"TESTRUN_MIN_STACK", "64k"}}, 2097152},
      {{{"TESTRUN_MIN_STACK", ""}}, 2097152},
      {{{"TESTRUN_MIN_STACK", "-1"}}, 2097152},
      {{{"TESTRUN_MIN_STACK", "99999999999999999999999"}}, 2097152},
      {{{"TESTRUN_MIN_STACK",
         "\xff"
         "1"}},
       2097152},
  };
  for (const auto& [settings, expected] : cases) {
    // The function returns a plain number with no error alternative, so no variant has to be
    // unpacked here.
    check_eq(label({}, settings) + std::to_string(testrun::test_thread_stack_size(environment(settings))),
             label({}, settings) + std::to_string(expected));
  }
}

// Every row of the table is read once, and later changes to the environment are not seen.
void setting_values_read_each_row_once() {
  // Counts the reads of each name. An entry starts at 0 when its name is first seen, so the map
  // also records which names were asked for.
  std::map<std::string, int> reads;
  Settings settings{{"TESTRUN_THREADS", "3"}, {"TERM", "xterm"}};
  // Both maps are captured by reference, and each call builds a lookup from the current contents
  // of `settings`. If the stored values went back to this function later, they would see the
  // change made below and raise the count.
  testrun::EnvLookup counting = [&](std::string_view name) -> std::optional<std::string> {
    ++reads[std::string(name)];
    return environment(settings)(name);
  };
  // The lookup is taken from a temporary SettingValues that is gone once this statement ends, so
  // the calls below also need the lookup to work without that object.
  const testrun::EnvLookup values = testrun::SettingValues::read(counting).lookup();
  // Changes the source after the read. The lookup must still answer "3", which shows that it holds
  // the value from the time of reading and does not pass the question on.
  settings["TESTRUN_THREADS"] = "5";
  check_eq(values("TESTRUN_THREADS"), std::optional<std::string>("3"));
  check_eq(values("TERM"), std::optional<std::string>("xterm"));
  // A table setting that was absent during the read stays absent, and does not turn into an empty
  // string.
  check_eq(values("XML_OUTPUT_FILE"), std::optional<std::string>());
  // The number of distinct names read must equal the number of rows. Together with the loop below,
  // which requires each name to be in the table, this shows that no row was skipped.
  check_eq(reads.size(), testrun::setting_table().size());
  // The counts are checked after the lookups above, so a count of 1 also shows that those lookups
  // did not reach the environment again.
  for (const auto& [name, count] : reads) {
    check_eq(count, 1);
    testrun::check(testrun::find_setting_row(name) != nullptr, "read only the table's settings");
  }
}

// A test runs only if it is listed here, so a new function needs an entry as well. The name is a
// separate string that repeats the function's name by hand; the compiler does not notice when the
// two drift apart after a rename.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("setting_values_read_each_row_once", setting_values_read_each_row_once),
    testrun::test_case("retries_setting_reads_a_non_negative_integer",
                       retries_setting_reads_a_non_negative_integer),
    testrun::test_case("effective_thread_count_prefers_option_then_setting_then_machine",
                       effective_thread_count_prefers_option_then_setting_then_machine),
    testrun::test_case("option_help_row_lays_out_names_and_wraps_help",
                       option_help_row_lays_out_names_and_wraps_help),
    testrun::test_case("parse_decimal_accepts_only_digits_after_one_plus",
                       parse_decimal_accepts_only_digits_after_one_plus),
    testrun::test_case("parse_help_shows_every_listed_option", parse_help_shows_every_listed_option),
    testrun::test_case("parse_of_empty_argument_list_gives_defaults",
                       parse_of_empty_argument_list_gives_defaults),
    testrun::test_case("parse_reports_errors_in_order", parse_reports_errors_in_order),
    testrun::test_case("parse_sets_fields_from_arguments_and_settings",
                       parse_sets_fields_from_arguments_and_settings),
    testrun::test_case("test_thread_stack_size_reads_minimum_stack_setting",
                       test_thread_stack_size_reads_minimum_stack_setting),
};

}  // namespace

// main takes no parameters and passes on just the table, so choosing and reporting tests is left
// to run_registry. If that call returns, main ends with exit status 0.
int main() { testrun::run_registry(registry); }
