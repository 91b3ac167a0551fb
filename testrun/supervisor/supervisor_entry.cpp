/*
 * Turns a command line and the environment's settings into one run, or one listing, of test
 * programs and an exit status. Arguments and settings are checked first; then the programs are
 * listed into entries, which are filtered, ordered and either printed or run. Names and numbers
 * link the stages: a selected descriptor finds its entry by name, and its position in the
 * selection becomes its id in the reports. Results are taken one at a time, turned into the
 * runner's own records, perhaps sent back for another try, then told to the listeners and counted.
 * The error helpers do not return, so code after a check can rely on success.
 */
#include "testrun/supervisor/supervisor_entry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "testrun/core/environment.h"
#include "testrun/core/fd_write.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/isolation_settings.h"
#include "testrun/options/parse_options.h"
#include "testrun/options/retry_setting.h"
#include "testrun/options/setting_table.h"
#include "testrun/options/settings.h"
#include "testrun/options/thread_settings.h"
#include "testrun/programs/gtest_filter.h"
#include "testrun/programs/gtest_framework.h"
#include "testrun/programs/program_process_signals.h"
#include "testrun/run/last_results.h"
#include "testrun/run/marker_files.h"
#include "testrun/run/report_table.h"
#include "testrun/run/results_order.h"
#include "testrun/run/shuffle.h"
#include "testrun/run/test_tries.h"
#include "testrun/supervisor/supervised_run.h"
#include "testrun/supervisor/supervised_tests.h"
#include "testrun/supervisor/test_groups.h"
#include "testrun/terminal/choose_output.h"

namespace testrun {
namespace {

// Shared by refused command lines, setting errors, report errors and runs that did not succeed, so
// the status alone does not tell a failed test from a run that never started.
constexpr int failed_status = 101;

// Only `--filter` is parsed in this file. The other options come from parse_runner_options, so
// this text has to be kept in step with them by hand.
constexpr std::string_view usage_text =
    "Usage: testrun [OPTIONS] PROGRAM...\n"
    "\n"
    "Runs the tests of the GoogleTest programs given, in parallel worker processes of\n"
    "each program. A program that is not a GoogleTest program runs as one test.\n"
    "\n"
    "Options are the runner's where they apply (--list, --exact, --skip, --ignored,\n"
    "--include-ignored, --fail-fast, --format, --test-threads, --shuffle,\n"
    "--shuffle-seed, --show-output, --color), plus:\n"
    "    --filter PATTERN  run the tests that GoogleTest's filter PATTERN selects\n"
    "                      (e.g. 'Suite.*:-*.Slow')\n";

// A usage or setting error: one `error: ` line, before any test runs.
struct Refusal {
  // Without the `error: ` prefix and the newline, which exit_with_error_line adds.
  std::string message;
};

// The command line once `--filter` is taken out. The program path stays first in runner_arguments,
// as it was in the input.
struct SupervisorCommandLine {
  std::vector<std::string> runner_arguments;  // for the runner's option reader
  std::optional<std::string> filter;          // GoogleTest's pattern syntax
};

// Takes --filter (the one option of this program's own) out of the arguments; the
// rest are the runner's options and, as its positionals, the programs.
std::variant<SupervisorCommandLine, Refusal> split_filter(const std::vector<std::string>& arguments) {
  // Index 0 is the program path, so each option test asks for `i > 0` and the path is passed on
  // whatever it looks like.
  SupervisorCommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i > 0 && argument == "--") {
      // From `--` on everything is passed through, the `--` included, so a later `--filter` is not
      // taken as this program's option.
      line.runner_arguments.insert(line.runner_arguments.end(), arguments.begin() + static_cast<long>(i),
                                   arguments.end());
      break;
    }
    // Empty means that the argument is not a filter. An empty pattern, as in `--filter=`, is still
    // a value and is kept.
    std::optional<std::string> value;
    if (i > 0 && argument == "--filter") {
      if (i + 1 == arguments.size()) return Refusal{"option `--filter` needs a pattern"};
      // The next argument is consumed whatever it is, so a pattern may start with a dash:
      // `--filter -*.Slow` gives `-*.Slow`.
      value = arguments[++i];
    } else if (i > 0 && argument.starts_with("--filter=")) {
      // `--filter=` is 9 characters long: `--filter=A.*` gives `A.*`.
      value = argument.substr(9);
    }
    if (!value) {
      line.runner_arguments.push_back(argument);
      continue;
    }
    // Both spellings end here, so `--filter A --filter=A` is refused too, even though the patterns
    // are equal.
    if (line.filter) return Refusal{"option `--filter` given more than once"};
    line.filter = std::move(*value);
  }
  return line;
}

