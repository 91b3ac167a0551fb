#include "testrun/run/entry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "testrun/child/program_file.h"
#include "testrun/child/program_role.h"
#include "testrun/core/environment.h"
#include "testrun/core/process_arguments.h"
#include "testrun/core/same_file.h"
#include "testrun/core/stdio_flush.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/exit_trap.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/forked_child.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/parse_options.h"
#include "testrun/options/retry_setting.h"
#include "testrun/options/setting_table.h"
#include "testrun/options/settings.h"
#include "testrun/options/thread_settings.h"
#include "testrun/process/thread_count.h"
#include "testrun/run/empty_selection.h"
#include "testrun/run/launch_modes.h"
#include "testrun/run/marker_files.h"
#include "testrun/run/name_order.h"
#include "testrun/run/report_table.h"
#include "testrun/run/results_order.h"
#include "testrun/run/run_loop.h"
#include "testrun/symbols/process_symbols.h"
#include "testrun/terminal/choose_output.h"

namespace testrun {
namespace {

// Ends the process with status 101 without running static destructors: test
// threads may still be running after a fail-fast stop or a time-out, holding locks.
[[noreturn]] void exit_failed() {
  flush_c_stdio_without_waiting();
  _exit(101);
}

[[noreturn]] void exit_with_error_line(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  exit_failed();
}

[[noreturn]] void exit_with_output_error(const IoError& error) {
  exit_with_error_line("io error when listing tests: " + error.description);
}

template <class T>
T value_or_exit(IoValue<T> result) {
  if (auto* error = std::get_if<IoError>(&result)) exit_with_output_error(*error);
  return std::get<T>(std::move(result));
}

void check(const IoResult& result) {
  if (!result.ok()) exit_with_output_error(result.error());
}

// A file named by a setting names the setting and the path in its errors.
template <class T>
T value_or_exit(SettingFileValue<T> result) {
  if (auto* error = std::get_if<SettingFileError>(&result)) exit_with_error_line(error->message);
  return std::get<T>(std::move(result));
}

void check(const std::optional<SettingFileError>& error) {
  if (error) exit_with_error_line(error->message);
}

std::size_t benchmark_name_width(std::span<const TestDescriptor> registry) {
  std::size_t width = 0;
  for (const TestDescriptor& d : registry) {
    if (d.is_benchmark()) width = std::max(width, d.name.size());
  }
  return width;
}

// Builds the listener of every report file the settings ask for (in a listing, only
// those that a listing writes) and adds it to `build`'s listeners, in table order.
void add_report_files(const ReportSources& sources, ReportBuild& build, bool listing) {
  for (const ReportFileRow& row : report_file_table()) {
    if (listing && !row.in_listing) continue;
    OpenedReport opened = row.open(sources, build);
    if (auto* error = std::get_if<SettingFileError>(&opened)) exit_with_error_line(error->message);
    if (auto* error = std::get_if<IoError>(&opened)) exit_with_output_error(*error);
    if (auto& listener = std::get<std::unique_ptr<RunListener>>(opened))
      build.listeners().add(std::move(listener));
  }
}

void list_tests(const ReportSources& sources, std::span<const TestDescriptor> registry, ReportOutput& output,
                const std::optional<LastResultsOrder>& last_results) {
  RunListeners listeners;
  const std::unique_ptr<ReportFormat> console =
      make_console_report(sources.options.format, output, ConsoleLayout{}, true);
  listeners.add(*console);
  ReportBuild build(listeners, sources.program);
  add_report_files(sources, build, true);
  check(listeners.listing_started());
  ListingCounts counts;
  for (const TestDescriptor& d : select_tests_in_results_order(
           registry, sources.options, sources.build_system.shard, last_results ? &*last_results : nullptr)) {
    const std::string_view kind_word = d.is_benchmark() ? "benchmark" : "test";
    ++(d.is_benchmark() ? counts.benchmarks : counts.tests);
    if (d.ignore) ++counts.ignored;
    check(listeners.test_listed(d, kind_word));
  }
  check(listeners.listing_finished(counts));
}

// The program's file name, which names its trace, its page and its JUnit suite.
std::string program_name() {
  const std::vector<std::string> arguments = process_arguments();
  std::string program = arguments.empty() ? std::string() : arguments.front();
  if (const std::size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
  return program;
}

using IsolationRead = std::variant<IsolationSettings, FatalSettingError>;

// The spawners that start test processes (or worker processes), with process or
// worker isolation. The first is
// forked now while this process has a single thread; a program that started
// threads before the run starts it from the program file instead, as a fork would
// lack them. Settings in error start none: the run reports them later, in their
// place among the other errors.
std::shared_ptr<SpawnerSupply> start_spawners(const IsolationRead& isolation,
                                              std::span<const TestDescriptor> registry) {
  const auto* settings = std::get_if<IsolationSettings>(&isolation);
  if (settings == nullptr || !launch_mode(settings->isolation).starts_processes) return nullptr;
  ProgramFile program = ProgramFile::of_this_process();
  std::shared_ptr<ProcessSpawner> first =
      has_single_thread() ? ProcessSpawner::start(registry) : ProcessSpawner::start_from(program, registry);
  return std::make_shared<SpawnerSupply>(std::move(first), registry, std::move(program));
}

// The earlier run's results that TESTRUN_LAST_RESULTS names (none when it is
// unset or empty); a file that cannot be read as results ends the program.
std::optional<LastResultsOrder> read_last_results_order(const EnvLookup& env) {
  auto read = read_last_results_setting(env);
  if (auto* error = std::get_if<SettingFileError>(&read)) exit_with_error_line(error->message);
  return std::get<std::optional<LastResultsOrder>>(std::move(read));
}

// Refuses, before any file is opened or marked, two settings (or the log file option) that
// name one file the run writes: one document would be lost. Settings in error are
// left out here, so that each is reported as before.
void refuse_one_file_named_twice(const ReportSources& sources, const EnvLookup& env) {
  std::vector<std::pair<int, NamedFile>> placed;
  for (const ReportFileRow& row : report_file_table()) {
    if (std::optional<std::string> path = row.path(sources); path && !path->empty())
      placed.emplace_back(row.refusal_place, NamedFile{row.name, std::move(*path)});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NamedFile> files;
  files.reserve(placed.size() + 2);
  for (auto& [place, file] : placed) files.push_back(std::move(file));
  auto add = [&files](std::string_view setting, const std::optional<std::string>& path) {
    if (path && !path->empty()) files.push_back(NamedFile{setting, *path});
  };
  add(env_names::shard_status_file, sources.build_system.shard_status_file);
  add(env_names::premature_exit_file, env(env_names::premature_exit_file));
  check(same_file_error(files));
}

bool run(ReportSources& sources, std::span<const TestDescriptor> registry,
         std::span<const TestDescriptor> table_as_given, ReportOutput& output, const EnvLookup& env,
         IsolationRead isolation, std::shared_ptr<SpawnerSupply> spawners,
         std::optional<LastResultsOrder> last_results) {
  const RunnerOptions& options = sources.options;
  const std::size_t available = std::max(1u, std::thread::hardware_concurrency());
  auto thread_count = effective_thread_count(options, env, available);
  if (auto* fatal = std::get_if<FatalSettingError>(&thread_count)) fatal_error(fatal->message);
  if (auto* fatal = std::get_if<FatalSettingError>(&isolation)) fatal_error(fatal->message);
  auto retries = read_retries_setting(env);
  if (auto* fatal = std::get_if<FatalSettingError>(&retries)) fatal_error(fatal->message);
  RunSettings settings;
  settings.retries = std::get<std::size_t>(retries);
  settings.thread_count = std::get<std::size_t>(thread_count);
  settings.isolation = std::get<IsolationSettings>(std::move(isolation));
  settings.spawners = std::move(spawners);
  settings.table_as_given = table_as_given;
  settings.stack_size = test_thread_stack_size(env);
  settings.shard = sources.build_system.shard;
  settings.last_results = std::move(last_results);
  sources.run = &settings;

  ConsoleLayout layout;
  layout.name_width = benchmark_name_width(registry);
  layout.time_options = options.time_options;
  layout.colour = use_colour(options.color, options.no_capture, isatty(STDOUT_FILENO) == 1);
  layout.multithreaded = settings.thread_count > 1;
  RunListeners listeners;
  const std::unique_ptr<ReportFormat> console = make_console_report(options.format, output, layout, false);
  listeners.add(*console);
  // Files are checked before any test runs, their reports kept in memory, and
  // written whole when the run ends.
  ReportBuild build(listeners, sources.program);
  add_report_files(sources, build, false);
  const bool succeeded = value_or_exit(run_tests(options, registry, listeners, settings));
  check(listeners.run_ended());
  return succeeded;
}

}  // namespace

void run_registry(std::span<const TestDescriptor> registry_as_given) {
  // Every setting is read here, once; whatever a test does to the environment later
  // changes nothing of the run.
  const EnvLookup env = SettingValues::read(process_environment()).lookup();
  // This process's role is decided here, once. A test process finds its one test in
  // the table as it is: the runner that started it has already refused a table with
  // a name given twice.
  // Backtraces read the program's symbols now, before any child is forked (a forked
  // child keeps them) and before the run starts threads.
  if (switch_setting_on(env, env_names::backtrace)) symbols::enable_backtraces();
  play_child_role(read_program_role(env), registry_as_given);
  // The run follows name order whatever order the table has; a name given twice
  // would make selection by exact name ambiguous.
  const NameOrder name_order(registry_as_given);
  const std::span<const TestDescriptor> registry = name_order.tests();
  if (std::string duplicates = duplicate_names_message(registry); !duplicates.empty()) {
    exit_with_error_line(duplicates);
  }
  PrematureExitFile premature_exit = value_or_exit(
      PrematureExitFile::create(env_names::premature_exit_file, env(env_names::premature_exit_file)));
  const std::vector<std::string> arguments = process_arguments();
  OptionsParse parsed = parse_runner_options(arguments, env);
  if (const auto* error = std::get_if<OptionError>(&parsed)) exit_with_error_line(error->message);
  if (const auto* fatal = std::get_if<FatalSettingError>(&parsed)) fatal_error(fatal->message);
  if (const auto* help = std::get_if<HelpRequested>(&parsed)) {
    check(write_all(STDOUT_FILENO, help->text));
    check(premature_exit.remove_at_normal_end());
    return;
  }
  const ParsedOptions& accepted = std::get<ParsedOptions>(parsed);
  if (accepted.logfile_deprecated_warning)
    check(write_all(STDOUT_FILENO, "warning: `--logfile` is deprecated\n"));
  auto build_system_read = read_build_system_settings(env);
  if (const auto* fatal = std::get_if<FatalSettingError>(&build_system_read)) fatal_error(fatal->message);
  const BuildSystemSettings& build_system = std::get<BuildSystemSettings>(build_system_read);
  RunnerOptions options = accepted.options;
  if (build_system.test_only) options.filters.push_back(*build_system.test_only);
  const ReportFileSettings report_files = ReportFileSettings::read(env);
  std::optional<LastResultsOrder> last_results = read_last_results_order(env);
  ReportSources sources{options, build_system, report_files, env, nullptr, program_name()};
  if (!options.list) refuse_one_file_named_twice(sources, env);
  if (build_system.shard_status_file) {
    check(mark_file(env_names::shard_status_file, *build_system.shard_status_file));
  }
  // Test processes fork from a copy of this process made now, while it is small,
  // has one thread (where it has more, they start from the program file) and has
  // not yet installed the run's capture, handlers and files.
  IsolationRead isolation = read_isolation_settings(env);
  std::shared_ptr<SpawnerSupply> spawners =
      options.list ? nullptr : start_spawners(isolation, registry_as_given);

  // A reader that goes away makes writes fail with EPIPE, reported as an output
  // error, instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // What the run installs next is undone in every process that a test forks.
  reset_run_in_forked_children();
  StandardStreamsCapture streams;
  FatalHandlers fatal_handlers;
  // Benchmarks, and tests when no thread can be started, run on this thread.
  AlternateSignalStack signal_stack;
  // Until this function returns, exit() can only come from a test.
  ExitTrap exit_trap;
  // The terminal's entry is read only where the reports may colour.
  std::unique_ptr<ReportOutput> output =
      use_colour(options.color, options.no_capture, isatty(STDOUT_FILENO) == 1)
          ? choose_report_output(env)
          : std::make_unique<PlainStdout>();
  if (options.list) {
    list_tests(sources, registry, *output, last_results);
    check(premature_exit.remove_at_normal_end());
    return;
  }
  if (const auto error = empty_selection_error(registry, options, env)) exit_with_error_line(*error);
  const bool succeeded = run(sources, registry, registry_as_given, *output, env, std::move(isolation),
                             std::move(spawners), std::move(last_results));
  check(premature_exit.remove_at_normal_end());
  if (!succeeded) exit_failed();
}

}  // namespace testrun