// The runner's options that have no meaning (or no sound meaning yet) for other
// frameworks' programs.
std::optional<Refusal> unsupported_option(const RunnerOptions& options) {
  // The checks go in a fixed order and the first hit is returned: a command line with several of
  // these options has only one of them named.
  if (options.run_benchmarks || !options.run_tests)
    return Refusal{"`--bench` does not apply to test programs"};
  if (options.force_run_in_process)
    return Refusal{"`--force-run-in-process` does not apply to test programs"};
  if (options.exclude_expected_failure)
    return Refusal{"`--exclude-should-panic` does not apply to test programs"};
  if (options.logfile) return Refusal{"`--logfile` is not supported by testrun for test programs"};
  if (options.no_capture) return Refusal{"`--nocapture` is not supported by testrun for test programs"};
  if (options.time_options)
    return Refusal{"`--report-time` and `--ensure-time` are not supported by testrun for test programs"};
  return std::nullopt;
}

// Ends the process at once: `_exit` runs no destructors or atexit handlers and flushes no stdio
// buffers. The result of the write is dropped because there is nowhere left to report it.
[[noreturn]] void exit_with_error_line(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  _exit(failed_status);
}

// An invalid setting, as the runner reports one.
[[noreturn]] void exit_with_fatal_line(std::string_view message) {
  // Callers choose by the kind of error: a FatalSettingError comes here, all others go to
  // exit_with_error_line.
  std::string line = "fatal error: ";
  line += message;
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  _exit(failed_status);
}

// A report that cannot be written ends the run with the failed status, so an incomplete report
// does not pass for a successful run.
void check(const IoResult& result) {
  if (!result.ok()) exit_with_error_line("io error when writing the report: " + result.error().description);
}

// Here an empty optional is the success case, unlike IoResult above, which is asked with ok().
void check(const std::optional<SettingFileError>& error) {
  if (error) exit_with_error_line(error->message);
}

// Opens the report files in table order and ends the process at the first that fails. For a
// listing, rows not marked in_listing are skipped before they are opened, so their files are not
// touched.
void add_report_files(const ReportSources& sources, ReportBuild& build, bool listing) {
  for (const ReportFileRow& row : report_file_table()) {
    if (listing && !row.in_listing) continue;
    OpenedReport opened = row.open(sources, build);
    if (auto* error = std::get_if<SettingFileError>(&opened)) exit_with_error_line(error->message);
    if (auto* error = std::get_if<IoError>(&opened)) exit_with_error_line(error->description);
    // Both error alternatives have left by now, so std::get finds the listener. A null one adds
    // nothing; otherwise its ownership passes to the listeners.
    if (auto& listener = std::get<std::unique_ptr<RunListener>>(opened))
      build.listeners().add(std::move(listener));
  }
}

// The tries of the entries that failed and run again, by entry.
class SupervisedTries {
 public:
  // The same number of retries is given to the record of every entry that fails.
  explicit SupervisedTries(std::size_t retries) : retries_(retries) {}

  // Whether `entry`, whose try ended in `finished`, runs again (the try is kept).
  bool runs_again(std::size_t entry, FinishedTest& finished) {
    // A first try that did not fail makes no record. Once an entry has one, later tries go to it
    // even when they pass, because the record decides whether the entry is finished.
    if (!is_failure(finished.outcome) && tries_.count(entry) == 0) return false;
    // try_emplace makes the record at the first failure and finds the same one afterwards, so the
    // tries of an entry add up. `finished` is passed by reference and may be taken over: after an
    // answer of true the caller must not use it.
    return tries_.try_emplace(entry, retries_).first->second.runs_again(finished);
  }
  // The entry's record, with the tries before its last.
  FinishedTest last_try(std::size_t entry, FinishedTest finished) {
    // An entry without a record had a single try and is returned unchanged. Otherwise the record
    // is closed and erased, while what the result still refers to stays in kept_.
    const auto found = tries_.find(entry);
    if (found == tries_.end()) return finished;
    FinishedTest last = found->second.last_try(std::move(finished), kept_);
    tries_.erase(found);
    return last;
  }

 private:
  std::size_t retries_;
  // Holds only entries that have failed at least once and are not finished yet.
  std::unordered_map<std::size_t, TestTryRecord> tries_;
  KeptTries kept_;  // what the records point at, until the run's reports are written
};

// Counts one finished entry as the runner's own run does.
void count(RunSummary& summary, const FinishedTest& finished) {
  // The output of a test that did not fail is dropped unless asked for, so the summary does not
  // hold the output of a whole large run.
  const bool keep_output = summary.show_output || is_failure(finished.outcome);
  TestWithOutput kept{finished.descriptor, keep_output ? output_of_every_try(finished) : std::string()};
  // A flaky test is noted here in addition to being counted below by its last outcome.
  // `finished.tries` is read without a check, so is_flaky must hold only for a record that has
  // tries.
  if (is_flaky(finished)) {
    summary.flaky.push_back(
        FlakyTest{std::string(finished.descriptor.name), finished.tries->count(), finished.tries->allowed});
  }
  // Exactly one branch runs, which is why each may move `kept`. The last one takes every outcome
  // not named before it, so an unexpected outcome counts as a failure, not as a pass.
  if (std::holds_alternative<outcome::Ok>(finished.outcome)) {
    ++summary.passed;
    summary.successes.push_back(std::move(kept));
  } else if (std::holds_alternative<outcome::Ignored>(finished.outcome)) {
    ++summary.ignored;
    summary.ignores.push_back(std::move(kept));
  } else if (const auto* failed = std::get_if<outcome::FailedWithMessage>(&finished.outcome)) {
    ++summary.failed;
    // Put after the test's own output, so that the note ends the block shown for this failure.
    kept.output += "note: " + failed->message;
    summary.failures.push_back(std::move(kept));
  } else {
    ++summary.failed;
    summary.failures.push_back(std::move(kept));
  }
}

// The runner's record of a test that a program ran. A skipped test is an ignored
// one whose reason is its skip message.
FinishedTest finished_test(std::size_t id, TestDescriptor descriptor, ProgramTestRecord record,
                           std::deque<std::string>& kept_texts) {
  // The record and the descriptor are taken by value: the output can be moved out, and the
  // descriptor can be given a skip message without touching the caller's copy.
  FinishedTest finished;
  finished.id = id;
  finished.run_time = record.elapsed;
  finished.output = std::move(record.output);
  switch (record.verdict) {
    case ProgramVerdict::Passed:
      finished.outcome = outcome::Ok{};
      break;
    case ProgramVerdict::Skipped: {
      finished.outcome = outcome::Ignored{};
      std::string reason;
      // The first part with a message gives the reason, cut below at its first line break: `needs
      // a display` followed by a second line becomes `needs a display`.
      for (const FailurePart& part : record.parts) {
        if (!part.message.empty()) {
          reason = part.message;
          break;
        }
      }
      if (!reason.empty()) {
        if (const std::size_t end = reason.find('\n'); end != std::string::npos) reason.erase(end);
        // A deque does not move its elements on push_back, so texts kept for earlier tests stay
        // where their descriptors expect them. The caller keeps the deque until the reports are
        // written.
        kept_texts.push_back(std::move(reason));
        descriptor.ignore_message = kept_texts.back();
      }
      break;
    }
    case ProgramVerdict::Failed:
      // A failure of the process comes with a text, which `count` later adds as a note. For an
      // ordinary failure the test's output has to explain it.
      if (record.process_failure) {
        finished.outcome = outcome::FailedWithMessage{*record.process_failure};
      } else {
        finished.outcome = outcome::Failed{};
      }
      break;
  }
  // Set after the switch, because the skipped case may have changed the descriptor.
  finished.descriptor = descriptor;
  return finished;
}

// The JUnit document's suites: one per suite of a framework's program (after its
// program's prefix where several run), whose class it is, each test named as within
// its suite; a plain program is a suite of its own.
JunitGrouping junit_grouping(const SupervisedTests& tests) {
  // The returned function holds `tests` by reference, so `tests` must outlive every report that
  // uses the grouping.
  return [&tests](const TestDescriptor& descriptor) {
    const std::string name(descriptor.name);
    const std::optional<std::size_t> entry = tests.entry_named(descriptor.name);
    // test_index is empty for a plain program, so its name serves as suite, class and test. A name
    // that matches no entry is treated alike.
    if (!entry || !tests.entries()[*entry].test_index) return JunitPlace{name, name, name};
    const SupervisedProgram& program = tests.programs()[tests.entries()[*entry].program];
    const ProgramTest& test = program.tests[*tests.entries()[*entry].test_index];
    // A test without a suite is placed under its program and keeps its full entry name.
    if (test.suite.empty()) return JunitPlace{program.prefix + program.shown_name, program.shown_name, name};
    // With several programs, suite `Math` of `a_test` becomes `a_test::Math`, so equal suite names
    // in two programs stay apart. With one program the prefix is empty and it stays `Math`.
    std::string suite = program.prefix + test.suite;
    return JunitPlace{suite, suite, test.in_suite};
  };
}

// Empty means no shuffling. A given seed turns shuffling on even without `--shuffle`; `--shuffle`
// alone takes the clock as seed, and run_started is told the seed in either case.
std::optional<std::uint64_t> shuffle_seed(const RunnerOptions& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// `part` in the seeded order, after `to`.
void append_shuffled(std::vector<TestDescriptor>& to, const std::vector<TestDescriptor>& part,
                     std::uint64_t seed) {
  // shuffled_order sees only the names and answers indices into `part`, which then pick the
  // descriptors.
  std::vector<std::string_view> names;
  names.reserve(part.size());
  for (const TestDescriptor& d : part) names.push_back(d.name);
  for (const std::size_t index : shuffled_order(names, seed)) to.push_back(part[index]);
}

// `selected` shuffled; with an earlier run's results, its failures stay first and
// each part is shuffled on its own, as the runner does.
std::vector<TestDescriptor> shuffled(const std::vector<TestDescriptor>& selected, std::uint64_t seed,
                                     const LastResultsOrder* last) {
  // With A, B, C, D selected and B and D failed before, the order is B and D in some order, then A
  // and C in some order. `supervise` counts the failures at the front and relies on this split.
  // Without earlier results all tests fall into `rest`.
  std::vector<TestDescriptor> failed;
  std::vector<TestDescriptor> rest;
  for (const TestDescriptor& d : selected)
    (last != nullptr && last->results.has_failed(d.name) ? failed : rest).push_back(d);
  std::vector<TestDescriptor> order;
  order.reserve(selected.size());
  append_shuffled(order, failed, seed);
  append_shuffled(order, rest, seed);
  return order;
}

// Names the group of the test `name` of a program in its entry `d`, for the reports
// (the trace, the page); `groups` outlives the run.
void name_group(TestDescriptor& d, const TestGroups& groups, std::string_view name) {
  // `name` is the test's own name without its program's prefix, so a pattern matches the same
  // tests whether one program is run or several.
  if (groups.empty()) return;
  if (const std::optional<std::size_t> group = groups.group_of(name)) {
    d.group = groups.groups()[*group].name;
    // The descriptor's field has 16 bits, so a larger bound is capped for the reports: 70000
    // becomes 65535. The run itself is handed `groups`, which keeps the full number.
    d.group_at_once =
        static_cast<std::uint16_t>(std::min(groups.groups()[*group].at_once, unsigned{UINT16_MAX}));
  }
}

// Runs all stages in order and answers 0 or failed_status, unless an error ends the process first.
// Later objects refer to earlier ones (names to `tests`, group names to `groups`), so the order of
// the declarations matters.
int supervise(const std::vector<std::string>& arguments) {
  const EnvLookup env = SettingValues::read(process_environment()).lookup();
  auto split = split_filter(arguments);
  if (auto* refusal = std::get_if<Refusal>(&split)) exit_with_error_line(refusal->message);
  SupervisorCommandLine& line = std::get<SupervisorCommandLine>(split);
  OptionsParse parsed = parse_runner_options(line.runner_arguments, env);
  if (const auto* error = std::get_if<OptionError>(&parsed)) exit_with_error_line(error->message);
  if (const auto* fatal = std::get_if<FatalSettingError>(&parsed)) exit_with_fatal_line(fatal->message);
  if (std::holds_alternative<HelpRequested>(parsed)) {
    check(write_all(STDOUT_FILENO, usage_text));
    return 0;
  }
  RunnerOptions options = std::get<ParsedOptions>(parsed).options;
  if (auto refusal = unsupported_option(options)) exit_with_error_line(refusal->message);
  // The runner's option reader takes positionals as name filters; here they are the programs. They
  // are cleared explicitly because a moved-from vector has no promised content, and a path left in
  // it would be used as a filter on test names.
  const std::vector<std::string> programs = std::move(options.filters);
  options.filters.clear();
  if (programs.empty()) exit_with_error_line("no test program given (usage: testrun [OPTIONS] PROGRAM...)");

  auto build_system_read = read_build_system_settings(env);
  if (const auto* fatal = std::get_if<FatalSettingError>(&build_system_read))
    exit_with_fatal_line(fatal->message);
  const BuildSystemSettings& build_system = std::get<BuildSystemSettings>(build_system_read);
  // Tells a build system that runs shards (Bazel) that this program shards.
  if (build_system.shard_status_file)
    check(mark_file(env_names::shard_status_file, *build_system.shard_status_file));
  // The build system's filter is GoogleTest's syntax too; the command line's wins.
  if (!line.filter && build_system.test_only) line.filter = build_system.test_only;
  auto isolation = read_isolation_settings(env);
  if (const auto* fatal = std::get_if<FatalSettingError>(&isolation)) exit_with_fatal_line(fatal->message);
  SupervisorSettings supervisor_settings;
  // The limit is rounded up to whole milliseconds and is at least 1: 0.2 ms becomes 1 ms. The same
  // limit applies to the listing of each program below.
  if (const auto& timeout = std::get<IsolationSettings>(isolation).timeout) {
    supervisor_settings.test_timeout =
        std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(timeout->limit));
  }
  auto groups_read = read_test_groups(env);
  if (const auto* error = std::get_if<std::string>(&groups_read)) exit_with_error_line(*error);
  const TestGroups& groups = std::get<TestGroups>(groups_read);
  // hardware_concurrency may answer 0 when the number is not known.
  const std::size_t available = std::max(1u, std::thread::hardware_concurrency());
  auto thread_count = effective_thread_count(options, env, available);
  if (auto* fatal = std::get_if<FatalSettingError>(&thread_count)) exit_with_fatal_line(fatal->message);
  const auto retries_read = read_retries_setting(env);
  if (auto* fatal = std::get_if<FatalSettingError>(&retries_read)) exit_with_fatal_line(fatal->message);
  const std::size_t retries = std::get<std::size_t>(retries_read);

  // An earlier run's results are read before any program is listed.
  auto last_results_read = read_last_results_setting(env);
  if (const auto* error = std::get_if<SettingFileError>(&last_results_read))
    exit_with_error_line(error->message);
  const std::optional<LastResultsOrder>& last_results =
      std::get<std::optional<LastResultsOrder>>(last_results_read);
  // Null stands for no earlier results; it is tested before each look for earlier failures.
  const LastResultsOrder* last = last_results ? &*last_results : nullptr;
  // With the signal ignored, writing to a closed pipe returns an error, which `check` can report,
  // instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: a signal that ends this program ends its programs too.
  const EndProgramsOnSignals end_programs_on_signals;
  const GtestFramework framework;
  // Listing uses as many threads as the run will have workers.
  auto listed = SupervisedTests::list(framework, programs, supervisor_settings.test_timeout,
                                      std::get<std::size_t>(thread_count));
  if (auto* error = std::get_if<std::string>(&listed)) exit_with_error_line(*error);
  // A reference into `listed`, which must stay unmoved: the descriptors and the name maps below
  // refer to strings held there.
  const SupervisedTests& tests = std::get<SupervisedTests>(listed);

  // --filter chooses among a program's tests by their own names; a plain program
  // is chosen by the other options only.
  std::vector<TestDescriptor> filtered;
  // Selecting and shuffling lose the positions in `tests`, so this map leads from a name back to
  // its entry. Names are unique, as SupervisedTests::list refuses duplicates.
  std::unordered_map<std::string_view, std::size_t> entry_of_name;
  for (std::size_t i = 0; i < tests.descriptors().size(); ++i) {
    const SupervisedEntry& entry = tests.entries()[i];
    // The pattern is matched against the name without the program's prefix, so `Math.*` selects
    // the suite in each of several programs.
    if (line.filter && entry.test_index &&
        !gtest_filter_selects(*line.filter, tests.programs()[entry.program].tests[*entry.test_index].name))
      continue;
    // A copy is changed, so the group is named only in the selection and not in
    // `tests.descriptors()`.
    filtered.push_back(tests.descriptors()[i]);
    if (entry.test_index)
      name_group(filtered.back(), groups, tests.programs()[entry.program].tests[*entry.test_index].name);
    entry_of_name.emplace(tests.descriptors()[i].name, i);
  }
  std::vector<TestDescriptor> selected =
      select_tests_in_results_order(filtered, options, build_system.shard, last);
  const std::optional<std::uint64_t> seed = shuffle_seed(options);
  // Shuffling comes after the shard is taken, so the seed changes the order but not which tests
  // this shard runs.
  if (seed) selected = shuffled(selected, *seed, last);

  const ReportFileSettings report_files = ReportFileSettings::read(env);
  // no_capture is false by now, because unsupported_option refuses it.
  const bool colour = use_colour(options.color, options.no_capture, isatty(STDOUT_FILENO) == 1);
  std::unique_ptr<ReportOutput> output = colour ? choose_report_output(env) : std::make_unique<PlainStdout>();
  const std::string program_name = programs.size() == 1 ? program_file_name(programs.front()) : "testrun";

  // A listing returns before the check for an empty selection below, so listing no tests succeeds.
  if (options.list) {
    ReportSources sources{options, build_system, report_files, env, nullptr, program_name};
    RunListeners listeners;
    const std::unique_ptr<ReportFormat> console =
        make_console_report(options.format, *output, ConsoleLayout{}, true);
    listeners.add(*console);
    ReportBuild build(listeners, sources.program);
    add_report_files(sources, build, true);
    check(listeners.listing_started());
    ListingCounts counts;
    for (const TestDescriptor& d : selected) {
      // An ignored test counts in both numbers: 5 tests of which 2 are ignored give 5 and 2.
      ++counts.tests;
      if (d.ignore) ++counts.ignored;
      check(listeners.test_listed(d, "test"));
    }
    check(listeners.listing_finished(counts));
    return 0;
  }

  // One CTest entry per test runs it by name: with the setting on, an entry whose test
  // no longer exists fails instead of passing with nothing run.
  if (selected.empty() && switch_setting_on(env, env_names::fail_if_no_tests))
    exit_with_error_line(std::string("no test matches the filters, and ") + env_names::fail_if_no_tests +
                         " makes a run without tests a failure");

  // Filled in before `sources` takes its address, so the report files opened below see the final
  // values.
  RunSettings run_settings;
  run_settings.thread_count = std::get<std::size_t>(thread_count);
  run_settings.isolation = std::get<IsolationSettings>(isolation);
  run_settings.shard = build_system.shard;
  ReportSources sources{options,       build_system, report_files,         env,
                        &run_settings, program_name, junit_grouping(tests)};
  ConsoleLayout layout;
  layout.colour = colour;
  layout.multithreaded = run_settings.thread_count > 1;
  RunListeners listeners;
  const std::unique_ptr<ReportFormat> console = make_console_report(options.format, *output, layout, false);
  listeners.add(*console);
  ReportBuild build(listeners, sources.program);
  add_report_files(sources, build, false);

  const auto started_at = RunListener::Clock::now();
  RunSummary summary;
  summary.total = selected.size();
  // Covers everything not selected, whatever removed it: of 10 entries, if the filter leaves 6 and
  // the shard 3 of those, this is 7.
  summary.filtered_out = tests.descriptors().size() - selected.size();
  summary.show_output = options.show_output;
  summary.retries_on = retries != 0;
  check(listeners.run_started(selected.size(), seed));

  std::deque<std::string> kept_texts;
  bool stopped = false;
  // Tells the listeners about an entry in one go, once its result is final. Tests run in parallel,
  // but their events do not interleave.
  const auto tell = [&](const FinishedTest& finished, std::optional<std::int64_t> pid, std::size_t lane) {
    check(listeners.test_started(finished.descriptor));
    const auto now = RunListener::Clock::now();
    const std::optional<std::size_t> entry = tests.entry_named(finished.descriptor.name);
    const std::string_view program =
        entry ? std::string_view(tests.programs()[tests.entries()[*entry].program].shown_name) : "";
    // The launch is reported late, so its time is worked out backwards: a test that ran 3 s and is
    // told at 12 s was launched at 9 s.
    listeners.test_launched_on_worker(
        finished.id, finished.descriptor, WorkerPlace{program, pid, lane},
        now - std::chrono::duration_cast<RunListener::Clock::duration>(finished.run_time));
    check(listeners.test_ended(finished, now));
    // Comes before `count`, so the summary passed along does not include this test yet.
    check(listeners.test_finished(finished, summary));
    const bool failed = is_failure(finished.outcome);
    count(summary, finished);
    if (failed && options.fail_fast) {
      // Only a flag is set here, since `tell` also serves ignored tests, before there is a run to
      // stop. Both loops below look at it.
      stopped = true;
      listeners.run_stopped_early(now);
    }
  };
  // Ignored tests are reported first: nothing runs them.
  std::vector<std::size_t> chosen;
  // Results carry the entry's index, while the reports use the position in `selected`; this leads
  // from one to the other.
  std::unordered_map<std::size_t, std::size_t> id_of_entry;
  for (std::size_t id = 0; id < selected.size() && !stopped; ++id) {
    const TestDescriptor& d = selected[id];
    if (d.ignore) {
      FinishedTest finished;
      finished.id = id;
      finished.descriptor = d;
      finished.outcome = outcome::Ignored{};
      tell(finished, std::nullopt, 0);
      continue;
    }
    const std::size_t entry = entry_of_name.at(d.name);
    chosen.push_back(entry);
    id_of_entry.emplace(entry, id);
  }
  // Kept until the reports are written: the records of tests that ran again point into it.
  SupervisedTries tries(retries);
  if (!stopped && !chosen.empty()) {
    // An earlier run's failures stand first in `chosen`: they start first.
    std::size_t leading = 0;
    // Stops at the first test that did not fail before, so it relies on selection and shuffling
    // having put the failures first. Failed, failed, passed gives 2; without earlier results it is
    // 0.
    while (last != nullptr && leading < chosen.size() &&
           last->results.has_failed(tests.descriptors()[chosen[leading]].name))
      ++leading;
    SupervisedRun run(framework, tests, chosen, leading, run_settings.thread_count, supervisor_settings,
                      &groups);
    while (std::optional<SupervisedResult> result = run.next()) {
      // After a stop the loop goes on until the run has nothing left, but what still arrives is
      // neither told nor counted.
      if (stopped) continue;
      const std::size_t id = id_of_entry.at(result->entry);
      FinishedTest finished = finished_test(id, selected[id], std::move(result->record), kept_texts);
      // A try that is followed by another is not told to the listeners; they hear of the entry
      // once, with its earlier tries attached by last_try. Without retries, `tries` is not
      // touched.
      if (retries != 0 && tries.runs_again(result->entry, finished)) {
        run.run_again(result->entry);  // in a batch process of its own
        continue;
      }
      tell(retries != 0 ? tries.last_try(result->entry, std::move(finished)) : std::move(finished),
           result->pid, result->slot);
      if (stopped) run.stop();
    }
  }
  summary.exec_time =
      std::chrono::duration_cast<std::chrono::nanoseconds>(RunListener::Clock::now() - started_at);
  // The listeners' answer, not the summary's count of failures, decides the exit status.
  const IoValue<bool> succeeded = listeners.run_finished(summary);
  if (const auto* error = std::get_if<IoError>(&succeeded))
    exit_with_error_line("io error when writing the report: " + error->description);
  check(listeners.run_ended());
  return std::get<bool>(succeeded) ? 0 : failed_status;
}

}  // namespace

int run_supervised_programs(const std::vector<std::string>& arguments) { return supervise(arguments); }

}  // namespace testrun
